#include "HydrogenCountLabels.h"

#include <algorithm>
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

// What the labels read of a molecule, gathered in one pass over its atoms and
// one over its bonds; kept per thread so that labelling again allocates
// nothing.
struct HydrogenTally {
    std::vector<const RDKit::Atom*> atoms;  // by RDKit index
    std::vector<unsigned int> neighbours;   // hydrogen neighbours, by RDKit index
    // Implicit hydrogens follow from bond orders. A molecule with single
    // bonds alone, as PDB and PDBQT files without bond orders give, would
    // have them made up from its connections: a carboxylate's neutral oxygen
    // would get one that its charged twin lacks.
    bool bondOrders = false;

    void Count(const RDKit::ROMol& molecule) {
        atoms.assign(molecule.getNumAtoms(), nullptr);
        neighbours.assign(molecule.getNumAtoms(), 0);
        for (const RDKit::Atom* atom : molecule.atoms()) {
            atoms[atom->getIdx()] = atom;
        }
        bondOrders = false;
        for (const RDKit::Bond* bond : molecule.bonds()) {
            bondOrders = bondOrders || bond->getBondType() != RDKit::Bond::SINGLE || bond->getIsAromatic();
            const unsigned int begin = bond->getBeginAtomIdx();
            const unsigned int end = bond->getEndAtomIdx();
            neighbours[begin] += atoms[end]->getAtomicNum() == 1 ? 1 : 0;
            neighbours[end] += atoms[begin]->getAtomicNum() == 1 ? 1 : 0;
        }
    }
};

// The thread's tally, reached through one call: code in a shared library
// that names a thread_local object looks its address up at nearly every use.
[[gnu::noinline]] HydrogenTally& ThreadTally() {
    thread_local HydrogenTally tally;
    return tally;
}

}  // namespace

void LabelHydrogenCounts(const RDKit::ROMol& molecule, const AtomSelection& atoms,
                         Miravel::ConformerStructure& structure) {
    HydrogenTally& tally = ThreadTally();
    tally.Count(molecule);
    std::vector<Miravel::ConformerAtom>& labelled = structure.Atoms();
    const std::size_t count = std::min(atoms.size(), labelled.size());
    if (!tally.bondOrders) {
        for (std::size_t k = 0; k < count; ++k) {
            const unsigned int index = atoms[k].index;
            labelled[k].AtomicNumber(HydrogenCountLabel(tally.atoms[index]->getAtomicNum(), tally.neighbours[index]));
        }
        return;
    }
    // A molecule read without sanitizing has no implicit counts yet: they
    // are worked out on a copy, leniently, as for any file read as written.
    std::unique_ptr<RDKit::RWMol> updated;
    for (std::size_t k = 0; k < count; ++k) {
        if (tally.atoms[atoms[k].index]->needsUpdatePropertyCache()) {
            updated = std::make_unique<RDKit::RWMol>(molecule);
            updated->updatePropertyCache(false);
            break;
        }
    }
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned int index = atoms[k].index;
        const RDKit::Atom& atom = updated ? *updated->getAtomWithIdx(index) : *tally.atoms[index];
        // The atom's own hydrogens and its hydrogen neighbours: what
        // getTotalNumHs(true) counts, without a walk over the neighbours.
        const unsigned int hydrogens = atom.getNumExplicitHs() + atom.getNumImplicitHs() + tally.neighbours[index];
        labelled[k].AtomicNumber(HydrogenCountLabel(atom.getAtomicNum(), hydrogens));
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
