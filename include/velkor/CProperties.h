// The property bag: properties kept in the order they were added.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <velkor/IProperties.h>

namespace Properties {

/// The property bag of every configurable class: properties kept in the
/// order they were added, found by name or by position.
class VELKOR_API CProperties : public IProperties {
public:
    /// An empty bag.
    CProperties();
    /// Copies every property with its value; the copy is independent.
    ///@{
    CProperties(const CProperties&);
    CProperties& operator=(const CProperties&);
    ///@}
    ~CProperties() override;

    /// Stores a copy under its name; a property of the same name is replaced.
    void AddProperty(const CProperty& property);

    /// \name IProperties
    ///@{
    int Count() const override;
    CProperty GetProperty(const std::string& name) const override;
    CProperty GetPropertyAt(int index) const override;
    bool HasProperty(const std::string& name) const override;
    void SetProperty(const CProperty& property) override;
    ///@}

private:
    std::vector<CProperty> properties;
    std::unordered_map<std::string, std::size_t> indexByName;
};

}  // namespace Properties
