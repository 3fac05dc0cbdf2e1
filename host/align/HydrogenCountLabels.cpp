#include "HydrogenCountLabels.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include <GraphMol/RWMol.h>

namespace VelkorHost {

int HydrogenCountLabel(int atomicNumber, unsigned int hydrogens) {
    // Elements stay below 128, so every pair of element and count has its
    // own label.
    return atomicNumber < 1 ? atomicNumber : atomicNumber + 128 * static_cast<int>(hydrogens);
}

namespace {

// Implicit hydrogens follow from bond orders. A molecule with single bonds
// alone, as PDB and PDBQT files without bond orders give, would have them
// made up from its connections: a carboxylate's neutral oxygen would get one
// that its charged twin lacks.
bool HasBondOrders(const RDKit::ROMol& molecule) {
    for (const RDKit::Bond* bond : molecule.bonds()) {
        if (bond->getBondType() != RDKit::Bond::SINGLE || bond->getIsAromatic()) {
            return true;
        }
    }
    return false;
}

unsigned int HydrogenNeighbours(const RDKit::ROMol& molecule, const RDKit::Atom& atom) {
    unsigned int count = 0;
    for (const RDKit::Atom* neighbour : molecule.atomNeighbors(&atom)) {
        count += neighbour->getAtomicNum() == 1 ? 1 : 0;
    }
    return count;
}

}  // namespace

void LabelHydrogenCounts(const RDKit::ROMol& molecule, const AtomSelection& atoms,
                         Miravel::ConformerStructure& structure) {
    std::vector<Miravel::ConformerAtom>& labelled = structure.Atoms();
    if (!HasBondOrders(molecule)) {
        for (std::size_t k = 0; k < atoms.size() && k < labelled.size(); ++k) {
            const RDKit::Atom& atom = *molecule.getAtomWithIdx(atoms[k].index);
            labelled[k].AtomicNumber(HydrogenCountLabel(atom.getAtomicNum(), HydrogenNeighbours(molecule, atom)));
        }
        return;
    }
    // A molecule read without sanitizing has no implicit counts yet: they
    // are worked out on a copy, leniently, as for any file read as written.
    std::unique_ptr<RDKit::RWMol> updated;
    for (const AtomPick& pick : atoms) {
        if (molecule.getAtomWithIdx(pick.index)->needsUpdatePropertyCache()) {
            updated = std::make_unique<RDKit::RWMol>(molecule);
            updated->updatePropertyCache(false);
            break;
        }
    }
    const RDKit::ROMol& counted = updated ? *updated : molecule;
    for (std::size_t k = 0; k < atoms.size() && k < labelled.size(); ++k) {
        const RDKit::Atom& atom = *counted.getAtomWithIdx(atoms[k].index);
        labelled[k].AtomicNumber(HydrogenCountLabel(atom.getAtomicNum(), atom.getTotalNumHs(true)));
    }
}

void LabelHydrogenCounts(const Miravel::ConformerStructure& molecule, Miravel::ConformerStructure& heavy) {
    std::unordered_map<int, unsigned int> hydrogens;
    for (const Miravel::ConformerBond& bond : molecule.Bonds()) {
        const Miravel::ConformerAtom* first = molecule.GetAtom(bond.Atom1());
        const Miravel::ConformerAtom* second = molecule.GetAtom(bond.Atom2());
        if (first == nullptr || second == nullptr) {
            continue;
        }
        if (second->AtomicNumber() == 1) {
            ++hydrogens[first->Id()];
        }
        if (first->AtomicNumber() == 1) {
            ++hydrogens[second->Id()];
        }
    }
    for (Miravel::ConformerAtom& atom : heavy.Atoms()) {
        const auto found = hydrogens.find(atom.Id());
        atom.AtomicNumber(HydrogenCountLabel(atom.AtomicNumber(), found == hydrogens.end() ? 0 : found->second));
    }
}

}  // namespace VelkorHost
