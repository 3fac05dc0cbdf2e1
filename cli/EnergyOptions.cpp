/*
 * Binds the force field options of a command straight to an EnergyModel, so that parsing writes
 * into the model and the values it held beforehand are the defaults. The model must outlive the
 * parse. Options with named choices go through AddChoice, which turns names into values and back.
 */
#include "EnergyOptions.h"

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
    // Looks the default up backwards, from value to name. Should two names share the value, the
    // last in the map's order is shown; with no match the text stays empty.
    std::string fallback;
    for (const auto& choice : choices) {
        if (choice.second == value) {
            fallback = choice.first;
        }
    }
    // The transformer swaps the typed name, in any case, for its value before conversion;
    // default_str only sets the help text.
    command.add_option(name, value, description)
        ->transform(CLI::CheckedTransformer(choices, CLI::ignore_case))
        ->default_str(fallback);
}

}  // namespace

void AddEnergyOptions(CLI::App& command, EnergyModel& model) {
    AddChoice(command, "--force-field", model.variant, VariantChoices(),
              "MMFF94, MMFF94s with its flatter out-of-plane and torsion terms at delocalised nitrogens, or "
              "RDKit's UFF (no electrostatics; molecules MMFF94 cannot type get it anyway, with a warning)");
    AddChoice(command, "--dielectric", model.dielectric, DielectricChoices(),
              "Electrostatics with a constant dielectric, or one growing with the distance (eps * r), which damps "
              "the pull between charges");
    command.add_option("--dielectric-constant", model.dielectricConstant, "The dielectric constant eps")
        ->check(Above(0.0))
        ->capture_default_str();
    AddChoice(command, "--force-field-engine", model.engine, EngineChoices(),
              "What evaluates the force field: the host's own kernel (own), or RDKit's force field (rdkit) as a "
              "check on it");
}

}  // namespace VelkorCli
