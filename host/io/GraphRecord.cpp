#include "GraphRecord.h"

namespace VelkorHost {

void GraphRecord::Record(const RDKit::ROMol& molecule) {
    // Every record is written in full: sized first, then filled through a
    // pointer, as RDKit visits atoms and bonds in index order.
    atoms.resize(molecule.getNumAtoms());
    Atom* atom = atoms.data();
    std::size_t heavy = 0;
    for (const RDKit::Atom* given : molecule.atoms()) {
        const int element = given->getAtomicNum();
        *atom++ = {element, given->getFormalCharge(), static_cast<int>(given->getNumExplicitHs()),
                   given->getNoImplicit() ? 1 : 0, 0};
        heavy += element != 1 ? 1 : 0;
    }
    heavyAtoms = heavy;
    bonds.resize(molecule.getNumBonds());
    Bond* bond = bonds.data();
    bool orders = false;
    heavy = 0;
    for (const RDKit::Bond* given : molecule.bonds()) {
        const unsigned int begin = given->getBeginAtomIdx();
        const unsigned int end = given->getEndAtomIdx();
        const RDKit::Bond::BondType type = given->getBondType();
        const bool aromatic = given->getIsAromatic();
        *bond++ = {static_cast<int>(begin), static_cast<int>(end), static_cast<int>(type), aromatic ? 1 : 0};
        orders = orders || type != RDKit::Bond::SINGLE || aromatic;
        const bool hydrogenBegins = atoms[begin].element == 1;
        const bool hydrogenEnds = atoms[end].element == 1;
        atoms[begin].hydrogenNeighbours += hydrogenEnds ? 1 : 0;
        atoms[end].hydrogenNeighbours += hydrogenBegins ? 1 : 0;
        heavy += hydrogenBegins || hydrogenEnds ? 0 : 1;
    }
    heavyBonds = heavy;
    bondOrders = orders;
    recorded = true;
}

bool GraphRecord::Matches(const RDKit::ROMol& molecule) const {
    // The counts first: with them equal, the lists are walked side by side.
    if (!recorded || atoms.size() != molecule.getNumAtoms() || bonds.size() != molecule.getNumBonds()) {
        return false;
    }
    const Atom* atom = atoms.data();
    for (const RDKit::Atom* given : molecule.atoms()) {
        if (atom->element != given->getAtomicNum() || atom->charge != given->getFormalCharge() ||
            atom->explicitHydrogens != static_cast<int>(given->getNumExplicitHs()) ||
            atom->noImplicit != (given->getNoImplicit() ? 1 : 0)) {
            return false;
        }
        ++atom;
    }
    const Bond* bond = bonds.data();
    for (const RDKit::Bond* given : molecule.bonds()) {
        if (bond->begin != static_cast<int>(given->getBeginAtomIdx()) ||
            bond->end != static_cast<int>(given->getEndAtomIdx()) ||
            bond->type != static_cast<int>(given->getBondType()) ||
            bond->aromatic != (given->getIsAromatic() ? 1 : 0)) {
            return false;
        }
        ++bond;
    }
    return true;
}

bool GraphRecord::SameOrder(const RDKit::ROMol& probe) const {
    if (atoms.size() != probe.getNumAtoms() || bonds.size() != probe.getNumBonds()) {
        return false;
    }
    const Atom* atom = atoms.data();
    for (const RDKit::Atom* given : probe.atoms()) {
        if ((atom++)->element != given->getAtomicNum()) {
            return false;
        }
    }
    // Elements and connections only. A probe that lists its bonds as
    // recorded, the usual case, needs no lookups.
    const Bond* bond = bonds.data();
    for (const RDKit::Bond* given : probe.bonds()) {
        const unsigned int begin = static_cast<unsigned int>(bond->begin);
        const unsigned int end = static_cast<unsigned int>(bond->end);
        ++bond;
        const unsigned int first = given->getBeginAtomIdx();
        const unsigned int second = given->getEndAtomIdx();
        if (!((first == begin && second == end) || (first == end && second == begin)) &&
            probe.getBondBetweenAtoms(begin, end) == nullptr) {
            return false;
        }
    }
    return true;
}

}  // namespace VelkorHost
