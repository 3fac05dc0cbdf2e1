// Brings a minimised conformer to the lowest orientation of its hydrogen
// rotors within reach: each rotor in turn tries its other orientations from
// the minimum and keeps the lowest minimum they lead to, and then each pair
// of N-H close in the graph inverts together (two N-H of one ring can both
// be wrong, each alone better left).
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <GraphMol/ROMol.h>

#include "HydrogenRotors.h"
#include "MmffForceField.h"
#include <velkor/ConformerStructure.h>

namespace VelkorHost {

class HydrogenOrientations {
public:
    // `structure`: the molecule's atoms in the force field's order (ids as
    // AllAtoms gives them). Holds its own buffers: one object per thread.
    HydrogenOrientations(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& structure);
    // The rotors another found, with buffers of its own: RDKit's perception
    // writes to the molecule, so other threads take the rotors from the one
    // that found them.
    HydrogenOrientations(const HydrogenOrientations& found, const Miravel::ConformerStructure& structure);
    HydrogenOrientations(const HydrogenOrientations&) = delete;
    HydrogenOrientations& operator=(const HydrogenOrientations&) = delete;

    const std::vector<HydrogenRotor>& Rotors() const { return rotors; }
    bool Empty() const { return rotors.empty(); }

    struct Outcome {
        // Some rotor's orientation was changed.
        bool changed = false;
        // `stop` ended the scan: the conformer is as it was given.
        bool stopped = false;
        // Minimiser runs made for the trials.
        unsigned int trials = 0;
    };
    // `minimum` is a minimum of `field` with that energy. Rotor by rotor, in
    // the molecule's atom order, each other orientation is minimised from
    // the conformer reached so far; the lowest of them, when lower by more
    // than `gain`, is kept (with its energy) and the next rotor starts from
    // it. `stop` is asked
    // as by MmffForceField::Minimize.
    Outcome Improve(MmffForceField& field, Miravel::ConformerStructure& minimum, double& energy,
                    const MmffForceField::SliceCallback& stop = MmffForceField::SliceCallback());

    // A kept orientation lies this far below (kcal/mol) at least; smaller
    // differences are the minimiser's noise.
    static constexpr double gain = 0.01;
    // Inverting N-H whose nitrogens are at most this many bonds apart are
    // also inverted together.
    static constexpr unsigned int pairBonds = 4;
    const std::vector<std::array<std::size_t, 2>>& Pairs() const { return pairs; }

private:
    // The rotor's hydrogens in `trial` moved to its orientation `option`
    // (a turn, or the inversion) from where they are in `from`; false when
    // that is the same place.
    bool Move(const HydrogenRotor& rotor, std::size_t option, const Miravel::ConformerStructure& from,
              Miravel::ConformerStructure& trial) const;
    // Minimises the trial; false when stopped.
    bool Relax(MmffForceField& field, double reference, double& energy, const MmffForceField::SliceCallback& stop);
    // Every combination of the other orientations of the group's rotors
    // (`count` of them), tried from `current`; moves `current` to the lowest
    // minimum when it beats `reached`. False when stopped.
    bool TryGroup(const std::size_t* group, std::size_t count, MmffForceField& field, double& reached,
                  const MmffForceField::SliceCallback& stop, Outcome& outcome);

    std::vector<HydrogenRotor> rotors;
    std::vector<std::array<std::size_t, 2>> pairs;
    // Atom index of the molecule -> position in the structure's atoms.
    std::vector<std::size_t> slots;
    // The conformer reached, a trial orientation, the rotor's best so far.
    Miravel::ConformerStructure current;
    Miravel::ConformerStructure trial;
    Miravel::ConformerStructure best;
};

}  // namespace VelkorHost
