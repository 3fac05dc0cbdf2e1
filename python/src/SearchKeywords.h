// The options of velkor.search as keywords and as the typed class
// velkor.SearchSettings, both read from the host's option table.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "MoleculeSearch.h"
#include "NumberRange.h"

namespace VelkorPython {

// The settings of `method` ("auto", ...) with the keyword options set;
// TypeError for an option the method does not take, ValueError for a value
// out of its range.
VelkorHost::SearchSettings SettingsFromKeywords(const std::string& method, const pybind11::kwargs& options);

// A whole number of a keyword (`name`) within `range`: TypeError for what
// is no integer, ValueError with the range's words otherwise.
long long WholeKeyword(const char* name, pybind11::handle value, const VelkorHost::NumberRange& range);

// velkor.SearchSettings and velkor.search_options.
void AddSearchSettings(pybind11::module_& module);

}  // namespace VelkorPython
