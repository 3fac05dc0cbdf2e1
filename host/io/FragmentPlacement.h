// Moves the fragments of a molecule (salts, ion pairs, mixtures) apart, so
// that no two atoms of different fragments are closer than the sum of their
// van der Waals radii.
#pragma once

#include <GraphMol/Conformer.h>
#include <GraphMol/ROMol.h>

namespace VelkorHost {

// RDKit embeds the fragments of a molecule one by one, each about the
// origin, so that they come out on top of each other. This keeps the
// largest fragment where it is and moves each next one (by size) along the
// direction, of a fixed set, in which it comes to rest closest to those
// placed before: its nearest atom pair then touches at the contact
// distance. A molecule of one fragment is left as it is.
void PlaceFragmentsApart(const RDKit::ROMol& molecule, RDKit::Conformer& conformer);

// The distance at which two atoms touch: the sum of their van der Waals
// radii.
double ContactDistance(const RDKit::Atom& a, const RDKit::Atom& b);

}  // namespace VelkorHost
