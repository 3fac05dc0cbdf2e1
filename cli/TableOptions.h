// The command's options of a search method, one for each row of the host's
// option table that the method takes.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "SearchOptionTable.h"

namespace VelkorCli {

// Adds the options of `method` to `command`, each setting its field of
// `settings` (which must outlive the command), with the row's range, choices,
// help and the default `settings` hold.
void AddTableOptions(CLI::App& command, VelkorHost::SearchSettings& settings, VelkorHost::SearchMethod method);

// The validator of a number in `range`: "must be between 1 and 360 degrees"
// for a value outside it.
CLI::Validator RangeCheck(const VelkorHost::NumberRange& range, const std::string& unit = "");

// "{selective,all}": how --help shows the names an option takes.
std::string ChoiceList(const VelkorHost::OptionChoices& choices);

}  // namespace VelkorCli
