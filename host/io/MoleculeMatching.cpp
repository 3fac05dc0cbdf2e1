/*
 * Decides whether a probe is the same molecule as a reference and pairs their atoms. A probe
 * already in the reference's atom order is paired directly; otherwise both are reduced to bare
 * graphs of elements and connections, compared by counts, and then matched by order or by a
 * substructure search. A mismatch throws with a message that says what differs. Bond orders and
 * charges never prevent a match: they are compared afterwards on the full molecules and only set
 * flags in the result.
 */
#include "MoleculeMatching.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

#include <GraphMol/RWMol.h>
#include <GraphMol/Substruct/SubstructMatch.h>

namespace VelkorHost {

// Copies elements and connections alone; every bond becomes SINGLE, so Kekulé forms and charges
// cannot hinder a match. `position` maps the molecule's indices to the graph's, and `original`
// maps them back. For atoms C, H, O without hydrogens, `position` is {0, -1, 1} and `original` is
// {0, 2}; a bond with an end at -1 is dropped.
BareGraph BuildGraph(const RDKit::ROMol& molecule, bool hydrogens) {
    BareGraph bare;
    std::vector<int> position(molecule.getNumAtoms(), -1);
    for (const RDKit::Atom* atom : molecule.atoms()) {
        if (hydrogens || atom->getAtomicNum() != 1) {
            position[atom->getIdx()] = static_cast<int>(bare.original.size());
            bare.original.push_back(atom->getIdx());
            RDKit::Atom plain(atom->getAtomicNum());
            plain.setNoImplicit(true);
            bare.graph.addAtom(&plain, true, false);
        }
    }
    for (const RDKit::Bond* bond : molecule.bonds()) {
        const int begin = position[bond->getBeginAtomIdx()];
        const int end = position[bond->getEndAtomIdx()];
        if (begin >= 0 && end >= 0 && bare.graph.getBondBetweenAtoms(begin, end) == nullptr) {
            bare.graph.addBond(static_cast<unsigned int>(begin), static_cast<unsigned int>(end), RDKit::Bond::SINGLE);
        }
    }
    // Not strict, so an unusual valence in the bare graph does not throw.
    bare.graph.updatePropertyCache(false);
    return bare;
}

namespace {

std::map<int, int> ElementCounts(const RDKit::ROMol& graph) {
    std::map<int, int> counts;
    for (const RDKit::Atom* atom : graph.atoms()) {
        ++counts[atom->getAtomicNum()];
    }
    return counts;
}

// Visits each bond of the reference with the probe's bond between the same
// two atoms (null when there is none). A probe that lists its bonds as the
// reference does, the usual case, is walked side by side without lookups.
template <class Visit>
bool ForBondPairs(const RDKit::ROMol& reference, const RDKit::ROMol& probe, const Visit& visit) {
    // Equal counts keep the probe's iterator from running past its end. They do not promise the
    // same listing, so each pair is still checked, in either direction, and looked up when it does
    // not fit.
    const bool sameCount = reference.getNumBonds() == probe.getNumBonds();
    auto probeBond = probe.bonds().begin();
    for (const RDKit::Bond* bond : reference.bonds()) {
        const unsigned int begin = bond->getBeginAtomIdx(), end = bond->getEndAtomIdx();
        const RDKit::Bond* other = nullptr;
        if (sameCount) {
            other = *probeBond;
            ++probeBond;
        }
        if (other == nullptr || !((other->getBeginAtomIdx() == begin && other->getEndAtomIdx() == end) ||
                                  (other->getBeginAtomIdx() == end && other->getEndAtomIdx() == begin))) {
            other = probe.getBondBetweenAtoms(begin, end);
        }
        if (!visit(*bond, other)) {
            return false;
        }
    }
    return true;
}

// True when `same` holds for atom i of the reference and atom i of the
// probe, for every i.
template <class Same>
bool EveryAtomPair(const RDKit::ROMol& reference, const RDKit::ROMol& probe, const Same& same) {
    if (reference.getNumAtoms() != probe.getNumAtoms()) {
        return false;
    }
    auto probeAtom = probe.atoms().begin();
    for (const RDKit::Atom* atom : reference.atoms()) {
        const RDKit::Atom* other = *probeAtom;
        ++probeAtom;
        if (!same(*atom, *other)) {
            return false;
        }
    }
    return true;
}

// True when atom i of the probe already is atom i of the reference.
bool SameOrder(const RDKit::ROMol& reference, const RDKit::ROMol& probe) {
    if (!EveryAtomPair(reference, probe, [](const RDKit::Atom& a, const RDKit::Atom& b) {
            return a.getAtomicNum() == b.getAtomicNum();
        })) {
        return false;
    }
    // Only the reference's bonds are visited, so a bond that only the probe has goes unnoticed
    // here. Callers compare the bond counts first; with equal counts, a counterpart for each bond
    // means the same connections.
    return ForBondPairs(reference, probe,
                        [](const RDKit::Bond&, const RDKit::Bond* counterpart) { return counterpart != nullptr; });
}

// Per compared atom, sorted: (element, twice its sum of bond orders over the
// compared bonds, formal charge).
using AtomChemistry = std::vector<std::tuple<int, long, int>>;

// Doubling turns an aromatic bond's 1.5 into a whole number, so sums compare exactly. Over its
// ring bonds, a benzene carbon gives 2 * (1.5 + 1.5) = 6 in aromatic form and 2 * (1 + 2) = 6 in
// Kekulé form. Bonds to atoms outside `original` are not counted, so explicit hydrogens do not
// change a heavy-atom comparison.
AtomChemistry Chemistry(const RDKit::ROMol& molecule, const std::vector<unsigned int>& original) {
    std::vector<double> orders(molecule.getNumAtoms(), 0.0);
    std::vector<bool> compared(molecule.getNumAtoms(), false);
    for (unsigned int index : original) {
        compared[index] = true;
    }
    for (const RDKit::Bond* bond : molecule.bonds()) {
        if (compared[bond->getBeginAtomIdx()] && compared[bond->getEndAtomIdx()]) {
            const double order = bond->getBondTypeAsDouble();
            orders[bond->getBeginAtomIdx()] += order;
            orders[bond->getEndAtomIdx()] += order;
        }
    }
    AtomChemistry chemistry;
    for (unsigned int index : original) {
        const RDKit::Atom* atom = molecule.getAtomWithIdx(index);
        chemistry.emplace_back(atom->getAtomicNum(), std::lround(2.0 * orders[index]), atom->getFormalCharge());
    }
    std::sort(chemistry.begin(), chemistry.end());
    return chemistry;
}

// The charge is the last sort key, so ignoring it leaves both lists in order for this comparison.
// Lists of different lengths are unequal.
bool SameBondOrders(const AtomChemistry& a, const AtomChemistry& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return std::get<0>(x) == std::get<0>(y) && std::get<1>(x) == std::get<1>(y);
    });
}

// Sorted again because dropping the bond orders can break the order: (7, 6, 1), (7, 8, 0) leaves
// (7, 1), (7, 0).
std::vector<std::pair<int, int>> ElementCharges(const AtomChemistry& chemistry) {
    std::vector<std::pair<int, int>> charges;
    for (const auto& [element, orders, charge] : chemistry) {
        charges.emplace_back(element, charge);
    }
    std::sort(charges.begin(), charges.end());
    return charges;
}

// True when the probe, in the reference's atom order, has every bond of the
// same type and every atom of the same charge: then nothing differs.
bool SameBondsAndCharges(const RDKit::ROMol& reference, const RDKit::ROMol& probe) {
    if (!EveryAtomPair(reference, probe, [](const RDKit::Atom& a, const RDKit::Atom& b) {
            return a.getFormalCharge() == b.getFormalCharge();
        })) {
        return false;
    }
    return ForBondPairs(reference, probe, [](const RDKit::Bond& bond, const RDKit::Bond* counterpart) {
        return counterpart != nullptr && counterpart->getBondType() == bond.getBondType();
    });
}

// What the two molecules say differently about the compared atoms.
void CompareChemistry(const RDKit::ROMol& reference, const std::vector<unsigned int>& referenceAtoms,
                      const RDKit::ROMol& probe, const std::vector<unsigned int>& probeAtoms, ProbeMatch& match) {
    // Sorted lists are compared, not paired atoms, so the two selections may be in different
    // orders. A charge that sits on the other oxygen of a carboxylate is no difference.
    const AtomChemistry referenceChemistry = Chemistry(reference, referenceAtoms);
    const AtomChemistry probeChemistry = Chemistry(probe, probeAtoms);
    match.bondOrdersDiffer = !SameBondOrders(referenceChemistry, probeChemistry);
    match.chargesDiffer = ElementCharges(referenceChemistry) != ElementCharges(probeChemistry);
}

}  // namespace

ProbeMatch MatchToReference(const RDKit::ROMol& reference, const RDKit::ROMol& probe, bool hydrogens,
                            const std::string& heavyOnlyOption) {
    // The usual case, another conformer of the same molecule in the same
    // atom order, needs no bare graphs.
    if (InReferenceOrder(reference, probe)) {
        ProbeMatch match;
        match.atoms = hydrogens ? AllAtoms(reference) : HeavyAtoms(reference);
        // A shortcut only: an aromatic and a Kekulé form fail it, yet the full comparison below
        // may still find them equal.
        if (SameBondsAndCharges(reference, probe)) {
            return match;
        }
        std::vector<unsigned int> compared;
        compared.reserve(match.atoms.size());
        for (const AtomPick& pick : match.atoms) {
            compared.push_back(pick.index);
        }
        CompareChemistry(reference, compared, probe, compared, match);
        return match;
    }
    const BareGraph referenceGraph = BuildGraph(reference, hydrogens);
    const BareGraph probeGraph = BuildGraph(probe, hydrogens);
    const RDKit::ROMol& fixed = referenceGraph.graph;
    const RDKit::ROMol& moving = probeGraph.graph;
    const std::string kind = hydrogens ? "atoms" : "heavy atoms";
    if (moving.getNumAtoms() != fixed.getNumAtoms()) {
        std::string message = "not the same molecule as the reference: " + std::to_string(moving.getNumAtoms()) + " " +
                              kind + " against " + std::to_string(fixed.getNumAtoms());
        // The heavy-atom graphs are built just for this hint, on the way to the throw.
        if (hydrogens && BuildGraph(probe, false).original.size() == BuildGraph(reference, false).original.size()) {
            message += " (the heavy atoms agree in number; " + heavyOnlyOption + " compares them alone)";
        }
        throw std::runtime_error(message);
    }
    if (ElementCounts(moving) != ElementCounts(fixed)) {
        throw std::runtime_error("not the same molecule as the reference: the elements differ");
    }
    // The search below only asks that the reference's bonds exist in the probe. With equal atom
    // and bond counts, such a match covers the whole probe.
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
        // One mapping is enough; in a symmetric molecule it may be any of several equivalent ones.
        parameters.maxMatches = 1;
        parameters.uniquify = false;
        const std::vector<RDKit::MatchVectType> matches = RDKit::SubstructMatch(moving, fixed, parameters);
        if (matches.empty()) {
            throw std::runtime_error("not the same molecule as the reference: the atoms are connected differently");
        }
        // The reference is the query, so `first` is its atom and `second` the probe's, both as
        // bare graph indices.
        for (const std::pair<int, int>& pair : matches.front()) {
            probeOfReference[static_cast<unsigned int>(pair.first)] = static_cast<unsigned int>(pair.second);
        }
    }

    ProbeMatch match;
    match.atoms.reserve(probeOfReference.size());
    // Translates bare indices back: the pick holds the probe's own index and, as id, the
    // reference's index plus one. With `original` {0, 2} for the reference, {1, 3} for the probe
    // and the mapping {1, 0}, the picks are {3, 1} and {1, 3}.
    for (unsigned int i = 0; i < probeOfReference.size(); ++i) {
        match.atoms.push_back(
            {probeGraph.original[probeOfReference[i]], static_cast<int>(referenceGraph.original[i]) + 1});
    }
    // Needs the full molecules, as the bare graphs carry neither bond orders nor charges.
    CompareChemistry(reference, referenceGraph.original, probe, probeGraph.original, match);
    return match;
}

// Hydrogens present as atoms count here, even when the caller compares heavy atoms only. Bond
// types and charges do not.
bool InReferenceOrder(const RDKit::ROMol& reference, const RDKit::ROMol& probe) {
    return probe.getNumAtoms() == reference.getNumAtoms() && probe.getNumBonds() == reference.getNumBonds() &&
           SameOrder(reference, probe);
}

}  // namespace VelkorHost
