// Small string helpers of the host side.
#pragma once

#include <string>

namespace VelkorApp {

// Without leading and trailing white space.
std::string Trim(const std::string& text);
bool IsBlank(const std::string& text);

}  // namespace VelkorApp
