// Small string helpers of the host side.
#pragma once

#include <string>

namespace VelkorHost {

// Without leading and trailing white space.
std::string Trim(const std::string& text);
bool IsBlank(const std::string& text);

}  // namespace VelkorHost
