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

void TrimInto(const std::string& text, std::string& trimmed) {
    const std::size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string::npos) {
        trimmed.clear();
        return;
    }
    const std::size_t last = text.find_last_not_of(whiteSpace);
    trimmed.assign(text, first, last - first + 1);
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(whiteSpace) == std::string::npos; }

bool TrimmedEquals(const std::string& text, const char* word) {
    const std::size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string::npos) {
        return *word == '\0';
    }
    const std::size_t last = text.find_last_not_of(whiteSpace);
    return text.compare(first, last - first + 1, word) == 0;
}

}  // namespace VelkorHost
