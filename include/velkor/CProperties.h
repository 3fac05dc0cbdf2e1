// The property bag: properties kept in the order they were added.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include <velkor/IProperties.h>

namespace Properties {

class VELKOR_API CProperties : public IProperties {
public:
    CProperties();
    CProperties(const CProperties&);
    CProperties& operator=(const CProperties&);
    ~CProperties() override;

    // Stores a copy under its name; a property of the same name is replaced.
    void AddProperty(const CProperty& property);

    int Count() const override;
    CProperty GetProperty(const std::string& name) const override;
    CProperty GetPropertyAt(int index) const override;
    bool HasProperty(const std::string& name) const override;
    void SetProperty(const CProperty& property) override;

private:
    std::vector<CProperty> properties;
    std::unordered_map<std::string, std::size_t> indexByName;
};

}  // namespace Properties
