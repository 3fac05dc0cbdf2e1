// Maps the atoms of a probe molecule onto those of a reference by graph
// matching, so that a probe that lists the atoms of the same molecule in
// another order (as docking programs often write them) can be compared.
#pragma once

#include <string>
#include <vector>

#include <GraphMol/RWMol.h>

#include "MoleculeConversion.h"

namespace VelkorHost {

// The compared atoms of a molecule as a bare graph: elements and single
// bonds, nothing else, so that a match ignores everything but the
// connections. `original` gives each graph atom's index in the molecule.
struct BareGraph {
    RDKit::RWMol graph;
    std::vector<unsigned int> original;
};

// Every atom, or the heavy atoms alone without `hydrogens`.
BareGraph BuildGraph(const RDKit::ROMol& molecule, bool hydrogens);

struct ProbeMatch {
    // For every compared reference atom, in the reference's order, the probe
    // atom that takes its place, under the reference atom's id (as AllAtoms
    // or HeavyAtoms of the reference give it).
    AtomSelection atoms;
    // What the files say differently about the same graph: the bond orders
    // (each atom's sum of them over the compared bonds, so that two Kekule
    // forms of one ring agree) and the formal charges, as multisets per
    // element, independent of the mapping chosen.
    bool bondOrdersDiffer = false;
    bool chargesDiffer = false;
};

// Matches on elements and connections only, like the symmetry analysis:
// bond orders, aromaticity, charges, isotopes and stereochemistry do not
// stop a match (the two flags report the first two). Every atom is compared,
// or every heavy atom when `hydrogens` is false. A probe in the reference's
// own order is kept in it. Throws std::runtime_error with the reason when
// the probe is not the same molecule; when only the hydrogens differ, the
// reason names `heavyOnlyOption`, the front end's way to leave them out.
ProbeMatch MatchToReference(const RDKit::ROMol& reference, const RDKit::ROMol& probe, bool hydrogens,
                            const std::string& heavyOnlyOption = "--heavy-only");

// True when the probe lists the reference's atoms and bonds in the
// reference's own order (elements and connections only, as
// MatchToReference): then atom i of the probe is atom i of the reference,
// and MatchToReference would keep that order. Allocates nothing.
bool InReferenceOrder(const RDKit::ROMol& reference, const RDKit::ROMol& probe);

}  // namespace VelkorHost
