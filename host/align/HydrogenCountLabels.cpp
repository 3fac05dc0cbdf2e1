#include "HydrogenCountLabels.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include <GraphMol/RWMol.h>

namespace VelkorHost {

namespace {

// The atom with this RDKit index, without the range check of
// getAtomWithIdx: the indices come from the molecule itself.
const RDKit::Atom* AtomAt(const RDKit::ROMol& molecule, unsigned int index) {
    return molecule[static_cast<RDKit::ROMol::vertex_descriptor>(index)];
}

}  // namespace

void LabelHydrogenCounts(const GraphRecord& graph, const RDKit::ROMol& molecule, const AtomSelection& atoms,
                         Miravel::ConformerStructure& structure) {
    const std::vector<GraphRecord::Atom>& recorded = graph.Atoms();
    std::vector<Miravel::ConformerAtom>& labelled = structure.Atoms();
    const std::size_t count = std::min(atoms.size(), labelled.size());
    if (!graph.HasBondOrders()) {
        // Implicit hydrogens follow from bond orders. A molecule with single
        // bonds alone, as PDB and PDBQT files without bond orders give, would
        // have them made up from its connections: a carboxylate's neutral
        // oxygen would get one that its charged twin lacks.
        for (std::size_t k = 0; k < count; ++k) {
            const GraphRecord::Atom& atom = recorded[atoms[k].index];
            labelled[k].AtomicNumber(
                HydrogenCountLabel(atom.element, static_cast<unsigned int>(atom.hydrogenNeighbours)));
        }
        return;
    }
    // The implicit counts as recorded, when the record has them for every
    // atom; through local pointers, which the stores leave in registers.
    const GraphRecord::Atom* const record = recorded.data();
    const AtomPick* const pick = atoms.data();
    Miravel::ConformerAtom* const written = labelled.data();
    std::size_t k = 0;
    for (; k < count; ++k) {
        const GraphRecord::Atom& atom = record[pick[k].index];
        if (atom.implicitHydrogens < 0) {
            break;
        }
        const int hydrogens = atom.explicitHydrogens + atom.implicitHydrogens + atom.hydrogenNeighbours;
        written[k].AtomicNumber(HydrogenCountLabel(atom.element, static_cast<unsigned int>(hydrogens)));
    }
    if (k == count) {
        return;
    }
    // Otherwise from RDKit's atoms. Labels every atom with the implicit
    // counts of `counted`; false, at the first atom whose count is not
    // worked out yet, when `check` is set.
    const auto label = [&](const RDKit::ROMol& counted, bool check) {
        for (std::size_t k = 0; k < count; ++k) {
            const unsigned int index = atoms[k].index;
            const RDKit::Atom* atom = AtomAt(counted, index);
            if (check && atom->needsUpdatePropertyCache()) {
                return false;
            }
            // The atom's own hydrogens and its hydrogen neighbours: what
            // getTotalNumHs(true) counts, without a walk over the neighbours.
            const GraphRecord::Atom& record = recorded[index];
            const unsigned int hydrogens = static_cast<unsigned int>(record.explicitHydrogens) +
                                           atom->getNumImplicitHs() +
                                           static_cast<unsigned int>(record.hydrogenNeighbours);
            labelled[k].AtomicNumber(HydrogenCountLabel(record.element, hydrogens));
        }
        return true;
    };
    if (!label(molecule, true)) {
        // A molecule read without sanitizing has no implicit counts yet: they
        // are worked out on a copy, leniently, as for any file read as
        // written, for every atom.
        RDKit::RWMol updated(molecule);
        updated.updatePropertyCache(false);
        label(updated, false);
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
