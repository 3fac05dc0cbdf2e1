#include "EnergyOptions.h"

#include <cctype>
#include <map>
#include <string>

#include "NumberOptions.h"

namespace VelkorCli {
using namespace VelkorHost;

namespace {

// An option that takes one of the names of `choices`; its default shown as
// the name of the value it holds.
template <class T>
void AddChoice(CLI::App& command, const std::string& name, T& value, const std::map<std::string, T>& choices,
               const std::string& description) {
    std::string fallback;
    for (const auto& choice : choices) {
        if (choice.second == value) {
            fallback = choice.first;
        }
    }
    command.add_option(name, value, description)
        ->transform(CLI::CheckedTransformer(choices, CLI::ignore_case))
        ->default_str(fallback);
}

}  // namespace

void AddEnergyOptions(CLI::App& command, EnergyModel& model) {
    // The command's words are the host's names (the variants in lower case),
    // which the Python keywords take too.
    std::map<std::string, ForceFieldVariant> variants;
    for (const ForceFieldVariant variant : {ForceFieldVariant::Mmff94, ForceFieldVariant::Mmff94s}) {
        std::string name = VariantName(variant);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        variants[name] = variant;
    }
    AddChoice(command, "--force-field", model.variant, variants,
              "MMFF94, or MMFF94s with its flatter out-of-plane and torsion terms at delocalised nitrogens");
    AddChoice(command, "--dielectric", model.dielectric,
              {{DielectricName(DielectricModel::Constant), DielectricModel::Constant},
               {DielectricName(DielectricModel::Distance), DielectricModel::Distance}},
              "Electrostatics with a constant dielectric, or one growing with the distance (eps * r), which damps "
              "the pull between charges");
    command.add_option("--dielectric-constant", model.dielectricConstant, "The dielectric constant eps")
        ->check(Above(0.0))
        ->capture_default_str();
    AddChoice(command, "--force-field-engine", model.engine,
              {{EngineName(ForceFieldEngine::Own), ForceFieldEngine::Own},
               {EngineName(ForceFieldEngine::RDKit), ForceFieldEngine::RDKit}},
              "What evaluates the force field: the host's own kernel (own), or RDKit's force field (rdkit) as a "
              "check on it");
}

}  // namespace VelkorCli
