// Interface of every configurable class: both overloads return the same bag.
#pragma once

#include <velkor/IProperties.h>
#include <velkor/VelkorExport.h>

namespace Properties {

class VELKOR_API IPropertyProvider {
public:
    virtual const IProperties* GetProperties() const = 0;
    virtual IProperties* GetProperties() = 0;
    virtual ~IPropertyProvider();

protected:
    IPropertyProvider() = default;
    IPropertyProvider(const IPropertyProvider&) = default;
    IPropertyProvider& operator=(const IPropertyProvider&) = default;
};

}  // namespace Properties
