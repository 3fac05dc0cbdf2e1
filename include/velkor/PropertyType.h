// The closed set of kinds a property can have; the numeric codes are stable.
#pragma once

#include <velkor/VelkorExport.h>

namespace Properties {

/// The kinds of value a property can hold; the numeric codes are stable.
enum class PropertyType : int {
    String = 1,       ///< std::string
    Double = 2,       ///< double
    Integer = 3,      ///< int
    Boolean = 4,      ///< bool
    Enumeration = 5,  ///< int, one of the labelled values
};

/// "double", "integer", ... for messages.
VELKOR_API const char* PropertyTypeName(PropertyType type);

}  // namespace Properties
