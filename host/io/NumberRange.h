// The values a numeric setting accepts, and the words that refuse the
// others: "must be at least 0", "must be between 1 and 360 degrees". Every
// front end checks its numbers with these, so that a value is refused alike
// on the command line and in Python.
#pragma once

#include <cmath>
#include <string>

namespace VelkorHost {

struct NumberRange {
    double low = -HUGE_VAL;
    double high = HUGE_VAL;
    // Whole numbers only; they then also fit an int.
    bool whole = false;
    // The low bound itself is refused too ("must be greater than").
    bool excludeLow = false;
};

NumberRange AtLeast(double low);
NumberRange Above(double low);
NumberRange Between(double low, double high);
// Whole numbers from `low` up to what an int holds.
NumberRange WholeAtLeast(long long low);
NumberRange WholeBetween(long long low, long long high);

// Empty when `value` lies in the range, else why not ("must be ..."), the
// bounds followed by `unit` when it is not empty.
std::string RefuseNumber(const NumberRange& range, double value, const std::string& unit = "");
// The same for a value as typed: also "must be a number" for text that is
// none.
std::string RefuseNumberText(const NumberRange& range, const std::string& text, const std::string& unit = "");
// The range as --help shows it: "[at least 0]", "[0 to 360]".
std::string DescribeRange(const NumberRange& range);
// 0, 360, 0.5, 1e+300: whole numbers without a fraction, others shortest.
std::string WrittenNumber(double value);

}  // namespace VelkorHost
