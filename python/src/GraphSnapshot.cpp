#include "GraphSnapshot.h"

namespace VelkorPython {

namespace {

// Calls `take` with the four recorded values of each atom, then of each
// bond; stops at the first false.
template <class Take>
bool ForRecords(const RDKit::ROMol& molecule, const Take& take) {
    for (const RDKit::Atom* atom : molecule.atoms()) {
        // Hydrogens recorded on the atom count in a heavy-only analysis.
        if (!take(atom->getAtomicNum(), atom->getFormalCharge(), static_cast<int>(atom->getNumExplicitHs()),
                  atom->getNoImplicit() ? 1 : 0)) {
            return false;
        }
    }
    for (const RDKit::Bond* bond : molecule.bonds()) {
        if (!take(static_cast<int>(bond->getBeginAtomIdx()), static_cast<int>(bond->getEndAtomIdx()),
                  static_cast<int>(bond->getBondType()), bond->getIsAromatic() ? 1 : 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace

GraphSnapshot::GraphSnapshot(const RDKit::ROMol& molecule) { Record(molecule); }

void GraphSnapshot::Record(const RDKit::ROMol& molecule) {
    const unsigned int atoms = molecule.getNumAtoms();
    const unsigned int bonds = molecule.getNumBonds();
    values.resize(2 + 4 * (static_cast<std::size_t>(atoms) + bonds));
    values[0] = static_cast<int>(atoms);
    values[1] = static_cast<int>(bonds);
    int* next = values.data() + 2;
    ForRecords(molecule, [&next](int a, int b, int c, int d) {
        next[0] = a;
        next[1] = b;
        next[2] = c;
        next[3] = d;
        next += 4;
        return true;
    });
}

bool GraphSnapshot::Matches(const RDKit::ROMol& molecule) const {
    // The counts first: with them equal, the records fill the rest exactly.
    if (values.empty() || values[0] != static_cast<int>(molecule.getNumAtoms()) ||
        values[1] != static_cast<int>(molecule.getNumBonds())) {
        return false;
    }
    const int* next = values.data() + 2;
    return ForRecords(molecule, [&next](int a, int b, int c, int d) {
        const bool same = next[0] == a && next[1] == b && next[2] == c && next[3] == d;
        next += 4;
        return same;
    });
}

}  // namespace VelkorPython
