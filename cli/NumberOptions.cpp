#include "NumberOptions.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace VelkorCli {

namespace {

// Every check's message starts with this, so that UsageMessage finds it.
const char* const mustPrefix = "must ";

// 0, 360, 0.5, 1e+300: whole numbers without a fraction, others shortest.
std::string Written(double value) {
    char text[32];
    if (std::fabs(value) < 1e15 && value == std::floor(value)) {
        std::snprintf(text, sizeof text, "%.0f", value);
    } else {
        std::snprintf(text, sizeof text, "%.6g", value);
    }
    return text;
}

struct Bounds {
    double low;
    double high;
    bool whole;
    // The high bound is only what the variable holds, not one the option
    // chose: a value below the low one "must be at least" it.
    bool openAbove;
    // The low bound itself is refused too ("must be greater than").
    bool excludeLow;
};

std::string Check(const std::string& text, const Bounds& bounds) {
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(start, &end);
    const std::string number = bounds.whole ? "be a whole number" : "be a number";
    if (end == start || *end != '\0') {
        return mustPrefix + number;
    }
    if (!std::isfinite(value) || errno == ERANGE) {
        return mustPrefix + std::string("be a finite number");
    }
    if (bounds.whole && value != std::floor(value)) {
        return mustPrefix + number;
    }
    if (bounds.excludeLow && value <= bounds.low) {
        return mustPrefix + ("be greater than " + Written(bounds.low));
    }
    if (bounds.openAbove) {
        if (value < bounds.low) {
            return mustPrefix + ("be at least " + Written(bounds.low));
        }
        if (value > bounds.high) {
            return mustPrefix + ("be at most " + Written(bounds.high));
        }
    } else if (value < bounds.low || value > bounds.high) {
        return mustPrefix + ("be between " + Written(bounds.low) + " and " + Written(bounds.high));
    }
    return std::string();
}

CLI::Validator Make(const Bounds& bounds) {
    const std::string description = bounds.excludeLow ? "[above " + Written(bounds.low) + "]"
                                    : bounds.openAbove
                                        ? "[at least " + Written(bounds.low) + "]"
                                        : "[" + Written(bounds.low) + " to " + Written(bounds.high) + "]";
    return CLI::Validator([bounds](std::string& text) { return Check(text, bounds); }, description);
}

}  // namespace

CLI::Validator AtLeast(double bound) { return Make({bound, HUGE_VAL, false, true, false}); }

CLI::Validator Above(double bound) { return Make({bound, HUGE_VAL, false, true, true}); }

CLI::Validator Between(double low, double high) { return Make({low, high, false, false, false}); }

CLI::Validator WholeAtLeast(long long bound) { return Make({static_cast<double>(bound), INT_MAX, true, true, false}); }

CLI::Validator WholeBetween(long long low, long long high) {
    return Make({static_cast<double>(low), static_cast<double>(high), true, false, false});
}

std::string UsageMessage(const std::string& parseError) {
    const std::string marker = std::string(": ") + mustPrefix;
    const std::size_t at = parseError.find(marker);
    if (at == std::string::npos) {
        return parseError;
    }
    return parseError.substr(0, at) + " " + parseError.substr(at + 2);
}

}  // namespace VelkorCli
