#include "RingClosurePlan.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <GraphMol/MolOps.h>
#include <GraphMol/RingInfo.h>

#include <velkor/ConformerAccess.h>

namespace VelkorHost {

namespace {

using BondKey = std::pair<int, int>;  // the two atom ids, smaller first

BondKey Key(int a, int b) { return a < b ? BondKey(a, b) : BondKey(b, a); }

constexpr std::size_t smallestFlexedRing = 4;
constexpr std::size_t largestFlexedRing = 8;

// The bonds of the structure that lie on no cycle once the `cut` bonds are
// taken out: those that the library's ring analysis puts in no ring.
std::set<BondKey> Bridges(const Miravel::ConformerStructure& structure, const std::set<BondKey>& cut) {
    Miravel::ConformerStructure opened;
    for (const Miravel::ConformerAtom& atom : structure.Atoms()) {
        opened.AddAtom(atom);
    }
    for (const Miravel::ConformerBond& bond : structure.Bonds()) {
        if (cut.count(Key(bond.Atom1(), bond.Atom2())) == 0) {
            opened.AddBond(bond);
        }
    }
    Miravel::ConformerAccess access;
    access.Initialize(&opened);
    access.Analyze();
    std::set<BondKey> bridges;
    for (const Miravel::BondRef& bond : access.Bonds()) {
        if (!bond.inRing) {
            bridges.insert(Key(bond.bond->Atom1(), bond.bond->Atom2()));
        }
    }
    return bridges;
}

// The rings of the smallest set of smallest rings, each as its atom ids in
// ring order.
std::vector<std::vector<int>> Rings(const RDKit::ROMol& molecule) {
    std::vector<std::vector<int>> rings;
    const auto collect = [&rings](const RDKit::RingInfo& info) {
        for (const std::vector<int>& ring : info.atomRings()) {
            std::vector<int> ids;
            for (int index : ring) {
                ids.push_back(index + 1);
            }
            rings.push_back(ids);
        }
    };
    if (molecule.getRingInfo()->isInitialized()) {
        collect(*molecule.getRingInfo());
    } else {
        RDKit::ROMol copy(molecule);
        RDKit::MolOps::findSSSR(copy);
        collect(*copy.getRingInfo());
    }
    return rings;
}

// How many of the bond's two atoms have heavy neighbours beyond their two
// ring neighbours.
int SubstitutedEnds(const RDKit::ROMol& molecule, const BondKey& bond) {
    int count = 0;
    for (int id : {bond.first, bond.second}) {
        const RDKit::Atom* atom = molecule.getAtomWithIdx(static_cast<unsigned int>(id - 1));
        int heavy = 0;
        for (const RDKit::Atom* neighbour : molecule.atomNeighbors(atom)) {
            heavy += neighbour->getAtomicNum() > 1 ? 1 : 0;
        }
        count += heavy > 2 ? 1 : 0;
    }
    return count;
}

struct Ring {
    std::vector<BondKey> bonds;  // bond k joins ring atoms k and k + 1
    bool flexible = false;       // non-aromatic, 4 to 8 atoms, with torsions
    bool hasTorsions = false;
    bool closed = false;
};

// The structure's bonds and torsions by the atom ids of their (central) bond.
struct BondIndex {
    std::map<BondKey, int> bondIds;
    std::map<BondKey, int> torsionIds;
    std::map<BondKey, int> ringsOfBond;  // how many rings hold the bond
};

BondIndex IndexBonds(const Miravel::ConformerStructure& structure) {
    BondIndex index;
    for (const Miravel::ConformerBond& bond : structure.Bonds()) {
        index.bondIds[Key(bond.Atom1(), bond.Atom2())] = bond.Id();
    }
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        index.torsionIds[Key(torsion.Atom2(), torsion.Atom3())] = torsion.Id();
    }
    return index;
}

// The molecule's rings with their bonds; counts the rings of each bond.
std::vector<Ring> DescribeRings(const RDKit::ROMol& molecule, BondIndex& index) {
    std::vector<Ring> rings;
    for (const std::vector<int>& atoms : Rings(molecule)) {
        Ring ring;
        bool aromatic = true;
        for (std::size_t k = 0; k < atoms.size(); ++k) {
            const BondKey key = Key(atoms[k], atoms[(k + 1) % atoms.size()]);
            ring.bonds.push_back(key);
            ++index.ringsOfBond[key];
            const RDKit::Bond* bond = molecule.getBondBetweenAtoms(static_cast<unsigned int>(key.first - 1),
                                                                   static_cast<unsigned int>(key.second - 1));
            aromatic = aromatic && bond != nullptr && bond->getIsAromatic();
            ring.hasTorsions = ring.hasTorsions || index.torsionIds.count(key) != 0;
        }
        ring.flexible =
            !aromatic && ring.hasTorsions && atoms.size() >= smallestFlexedRing && atoms.size() <= largestFlexedRing;
        rings.push_back(ring);
    }
    return rings;
}

// A closure per flexible ring, as (ring, closure). A closure bond and its two
// ring neighbours serve one closure only. The best cut lies in one ring
// alone (fused rings stay whole) between two atoms without substituents: the
// atoms beside a cut keep the directions of the input's ring bonds, which
// suit another ring shape badly, and only hydrogens there are sure to find
// their place again in the minimisation.
std::vector<std::pair<std::size_t, RingClosure>> ChooseClosures(const RDKit::ROMol& molecule,
                                                                const std::vector<Ring>& rings,
                                                                const BondIndex& index) {
    std::set<BondKey> used;
    // A ring that holds another closure's cut is no longer held together by
    // its own bonds, and a cut in a closed ring opens it again: either way
    // one closure's torsions would move the other's ends after its test
    // (as in a cage, where every bond is shared).
    std::set<BondKey> cuts;
    std::vector<const Ring*> closed;
    const auto inRing = [](const Ring& ring, const BondKey& bond) {
        return std::find(ring.bonds.begin(), ring.bonds.end(), bond) != ring.bonds.end();
    };
    std::vector<std::pair<std::size_t, RingClosure>> closures;
    const auto ringsOf = [&index](const BondKey& bond) {
        const auto found = index.ringsOfBond.find(bond);
        return found == index.ringsOfBond.end() ? 0 : found->second;
    };
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const Ring& ring = rings[r];
        if (!ring.flexible || std::any_of(ring.bonds.begin(), ring.bonds.end(),
                                          [&cuts](const BondKey& bond) { return cuts.count(bond) != 0; })) {
            continue;
        }
        const std::size_t size = ring.bonds.size();
        std::size_t best = size;
        int bestShared = 0;
        for (std::size_t k = 0; k < size; ++k) {
            const BondKey& cut = ring.bonds[k];
            const BondKey& before = ring.bonds[(k + size - 1) % size];
            const BondKey& after = ring.bonds[(k + 1) % size];
            if (index.torsionIds.count(before) == 0 || index.torsionIds.count(after) == 0 || used.count(cut) != 0 ||
                used.count(before) != 0 || used.count(after) != 0 ||
                std::any_of(closed.begin(), closed.end(), [&](const Ring* other) { return inRing(*other, cut); })) {
                continue;
            }
            const int shared =
                ringsOf(cut) * 16 + SubstitutedEnds(molecule, cut) * 4 + ringsOf(before) + ringsOf(after);
            if (best == size || shared < bestShared) {
                best = k;
                bestShared = shared;
            }
        }
        if (best == size) {
            continue;
        }
        const BondKey& cut = ring.bonds[best];
        const BondKey& before = ring.bonds[(best + size - 1) % size];
        const BondKey& after = ring.bonds[(best + 1) % size];
        used.insert({cut, before, after});
        cuts.insert(cut);
        closed.push_back(&ring);
        closures.emplace_back(
            r, RingClosure{index.bondIds.at(cut), index.torsionIds.at(before), index.torsionIds.at(after)});
    }
    return closures;
}

// The ids of the torsions that turn freely once the closure bonds are cut.
// A closure whose own torsions are not among them is given up, and the cut
// is made again without it.
std::set<int> FreeTorsions(const Miravel::ConformerStructure& structure, const BondIndex& index,
                           std::vector<std::pair<std::size_t, RingClosure>>& closures) {
    std::set<int> kept;
    for (;;) {
        std::set<BondKey> cut;
        for (const auto& [ring, closure] : closures) {
            const Miravel::ConformerBond* bond = structure.GetBond(closure.bond);
            cut.insert(Key(bond->Atom1(), bond->Atom2()));
        }
        const std::set<BondKey> bridges = Bridges(structure, cut);
        kept.clear();
        for (const auto& [key, id] : index.torsionIds) {
            if (bridges.count(key) != 0) {
                kept.insert(id);
            }
        }
        const auto broken = std::find_if(closures.begin(), closures.end(), [&kept](const auto& entry) {
            return kept.count(entry.second.torsion1) == 0 || kept.count(entry.second.torsion2) == 0;
        });
        if (broken == closures.end()) {
            return kept;
        }
        closures.erase(broken);
    }
}

// For every bond of a closed ring, keyed by its atoms: the ring atoms before
// and after it, as the ends of a torsion along the ring, ordered to go with
// the bond's smaller atom id first.
std::map<BondKey, std::pair<int, int>> EndsAlongRings(const std::vector<Ring>& rings) {
    std::map<BondKey, std::pair<int, int>> alongRing;
    for (const Ring& ring : rings) {
        if (!ring.closed) {
            continue;
        }
        const std::size_t size = ring.bonds.size();
        for (std::size_t k = 0; k < size; ++k) {
            const BondKey& before = ring.bonds[(k + size - 1) % size];
            const BondKey& bond = ring.bonds[k];
            const BondKey& after = ring.bonds[(k + 1) % size];
            const int shared1 =
                before.first == bond.first || before.first == bond.second ? before.first : before.second;
            const int outer1 = before.first == shared1 ? before.second : before.first;
            const int shared2 = after.first == bond.first || after.first == bond.second ? after.first : after.second;
            const int outer2 = after.first == shared2 ? after.second : after.first;
            alongRing.emplace(Key(shared1, shared2),
                              shared1 < shared2 ? std::make_pair(outer1, outer2) : std::make_pair(outer2, outer1));
        }
    }
    return alongRing;
}

// Keeps the `kept` torsions only; a torsion about a bond of a closed ring
// runs along its ring, so that its angle is the ring's own: grids and
// closure bounds then speak of the ring's shape.
void RewriteTorsions(Miravel::ConformerStructure& structure, const std::set<int>& kept,
                     const std::map<BondKey, std::pair<int, int>>& alongRing) {
    const std::vector<Miravel::ConformerTorsion> torsions = structure.Torsions();
    structure.DeleteTorsions();
    for (Miravel::ConformerTorsion torsion : torsions) {
        if (kept.count(torsion.Id()) == 0) {
            continue;
        }
        const auto ends = alongRing.find(Key(torsion.Atom2(), torsion.Atom3()));
        if (ends != alongRing.end()) {
            const bool ascending = torsion.Atom2() < torsion.Atom3();
            torsion.Atom1(ascending ? ends->second.first : ends->second.second);
            torsion.Atom4(ascending ? ends->second.second : ends->second.first);
        }
        structure.AddTorsion(torsion);
    }
}

}  // namespace

RingClosurePlan PlanRingClosures(const RDKit::ROMol& molecule, Miravel::ConformerStructure& structure) {
    BondIndex index = IndexBonds(structure);
    std::vector<Ring> rings = DescribeRings(molecule, index);
    std::vector<std::pair<std::size_t, RingClosure>> closures = ChooseClosures(molecule, rings, index);
    const std::set<int> kept = FreeTorsions(structure, index, closures);

    RingClosurePlan plan;
    for (const auto& [ring, closure] : closures) {
        rings[ring].closed = true;
        plan.closures.push_back(closure);
    }
    RewriteTorsions(structure, kept, EndsAlongRings(rings));
    for (const Ring& ring : rings) {
        // Three-membered rings cannot change shape; others could. A small
        // ring that shares bonds with others is held by them: in a cage it
        // has no shape of its own to lose.
        const bool held = ring.bonds.size() <= largestFlexedRing &&
                          std::any_of(ring.bonds.begin(), ring.bonds.end(),
                                      [&index](const BondKey& bond) { return index.ringsOfBond.at(bond) > 1; });
        if (ring.hasTorsions && !ring.closed && ring.bonds.size() >= smallestFlexedRing && !held) {
            plan.rigidRingSizes.push_back(static_cast<unsigned int>(ring.bonds.size()));
        }
    }
    return plan;
}

std::vector<int> DependentTorsions(const RingClosurePlan& plan, const Miravel::ConformerStructure& structure) {
    std::set<BondKey> closureBonds;
    for (const RingClosure& closure : plan.closures) {
        const Miravel::ConformerBond* bond = structure.GetBond(closure.bond);
        if (bond != nullptr) {
            closureBonds.insert(Key(bond->Atom1(), bond->Atom2()));
        }
    }
    std::vector<int> ids;
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        const bool implicit = std::any_of(plan.closures.begin(), plan.closures.end(), [&torsion](const RingClosure& c) {
            return c.torsion1 == torsion.Id() || c.torsion2 == torsion.Id();
        });
        if (implicit || closureBonds.count(Key(torsion.Atom2(), torsion.Atom3())) != 0) {
            ids.push_back(torsion.Id());
        }
    }
    return ids;
}

}  // namespace VelkorHost
