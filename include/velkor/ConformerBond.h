// A bond between two atoms, named by their ids.
#pragma once

#include <velkor/VelkorExport.h>

namespace Miravel {

class VELKOR_API ConformerBond {
public:
    ConformerBond() = default;
    ConformerBond(int id_, int atom1_, int atom2_, int bondOrder_ = 1, bool aromatic_ = false)
        : id(id_), atom1(atom1_), atom2(atom2_), bondOrder(bondOrder_), aromatic(aromatic_) {}

    int Id() const { return id; }
    int Atom1() const { return atom1; }
    int Atom2() const { return atom2; }
    // 1 single, 2 double, 3 triple; other values are kept as given.
    int BondOrder() const { return bondOrder; }
    void BondOrder(int order) { bondOrder = order; }
    bool IsAromatic() const { return aromatic; }
    void IsAromatic(bool value) { aromatic = value; }

private:
    int id = 0;
    int atom1 = 0;
    int atom2 = 0;
    int bondOrder = 1;
    bool aromatic = false;
};

}  // namespace Miravel
