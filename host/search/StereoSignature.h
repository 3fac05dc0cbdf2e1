// The configuration of a molecule's stereocentres and stereo double bonds in
// one geometry, to tell whether another conformer kept them. A search that
// rebuilds rings, or a minimisation from a strained start, can invert a
// centre; such a structure is another stereoisomer, not a conformer.
#pragma once

#include <vector>

#include <GraphMol/ROMol.h>

#include <velkor/ConformerStructure.h>

namespace VelkorHost {

class StereoSignature {
public:
    // The potential stereo elements of the molecule (whether or not the
    // file specifies them), as `reference` has them; not those it has too
    // nearly flat (a centre) or twisted (a double bond) to tell. Atom ids
    // are the molecule's atom indices plus 1.
    StereoSignature(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& reference);

    bool Matches(const Miravel::ConformerStructure& structure) const;
    bool Empty() const { return elements.empty(); }

private:
    // Tetrahedral: the sign of the triple product of three neighbours about
    // the centre. Double bond: the sign of the cosine of a torsion across it.
    struct Element {
        bool tetrahedral = true;
        int atoms[4] = {0, 0, 0, 0};
        bool positive = false;
    };
    // The triple product of the unit bond vectors, or the cosine: -1 to 1.
    static double Sign(const Element& element, const Miravel::ConformerStructure& structure);

    std::vector<Element> elements;
};

}  // namespace VelkorHost
