// MMFF94's terms for one molecule, from RDKit's MMFF typer: the same terms,
// constants and exclusions RDKit's MMFF builder adds, laid out for the
// host's kernel.
#pragma once

#include "EnergyModel.h"
#include "MmffTerms.h"

namespace RDKit {
class ROMol;
namespace MMFF {
class MMFFMolProperties;
}
}  // namespace RDKit

namespace VelkorHost {

// The terms of `molecule`, which `properties` typed (and so carries the
// variant, the dielectric, and the term flags that choose the families).
// Non-bonded pairs are every pair within one fragment that is neither 1-2
// nor 1-3, whatever their distance. Throws std::runtime_error "<variant>
// has no parameters for this molecule" when the typing failed.
MmffTerms BuildMmffTerms(const RDKit::ROMol& molecule, RDKit::MMFF::MMFFMolProperties& properties);

// Sets the dielectric of `model` on `properties`, typed in its variant.
// Throws std::runtime_error when the dielectric constant is not positive.
void ApplyDielectric(const EnergyModel& model, RDKit::MMFF::MMFFMolProperties& properties);

// Types a private copy of `molecule` (with hydrogens) under `model` and
// builds the terms of the families in `groups`. Throws std::runtime_error
// "<variant> has no parameters for this molecule" when typing fails, and
// when the dielectric constant is not positive.
MmffTerms MmffTermsFor(const RDKit::ROMol& molecule, const EnergyModel& model, unsigned groups = MmffAllGroups);

}  // namespace VelkorHost
