// Stereocentres and stereo double bonds that a molecule leaves unspecified:
// the one line that names them, and the molecule's stereoisomers, each with
// a 3D geometry of its own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <GraphMol/RWMol.h>

namespace VelkorHost {

// The molecule's tetrahedral centres and double bonds whose stereo could be
// given but is not; atoms numbered from 1 ("atom 3", "double bond 5=6").
std::vector<std::string> UnspecifiedStereo(const RDKit::ROMol& molecule);

// The warning about them, ending with `hint`; empty when every one is given.
std::string UnspecifiedStereoWarning(const RDKit::ROMol& molecule, const std::string& hint);

// The isomeric SMILES (without hydrogens) that tags a stereoisomer.
std::string StereoisomerSmiles(const RDKit::ROMol& molecule);

struct Stereoisomers {
    // Each with every unspecified element given, its atoms in the
    // molecule's order, one embedded conformer and the property
    // "velkor_stereoisomer" (its isomeric SMILES); in the order of the
    // elements' choices, the first element's choice changing fastest.
    std::vector<std::unique_ptr<RDKit::RWMol>> molecules;
    // Distinct stereoisomers seen: one more than `most` when there are more.
    unsigned int total = 0;
    // Notices: isomers left out above `most`, or that found no geometry.
    std::vector<std::string> notices;
};

// At most `most` stereoisomers of the molecule; a molecule without
// unspecified stereo gives itself (tagged). Embedded by ETKDG with `seed`.
Stereoisomers EnumerateStereoisomers(const RDKit::ROMol& molecule, unsigned int most, int seed);

}  // namespace VelkorHost
