// The hydrogens of a molecule whose place the torsion search never chooses:
// terminal O-H, S-H and N-H2 groups turning about their bond, and N-H on a
// pyramidal nitrogen that can turn inside out. Their minima differ in energy
// but not in the heavy atoms, so they are set per conformer instead.
#pragma once

#include <vector>

#include <GraphMol/ROMol.h>

namespace VelkorHost {

struct HydrogenRotor {
    enum class Move {
        // The hydrogens turn about the bond from `axis` to `centre`.
        Turn,
        // The hydrogen goes through the plane of the centre and its two
        // other neighbours, `plane1` and `plane2`, to the lone pair's side.
        Invert
    };
    Move move = Move::Turn;
    // Atom indices of the molecule.
    unsigned int centre = 0;
    unsigned int axis = 0;
    unsigned int plane1 = 0;
    unsigned int plane2 = 0;
    std::vector<unsigned int> hydrogens;
    // The turns that lead to other minima (degrees); empty for Invert.
    std::vector<double> turns;
};

// The rotors of the molecule (with explicit hydrogens), each with at least
// one orientation that is not a symmetric copy of the one it has: groups
// whose turns only swap like atoms (R-NH3+, H3C-OH, the two ring sides of
// phenol) are left out, as are hydrogens on planar nitrogen (amides,
// anilines, aromatic N-H) and the N-H of aziridines, which does not invert.
std::vector<HydrogenRotor> FindHydrogenRotors(const RDKit::ROMol& molecule);

}  // namespace VelkorHost
