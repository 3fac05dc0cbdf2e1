// Interface of every configurable class: both overloads return the same bag.
#pragma once

#include <velkor/IProperties.h>
#include <velkor/VelkorExport.h>

namespace Properties {

/// Interface of every configurable class.
class VELKOR_API IPropertyProvider {
public:
    /// The object's own property bag (never null); both overloads return the
    /// same bag. Values written here are read back when the object next runs.
    ///@{
    virtual const IProperties* GetProperties() const = 0;
    virtual IProperties* GetProperties() = 0;
    ///@}
    virtual ~IPropertyProvider();

protected:
    /// For implementations only.
    ///@{
    IPropertyProvider() = default;
    IPropertyProvider(const IPropertyProvider&) = default;
    IPropertyProvider& operator=(const IPropertyProvider&) = default;
    ///@}
};

}  // namespace Properties
