// Typed property construction for the searches' CreateProperties.
#pragma once

#include <map>
#include <string>

#include <velkor/CProperty.h>

namespace Velkor {

// Declares one builder per kind of property (integer, double, boolean, enumeration), each
// returning it by value; the enumeration also takes its map from integers to labels.
Properties::CProperty IntegerProperty(const std::string& name, int value);
Properties::CProperty DoubleProperty(const std::string& name, double value);
Properties::CProperty BooleanProperty(const std::string& name, bool value);
Properties::CProperty EnumProperty(const std::string& name, const std::map<int, std::string>& labels, int value);

}  // namespace Velkor
