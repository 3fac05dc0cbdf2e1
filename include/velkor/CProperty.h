// A named, typed value; enumerations also carry their labelled values.
#pragma once

#include <map>
#include <string>

#include <velkor/PropertyType.h>
#include <velkor/VelkorExport.h>

namespace Properties {

/// A named, typed value of a property bag. Enumerations also carry their
/// allowed values with labels.
class VELKOR_API CProperty {
public:
    /// A property of that name and kind with a zero (or empty) value.
    CProperty(const std::string& name, PropertyType type);
    /// Copies name, kind and value.
    ///@{
    CProperty(const CProperty&) = default;
    CProperty& operator=(const CProperty&) = default;
    ///@}
    virtual ~CProperty();

    /// The name, a lower-case phrase such as "number of conformers".
    const std::string& Name() const { return name; }
    /// The kind of value, fixed at construction.
    PropertyType Type() const { return type; }

    /// Setters and getters of each kind. Using the accessor of another kind
    /// throws CException "Property \"<name>\" is of kind <kind>, not <kind>."
    ///@{
    void Integer(int value);
    int Integer() const;
    void Double(double value);
    double Double() const;
    void Boolean(bool value);
    bool Boolean() const;
    void String(const std::string& value);
    const std::string& String() const;
    ///@}

    /// Enumerations: the allowed values with their labels, and the current one.
    /// Enum(int) does not check the value against the labels: callers decide
    /// how to treat an unlisted value. Like the other accessors they throw
    /// CException on a property of another kind.
    ///@{
    void SetEnumValues(const std::map<int, std::string>& values, int current);
    void Enum(int value);
    int Enum() const;
    const std::map<int, std::string>& EnumValues() const;
    ///@}

private:
    void Require(PropertyType wanted) const;

    std::string name;
    PropertyType type;
    int integerValue = 0;
    double doubleValue = 0.0;
    std::string stringValue;
    std::map<int, std::string> enumValues;
};

}  // namespace Properties
