#include "RingClosurePlan.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <GraphMol/MolOps.h>
#include <GraphMol/RingInfo.h>

namespace VelkorHost {

namespace {

using BondKey = std::pair<int, int>;  // the two atom ids, smaller first

BondKey Key(int a, int b) { return a < b ? BondKey(a, b) : BondKey(b, a); }

constexpr std::size_t smallestFlexedRing = 4;
constexpr std::size_t largestFlexedRing = 8;

// The bonds of the structure that lie on no cycle once the `cut` bonds are
// taken out (Tarjan's bridges, without recursion).
std::set<BondKey> Bridges(const Miravel::ConformerStructure& structure, const std::set<BondKey>& cut) {
    const std::size_t n = structure.Atoms().size();
    std::vector<std::vector<std::pair<int, std::size_t>>> neighbours(n);  // (atom index, bond index)
    const std::vector<Miravel::ConformerBond>& bonds = structure.Bonds();
    for (std::size_t b = 0; b < bonds.size(); ++b) {
        if (cut.count(Key(bonds[b].Atom1(), bonds[b].Atom2())) != 0) {
            continue;
        }
        const int i = structure.AtomIndex(bonds[b].Atom1());
        const int j = structure.AtomIndex(bonds[b].Atom2());
        neighbours[static_cast<std::size_t>(i)].emplace_back(j, b);
        neighbours[static_cast<std::size_t>(j)].emplace_back(i, b);
    }
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<int> discovered(n, -1);
    std::vector<int> low(n, 0);
    std::set<BondKey> bridges;
    int clock = 0;
    struct Step {
        std::size_t atom;
        std::size_t viaBond;
        std::size_t next;
    };
    std::vector<Step> stack;
    for (std::size_t root = 0; root < n; ++root) {
        if (discovered[root] >= 0) {
            continue;
        }
        discovered[root] = low[root] = clock++;
        stack.push_back({root, none, 0});
        while (!stack.empty()) {
            Step& step = stack.back();
            if (step.next < neighbours[step.atom].size()) {
                const auto [other, bond] = neighbours[step.atom][step.next++];
                const std::size_t w = static_cast<std::size_t>(other);
                if (bond == step.viaBond) {
                    continue;
                }
                if (discovered[w] < 0) {
                    discovered[w] = low[w] = clock++;
                    stack.push_back({w, bond, 0});
                } else {
                    low[step.atom] = std::min(low[step.atom], discovered[w]);
                }
                continue;
            }
            const Step done = step;
            stack.pop_back();
            if (!stack.empty()) {
                const std::size_t parent = stack.back().atom;
                low[parent] = std::min(low[parent], low[done.atom]);
                if (low[done.atom] > discovered[parent]) {
                    bridges.insert(Key(bonds[done.viaBond].Atom1(), bonds[done.viaBond].Atom2()));
                }
            }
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

}  // namespace

RingClosurePlan PlanRingClosures(const RDKit::ROMol& molecule, Miravel::ConformerStructure& structure) {
    std::map<BondKey, int> bondIds;
    for (const Miravel::ConformerBond& bond : structure.Bonds()) {
        bondIds[Key(bond.Atom1(), bond.Atom2())] = bond.Id();
    }
    std::map<BondKey, int> torsionIds;
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        torsionIds[Key(torsion.Atom2(), torsion.Atom3())] = torsion.Id();
    }

    std::vector<Ring> rings;
    std::map<BondKey, int> ringsOfBond;
    for (const std::vector<int>& atoms : Rings(molecule)) {
        Ring ring;
        bool aromatic = true;
        for (std::size_t k = 0; k < atoms.size(); ++k) {
            const BondKey key = Key(atoms[k], atoms[(k + 1) % atoms.size()]);
            ring.bonds.push_back(key);
            ++ringsOfBond[key];
            const RDKit::Bond* bond = molecule.getBondBetweenAtoms(static_cast<unsigned int>(key.first - 1),
                                                                   static_cast<unsigned int>(key.second - 1));
            aromatic = aromatic && bond != nullptr && bond->getIsAromatic();
            ring.hasTorsions = ring.hasTorsions || torsionIds.count(key) != 0;
        }
        ring.flexible =
            !aromatic && ring.hasTorsions && atoms.size() >= smallestFlexedRing && atoms.size() <= largestFlexedRing;
        rings.push_back(ring);
    }

    // A closure bond and its two ring neighbours serve one closure only. The
    // best cut lies in one ring alone (fused rings stay whole) between two
    // atoms without substituents: the atoms beside a cut keep the directions
    // of the input's ring bonds, which suit another ring shape badly, and
    // only hydrogens there are sure to find their place again in the
    // minimisation.
    std::set<BondKey> used;
    std::vector<std::pair<std::size_t, RingClosure>> closures;  // (ring, closure)
    for (std::size_t r = 0; r < rings.size(); ++r) {
        Ring& ring = rings[r];
        if (!ring.flexible) {
            continue;
        }
        const std::size_t size = ring.bonds.size();
        std::size_t best = size;
        int bestShared = 0;
        for (std::size_t k = 0; k < size; ++k) {
            const BondKey& cut = ring.bonds[k];
            const BondKey& before = ring.bonds[(k + size - 1) % size];
            const BondKey& after = ring.bonds[(k + 1) % size];
            if (torsionIds.count(before) == 0 || torsionIds.count(after) == 0 || used.count(cut) != 0 ||
                used.count(before) != 0 || used.count(after) != 0) {
                continue;
            }
            const int shared =
                ringsOfBond[cut] * 16 + SubstitutedEnds(molecule, cut) * 4 + ringsOfBond[before] + ringsOfBond[after];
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
        closures.emplace_back(r, RingClosure{bondIds.at(cut), torsionIds.at(before), torsionIds.at(after)});
    }

    // Keep only torsions that turn freely once the closure bonds are cut; a
    // closure whose own torsions go with them is given up, and the cut is
    // made again without it.
    std::set<int> kept;
    for (;;) {
        std::set<BondKey> cut;
        for (const auto& [ring, closure] : closures) {
            const Miravel::ConformerBond* bond = structure.GetBond(closure.bond);
            cut.insert(Key(bond->Atom1(), bond->Atom2()));
        }
        const std::set<BondKey> bridges = Bridges(structure, cut);
        kept.clear();
        for (const auto& [key, id] : torsionIds) {
            if (bridges.count(key) != 0) {
                kept.insert(id);
            }
        }
        const auto broken = std::find_if(closures.begin(), closures.end(), [&kept](const auto& entry) {
            return kept.count(entry.second.torsion1) == 0 || kept.count(entry.second.torsion2) == 0;
        });
        if (broken == closures.end()) {
            break;
        }
        closures.erase(broken);
    }

    RingClosurePlan plan;
    for (const auto& [ring, closure] : closures) {
        rings[ring].closed = true;
        plan.closures.push_back(closure);
    }

    // A ring torsion runs along its ring, so that its angle is the ring's
    // own: grids and closure bounds then speak of the ring's shape.
    std::map<BondKey, std::pair<int, int>> alongRing;  // bond -> (atom before, atom after)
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
            // Keyed by the first atom of the pair, so the ends can be matched
            // to the torsion's own direction.
            alongRing.emplace(Key(shared1, shared2),
                              shared1 < shared2 ? std::make_pair(outer1, outer2) : std::make_pair(outer2, outer1));
        }
    }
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
    for (const Ring& ring : rings) {
        // Three-membered rings cannot change shape; others could.
        if (ring.hasTorsions && !ring.closed && ring.bonds.size() >= smallestFlexedRing) {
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
