/*
 * Turns the energy model's settings into text and back. Lookups by word share one template that
 * folds the letter case and then searches a fixed map. The dielectric and engine maps take their
 * keys from the name functions, so the printed name and the accepted word are one string. The
 * variant map spells its keys out, because its printed names have capitals.
 */
#include "EnergyModel.h"

#include <cctype>
#include <sstream>

namespace VelkorHost {

const char* VariantName(ForceFieldVariant variant) {
    switch (variant) {
        case ForceFieldVariant::Mmff94s:
            return "MMFF94s";
        case ForceFieldVariant::Uff:
            return "UFF";
        case ForceFieldVariant::Mmff94:
            break;
    }
    // Reached through the break above, so that a value outside the enumerators also gets a name.
    return "MMFF94";
}

const char* DielectricName(DielectricModel model) {
    return model == DielectricModel::Distance ? "distance" : "constant";
}

const char* EngineName(ForceFieldEngine engine) { return engine == ForceFieldEngine::RDKit ? "rdkit" : "own"; }

namespace {

template <typename T>
bool ByName(const std::map<std::string, T>& choices, std::string name, T& value) {
    for (char& c : name) {
        // The inner cast matters: tolower is undefined for a negative char, which a non-ASCII byte
        // can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto found = choices.find(name);
    if (found == choices.end()) {
        // `value` is left as it was, so a caller's default survives an unknown word.
        return false;
    }
    value = found->second;
    return true;
}

}  // namespace

const std::map<std::string, ForceFieldVariant>& VariantChoices() {
    static const std::map<std::string, ForceFieldVariant> choices{{"mmff94", ForceFieldVariant::Mmff94},
                                                                  {"mmff94s", ForceFieldVariant::Mmff94s},
                                                                  {"uff", ForceFieldVariant::Uff}};
    return choices;
}

const std::map<std::string, DielectricModel>& DielectricChoices() {
    // These keys must stay in lower case, since ByName lowers the word before it searches.
    static const std::map<std::string, DielectricModel> choices{
        {DielectricName(DielectricModel::Constant), DielectricModel::Constant},
        {DielectricName(DielectricModel::Distance), DielectricModel::Distance}};
    return choices;
}

const std::map<std::string, ForceFieldEngine>& EngineChoices() {
    static const std::map<std::string, ForceFieldEngine> choices{
        {EngineName(ForceFieldEngine::Own), ForceFieldEngine::Own},
        {EngineName(ForceFieldEngine::RDKit), ForceFieldEngine::RDKit}};
    return choices;
}

bool VariantByName(const std::string& name, ForceFieldVariant& variant) {
    return ByName(VariantChoices(), name, variant);
}

bool DielectricByName(const std::string& name, DielectricModel& model) {
    return ByName(DielectricChoices(), name, model);
}

bool EngineByName(const std::string& name, ForceFieldEngine& engine) { return ByName(EngineChoices(), name, engine); }

std::string DescribeModel(const EnergyModel& model) {
    if (model.variant == ForceFieldVariant::Uff) {
        return VariantName(model.variant);
    }
    std::ostringstream text;
    // Default stream formatting drops trailing zeros: 4.0 is written as "4" and 1.5 as "1.5".
    text << VariantName(model.variant) << ' ' << DielectricName(model.dielectric) << " dielectric "
         << model.dielectricConstant;
    return text.str();
}

}  // namespace VelkorHost
