// A quicker way into a module function of two positional arguments and
// keyword options, for the calls made in loops. pybind11 reads keywords
// through a copy of the keyword dict and a new string per parameter, which
// costs more than a small alignment; the front reads the usual call (the two
// arguments by position, options by keyword as exact bools and ints)
// straight from Python's vectorcall arguments. Every other call goes to the
// pybind11 function unchanged, which gives the same result or its own
// TypeError.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <pybind11/pybind11.h>

namespace VelkorPython {

enum class OptionKind {
    Flag,   // bool: True or False
    Int,    // int: within the range of a C int
    Count,  // std::size_t: from 0 to what an int holds, as the command's counts
};

struct FrontOption {
    const char* name;
    OptionKind kind;
    long long fallback;  // the value when the keyword is not given
};

constexpr std::size_t kMaxFrontOptions = 8;
using FrontValues = std::array<long long, kMaxFrontOptions>;
// The function behind the front: its two arguments and the options' values
// in the order of the front's options.
using FrontCall = double (*)(pybind11::handle first, pybind11::handle second, const FrontValues& values);

// Puts a front in place of the pybind11 function module.<name>, with its
// docstring. The options and their fallbacks must be the pybind11
// function's keywords and defaults.
void AddKeywordFront(pybind11::module_& module, const char* name, const std::vector<FrontOption>& options,
                     FrontCall call);

}  // namespace VelkorPython
