/*
 * Builds CProperty objects in two steps: the constructor takes the name and type, then the setter
 * for that type stores the initial value. The finished property is returned by value, so the
 * caller owns it.
 */
#include "PropertyBuilders.h"

namespace Velkor {

using Properties::CProperty;
using Properties::PropertyType;

CProperty IntegerProperty(const std::string& name, int value) {
    CProperty p(name, PropertyType::Integer);
    p.Integer(value);
    return p;
}

CProperty DoubleProperty(const std::string& name, double value) {
    CProperty p(name, PropertyType::Double);
    p.Double(value);
    return p;
}

CProperty BooleanProperty(const std::string& name, bool value) {
    CProperty p(name, PropertyType::Boolean);
    p.Boolean(value);
    return p;
}

CProperty EnumProperty(const std::string& name, const std::map<int, std::string>& labels, int value) {
    CProperty p(name, PropertyType::Enumeration);
    p.SetEnumValues(labels, value);
    return p;
}

}  // namespace Velkor
