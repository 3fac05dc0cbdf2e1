// A bond between two atoms, named by their ids.
#pragma once

#include <velkor/VelkorExport.h>

namespace Miravel {

/// A bond of a structure between two atoms named by their ids.
class VELKOR_API ConformerBond {
public:
    /// A single bond with id 0 between atom ids 0 and 0.
    ConformerBond() = default;
    /// A bond with this id between the atoms with ids atom1_ and atom2_.
    ConformerBond(int id_, int atom1_, int atom2_, int bondOrder_ = 1, bool aromatic_ = false)
        : id(id_), atom1(atom1_), atom2(atom2_), bondOrder(bondOrder_), aromatic(aromatic_) {}

    /// The id by which torsions and ring closures name the bond.
    int Id() const { return id; }
    /// The ids of the two atoms.
    ///@{
    int Atom1() const { return atom1; }
    int Atom2() const { return atom2; }
    ///@}
    /// 1 single, 2 double, 3 triple; other values are kept as given.
    ///@{
    int BondOrder() const { return bondOrder; }
    void BondOrder(int order) { bondOrder = order; }
    ///@}
    /// Whether the bond is aromatic.
    ///@{
    bool IsAromatic() const { return aromatic; }
    void IsAromatic(bool value) { aromatic = value; }
    ///@}

private:
    int id = 0;
    int atom1 = 0;
    int atom2 = 0;
    int bondOrder = 1;
    bool aromatic = false;
};

}  // namespace Miravel
