/*
 * Keeps properties in a vector in the order they were added, with a map from name to position
 * beside it. Lookups by name go through the map, whose positions stay valid because nothing here
 * removes or reorders entries. The typed setters of the interface are built on GetProperty and
 * SetProperty alone, so they work with whatever bag implements those two.
 */
#include <velkor/CProperties.h>

#include <velkor/CException.h>
#include <velkor/IPropertyProvider.h>

namespace Properties {

IProperties::~IProperties() = default;
IPropertyProvider::~IPropertyProvider() = default;

namespace {

CException UnknownProperty(const std::string& name) { return CException("Unknown property \"" + name + "\".", 0); }

}  // namespace

void IProperties::SetInteger(const std::string& name, int value) {
    // GetProperty returns a copy, so the bag changes only at SetProperty; a wrong kind throws in
    // between and leaves the stored value as it was.
    CProperty p = GetProperty(name);
    p.Integer(value);
    SetProperty(p);
}

void IProperties::SetDouble(const std::string& name, double value) {
    CProperty p = GetProperty(name);
    p.Double(value);
    SetProperty(p);
}

void IProperties::SetBoolean(const std::string& name, bool value) {
    CProperty p = GetProperty(name);
    p.Boolean(value);
    SetProperty(p);
}

void IProperties::SetEnum(const std::string& name, int value) {
    CProperty p = GetProperty(name);
    p.Enum(value);
    SetProperty(p);
}

void IProperties::SetString(const std::string& name, const std::string& value) {
    CProperty p = GetProperty(name);
    p.String(value);
    SetProperty(p);
}

CProperties::CProperties() = default;
CProperties::CProperties(const CProperties&) = default;
CProperties& CProperties::operator=(const CProperties&) = default;
CProperties::~CProperties() = default;

// A name added again overwrites the whole property, kind and labels included, at its old position,
// whereas SetProperty refuses a change of kind.
void CProperties::AddProperty(const CProperty& property) {
    auto found = indexByName.find(property.Name());
    if (found != indexByName.end()) {
        properties[found->second] = property;
        return;
    }
    // The size must be read before the push: with two properties stored, the new one gets position
    // 2.
    indexByName.emplace(property.Name(), properties.size());
    properties.push_back(property);
}

int CProperties::Count() const { return static_cast<int>(properties.size()); }

CProperty CProperties::GetProperty(const std::string& name) const {
    auto found = indexByName.find(name);
    if (found == indexByName.end()) throw UnknownProperty(name);
    return properties[found->second];
}

CProperty CProperties::GetPropertyAt(int index) const {
    if (index < 0 || index >= Count()) {
        throw CException("No property at position " + std::to_string(index) + ".", 0);
    }
    return properties[static_cast<std::size_t>(index)];
}

bool CProperties::HasProperty(const std::string& name) const { return indexByName.count(name) != 0; }

void CProperties::SetProperty(const CProperty& property) {
    auto found = indexByName.find(property.Name());
    if (found == indexByName.end()) throw UnknownProperty(property.Name());
    CProperty& stored = properties[found->second];
    if (stored.Type() != property.Type()) {
        throw CException("Property \"" + property.Name() + "\" is of kind " + PropertyTypeName(stored.Type()) +
                             ", not " + PropertyTypeName(property.Type()) + ".",
                         0);
    }
    // An enumeration keeps the labels it was published with.
    if (stored.Type() == PropertyType::Enumeration) {
        stored.Enum(property.Enum());
    } else {
        // Name and kind already match here, so copying the whole property leaves the name index
        // correct.
        stored = property;
    }
}

}  // namespace Properties
