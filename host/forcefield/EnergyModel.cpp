#include "EnergyModel.h"

#include <sstream>

namespace VelkorHost {

const char* VariantName(ForceFieldVariant variant) {
    return variant == ForceFieldVariant::Mmff94s ? "MMFF94s" : "MMFF94";
}

const char* DielectricName(DielectricModel model) {
    return model == DielectricModel::Distance ? "distance" : "constant";
}

const char* EngineName(ForceFieldEngine engine) { return engine == ForceFieldEngine::RDKit ? "rdkit" : "own"; }

bool VariantByName(const std::string& name, ForceFieldVariant& variant) {
    if (name == "mmff94" || name == "MMFF94") {
        variant = ForceFieldVariant::Mmff94;
    } else if (name == "mmff94s" || name == "MMFF94s") {
        variant = ForceFieldVariant::Mmff94s;
    } else {
        return false;
    }
    return true;
}

bool DielectricByName(const std::string& name, DielectricModel& model) {
    if (name == "constant") {
        model = DielectricModel::Constant;
    } else if (name == "distance") {
        model = DielectricModel::Distance;
    } else {
        return false;
    }
    return true;
}

bool EngineByName(const std::string& name, ForceFieldEngine& engine) {
    if (name == "own") {
        engine = ForceFieldEngine::Own;
    } else if (name == "rdkit") {
        engine = ForceFieldEngine::RDKit;
    } else {
        return false;
    }
    return true;
}

std::string DescribeModel(const EnergyModel& model) {
    std::ostringstream text;
    text << VariantName(model.variant) << ' ' << DielectricName(model.dielectric) << " dielectric "
         << model.dielectricConstant;
    return text.str();
}

}  // namespace VelkorHost
