// Small string helpers of the host side.
#pragma once

#include <string>

namespace VelkorHost {

// Without leading and trailing white space.
std::string Trim(const std::string& text);
// The same into `trimmed`, reusing its storage.
void TrimInto(const std::string& text, std::string& trimmed);
bool IsBlank(const std::string& text);
// True when `text` is `word` with white space around it (allocates nothing).
bool TrimmedEquals(const std::string& text, const char* word);

}  // namespace VelkorHost
