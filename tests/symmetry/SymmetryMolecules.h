// Small molecules with explicit hydrogens and force-field geometries, for
// the symmetry tests. Atom k of a fixture gets the id FixtureId(k), so ids
// and list positions differ.
#pragma once

#include <utility>
#include <vector>

#include "ConformerStructure.h"

namespace symmetry_fixtures {

// The element is the atomic number, 8 for oxygen, and the coordinates are in angstroms: ethane's
// carbons lie about 1.51 apart.
struct FixtureAtom {
    int element;
    double x, y, z;
};

// An atom's index in `atoms` is its identity here: bonds and the brute-force permutations both use
// it, so reordering atoms means renumbering the bonds and the positions that tests spell out.
struct MoleculeData {
    const char* name;
    std::vector<FixtureAtom> atoms;
    std::vector<std::pair<int, int>> bonds;  // positions in atoms
};

// Position 0 gives 100, 1 gives 107 and 14 gives 198. Distinct positions get distinct ids, so a
// mix-up of id and position shows.
inline int FixtureId(int position) { return 100 + 7 * position; }

inline Miravel::ConformerStructure Build(const MoleculeData& data) {
    Miravel::ConformerStructure s;
    for (std::size_t k = 0; k < data.atoms.size(); ++k) {
        const FixtureAtom& a = data.atoms[k];
        // Atoms go in by fixture order, so list position k is fixture atom k; the bonds follow,
        // once both their ids exist.
        s.AddAtom(FixtureId(static_cast<int>(k)), a.element, {a.x, a.y, a.z});
    }
    for (const auto& b : data.bonds) s.AddBond(FixtureId(b.first), FixtureId(b.second));
    return s;
}

// clang-format off
// O, 3 atoms
inline const MoleculeData& Water() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Exchanging the hydrogens gives 2 automorphisms.
    static const MoleculeData data{"Water",
        {{8, 0.0068, 0.3978, 0.0000}, {1, -0.7668, -0.1857, 0.0000}, {1, 0.7599, -0.2120, 0.0000}},
        {{0, 1}, {0, 2}}};
    return data;
}

// N, 4 atoms
inline const MoleculeData& Ammonia() {
    // The hydrogens can be ordered in 3! = 6 ways; the three odd orders need a reflection, which a
    // proper rotation cannot supply.
    static const MoleculeData data{"Ammonia",
        {{7, 0.0012, -0.0040, 0.2956}, {1, -0.5829, -0.7360, -0.1063}, {1, -0.3477, 0.8744, -0.0852}, {1, 0.9294, -0.1344, -0.1041}},
        {{0, 1}, {0, 2}, {0, 3}}};
    return data;
}

// C, 5 atoms
inline const MoleculeData& Methane() {
    // All 4! = 24 orders of the hydrogens preserve the bonds, and half of them are odd.
    static const MoleculeData data{"Methane",
        {{6, 0.0000, -0.0000, -0.0000}, {1, -0.7106, -0.2743, -0.7828}, {1, 0.1247, 1.0850, 0.0146}, {1, -0.3773, -0.3361, 0.9683}, {1, 0.9632, -0.4745, -0.2001}},
        {{0, 1}, {0, 2}, {0, 3}, {0, 4}}};
    return data;
}

// CC, 8 atoms
inline const MoleculeData& Ethane() {
    // Hydrogens 2 to 4 sit on carbon 0 and 5 to 7 on carbon 1. Two carbon orders times 6 times 6
    // hydrogen orders give 72 automorphisms.
    static const MoleculeData data{"Ethane",
        {{6, -0.7516, 0.0811, -0.0128}, {6, 0.7516, -0.0811, 0.0128}, {1, -1.2006, -0.6098, -0.7325}, {1, -1.0232, 1.1015, -0.2993}, {1, -1.1772, -0.1246, 0.9739}, {1, 1.0232, -1.1015, 0.2993}, {1, 1.2006, 0.6098, 0.7325}, {1, 1.1772, 0.1245, -0.9739}},
        {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 5}, {1, 6}, {1, 7}}};
    return data;
}

// c1ccccc1, 12 atoms
inline const MoleculeData& Benzene() {
    // Hydrogen k + 6 sits on carbon k, so it must follow its carbon: 6 turns of the ring, each
    // with or without a flip, give 12 automorphisms.
    static const MoleculeData data{"Benzene",
        {{6, 1.0721, 0.8919, -0.0260}, {6, 1.3087, -0.4825, -0.0045}, {6, 0.2366, -1.3744, 0.0215}, {6, -1.0721, -0.8919, 0.0260}, {6, -1.3087, 0.4825, 0.0045}, {6, -0.2366, 1.3744, -0.0215}, {1, 1.9073, 1.5868, -0.0462}, {1, 2.3283, -0.8584, -0.0080}, {1, 0.4210, -2.4453, 0.0383}, {1, -1.9073, -1.5868, 0.0462}, {1, -2.3283, 0.8584, 0.0080}, {1, -0.4210, 2.4453, -0.0383}},
        {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 6}, {1, 7}, {2, 8}, {3, 9}, {4, 10}, {5, 11}}};
    return data;
}

// Cc1ccccc1, 15 atoms
inline const MoleculeData& Toluene() {
    // The methyl hydrogens are 7, 8 and 9. A ring flip exchanges 2 with 6, 3 with 5, 10 with 14
    // and 11 with 13, so there are 6 * 2 = 12 automorphisms.
    static const MoleculeData data{"Toluene",
        {{6, -2.2195, -0.0865, -0.0210}, {6, -0.7213, -0.0286, 0.0180}, {6, 0.0353, -1.2065, -0.0178}, {6, 1.4301, -1.1513, -0.0133}, {6, 2.0801, 0.0811, 0.0165}, {6, 1.3358, 1.2591, 0.0374}, {6, -0.0592, 1.2052, 0.0329}, {1, -2.6572, 0.7677, 0.5062}, {1, -2.5883, -0.9936, 0.4691}, {1, -2.5673, -0.0782, -1.0586}, {1, -0.4582, -2.1752, -0.0487}, {1, 2.0094, -2.0705, -0.0360}, {1, 3.1658, 0.1236, 0.0191}, {1, 1.8414, 2.2209, 0.0544}, {1, -0.6269, 2.1328, 0.0420}},
        {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 1}, {0, 7}, {0, 8}, {0, 9}, {2, 10}, {3, 11}, {4, 12}, {5, 13}, {6, 14}}};
    return data;
}

// C[N+](=O)[O-], 7 atoms
inline const MoleculeData& Nitromethane() {
    // Neither charges nor bond orders are stored, so oxygens 2 and 3 are interchangeable: 2 * 6 =
    // 12 automorphisms.
    static const MoleculeData data{"Nitromethane",
        {{6, -0.6507, -0.0620, -0.0056}, {7, 0.8302, 0.0779, -0.0004}, {8, 1.4912, -0.9509, 0.1841}, {8, 1.2877, 1.2156, -0.1611}, {1, -0.9907, 0.0700, 1.0233}, {1, -0.9010, -1.0571, -0.3796}, {1, -1.0667, 0.7064, -0.6607}},
        {{0, 1}, {1, 2}, {1, 3}, {0, 4}, {0, 5}, {0, 6}}};
    return data;
}

// CC(C)(C)C, 17 atoms
inline const MoleculeData& Neopentane() {
    // The central carbon is position 1, not 0. Four methyls in 4! orders, each with 6 hydrogen
    // orders, give 24 * 6^4 = 31104 automorphisms, more than the default mapping cap admits.
    static const MoleculeData data{"Neopentane",
        {{6, -0.4553, -0.5812, 1.3462}, {6, 0.0000, -0.0000, -0.0000}, {6, -0.2297, -1.0367, -1.1090}, {6, -0.8083, 1.2681, -0.3095}, {6, 1.4932, 0.3498, 0.0723}, {1, -1.5196, -0.8413, 1.3255}, {1, -0.3035, 0.1374, 2.1594}, {1, 0.1050, -1.4895, 1.5951}, {1, 0.0865, -0.6498, -2.0843}, {1, -1.2889, -1.3070, -1.1851}, {1, 0.3357, -1.9552, -0.9156}, {1, -1.8806, 1.0499, -0.3676}, {1, -0.6644, 2.0286, 0.4663}, {1, -0.5052, 1.7071, -1.2667}, {1, 1.6891, 1.0894, 0.8568}, {1, 2.0975, -0.5374, 0.2925}, {1, 1.8483, 0.7680, -0.8762}},
        {{0, 1}, {1, 2}, {1, 3}, {1, 4}, {0, 5}, {0, 6}, {0, 7}, {2, 8}, {2, 9}, {2, 10}, {3, 11}, {3, 12}, {3, 13}, {4, 14}, {4, 15}, {4, 16}}};
    return data;
}

// CCO, 9 atoms
inline const MoleculeData& Ethanol() {
    // Hydrogen 8 is on the oxygen and cannot trade places with those on carbon, which leaves 6 * 2
    // = 12 automorphisms.
    static const MoleculeData data{"Ethanol",
        {{6, -0.8628, 0.2206, 0.2045}, {6, 0.4056, -0.3731, -0.3724}, {8, 1.5279, 0.4019, 0.0236}, {1, -1.7390, -0.3558, -0.1051}, {1, -0.9869, 1.2576, -0.1241}, {1, -0.8201, 0.2362, 1.2985}, {1, 0.5497, -1.4015, -0.0277}, {1, 0.3631, -0.3783, -1.4654}, {1, 1.5625, 0.3924, 0.9953}},
        {{0, 1}, {1, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 6}, {1, 7}, {2, 8}}};
    return data;
}

// CC(=O)O, 8 atoms
inline const MoleculeData& AceticAcid() {
    // Hydrogen 7 tells oxygen 3 from oxygen 2, so just the methyl's 6 orders remain. Without
    // hydrogens the two oxygens would become equivalent, as bond orders are not stored.
    static const MoleculeData data{"AceticAcid",
        {{6, -0.9562, -0.0744, -0.0916}, {6, 0.4892, 0.2903, -0.0104}, {8, 0.9719, 1.3922, -0.2056}, {8, 1.2659, -0.7592, 0.3158}, {1, -1.3013, -0.4392, 0.8790}, {1, -1.5383, 0.8121, -0.3587}, {1, -1.1038, -0.8343, -0.8628}, {1, 2.1727, -0.3875, 0.3343}},
        {{0, 1}, {1, 2}, {1, 3}, {0, 4}, {0, 5}, {0, 6}, {3, 7}}};
    return data;
}

// COC, 9 atoms
inline const MoleculeData& DimethylEther() {
    // The methyl carbons are 0 and 2, about oxygen 1. Exchanging them and ordering each methyl's
    // hydrogens gives 2 * 6 * 6 = 72 automorphisms.
    static const MoleculeData data{"DimethylEther",
        {{6, 1.1699, 0.0705, -0.0465}, {8, -0.0482, 0.2127, -0.7647}, {6, -1.1747, -0.0495, 0.0612}, {1, 1.2774, -0.9525, 0.3267}, {1, 1.2097, 0.7812, 0.7847}, {1, 1.9984, 0.2828, -0.7276}, {1, -1.1428, -1.0765, 0.4378}, {1, -2.0793, 0.0741, -0.5402}, {1, -1.2105, 0.6572, 0.8959}},
        {{0, 1}, {1, 2}, {0, 3}, {0, 4}, {0, 5}, {2, 6}, {2, 7}, {2, 8}}};
    return data;
}

// CC#N, 6 atoms
inline const MoleculeData& Acetonitrile() {
    // The three heavy atoms lie on one line, so a fit to them alone leaves the turn about that
    // line undetermined; the methyl hydrogens fix it.
    static const MoleculeData data{"Acetonitrile",
        {{6, -0.4850, -0.0360, -0.0010}, {6, 0.9729, 0.0721, 0.0021}, {7, 2.1300, 0.1579, 0.0045}, {1, -0.8008, -1.0235, -0.3502}, {1, -0.8880, 0.1137, 1.0050}, {1, -0.9291, 0.7157, -0.6604}},
        {{0, 1}, {1, 2}, {0, 3}, {0, 4}, {0, 5}}};
    return data;
}

// C=O, 4 atoms
inline const MoleculeData& Formaldehyde() {
    // The molecule is flat, so a half turn about the C-O axis exchanges the hydrogens without a
    // reflection.
    static const MoleculeData data{"Formaldehyde",
        {{6, -0.0121, 0.0023, -0.0001}, {8, 1.1906, -0.2280, 0.0089}, {1, -0.7645, -0.8024, -0.0051}, {1, -0.4140, 1.0281, -0.0037}},
        {{0, 1}, {0, 2}, {0, 3}}};
    return data;
}

// FC(Cl)Br, 5 atoms
inline const MoleculeData& Bromochlorofluoromethane() {
    // Five different elements leave the identity as the sole automorphism, and the mirror image
    // cannot be superposed by a proper rotation.
    static const MoleculeData data{"Bromochlorofluoromethane",
        {{9, -0.1990, 1.1654, -0.7786}, {6, -0.0516, 0.1175, 0.0705}, {17, -1.3315, -1.0629, -0.2051}, {35, 1.6836, -0.7033, -0.1858}, {1, -0.1016, 0.4833, 1.0990}},
        {{0, 1}, {1, 2}, {1, 3}, {1, 4}}};
    return data;
}

// CC(C)C, 14 atoms
inline const MoleculeData& Isobutane() {
    // Carbon 1 is the centre and holds hydrogen 7. Three methyls give 3! * 6^3 = 1296
    // automorphisms, but just 6 distinct images of the heavy atoms.
    static const MoleculeData data{"Isobutane",
        {{6, 0.0446, 1.4506, -0.0035}, {6, -0.0491, -0.0192, -0.4071}, {6, -1.2557, -0.6817, 0.2542}, {6, 1.2362, -0.7591, -0.0429}, {1, -0.8641, 1.9907, -0.2894}, {1, 0.1770, 1.5592, 1.0784}, {1, 0.8921, 1.9362, -0.4988}, {1, -0.1804, -0.0706, -1.4948}, {1, -2.1825, -0.1711, -0.0281}, {1, -1.3428, -1.7284, -0.0559}, {1, -1.1749, -0.6576, 1.3463}, {1, 2.1002, -0.3041, -0.5387}, {1, 1.4158, -0.7381, 1.0374}, {1, 1.1837, -1.8069, -0.3571}},
        {{0, 1}, {1, 2}, {1, 3}, {0, 4}, {0, 5}, {0, 6}, {1, 7}, {2, 8}, {2, 9}, {2, 10}, {3, 11}, {3, 12}, {3, 13}}};
    return data;
}

// clang-format on

}  // namespace symmetry_fixtures
