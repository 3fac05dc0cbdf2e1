#include "MoleculeMatching.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <GraphMol/RWMol.h>
#include <GraphMol/Substruct/SubstructMatch.h>

namespace VelkorHost {

namespace {

// The molecule as matched: itself, or a copy without hydrogens together
// with the original index of each remaining atom.
struct MatchingGraph {
    std::unique_ptr<RDKit::RWMol> withoutHydrogens;
    std::vector<unsigned int> original;
    const RDKit::ROMol* molecule = nullptr;
};

MatchingGraph BuildGraph(const RDKit::ROMol& molecule, bool hydrogens) {
    MatchingGraph graph;
    graph.molecule = &molecule;
    for (const RDKit::Atom* atom : molecule.atoms()) {
        if (hydrogens || atom->getAtomicNum() != 1) {
            graph.original.push_back(atom->getIdx());
        }
    }
    if (!hydrogens && graph.original.size() != molecule.getNumAtoms()) {
        graph.withoutHydrogens = std::make_unique<RDKit::RWMol>(molecule);
        graph.withoutHydrogens->beginBatchEdit();
        for (const RDKit::Atom* atom : molecule.atoms()) {
            if (atom->getAtomicNum() == 1) {
                graph.withoutHydrogens->removeAtom(atom->getIdx());
            }
        }
        graph.withoutHydrogens->commitBatchEdit();
        graph.molecule = graph.withoutHydrogens.get();
    }
    return graph;
}

std::map<int, int> ElementCounts(const RDKit::ROMol& molecule) {
    std::map<int, int> counts;
    for (const RDKit::Atom* atom : molecule.atoms()) {
        ++counts[atom->getAtomicNum()];
    }
    return counts;
}

// True when atom i of the probe already is atom i of the reference.
bool SameOrder(const RDKit::ROMol& reference, const RDKit::ROMol& probe) {
    for (unsigned int i = 0; i < reference.getNumAtoms(); ++i) {
        if (reference.getAtomWithIdx(i)->getAtomicNum() != probe.getAtomWithIdx(i)->getAtomicNum()) {
            return false;
        }
    }
    for (const RDKit::Bond* bond : reference.bonds()) {
        const RDKit::Bond* counterpart = probe.getBondBetweenAtoms(bond->getBeginAtomIdx(), bond->getEndAtomIdx());
        if (!counterpart || counterpart->getBondType() != bond->getBondType()) {
            return false;
        }
    }
    return true;
}

}  // namespace

AtomSelection MatchToReference(const RDKit::ROMol& reference, const RDKit::ROMol& probe, bool hydrogens) {
    // The usual case, another conformer of the same molecule, needs no copy
    // of either graph.
    if (probe.getNumAtoms() == reference.getNumAtoms() && probe.getNumBonds() == reference.getNumBonds() &&
        SameOrder(reference, probe)) {
        return hydrogens ? AllAtoms(reference) : HeavyAtoms(reference);
    }
    const MatchingGraph referenceGraph = BuildGraph(reference, hydrogens);
    const MatchingGraph probeGraph = BuildGraph(probe, hydrogens);
    const RDKit::ROMol& fixed = *referenceGraph.molecule;
    const RDKit::ROMol& moving = *probeGraph.molecule;
    const std::string kind = hydrogens ? "atoms" : "heavy atoms";
    if (moving.getNumAtoms() != fixed.getNumAtoms()) {
        throw std::runtime_error("not the same molecule as the reference: " + std::to_string(moving.getNumAtoms()) +
                                 " " + kind + " against " + std::to_string(fixed.getNumAtoms()));
    }
    if (ElementCounts(moving) != ElementCounts(fixed)) {
        throw std::runtime_error("not the same molecule as the reference: the elements differ");
    }
    if (moving.getNumBonds() != fixed.getNumBonds()) {
        throw std::runtime_error("not the same molecule as the reference: " + std::to_string(moving.getNumBonds()) +
                                 " bonds against " + std::to_string(fixed.getNumBonds()));
    }

    std::vector<unsigned int> probeOfReference(fixed.getNumAtoms());
    if (SameOrder(fixed, moving)) {
        for (unsigned int i = 0; i < probeOfReference.size(); ++i) {
            probeOfReference[i] = i;
        }
    } else {
        RDKit::SubstructMatchParameters parameters;
        parameters.maxMatches = 1;
        parameters.uniquify = false;
        const std::vector<RDKit::MatchVectType> matches = RDKit::SubstructMatch(moving, fixed, parameters);
        if (matches.empty()) {
            throw std::runtime_error("not the same molecule as the reference: the bonds differ");
        }
        for (const std::pair<int, int>& pair : matches.front()) {
            probeOfReference[static_cast<unsigned int>(pair.first)] = static_cast<unsigned int>(pair.second);
        }
    }

    AtomSelection atoms;
    atoms.reserve(probeOfReference.size());
    for (unsigned int i = 0; i < probeOfReference.size(); ++i) {
        atoms.push_back({probeGraph.original[probeOfReference[i]], static_cast<int>(referenceGraph.original[i]) + 1});
    }
    return atoms;
}

}  // namespace VelkorHost
