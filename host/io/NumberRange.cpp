/*
 * Builds number ranges and tests values against them, answering with an empty string for an
 * accepted value or with the words that refuse it. Typed text is parsed first and then takes the
 * same path as a number, so both get the same checks.
 */
#include "NumberRange.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace VelkorHost {

namespace {

// Bounds that only say what an int holds are no bound a user chose: a whole
// number below the low one "must be at least" it, not "between".
bool OpenAbove(const NumberRange& range) { return range.high == HUGE_VAL || (range.whole && range.high >= INT_MAX); }

std::string WithUnit(const std::string& text, const std::string& unit) {
    return unit.empty() ? text : text + " " + unit;
}

}  // namespace

NumberRange AtLeast(double low) { return {low, HUGE_VAL, false, false}; }

NumberRange Above(double low) { return {low, HUGE_VAL, false, true}; }

NumberRange Between(double low, double high) { return {low, high, false, false}; }

// The INT_MAX bound is still enforced, although OpenAbove keeps it out of the "at least" wording.
NumberRange WholeAtLeast(long long low) { return {static_cast<double>(low), INT_MAX, true, false}; }

NumberRange WholeBetween(long long low, long long high) {
    return {static_cast<double>(low), static_cast<double>(high), true, false};
}

std::string WrittenNumber(double value) {
    char text[32];
    // 360 prints as "360", while 0.5 and 1e+300 take the other branch. The limit of 1e15 keeps the
    // digits well within the buffer.
    if (std::fabs(value) < 1e15 && value == std::floor(value)) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.6g", value);
    }
    return text;
}

std::string RefuseNumber(const NumberRange& range, double value, const std::string& unit) {
    // Has to come first: comparisons with NaN are false, so a NaN would pass the bounds below.
    if (!std::isfinite(value)) {
        return "must be a finite number";
    }
    if (range.whole && value != std::floor(value)) {
        return "must be a whole number";
    }
    if (range.excludeLow && value <= range.low) {
        return WithUnit("must be greater than " + WrittenNumber(range.low), unit);
    }
    if (OpenAbove(range)) {
        if (value < range.low) {
            return WithUnit("must be at least " + WrittenNumber(range.low), unit);
        }
        // Only whole ranges get here, as no finite value exceeds HUGE_VAL: 3000000000 against
        // WholeAtLeast(1) "must be at most 2147483647".
        if (value > range.high) {
            return WithUnit("must be at most " + WrittenNumber(range.high), unit);
        }
    } else if (value < range.low || value > range.high) {
        return WithUnit("must be between " + WrittenNumber(range.low) + " and " + WrittenNumber(range.high), unit);
    }
    return std::string();
}

std::string RefuseNumberText(const NumberRange& range, const std::string& text, const std::string& unit) {
    const char* start = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // be misread below.
    errno = 0;
    const double value = std::strtod(start, &end);
    // The whole text must be used up: "12abc" stops at the "a", and an empty text leaves `end` at
    // the start.
    if (end == start || *end != '\0') {
        return range.whole ? "must be a whole number" : "must be a number";
    }
    if (errno == ERANGE) {
        return "must be a finite number";
    }
    return RefuseNumber(range, value, unit);
}

std::string DescribeRange(const NumberRange& range) {
    if (range.excludeLow) {
        return "[above " + WrittenNumber(range.low) + "]";
    }
    if (OpenAbove(range)) {
        return "[at least " + WrittenNumber(range.low) + "]";
    }
    return "[" + WrittenNumber(range.low) + " to " + WrittenNumber(range.high) + "]";
}

}  // namespace VelkorHost
