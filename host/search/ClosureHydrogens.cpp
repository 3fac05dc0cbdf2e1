/*
 * Stores each hydrogen's offset from its ring atom along axes built from that atom's two ring
 * bonds, and rebuilds the position from the same numbers once those bonds have moved. The
 * constructor measures the offsets on the input geometry, Without derives the structure to search,
 * and Place writes coordinates into a full structure. Measuring and placing share Frame, so its
 * axes and their order must stay the same between the two. The ring atoms must be in position
 * before Place, which reads the axes from them.
 */
#include "ClosureHydrogens.h"

#include <algorithm>

namespace VelkorHost {

namespace {

// The atom at the other end of the bond from `atom`, or 0.
int OtherEnd(const Miravel::ConformerBond& bond, int atom) {
    if (bond.Atom1() == atom) {
        return bond.Atom2();
    }
    return bond.Atom2() == atom ? bond.Atom1() : 0;
}

Miravel::CPoint3d Unit(Miravel::CPoint3d p) {
    p.Normalize();
    return p;
}

bool IsHydrogen(const Miravel::ConformerStructure& structure, int id) {
    const Miravel::ConformerAtom* atom = structure.GetAtom(id);
    return atom != nullptr && atom->AtomicNumber() == 1;
}

}  // namespace

ClosureHydrogens::ClosureHydrogens(const Miravel::ConformerStructure& structure,
                                   const std::vector<RingClosure>& closures) {
    // Each closure must name a bond and two torsions that `structure` holds: their pointers are
    // used without a null test.
    for (const RingClosure& closure : closures) {
        const Miravel::ConformerBond* cut = structure.GetBond(closure.bond);
        const Miravel::ConformerTorsion* beside[2] = {structure.GetTorsion(closure.torsion1),
                                                      structure.GetTorsion(closure.torsion2)};
        for (int atom : {cut->Atom1(), cut->Atom2()}) {
            const int across = atom == cut->Atom1() ? cut->Atom2() : cut->Atom1();
            // The other ring neighbour: the far end of the implicit torsion's
            // bond at this atom.
            int ringNeighbour = 0;
            // In a ring 1-2-3-4-5-6 cut at 1-6, with torsions about 1-2 and 5-6, atom 1 gets 6 as
            // `across` and 2 as its ring neighbour; atom 6 gets 1 and 5.
            for (const Miravel::ConformerTorsion* torsion : beside) {
                if (torsion->Atom2() == atom) {
                    ringNeighbour = torsion->Atom3();
                } else if (torsion->Atom3() == atom) {
                    ringNeighbour = torsion->Atom2();
                }
            }
            // Without a second ring bond there is no frame, so this atom's hydrogens are not
            // recorded here.
            if (ringNeighbour == 0) {
                continue;
            }
            for (const Miravel::ConformerBond& bond : structure.Bonds()) {
                const int other = OtherEnd(bond, atom);
                if (other == 0 || !IsHydrogen(structure, other)) {
                    continue;
                }
                Hydrogen h;
                h.id = other;
                h.atom = atom;
                h.neighbour1 = across;
                h.neighbour2 = ringNeighbour;
                Miravel::CPoint3d axes[3];
                Frame(structure, h, axes);
                const Miravel::CPoint3d offset = structure.GetAtom(other)->Coord() - structure.GetAtom(atom)->Coord();
                // With ring bonds along x and y, an offset of (-0.6, -0.6, 0.6) gives about -0.85
                // along the bisector and 0 along the second axis.
                for (int k = 0; k < 3; ++k) {
                    h.along[k] = offset.Dot(axes[k]);
                }
                hydrogens.push_back(h);
            }
        }
    }
}

void ClosureHydrogens::Frame(const Miravel::ConformerStructure& structure, const Hydrogen& h,
                             Miravel::CPoint3d axes[3]) {
    const Miravel::CPoint3d& centre = structure.GetAtom(h.atom)->Coord();
    const Miravel::CPoint3d first = Unit(structure.GetAtom(h.neighbour1)->Coord() - centre);
    const Miravel::CPoint3d second = Unit(structure.GetAtom(h.neighbour2)->Coord() - centre);
    // The bisector of the two ring bonds, the direction between them and
    // the normal of their plane.
    axes[0] = Unit(first + second);
    // The sum and difference of two unit vectors are perpendicular, which is why both bonds are
    // normalised first. The three dot products can then rebuild an offset at its full length
    // whatever the ring angle.
    axes[1] = Unit(first - second);
    axes[2] = axes[0].Cross(axes[1], true);
}

Miravel::ConformerStructure ClosureHydrogens::Without(const Miravel::ConformerStructure& structure) const {
    const auto removed = [this](int id) {
        return std::any_of(hydrogens.begin(), hydrogens.end(), [id](const Hydrogen& h) { return h.id == id; });
    };
    Miravel::ConformerStructure kept;
    for (const Miravel::ConformerAtom& atom : structure.Atoms()) {
        if (!removed(atom.Id())) {
            kept.AddAtom(atom);
        }
    }
    for (const Miravel::ConformerBond& bond : structure.Bonds()) {
        if (!removed(bond.Atom1()) && !removed(bond.Atom2())) {
            kept.AddBond(bond);
        }
    }
    // Another neighbour of `centre` than `other` that stays, heavy first.
    const auto replacement = [&](int centre, int other) {
        int best = 0;
        // Looks through `kept`, so a removed hydrogen cannot be chosen. A hydrogen gives way to
        // any later candidate, a heavy atom to none: neighbours met as H7, C3, C4 give 3.
        for (const Miravel::ConformerBond& bond : kept.Bonds()) {
            const int candidate = OtherEnd(bond, centre);
            if (candidate != 0 && candidate != other && (best == 0 || IsHydrogen(kept, best))) {
                best = candidate;
            }
        }
        return best;
    };
    for (Miravel::ConformerTorsion torsion : structure.Torsions()) {
        if (removed(torsion.Atom1())) {
            torsion.Atom1(replacement(torsion.Atom2(), torsion.Atom3()));
        }
        if (removed(torsion.Atom4())) {
            torsion.Atom4(replacement(torsion.Atom3(), torsion.Atom2()));
        }
        // An end of 0 means that the central atom keeps no neighbour besides the other central
        // atom, so the torsion cannot be defined and is left out.
        if (torsion.Atom1() != 0 && torsion.Atom4() != 0) {
            kept.AddTorsion(torsion);
        }
    }
    return kept;
}

void ClosureHydrogens::Place(Miravel::ConformerStructure& structure) const {
    for (const Hydrogen& h : hydrogens) {
        Miravel::CPoint3d axes[3];
        Frame(structure, h, axes);
        // The -0.85 of the constructor's example, with the ring bonds now along y and z,
        // contributes (0, -0.6, -0.6): still opposite the bisector.
        const Miravel::CPoint3d position =
            structure.GetAtom(h.atom)->Coord() + axes[0] * h.along[0] + axes[1] * h.along[1] + axes[2] * h.along[2];
        structure.GetAtom(h.id)->Coord(position);
    }
}

}  // namespace VelkorHost
