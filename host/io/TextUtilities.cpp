#include "TextUtilities.h"

namespace VelkorHost {

namespace {
const char* const whiteSpace = " \t\r\n\f\v";
}

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = text.find_last_not_of(whiteSpace);
    return text.substr(first, last - first + 1);
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(whiteSpace) == std::string::npos; }

}  // namespace VelkorHost
