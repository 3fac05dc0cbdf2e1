// A named, typed value; enumerations also carry their labelled values.
#pragma once

#include <map>
#include <string>

#include <velkor/PropertyType.h>
#include <velkor/VelkorExport.h>

namespace Properties {

class VELKOR_API CProperty {
public:
    CProperty(const std::string& name, PropertyType type);
    CProperty(const CProperty&) = default;
    CProperty& operator=(const CProperty&) = default;
    virtual ~CProperty();

    const std::string& Name() const { return name; }
    PropertyType Type() const { return type; }

    // Setters and getters of each kind. Using the accessor of another kind
    // throws CException naming the property.
    void Integer(int value);
    int Integer() const;
    void Double(double value);
    double Double() const;
    void Boolean(bool value);
    bool Boolean() const;
    void String(const std::string& value);
    const std::string& String() const;

    // Enumerations: the allowed values with their labels, and the current one.
    // Enum(int) does not check the value against the labels: callers decide
    // how to treat an unlisted value.
    void SetEnumValues(const std::map<int, std::string>& values, int current);
    void Enum(int value);
    int Enum() const;
    const std::map<int, std::string>& EnumValues() const;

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
