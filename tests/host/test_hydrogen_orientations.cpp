// Hydrogen rotors: which groups are found, and the scan that brings a
// minimum to its lowest hydrogen orientation, checked against RDKit's own
// MMFF94 minimisations from many orientations.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/ForceFieldHelpers/MMFF/MMFF.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/MolTransforms/MolTransforms.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <gtest/gtest.h>

#include "EmbeddedMolecule.h"
#include "HydrogenOrientations.h"
#include "HydrogenRotors.h"
#include "MmffForceField.h"
#include "MoleculeConversion.h"

namespace {

using VelkorHost::HydrogenOrientations;
using VelkorHost::HydrogenRotor;

// The MMFF94 minimum RDKit reaches from the molecule's conformer `id`, and
// its energy.
double RdkitMinimize(RDKit::ROMol& molecule, int id = -1) {
    // The minimisation works in place, so afterwards conformer `id` holds the minimum itself and
    // callers can start from it. A first result of 0 means that it converged within the 10000
    // iterations.
    const std::pair<int, double> result = RDKit::MMFF::MMFFOptimizeMolecule(molecule, 10000, "MMFF94", 100.0, id);
    EXPECT_EQ(result.first, 0) << "RDKit's minimisation did not converge";
    return result.second;
}

// ---------------------------------------------------------------------------
// Which groups are rotors

TEST(HydrogenRotors, TerminalGroupsTurnAndPyramidalNitrogenInvertsWhereOrientationsDiffer) {
    struct Case {
        const char* smiles;
        const char* what;
        // Per rotor, by centre's element: the move and the number of turns.
        std::vector<std::pair<int, std::size_t>> turning;  // (element, turns)
        std::vector<int> inverting;                        // elements
    };
    // The turns leave out the place the group already has: ethanol's three staggered places give
    // {8, 2}, the two places of a carboxylic acid give {8, 1}. A group whose places are all alike
    // is expected to give no rotor.
    const std::vector<Case> cases = {
        {"CCO", "ethanol: three staggered O-H", {{8, 2}}, {}},
        {"CO", "methanol: every O-H turn meets three alike hydrogens", {}, {}},
        {"CC", "methyl groups have alike minima", {}, {}},
        {"CC(C)(C)O", "tert-butanol: three alike methyls", {}, {}},
        {"Oc1ccccc1", "phenol: both in-plane O-H are mirror copies", {}, {}},
        {"Oc1ccccc1F", "2-fluorophenol: towards or away from F", {{8, 1}}, {}},
        {"CCC(=O)O", "carboxylic acid: syn and anti O-H", {{8, 1}}, {}},
        {"CCS", "ethanethiol", {{16, 2}}, {}},
        {"CCN", "ethylamine: the lone pair's three places", {{7, 2}}, {}},
        {"CC[NH3+]", "ammonium: a turn only swaps its hydrogens", {}, {}},
        {"C[NH2+]C", "secondary ammonium does not invert", {}, {}},
        {"CC(=O)NC", "amide N-H is planar", {}, {}},
        {"CC(N)=O", "amide N-H2 is planar", {}, {}},
        {"Nc1ccccc1", "aniline N-H2 is planar", {}, {}},
        {"c1cc[nH]c1", "aromatic N-H", {}, {}},
        {"CC1CCNCC1", "4-methylpiperidine: ring N-H inverts", {}, {7}},
        {"CCNCC", "secondary amine inverts", {}, {7}},
        {"C1CN1", "aziridine N-H does not invert", {}, {}},
        {"OCCN1CCNCC1", "O-H turns, one ring N-H inverts", {{8, 2}}, {7}},
    };
    for (const Case& c : cases) {
        const auto molecule = Embedded(c.smiles);
        const std::vector<HydrogenRotor> rotors = VelkorHost::FindHydrogenRotors(*molecule);
        std::vector<std::pair<int, std::size_t>> turning;
        std::vector<int> inverting;
        for (const HydrogenRotor& rotor : rotors) {
            const RDKit::Atom* centre = molecule->getAtomWithIdx(rotor.centre);
            // A rotor refers to atoms by their index in this molecule, so its hydrogens must be
            // explicit atoms bonded to the centre.
            for (unsigned int h : rotor.hydrogens) {
                EXPECT_EQ(molecule->getAtomWithIdx(h)->getAtomicNum(), 1) << c.what;
                EXPECT_NE(molecule->getBondBetweenAtoms(h, rotor.centre), nullptr) << c.what;
            }
            if (rotor.move == HydrogenRotor::Move::Turn) {
                // The axis is checked for turns alone, where it is the other end of the bond the
                // group turns about.
                EXPECT_NE(molecule->getBondBetweenAtoms(rotor.axis, rotor.centre), nullptr) << c.what;
                turning.emplace_back(centre->getAtomicNum(), rotor.turns.size());
            } else {
                EXPECT_EQ(rotor.hydrogens.size(), 1u) << c.what;
                inverting.push_back(centre->getAtomicNum());
            }
        }
        // Whole vectors are compared, so a rotor that is missing, added or found in another order
        // fails the case.
        EXPECT_EQ(turning, c.turning) << c.what;
        EXPECT_EQ(inverting, c.inverting) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The scan, against RDKit minimisations from every orientation

// The minima RDKit reaches with the group turned to every `step` degrees
// about its bond, each in a conformer of its own.
std::vector<double> TurnedMinima(RDKit::RWMol& molecule, const HydrogenRotor& rotor, double step) {
    // A heavy atom beside the axis atom fixes the torsion's zero.
    unsigned int reference = 0;
    // The last neighbour other than the centre is kept. Which one that is only shifts the angle at
    // which the scan starts.
    for (const RDKit::Atom* n : molecule.atomNeighbors(molecule.getAtomWithIdx(rotor.axis))) {
        if (n->getIdx() != rotor.centre) {
            reference = n->getIdx();
        }
    }
    // The copy has to be taken before the conformers are cleared. Every turn then starts from this
    // one geometry and not from the minimum of the turn before.
    const RDKit::Conformer start = molecule.getConformer();
    molecule.clearConformers();
    std::vector<double> energies;
    // The end is left out because 360 repeats 0: a step of 10 gives 36 conformers, from 0 to 350
    // degrees, and a step of 180 gives two.
    for (double angle = 0.0; angle < 360.0; angle += step) {
        RDKit::Conformer* turned = new RDKit::Conformer(start);
        // Setting the dihedral moves everything beyond the centre as one body, so naming the first
        // hydrogen is enough to turn both hydrogens of an N-H2.
        MolTransforms::setDihedralDeg(*turned, reference, rotor.axis, rotor.centre, rotor.hydrogens[0], angle);
        // The molecule takes ownership of the conformer and gives it the next free id. As the
        // conformers were cleared first, ids run from 0, so the position of an energy in the
        // result is also the id of its conformer. The tests below rely on this.
        const int id = static_cast<int>(molecule.addConformer(turned, true));
        energies.push_back(RdkitMinimize(molecule, id));
    }
    return energies;
}

TEST(HydrogenOrientations, TurnsEachTerminalGroupToItsLowestMinimum) {
    struct Case {
        const char* smiles;
        const char* what;
    };
    const std::vector<Case> cases = {
        {"Oc1ccccc1F", "2-fluorophenol: the O-H points at F"},
        {"OC(=O)c1ccccc1", "benzoic acid: syn O-H"},
        {"OCCOC", "2-methoxyethanol: the O-H reaches the ether O"},
        {"OC1CCCCC1C", "2-methylcyclohexanol"},
        {"SCCOC", "a thiol"},
        {"NCCOC", "a primary amine"},
    };
    for (const Case& c : cases) {
        auto molecule = Embedded(c.smiles);
        const std::vector<HydrogenRotor> rotors = VelkorHost::FindHydrogenRotors(*molecule);
        // With a single rotor, the scan about its bond covers all the orientations the search can
        // choose from, so its lowest energy is a fair reference.
        ASSERT_EQ(rotors.size(), 1u) << c.what;
        // From here on the molecule holds the 36 minimised conformers in place of the embedded
        // one. The rotor's atom indices stay valid, because only conformers change.
        const std::vector<double> minima = TurnedMinima(*molecule, rotors[0], 10.0);
        const auto [lowest, highest] = std::minmax_element(minima.begin(), minima.end());
        // The gap must be wider than the tolerances below. A start within 0.01 of the highest
        // minimum is then at least 0.04 above the lowest, so a search that does nothing cannot
        // pass the 0.02 comparison.
        ASSERT_GT(*highest - *lowest, 0.05) << c.what << ": the orientations should differ";
        // Start from RDKit's highest minimum: the group's worst orientation.
        const int worst = static_cast<int>(highest - minima.begin());
        Miravel::ConformerStructure structure = VelkorHost::ToStructure(*molecule, worst);
        VelkorHost::MmffForceField field(*molecule);
        // The start is already RDKit's minimum, so this brings the energy onto the field's own
        // scale and shows that both force fields agree there.
        double energy = field.Minimize(structure);
        EXPECT_NEAR(energy, *highest, 0.01) << c.what;
        HydrogenOrientations orientations(*molecule, structure);
        // Improve updates both the structure and `energy`; the checks that follow read the new
        // values.
        const HydrogenOrientations::Outcome outcome = orientations.Improve(field, structure, energy);
        EXPECT_TRUE(outcome.changed) << c.what;
        EXPECT_NEAR(energy, *lowest, 0.02) << c.what;
        // The reported energy must belong to the coordinates left in the structure, not to some
        // orientation that was tried and dropped.
        EXPECT_NEAR(field.Energy(structure), energy, 1e-9) << c.what;
        // At the lowest, nothing is left to gain.
        const double reached = energy;
        EXPECT_FALSE(orientations.Improve(field, structure, energy).changed) << c.what;
        // Exact equality is meant: a call that reports no change must not touch the energy even by
        // rounding.
        EXPECT_EQ(energy, reached) << c.what;
    }
}

// Whether two conformers have the same heavy-atom skeleton (or its mirror
// image, which has the same energy): their heavy-atom distances agree.
bool SameSkeleton(const RDKit::ROMol& molecule, int one, int other) {
    const RDKit::Conformer& a = molecule.getConformer(one);
    const RDKit::Conformer& b = molecule.getConformer(other);
    for (const RDKit::Atom* i : molecule.atoms()) {
        for (const RDKit::Atom* j : molecule.atoms()) {
            // Hydrogens are skipped because they are what may differ between the two conformers.
            // The heavy atoms are matched by index, so alike atoms that have swapped places count
            // as different.
            if (i->getAtomicNum() == 1 || j->getAtomicNum() == 1) {
                continue;
            }
            // Distances within a conformer do not depend on where it lies or how it is rotated, so
            // no alignment is needed.
            const double da = (a.getAtomPos(i->getIdx()) - a.getAtomPos(j->getIdx())).length();
            const double db = (b.getAtomPos(i->getIdx()) - b.getAtomPos(j->getIdx())).length();
            if (std::abs(da - db) > 0.05) {
                return false;
            }
        }
    }
    return true;
}

TEST(HydrogenOrientations, InvertsRingNitrogenHydrogensToTheLowestPyramid) {
    // RDKit minimises many embeddings; those with the same heavy-atom
    // skeleton as the lowest differ in their N-H pyramids alone.
    for (const char* smiles : {"CC1CCNCC1", "CC1CNCCN1"}) {
        // The first molecule has one ring N-H and so two pyramids for a skeleton; the second has
        // two, which gives up to four combinations for the search to choose from.
        std::unique_ptr<RDKit::RWMol> molecule(RDKit::SmilesToMol(smiles));
        RDKit::MolOps::addHs(*molecule);
        RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
        parameters.randomSeed = 3;
        // Embeddings that fail have no id in the list, so it can be shorter than 30. The code
        // below therefore goes by position in `ids` and looks up the conformer id from there.
        const std::vector<int> ids = RDKit::DGeomHelpers::EmbedMultipleConfs(*molecule, 30, parameters);
        std::vector<double> energies;
        for (int id : ids) {
            energies.push_back(RdkitMinimize(*molecule, id));
        }
        const std::size_t lowest = std::min_element(energies.begin(), energies.end()) - energies.begin();
        // Starting at the lowest means that, if no other conformer shares its skeleton, the
        // difference stays 0 and the assertion below reports it.
        std::size_t worst = lowest;
        for (std::size_t k = 0; k < ids.size(); ++k) {
            if (SameSkeleton(*molecule, ids[k], ids[lowest]) && energies[k] > energies[worst]) {
                worst = k;
            }
        }
        ASSERT_GT(energies[worst] - energies[lowest], 0.05) << smiles << ": no other pyramid of the best skeleton";
        // The conformer was minimised in place above, so the search starts from a true minimum
        // with the wrong pyramid.
        Miravel::ConformerStructure structure = VelkorHost::ToStructure(*molecule, ids[worst]);
        VelkorHost::MmffForceField field(*molecule);
        double energy = field.Minimize(structure);
        HydrogenOrientations orientations(*molecule, structure);
        EXPECT_TRUE(orientations.Improve(field, structure, energy).changed) << smiles;
        EXPECT_NEAR(energy, energies[lowest], 0.02) << smiles;
    }
}

TEST(HydrogenOrientations, AStopLeavesTheConformerAsItWas) {
    auto molecule = Embedded("Oc1ccccc1F");
    const std::vector<HydrogenRotor> rotors = VelkorHost::FindHydrogenRotors(*molecule);
    ASSERT_EQ(rotors.size(), 1u);
    // Two turns suffice here: the ring neighbour used as reference puts 0 and 180 degrees in the
    // ring plane, one O-H towards the fluorine and one away from it.
    const std::vector<double> minima = TurnedMinima(*molecule, rotors[0], 180.0);
    const int worst = minima[0] > minima[1] ? 0 : 1;
    Miravel::ConformerStructure structure = VelkorHost::ToStructure(*molecule, worst);
    VelkorHost::MmffForceField field(*molecule);
    double energy = field.Minimize(structure);
    // The copy and the energy are taken after the minimisation, since that is the state a stopped
    // search has to leave.
    const Miravel::ConformerStructure before = structure;
    const double start = energy;
    HydrogenOrientations orientations(*molecule, structure);
    const HydrogenOrientations::Outcome outcome =
        orientations.Improve(field, structure, energy, [](unsigned int, unsigned int) { return true; });
    // The start is the worse of the two orientations, so there was something to gain, and an
    // unchanged result comes from the stop and not from a lack of better places.
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.changed);
    EXPECT_EQ(energy, start);
    for (std::size_t k = 0; k < before.Atoms().size(); ++k) {
        EXPECT_EQ(structure.Atoms()[k].Coord(), before.Atoms()[k].Coord());
    }
}

}  // namespace
