// The closed set of kinds a property can have; the numeric codes are stable.
#pragma once

#include <velkor/VelkorExport.h>

namespace Properties {

enum class PropertyType : int {
    String = 1,
    Double = 2,
    Integer = 3,
    Boolean = 4,
    Enumeration = 5,
};

// "double", "integer", ... for messages.
VELKOR_API const char* PropertyTypeName(PropertyType type);

}  // namespace Properties
