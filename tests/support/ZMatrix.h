// Molecules written atom by atom as internal coordinates (bond length, bond
// angle, dihedral to earlier atoms), for tests and benchmarks that need a
// molecule the shared builders do not offer.
#pragma once

#include <cmath>

#include "Molecules.h"
#include <velkor/CPoint3d.h>
#include <velkor/ConformerStructure.h>

namespace VelkorTest {

class ZMatrix {
public:
    // Atoms get the ids 1, 2, 3, ... in the order they are added; each atom
    // after the first is bonded to the atom it is placed from.
    int First(int z) { return Place(z, Miravel::CPoint3d()); }
    int Add(int z, int from, double length) {
        return Bonded(z, from, Position(from) + Miravel::CPoint3d(length, 0.0, 0.0));
    }
    int Add(int z, int from, double length, int angleAtom, double angle) {
        // Any dihedral reference off the line from-angleAtom will do.
        const Miravel::CPoint3d axis = Position(from) - Position(angleAtom);
        const Miravel::CPoint3d off =
            std::fabs(axis.y) < 0.9 * axis.Length() ? Miravel::CPoint3d(0, 1, 0) : Miravel::CPoint3d(0, 0, 1);
        return Bonded(z, from,
                      PlaceAtom(Position(angleAtom) + off, Position(angleAtom), Position(from), length, angle, 90.0));
    }
    int Add(int z, int from, double length, int angleAtom, double angle, int dihedralAtom, double dihedral) {
        return Bonded(z, from,
                      PlaceAtom(Position(dihedralAtom), Position(angleAtom), Position(from), length, angle, dihedral));
    }
    // An extra bond (closing a ring); returns its id.
    int Bond(int a, int b) { return structure.AddBond(a, b); }
    // A torsion with its grid settings; returns its id.
    int Torsion(int a, int b, int c, int d, double min = 0.0, double max = 360.0, double step = 30.0) {
        const int id = structure.AddTorsion(a, b, c, d);
        Miravel::ConformerTorsion& t = *structure.GetTorsion(id);
        t.MinTorsion(min);
        t.MaxTorsion(max);
        t.StepTorsion(step);
        return id;
    }

    Miravel::ConformerStructure& Structure() { return structure; }
    const Miravel::ConformerStructure& Structure() const { return structure; }
    Miravel::CPoint3d Position(int id) const { return structure.GetAtom(id)->Coord(); }

private:
    int Place(int z, const Miravel::CPoint3d& p) {
        const int id = static_cast<int>(structure.Atoms().size()) + 1;
        structure.AddAtom(id, z, p);
        return id;
    }
    int Bonded(int z, int from, const Miravel::CPoint3d& p) {
        const int id = Place(z, p);
        structure.AddBond(from, id);
        return id;
    }

    Miravel::ConformerStructure structure;
};

}  // namespace VelkorTest
