// Whether each amide of a molecule is cis or trans. Rebuilding a ring from
// scratch (an embedding) may turn an amide over, and a cis amide in a
// cyclic peptide is another isomer to a chemist, not another conformer.
#pragma once

#include <vector>

#include <GraphMol/ROMol.h>

#include <velkor/ConformerStructure.h>

namespace VelkorHost {

class AmideGeometry {
public:
    // The amides C(=O)-N of the molecule whose N carries a heavy atom
    // besides the carbonyl carbon, as `reference` has them; not those it
    // has too twisted to tell. Atom ids are the molecule's atom indices
    // plus 1.
    AmideGeometry(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& reference);

    // Every amide cis or trans as in the reference.
    bool Matches(const Miravel::ConformerStructure& structure) const;
    bool Empty() const { return amides.empty(); }

private:
    // The torsion O=C-N-X, cis when its cosine is positive.
    struct Amide {
        int atoms[4] = {0, 0, 0, 0};
        bool cis = false;
    };
    static double Cosine(const Amide& amide, const Miravel::ConformerStructure& structure);

    std::vector<Amide> amides;
};

}  // namespace VelkorHost
