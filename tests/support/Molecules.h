// Small molecules with realistic 3D coordinates for tests and benchmarks.
//
// Every builder numbers its atoms 1, 2, ... with the heavy atoms first and
// then the hydrogens, heavy atom by heavy atom; bonds list the heavy-heavy
// bonds first, then the bonds to hydrogen. Bond lengths C-C 1.53 (aromatic
// 1.39), C-H 1.09 Angstrom; sp3 centres are close to tetrahedral.
// Torsions are added only where a builder says so.
#pragma once

#include <velkor/CPoint3d.h>
#include <velkor/ConformerStructure.h>

namespace VelkorTest {

// The point d with |cd| = bond, angle b-c-d = angle and torsion a-b-c-d =
// torsion (degrees), as in a Z-matrix.
Miravel::CPoint3d PlaceAtom(const Miravel::CPoint3d& a, const Miravel::CPoint3d& b, const Miravel::CPoint3d& c,
                            double bond, double angle, double torsion);

// Ethane C1-C2 (H 3-5 on C1, 6-8 on C2), staggered, with the torsion
// H3-C1-C2-H6 (anti, 180).
Miravel::ConformerStructure Ethane();

// Butane C1-C2-C3-C4 (H 5-7 on C1, 8-9 on C2, 10-11 on C3, 12-14 on C4)
// with the torsion C1-C2-C3-C4 at `dihedral` degrees.
Miravel::ConformerStructure Butane(double dihedral = 180.0);

// The all-anti n-alkane CnH(2n+2), carbons 1..n in chain order, with one
// torsion C(i-1)-C(i)-C(i+1)-C(i+2) per inner C-C bond (n - 3 torsions).
// Alkane(16), hexadecane, has 50 atoms.
Miravel::ConformerStructure Alkane(int carbons);

// Chair cyclohexane: ring C1..C6 (bonds 1-2, ..., 6-1), H 7-18.
Miravel::ConformerStructure Cyclohexane();

// Benzene: ring C1..C6 with aromatic bonds (order 1, aromatic flag), H 7-12.
Miravel::ConformerStructure Benzene();

// Toluene: ring C1..C6 (aromatic), methyl carbon C7 on C1, ring H 8-12 on
// C2..C6, methyl H 13-15, with the torsion C2-C1-C7-H13.
Miravel::ConformerStructure Toluene();

// Naphthalene (planar, aromatic): C1..C10, where C9 and C10 are the fusion
// atoms (bond 9-10 shared by both rings); H 11-18 on C1..C8.
Miravel::ConformerStructure Naphthalene();

// trans-Decalin: two chairs sharing the bond C1-C2; ring one C1-C2-C3-C4-
// C5-C6, ring two C1-C7-C8-C9-C10-C2; H 11-28.
Miravel::ConformerStructure Decalin();

// Norbornane (bicyclo[2.2.1]heptane): bridgeheads C1 and C4, bridges
// C2-C3, C5-C6 (C6 bonded to C1) and C7; H 8-19.
Miravel::ConformerStructure Norbornane();

// Spiro[3.3]heptane: spiro atom C1, ring one C1-C2-C3-C4, ring two
// C1-C5-C6-C7; H 8-19.
Miravel::ConformerStructure Spiroheptane();

}  // namespace VelkorTest
