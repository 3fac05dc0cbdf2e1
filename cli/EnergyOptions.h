// The options of every search method that choose the force field its
// conformers are minimised and ranked in.
#pragma once

#include <CLI/CLI.hpp>

#include "EnergyModel.h"

namespace VelkorCli {

// --force-field, --dielectric, --dielectric-constant and
// --force-field-engine, each defaulting to the model's value.
void AddEnergyOptions(CLI::App& command, VelkorHost::EnergyModel& model);

}  // namespace VelkorCli
