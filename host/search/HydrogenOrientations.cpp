#include "HydrogenOrientations.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace VelkorHost {

namespace {

// A trial whose hydrogens, just moved, put it this far above the minimum it
// starts from (kcal/mol) is not minimised. Measured on the CDK2 ligands'
// searches: of the trials from 3 to 4 kcal/mol above none ended lower,
// while the 60% of trials from higher up held a quarter of the lower minima
// and most of the scan's cost; those are mostly other skeletons the
// minimiser rolls into, which the search finds on its own.
constexpr double screenExcess = 3.0;
// A trial begins with this many minimiser steps: the hydrogens settle
// within them, a skeleton that goes on moving needs more. On the CDK2
// ligands 100 steps doubled the scan's cost and left 10 instead of 12 of
// 182 kept conformers above an orientation found by brute force.
constexpr unsigned int firstSteps = 30;
// A trial still this far above the minimum it started from (kcal/mol) after
// its first steps is left there: it will not end below.
constexpr double hopelessExcess = 0.25;
// An inversion that moves the hydrogen less than this (Å) finds it where it
// is: the nitrogen is flat in this conformer.
constexpr double leastShift = 0.1;

// Rounds over the rotors at most: each lowers the energy, so there are
// rarely more than two.
constexpr unsigned int mostRounds = 4;

constexpr double degree = 3.14159265358979323846 / 180.0;

}  // namespace

HydrogenOrientations::HydrogenOrientations(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& structure)
    : rotors(FindHydrogenRotors(molecule)),
      slots(molecule.getNumAtoms()),
      current(structure),
      trial(structure),
      best(structure) {
    for (std::size_t index = 0; index < slots.size(); ++index) {
        const int slot = structure.AtomIndex(static_cast<int>(index) + 1);
        if (slot < 0) {
            throw std::runtime_error("the structure lacks atom " + std::to_string(index + 1) + " of the molecule");
        }
        slots[index] = static_cast<std::size_t>(slot);
    }
    if (rotors.size() < 2) {
        return;
    }
    // Bonds from each rotor's centre, by atom, out to pairBonds.
    std::vector<unsigned int> reach(molecule.getNumAtoms());
    std::vector<unsigned int> front;
    for (std::size_t i = 0; i < rotors.size(); ++i) {
        std::fill(reach.begin(), reach.end(), pairBonds + 1);
        reach[rotors[i].centre] = 0;
        front.assign(1, rotors[i].centre);
        for (std::size_t k = 0; k < front.size(); ++k) {
            const unsigned int atom = front[k];
            for (const RDKit::Atom* n : molecule.atomNeighbors(molecule.getAtomWithIdx(atom))) {
                if (reach[atom] < pairBonds && reach[n->getIdx()] > reach[atom] + 1) {
                    reach[n->getIdx()] = reach[atom] + 1;
                    front.push_back(n->getIdx());
                }
            }
        }
        for (std::size_t j = i + 1; j < rotors.size(); ++j) {
            if (rotors[i].move == HydrogenRotor::Move::Invert && rotors[j].move == HydrogenRotor::Move::Invert &&
                reach[rotors[j].centre] <= pairBonds) {
                pairs.push_back({i, j});
            }
        }
    }
}

HydrogenOrientations::HydrogenOrientations(const HydrogenOrientations& found,
                                           const Miravel::ConformerStructure& structure)
    : rotors(found.rotors),
      pairs(found.pairs),
      slots(found.slots),
      current(structure),
      trial(structure),
      best(structure) {}

bool HydrogenOrientations::Move(const HydrogenRotor& rotor, std::size_t option, const Miravel::ConformerStructure& from,
                                Miravel::ConformerStructure& to) const {
    const auto at = [&](unsigned int atom) { return from.Atoms()[slots[atom]].Coord(); };
    const Miravel::CPoint3d centre = at(rotor.centre);
    to.CopyAtomPositions(from);
    if (rotor.move == HydrogenRotor::Move::Invert) {
        const Miravel::CPoint3d normal = (at(rotor.plane1) - centre).Cross(at(rotor.plane2) - centre, true);
        bool moved = false;
        for (unsigned int h : rotor.hydrogens) {
            const Miravel::CPoint3d shift = normal * (-2.0 * (at(h) - centre).Dot(normal));
            moved = moved || shift.Length() >= leastShift;
            to.Atoms()[slots[h]].Coord(at(h) + shift);
        }
        return moved;
    }
    // Rodrigues' rotation about the unit axis from the axis atom to the
    // centre.
    Miravel::CPoint3d axis = centre - at(rotor.axis);
    axis.Normalize();
    const double angle = rotor.turns[option] * degree;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (unsigned int h : rotor.hydrogens) {
        const Miravel::CPoint3d v = at(h) - centre;
        const Miravel::CPoint3d turned = v * c + axis.Cross(v, false) * s + axis * (axis.Dot(v) * (1.0 - c));
        to.Atoms()[slots[h]].Coord(centre + turned);
    }
    return true;
}

bool HydrogenOrientations::Relax(MmffForceField& field, double reference, double& energy,
                                 const MmffForceField::SliceCallback& stop) {
    bool stopped = false;
    const MmffForceField::SliceCallback watch = [&](unsigned int done, unsigned int most) {
        stopped = stopped || (stop && stop(done, most));
        return stopped;
    };
    bool converged = false;
    energy = field.MinimizeFor(trial, firstSteps, converged, watch);
    if (!converged && !stopped && energy < reference + hopelessExcess) {
        energy = field.MinimizeFor(trial, MmffForceField::maxIterations, converged, watch);
    }
    return !stopped;
}

namespace {

std::size_t Options(const HydrogenRotor& rotor) {
    return rotor.move == HydrogenRotor::Move::Invert ? 1 : rotor.turns.size();
}

}  // namespace

bool HydrogenOrientations::TryGroup(const std::size_t* group, std::size_t count, MmffForceField& field, double& reached,
                                    const MmffForceField::SliceCallback& stop, Outcome& outcome) {
    // Option k of the combination: digit k in the mixed radix of the
    // rotors' option counts.
    std::size_t combinations = 1;
    for (std::size_t k = 0; k < count; ++k) {
        combinations *= Options(rotors[group[k]]);
    }
    double lowest = reached - gain;
    bool better = false;
    for (std::size_t combination = 0; combination < combinations; ++combination) {
        bool moved = true;
        std::size_t rest = combination;
        for (std::size_t k = 0; k < count && moved; ++k) {
            const HydrogenRotor& rotor = rotors[group[k]];
            moved = Move(rotor, rest % Options(rotor), k == 0 ? current : trial, trial);
            rest /= Options(rotor);
        }
        if (!moved) {
            continue;
        }
        if (field.Energy(trial) > reached + screenExcess) {
            continue;
        }
        double relaxed = 0.0;
        ++outcome.trials;
        if (!Relax(field, reached, relaxed, stop)) {
            outcome.stopped = true;
            return false;
        }
        if (relaxed < lowest) {
            lowest = relaxed;
            better = true;
            best.CopyAtomPositions(trial);
        }
    }
    if (better) {
        current.CopyAtomPositions(best);
        reached = lowest;
        outcome.changed = true;
    }
    return true;
}

HydrogenOrientations::Outcome HydrogenOrientations::Improve(MmffForceField& field, Miravel::ConformerStructure& minimum,
                                                            double& energy, const MmffForceField::SliceCallback& stop) {
    Outcome outcome;
    if (rotors.empty()) {
        return outcome;
    }
    current.CopyAtomPositions(minimum);
    double reached = energy;
    // A change moves the atoms near it a little, which can make another
    // orientation of a rotor tried before the lower one: the rotors go
    // round again until a round changes nothing.
    for (unsigned int round = 0; round < mostRounds; ++round) {
        const double before = reached;
        for (std::size_t r = 0; r < rotors.size(); ++r) {
            if (!TryGroup(&r, 1, field, reached, stop, outcome)) {
                return outcome;
            }
        }
        for (const std::array<std::size_t, 2>& pair : pairs) {
            if (!TryGroup(pair.data(), pair.size(), field, reached, stop, outcome)) {
                return outcome;
            }
        }
        if (reached == before) {
            break;
        }
    }
    if (outcome.changed) {
        minimum.CopyAtomPositions(current);
        energy = reached;
    }
    return outcome;
}

}  // namespace VelkorHost
