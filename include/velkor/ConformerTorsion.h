// A torsion a1-a2-a3-a4 about the bond a2-a3, with the range and step that
// a grid search uses for it. Angles in degrees.
#pragma once

#include <velkor/VelkorExport.h>

namespace Miravel {

/// A torsion of a structure: four atoms named by id, rotated about the
/// bond atom2-atom3, with its angle and grid settings in degrees.
class VELKOR_API ConformerTorsion {
public:
    /// A torsion with id 0 over atom ids 0, 0, 0, 0.
    ConformerTorsion() = default;
    /// A torsion with this id over the atoms with ids a1-a2-a3-a4.
    ConformerTorsion(int id_, int a1, int a2, int a3, int a4) : id(id_), atom1(a1), atom2(a2), atom3(a3), atom4(a4) {}

    /// The id by which ring closures name the torsion.
    ///@{
    int Id() const { return id; }
    void Id(int value) { id = value; }
    ///@}
    /// The ids of the four atoms, in order.
    ///@{
    int Atom1() const { return atom1; }
    void Atom1(int value) { atom1 = value; }
    int Atom2() const { return atom2; }
    void Atom2(int value) { atom2 = value; }
    int Atom3() const { return atom3; }
    void Atom3(int value) { atom3 = value; }
    int Atom4() const { return atom4; }
    void Atom4(int value) { atom4 = value; }
    ///@}

    /// The angle last measured or stored, in degrees.
    ///@{
    double CurrentTorsion() const { return current; }
    void CurrentTorsion(double angle) { current = angle; }
    ///@}
    /// Grid settings of the systematic search, in degrees: the range from
    /// minimum to maximum in steps; the defaults give the whole circle in
    /// 30 degree steps.
    ///@{
    double MinTorsion() const { return minimum; }
    void MinTorsion(double angle) { minimum = angle; }
    double MaxTorsion() const { return maximum; }
    void MaxTorsion(double angle) { maximum = angle; }
    double StepTorsion() const { return step; }
    void StepTorsion(double angle) { step = angle; }
    ///@}

private:
    int id = 0;
    int atom1 = 0;
    int atom2 = 0;
    int atom3 = 0;
    int atom4 = 0;
    double current = 0.0;
    double minimum = 0.0;
    double maximum = 360.0;
    double step = 30.0;
};

}  // namespace Miravel
