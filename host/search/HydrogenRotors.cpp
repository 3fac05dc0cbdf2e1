#include "HydrogenRotors.h"

#include <algorithm>

#include <GraphMol/MolOps.h>
#include <GraphMol/new_canon.h>

namespace VelkorHost {

namespace {

bool Planar(const RDKit::Atom& atom) {
    const RDKit::Atom::HybridizationType type = atom.getHybridization();
    return atom.getIsAromatic() || type == RDKit::Atom::SP2 || type == RDKit::Atom::SP;
}

struct Neighbours {
    std::vector<unsigned int> hydrogens;
    std::vector<unsigned int> heavy;
};

Neighbours NeighboursOf(const RDKit::ROMol& molecule, const RDKit::Atom& atom) {
    Neighbours found;
    for (const RDKit::Atom* n : molecule.atomNeighbors(&atom)) {
        (n->getAtomicNum() == 1 ? found.hydrogens : found.heavy).push_back(n->getIdx());
    }
    return found;
}

// Whether the atoms bonded to `axis`, other than `centre`, are all alike:
// then turning the centre's hydrogens about the bond only swaps them.
bool AlikeAround(const RDKit::ROMol& molecule, unsigned int axis, unsigned int centre,
                 const std::vector<unsigned int>& classes) {
    std::vector<unsigned int> others;
    for (const RDKit::Atom* n : molecule.atomNeighbors(molecule.getAtomWithIdx(axis))) {
        if (n->getIdx() != centre) {
            others.push_back(classes[n->getIdx()]);
        }
    }
    return !others.empty() && std::all_of(others.begin(), others.end(), [&](unsigned int c) { return c == others[0]; });
}

// O-H, S-H, N-H2 on one heavy atom. On a planar neighbour the two minima of
// O-H and S-H lie in its plane, half a turn apart; on a tetrahedral one all
// three staggered places are minima.
bool TerminalRotor(const RDKit::ROMol& molecule, const RDKit::Atom& atom, const Neighbours& bonded,
                   const std::vector<unsigned int>& classes, HydrogenRotor& rotor) {
    const int element = atom.getAtomicNum();
    if (bonded.heavy.size() != 1) {
        return false;
    }
    const bool chalcogen = (element == 8 || element == 16) && bonded.hydrogens.size() == 1;
    // A planar N-H2 swaps its two hydrogens by half a turn; three on N
    // fill every staggered place.
    const bool amine = element == 7 && bonded.hydrogens.size() == 2 && !Planar(atom);
    if (!chalcogen && !amine) {
        return false;
    }
    rotor.move = HydrogenRotor::Move::Turn;
    rotor.centre = atom.getIdx();
    rotor.axis = bonded.heavy[0];
    rotor.hydrogens = bonded.hydrogens;
    const bool flat = chalcogen && Planar(*molecule.getAtomWithIdx(rotor.axis));
    rotor.turns = flat ? std::vector<double>{180.0} : std::vector<double>{120.0, 240.0};
    return !AlikeAround(molecule, rotor.axis, rotor.centre, classes);
}

// N-H on a pyramidal nitrogen with two heavy neighbours (ring N-H of
// piperidines, secondary amines).
bool InvertingRotor(const RDKit::ROMol& molecule, const RDKit::Atom& atom, const Neighbours& bonded,
                    HydrogenRotor& rotor) {
    if (atom.getAtomicNum() != 7 || Planar(atom) || atom.getFormalCharge() != 0 || bonded.hydrogens.size() != 1 ||
        bonded.heavy.size() != 2 || molecule.getRingInfo()->isAtomInRingOfSize(atom.getIdx(), 3)) {
        return false;
    }
    rotor.move = HydrogenRotor::Move::Invert;
    rotor.centre = atom.getIdx();
    rotor.plane1 = bonded.heavy[0];
    rotor.plane2 = bonded.heavy[1];
    rotor.hydrogens = bonded.hydrogens;
    rotor.turns.clear();
    return true;
}

}  // namespace

std::vector<HydrogenRotor> FindHydrogenRotors(const RDKit::ROMol& molecule) {
    // Atoms alike by the graph share a class.
    std::vector<unsigned int> classes;
    RDKit::Canon::rankMolAtoms(molecule, classes, false);
    if (!molecule.getRingInfo()->isInitialized()) {
        RDKit::MolOps::findSSSR(molecule);
    }
    std::vector<HydrogenRotor> rotors;
    HydrogenRotor rotor;
    for (const RDKit::Atom* atom : molecule.atoms()) {
        const Neighbours bonded = NeighboursOf(molecule, *atom);
        if (bonded.hydrogens.empty()) {
            continue;
        }
        if (TerminalRotor(molecule, *atom, bonded, classes, rotor) || InvertingRotor(molecule, *atom, bonded, rotor)) {
            rotors.push_back(rotor);
        }
    }
    return rotors;
}

}  // namespace VelkorHost
