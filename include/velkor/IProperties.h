// Read and write access to a property bag, by name or by position.
#pragma once

#include <string>

#include <velkor/CProperty.h>
#include <velkor/VelkorExport.h>

namespace Properties {

/// Read and write access to a property bag, by name or by position.
class VELKOR_API IProperties {
public:
    virtual ~IProperties();
    /// Number of properties, in the order they were added.
    virtual int Count() const = 0;
    /// The property of that name with its current value; throws CException
    /// "Unknown property \"<name>\"." when there is none.
    virtual CProperty GetProperty(const std::string& name) const = 0;
    /// The property at a position, 0 <= index < Count(); throws CException
    /// "No property at position <index>." otherwise.
    virtual CProperty GetPropertyAt(int index) const = 0;
    /// True when a property of that name exists.
    virtual bool HasProperty(const std::string& name) const = 0;
    /// Replaces the value of the existing property of that name. Throws
    /// CException when there is none or when the kinds differ.
    virtual void SetProperty(const CProperty& property) = 0;

    /// Conveniences for hosts: read, change and store one value, throwing
    /// as GetProperty and SetProperty do.
    ///@{
    void SetInteger(const std::string& name, int value);
    void SetDouble(const std::string& name, double value);
    void SetBoolean(const std::string& name, bool value);
    void SetEnum(const std::string& name, int value);
    void SetString(const std::string& name, const std::string& value);
    ///@}

protected:
    /// For implementations only.
    ///@{
    IProperties() = default;
    IProperties(const IProperties&) = default;
    IProperties& operator=(const IProperties&) = default;
    ///@}
};

}  // namespace Properties
