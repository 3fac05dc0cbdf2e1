// The energy model a search minimises in: MMFF94 or MMFF94s, its dielectric
// and the engine that evaluates it, or RDKit's UFF (for molecules MMFF94
// cannot type).
#pragma once

#include <map>
#include <string>

namespace VelkorHost {

// UFF has no electrostatics (RDKit's UFF leaves them out), so the
// dielectric does not apply to it, and RDKit always evaluates it.
enum class ForceFieldVariant { Mmff94, Mmff94s, Uff };
// Coulomb's law with a constant dielectric, or one that grows with the
// distance (eps * r), which damps the long-range pull between charges.
enum class DielectricModel { Constant, Distance };
// The host's own MMFF94 kernel, or RDKit's force field (as a check).
enum class ForceFieldEngine { Own, RDKit };

struct EnergyModel {
    ForceFieldVariant variant = ForceFieldVariant::Mmff94;
    DielectricModel dielectric = DielectricModel::Constant;
    double dielectricConstant = 1.0;
    ForceFieldEngine engine = ForceFieldEngine::Own;
};

// "MMFF94", "MMFF94s" (also the names RDKit's MMFF typer takes) or "UFF".
const char* VariantName(ForceFieldVariant variant);
// "constant" or "distance".
const char* DielectricName(DielectricModel model);
// "own" or "rdkit".
const char* EngineName(ForceFieldEngine engine);

// The words front ends take for each setting, in lower case: "mmff94",
// "mmff94s" and "uff", the dielectric's and the engine's names.
const std::map<std::string, ForceFieldVariant>& VariantChoices();
const std::map<std::string, DielectricModel>& DielectricChoices();
const std::map<std::string, ForceFieldEngine>& EngineChoices();
// The setting one of those words names, in any letter case; false for none.
bool VariantByName(const std::string& name, ForceFieldVariant& variant);
bool DielectricByName(const std::string& name, DielectricModel& model);
bool EngineByName(const std::string& name, ForceFieldEngine& engine);

// The model as written with each conformer, e.g. "MMFF94 constant dielectric 1",
// or "UFF"; the engine is left out, since both give the same energies.
std::string DescribeModel(const EnergyModel& model);

}  // namespace VelkorHost
