/*
 * Holds one named value whose kind decides which accessors may be used. Each getter and setter
 * first passes through Require, which throws CException on another kind, so a failed call changes
 * nothing. Integers, Booleans and enumerations share one integer field, and the kind check keeps
 * them from being read as one another.
 */
#include <velkor/CProperty.h>

#include <velkor/CException.h>

namespace Properties {

const char* PropertyTypeName(PropertyType type) {
    switch (type) {
        case PropertyType::String:
            return "string";
        case PropertyType::Double:
            return "double";
        case PropertyType::Integer:
            return "integer";
        case PropertyType::Boolean:
            return "Boolean";
        case PropertyType::Enumeration:
            return "enumeration";
    }
    // Reached only by a number cast to the enumeration that matches none of the cases above.
    return "unknown";
}

CProperty::CProperty(const std::string& name_, PropertyType type_) : name(name_), type(type_) {}

CProperty::~CProperty() = default;

void CProperty::Require(PropertyType wanted) const {
    if (type != wanted) {
        throw CException("Property \"" + name + "\" is of kind " + PropertyTypeName(type) + ", not " +
                             PropertyTypeName(wanted) + ".",
                         0);
    }
}

void CProperty::Integer(int value) {
    Require(PropertyType::Integer);
    integerValue = value;
}

int CProperty::Integer() const {
    Require(PropertyType::Integer);
    return integerValue;
}

void CProperty::Double(double value) {
    Require(PropertyType::Double);
    doubleValue = value;
}

double CProperty::Double() const {
    Require(PropertyType::Double);
    return doubleValue;
}

void CProperty::Boolean(bool value) {
    Require(PropertyType::Boolean);
    // Stored as exactly 1 or 0 in the shared integer field.
    integerValue = value ? 1 : 0;
}

bool CProperty::Boolean() const {
    Require(PropertyType::Boolean);
    return integerValue != 0;
}

void CProperty::String(const std::string& value) {
    Require(PropertyType::String);
    stringValue = value;
}

// The reference points into this property, so a caller that chains this onto a property returned
// by value must copy the text before that temporary ends.
const std::string& CProperty::String() const {
    Require(PropertyType::String);
    return stringValue;
}

// Replaces the labels and the current value together; Enum changes the number alone and leaves the
// labels in place.
void CProperty::SetEnumValues(const std::map<int, std::string>& values, int current) {
    Require(PropertyType::Enumeration);
    enumValues = values;
    integerValue = current;
}

void CProperty::Enum(int value) {
    Require(PropertyType::Enumeration);
    integerValue = value;
}

int CProperty::Enum() const {
    Require(PropertyType::Enumeration);
    return integerValue;
}

const std::map<int, std::string>& CProperty::EnumValues() const {
    Require(PropertyType::Enumeration);
    return enumValues;
}

}  // namespace Properties
