#include "GraphSnapshot.h"

namespace VelkorPython {

namespace {

// Calls `take` with every recorded value of the molecule in turn; stops at
// the first false.
template <class Take>
bool ForValues(const RDKit::ROMol& molecule, const Take& take) {
    if (!take(static_cast<int>(molecule.getNumAtoms())) || !take(static_cast<int>(molecule.getNumBonds()))) {
        return false;
    }
    for (const RDKit::Atom* atom : molecule.atoms()) {
        // Hydrogens recorded on the atom count in a heavy-only analysis.
        if (!take(atom->getAtomicNum()) || !take(atom->getFormalCharge()) ||
            !take(static_cast<int>(atom->getNumExplicitHs())) || !take(atom->getNoImplicit() ? 1 : 0)) {
            return false;
        }
    }
    for (const RDKit::Bond* bond : molecule.bonds()) {
        if (!take(static_cast<int>(bond->getBeginAtomIdx())) || !take(static_cast<int>(bond->getEndAtomIdx())) ||
            !take(static_cast<int>(bond->getBondType())) || !take(bond->getIsAromatic() ? 1 : 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace

GraphSnapshot::GraphSnapshot(const RDKit::ROMol& molecule) { Record(molecule); }

void GraphSnapshot::Record(const RDKit::ROMol& molecule) {
    values.clear();
    values.reserve(2 + 4 * molecule.getNumAtoms() + 4 * molecule.getNumBonds());
    ForValues(molecule, [this](int value) {
        values.push_back(value);
        return true;
    });
}

bool GraphSnapshot::Matches(const RDKit::ROMol& molecule) const {
    if (values.empty()) {
        return false;
    }
    std::size_t next = 0;
    return ForValues(molecule, [&](int value) { return next < values.size() && values[next++] == value; }) &&
           next == values.size();
}

}  // namespace VelkorPython
