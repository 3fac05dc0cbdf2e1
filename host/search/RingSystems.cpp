/*
 * Sorts the flexed ring torsions of a model into independent systems and isolates one of them for
 * a search. A union-find over the molecule's ring bonds gives connected ring atoms a common root,
 * and FlexedRingSystems collects torsions under the root of their second atom. HoldOtherSystems
 * then uses the resulting torsion ids to freeze what lies outside the chosen system.
 */
#include "RingSystems.h"

#include <algorithm>
#include <map>
#include <numeric>

#include <GraphMol/MolOps.h>
#include <GraphMol/RingInfo.h>

namespace VelkorHost {

namespace {

// Atom indices joined by ring bonds share a root.
class RingBondComponents {
public:
    explicit RingBondComponents(const RDKit::ROMol& molecule) : parent(molecule.getNumAtoms()) {
        std::iota(parent.begin(), parent.end(), 0U);
        if (molecule.getRingInfo()->isInitialized()) {
            Join(molecule, *molecule.getRingInfo());
        } else {
            // findSSSR stores its result in the molecule it is given, so the rings are perceived
            // on a copy and the caller's const molecule stays unchanged.
            RDKit::ROMol copy(molecule);
            RDKit::MolOps::findSSSR(copy);
            Join(copy, *copy.getRingInfo());
        }
    }

    unsigned int Root(unsigned int atom) {
        while (parent[atom] != atom) {
            // Shortens the path on the way up, so later lookups take fewer steps.
            parent[atom] = parent[parent[atom]];
            atom = parent[atom];
        }
        return atom;
    }

private:
    void Join(const RDKit::ROMol& molecule, const RDKit::RingInfo& rings) {
        for (const RDKit::Bond* bond : molecule.bonds()) {
            if (rings.numBondRings(bond->getIdx()) > 0) {
                const unsigned int a = Root(bond->getBeginAtomIdx());
                const unsigned int b = Root(bond->getEndAtomIdx());
                // The smaller root wins: a ring bond between roots 5 and 2 sets parent[5] = 2.
                // Equal roots, as at the bond that completes a ring, change nothing.
                parent[std::max(a, b)] = std::min(a, b);
            }
        }
    }

    std::vector<unsigned int> parent;
};

bool Contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

}  // namespace

std::vector<RingSystem> FlexedRingSystems(const RDKit::ROMol& molecule, const SystematicModel& model) {
    RingBondComponents components(molecule);
    std::map<unsigned int, RingSystem> byRoot;
    std::vector<unsigned int> order;
    for (const Miravel::ConformerTorsion& torsion : model.structure.Torsions()) {
        if (model.ringLimits.count(torsion.Id()) == 0) {
            continue;
        }
        // Torsion atom ids are molecule indices plus 1.
        const unsigned int root = components.Root(static_cast<unsigned int>(torsion.Atom2() - 1));
        if (byRoot.count(root) == 0) {
            order.push_back(root);
        }
        RingSystem& system = byRoot[root];
        system.torsions.push_back(torsion.Id());
        // Dependent torsions follow from the others and add no combinations.
        if (!Contains(model.dependent, torsion.Id())) {
            system.combinations *= GridSize(torsion.StepTorsion());
        }
        system.bridged = system.bridged || InBridgedRing(molecule, torsion);
    }
    std::vector<RingSystem> systems;
    for (unsigned int root : order) {
        systems.push_back(byRoot[root]);
    }
    std::stable_sort(systems.begin(), systems.end(),
                     [](const RingSystem& a, const RingSystem& b) { return a.combinations < b.combinations; });
    return systems;
}

void HoldOtherSystems(SystematicModel& model, const RingSystem& system) {
    for (Miravel::ConformerTorsion& torsion : model.structure.Torsions()) {
        if (model.ringLimits.count(torsion.Id()) != 0 && !Contains(system.torsions, torsion.Id()) &&
            !Contains(model.dependent, torsion.Id())) {
            // Dependent torsions are left free even outside the system, as their angles come from
            // the ring closure.
            HoldAtCurrentAngle(torsion);
        }
    }
}

}  // namespace VelkorHost
