#include "MdlRecordScan.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace VelkorHost {

namespace {

// Walks the lines of a text without copying them.
class LineCursor {
public:
    explicit LineCursor(const std::string& text_) : text(text_) {}

    // The next line, without its line ending, as [begin, end) of the text.
    bool Next(const char*& begin, std::size_t& length) {
        if (offset >= text.size()) {
            return false;
        }
        const std::size_t end = text.find('\n', offset);
        const std::size_t stop = end == std::string::npos ? text.size() : end;
        begin = text.data() + offset;
        length = stop - offset;
        if (length > 0 && begin[length - 1] == '\r') {
            --length;
        }
        offset = stop + 1;
        return true;
    }

private:
    const std::string& text;
    std::size_t offset = 0;
};

// Only blanks pad a field: a record with a tab (which RDKit refuses in a
// coordinate) goes to the full parse.
bool IsSpace(char c) { return c == ' '; }

// A decimal number as MDL writes coordinates ("-12.3456"): the digits as an
// integer, divided by a power of ten. Both are exact in a double for up to
// 15 digits, so the one rounding of the division gives the correctly rounded
// value, the one that strtod and RDKit's reader give. False for anything
// else (an exponent, more digits): RDKit's reader may refuse such a field,
// so the record has to be parsed in full.
bool ParseDecimal(const char* begin, const char* end, double& value) {
    static const double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = begin < end && *begin == '-';
    const char* at = negative ? begin + 1 : begin;
    long long digits = 0;
    int count = 0;
    int decimals = -1;
    for (; at < end; ++at) {
        if (*at == '.' && decimals < 0) {
            decimals = 0;
            continue;
        }
        if (*at < '0' || *at > '9' || ++count > 15) {
            return false;
        }
        digits = 10 * digits + (*at - '0');
        decimals += decimals >= 0 ? 1 : 0;
    }
    if (count == 0) {
        return false;
    }
    const double magnitude = static_cast<double>(digits) / powers[decimals < 0 ? 0 : decimals];
    value = negative ? -magnitude : magnitude;
    return true;
}

// A right-aligned number in a fixed-width field, blank allowed around it.
template <typename Number>
bool ParseField(const char* begin, const char* end, Number& value) {
    while (begin < end && IsSpace(*begin)) {
        ++begin;
    }
    while (end > begin && IsSpace(end[-1])) {
        --end;
    }
    if (begin == end) {
        return false;
    }
    if constexpr (std::is_same_v<Number, double>) {
        return ParseDecimal(begin, end, value);
    } else {
        const std::from_chars_result result = std::from_chars(begin, end, value);
        return result.ec == std::errc() && result.ptr == end;
    }
}

bool Contains(const char* line, std::size_t length, const char* word) {
    const std::size_t size = std::strlen(word);
    for (std::size_t i = 0; i + size <= length; ++i) {
        if (std::memcmp(line + i, word, size) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool MdlRecordScan::Scan(const std::string& text) {
    connectionTable.clear();
    positions.clear();
    LineCursor lines(text);
    const char* line = nullptr;
    std::size_t length = 0;
    // Header: title, program line (its columns 21-22 give the dimension), comment.
    if (!lines.Next(line, length) || !lines.Next(line, length)) {
        return false;
    }
    const bool tagged2D = length >= 22 && std::memcmp(line + 20, "2D", 2) == 0;
    const bool tagged3D = length >= 22 && std::memcmp(line + 20, "3D", 2) == 0;
    if (!lines.Next(line, length) || !lines.Next(line, length)) {
        return false;
    }
    int atomCount = 0;
    int bondCount = 0;
    if (length < 6 || Contains(line, length, "V3000") || !ParseField(line, line + 3, atomCount) ||
        !ParseField(line + 3, line + 6, bondCount) || atomCount <= 0 || bondCount < 0) {
        return false;
    }
    connectionTable.append(line, length);
    connectionTable += '\n';
    bool flat = true;
    for (int i = 0; i < atomCount; ++i) {
        if (!lines.Next(line, length) || length < 34) {
            return false;
        }
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        if (!ParseField(line, line + 10, x) || !ParseField(line + 10, line + 20, y) ||
            !ParseField(line + 20, line + 30, z) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
            return false;  // "nan" and "inf" parse as numbers; the full reading refuses them
        }
        flat = flat && z == 0.0;
        positions.push_back(x);
        positions.push_back(y);
        positions.push_back(z);
        connectionTable.append(line + 30, length - 30);
        connectionTable += '\n';
    }
    for (int i = 0; i < bondCount; ++i) {
        if (!lines.Next(line, length)) {
            return false;
        }
        connectionTable.append(line, length);
        connectionTable += '\n';
    }
    while (lines.Next(line, length)) {
        connectionTable.append(line, length);
        connectionTable += '\n';
        if (length >= 6 && std::memcmp(line, "M  END", 6) == 0) {
            // RDKit's own reading of the dimension: a record tagged 2D, or
            // untagged and flat, is embedded; one tagged 2D with depth is
            // read in 3D with a warning. Those go the full way.
            return !tagged2D && (tagged3D || !flat);
        }
    }
    return false;
}

}  // namespace VelkorHost
