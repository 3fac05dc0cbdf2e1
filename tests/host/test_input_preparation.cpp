// Molecules given without a usable geometry or force field: embedding in
// stoppable attempts, fragments placed apart, and UFF where MMFF94 has no
// parameters.
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <ForceField/ForceField.h>
#include <GraphMol/ForceFieldHelpers/UFF/Builder.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <gtest/gtest.h>

#include "EmbeddedMolecule.h"
#include "Embedding.h"
#include "FragmentPlacement.h"
#include "MmffForceField.h"
#include "MoleculeConversion.h"
#include "MoleculeReader.h"
#include "SeparateAttempt.h"
#include "UffEnergy.h"

namespace {

// Reads through the program's own reader, so the molecule comes back with hydrogens and with the
// geometry the reader prepares, unlike one made by SmilesToMol.
std::unique_ptr<RDKit::RWMol> ReadSmiles(const std::string& smiles) {
    VelkorHost::ReadOptions options;
    options.addHydrogens = true;
    VelkorHost::MoleculeReader reader(std::make_unique<std::istringstream>(smiles), VelkorHost::MoleculeFormat::Smiles,
                                      "--smiles", options);
    VelkorHost::MoleculeRecord record;
    // A function that returns a value cannot use ASSERT, so a failed read is recorded and a null
    // pointer may be returned; the caller has to allow for that.
    EXPECT_TRUE(reader.Next(record));
    EXPECT_TRUE(record.molecule) << smiles << ": " << record.error;
    return std::move(record.molecule);
}

double Distance(const RDKit::Conformer& conformer, int i, int j) {
    return (conformer.getAtomPos(i) - conformer.getAtomPos(j)).length();
}

// Every pair of atoms in different fragments: (i, j).
std::vector<std::pair<int, int>> InterfragmentPairs(const RDKit::ROMol& molecule) {
    // Entry i receives the number of the fragment that atom i belongs to.
    std::vector<int> fragment;
    RDKit::MolOps::getMolFrags(molecule, fragment);
    std::vector<std::pair<int, int>> pairs;
    for (int i = 0; i < static_cast<int>(fragment.size()); ++i) {
        // Starting after i gives each pair once. Acetate with its three hydrogens has seven atoms,
        // so with one sodium ion there are seven pairs; a single fragment gives none.
        for (int j = i + 1; j < static_cast<int>(fragment.size()); ++j) {
            if (fragment[i] != fragment[j]) pairs.emplace_back(i, j);
        }
    }
    return pairs;
}

TEST(FragmentPlacement, EmbeddedFragmentsStandApartAtTheirContactDistance) {
    const char* cases[] = {"CCCC.CCCC", "CC(=O)[O-].[Na+]", "c1ccccc1C(=O)O.Cl.Cl",
                           "CCCCC(=O)[O-].CCCCC(=O)[O-].[Zn+2]", "N.N.Cl[Pt]Cl"};
    for (const char* smiles : cases) {
        const std::unique_ptr<RDKit::RWMol> molecule = ReadSmiles(smiles);
        ASSERT_TRUE(molecule);
        const RDKit::Conformer& conformer = molecule->getConformer();
        double closestRatio = INFINITY;
        for (const auto& [i, j] : InterfragmentPairs(*molecule)) {
            const double contact =
                VelkorHost::ContactDistance(*molecule->getAtomWithIdx(i), *molecule->getAtomWithIdx(j));
            // A ratio of 1 is exactly the contact distance. The bounds below ask that the closest
            // pair lie between 1 and 1.05 times it: for a contact of 3.0, from 3.0 up to 3.15.
            closestRatio = std::min(closestRatio, Distance(conformer, i, j) / contact);
        }
        // Apart, but each fragment placed against the ones before it.
        EXPECT_GE(closestRatio, 1.0) << smiles;
        EXPECT_LT(closestRatio, 1.05) << smiles;
    }
}

TEST(FragmentPlacement, MovesFragmentsWholeAndLeavesASingleFragmentAlone) {
    for (const char* smiles : {"CCO.CCO", "c1ccccc1O"}) {
        const std::unique_ptr<RDKit::RWMol> molecule = Embedded(smiles);
        RDKit::Conformer& conformer = molecule->getConformer();
        // A real copy is needed, because `conformer` is a reference into the molecule and the
        // placement moves its atoms.
        const RDKit::Conformer before = conformer;
        VelkorHost::PlaceFragmentsApart(*molecule, conformer);
        std::vector<int> fragment;
        const unsigned int count = RDKit::MolOps::getMolFrags(*molecule, fragment);
        for (unsigned int i = 0; i < molecule->getNumAtoms(); ++i) {
            for (unsigned int j = i + 1; j < molecule->getNumAtoms(); ++j) {
                // Unchanged distances within a fragment show that it moved as a rigid body. Pairs
                // across fragments are left out, as those are meant to change.
                if (fragment[i] == fragment[j]) {
                    EXPECT_NEAR(Distance(conformer, i, j), Distance(before, i, j), 1e-9) << smiles;
                }
            }
            // For a single fragment the positions themselves must be identical, so even a harmless
            // shift or rotation of the whole molecule would fail.
            if (count == 1) {
                EXPECT_EQ((conformer.getAtomPos(i) - before.getAtomPos(i)).length(), 0.0) << smiles;
            }
        }
    }
}

TEST(Embedding, TheFirstAttemptIsRdkitsEmbeddingAndStopsComeBetweenAttempts) {
    // Seed 42's first ETKDG attempt fails for cyclododecane: a second one is needed.
    const auto molecule = [] {
        std::unique_ptr<RDKit::RWMol> made(RDKit::SmilesToMol("C1CCCCCCCCCCC1"));
        RDKit::MolOps::addHs(*made);
        return made;
    };
    // Being static, the counter can be used by a lambda without captures. It is shared by the
    // cases and so set back to 0 before each.
    static int asked = 0;
    struct Case {
        const char* what;
        VelkorHost::EmbeddingBudget budget;
        const char* stopped;  // the message's start, or null when embedded
    };
    // A limit of 0.0 means no limit. The stop in the second row answers false when first asked and
    // true from the second time on, so one attempt is let through.
    const Case cases[] = {
        {"no limit", {42, 0.0, nullptr}, nullptr},
        {"a stop before the second attempt", {42, 0.0, [] { return ++asked > 1; }}, "stopped before"},
        {"a time limit spent by the first attempt", {42, 1e-9, nullptr}, "no 3D geometry was embedded within"},
    };
    for (const Case& c : cases) {
        asked = 0;
        // Each case gets a fresh molecule, so no conformer from an earlier case can pass for a new
        // embedding.
        const std::unique_ptr<RDKit::RWMol> embedded = molecule();
        if (c.stopped == nullptr) {
            VelkorHost::EmbedGeometry(*embedded, c.budget);
            EXPECT_TRUE(embedded->getConformer().is3D()) << c.what;
            continue;
        }
        try {
            VelkorHost::EmbedGeometry(*embedded, c.budget);
            ADD_FAILURE() << c.what << ": not stopped";
        } catch (const VelkorHost::EmbeddingStopped& stop) {
            // Searching backwards from position 0 can only match at the very start, so this tests
            // the message's beginning and leaves its remainder free.
            EXPECT_EQ(std::string(stop.what()).rfind(c.stopped, 0), 0u) << c.what << ": " << stop.what();
        }
    }
    // A molecule whose first attempt succeeds gets RDKit's own embedding.
    const std::unique_ptr<RDKit::RWMol> ours(RDKit::SmilesToMol("CC(C)Cc1ccc(cc1)C(C)C(=O)O"));
    RDKit::MolOps::addHs(*ours);
    // The copy is made after the hydrogens are added and before any embedding, so both molecules
    // have the same atoms in the same order and no conformer yet.
    RDKit::RWMol rdkits(*ours);
    // The default budget has to embed with the same seed, 42, that is set for RDKit below;
    // otherwise the exact comparison would fail.
    VelkorHost::EmbedGeometry(*ours, VelkorHost::EmbeddingBudget{});
    RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
    parameters.randomSeed = 42;
    ASSERT_EQ(RDKit::DGeomHelpers::EmbedMolecule(rdkits, parameters), 0);
    for (unsigned int i = 0; i < ours->getNumAtoms(); ++i) {
        EXPECT_EQ((ours->getConformer().getAtomPos(i) - rdkits.getConformer().getAtomPos(i)).length(), 0.0);
    }
}

TEST(Embedding, AnAttemptInAChildProcessGivesRdkitsGeometryAndAStopEndsItAtOnce) {
    std::unique_ptr<RDKit::RWMol> molecule(RDKit::SmilesToMol("CC(C)Cc1ccc(cc1)C(C)C(=O)O"));
    RDKit::MolOps::addHs(*molecule);
    RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
    parameters.randomSeed = 42;
    // Both routes start from copies of the same molecule without conformers, so only the process
    // in which the embedding runs differs.
    RDKit::RWMol inProcess(*molecule);
    ASSERT_EQ(RDKit::DGeomHelpers::EmbedMolecule(inProcess, parameters), 0);
    RDKit::RWMol apart(*molecule);
    ASSERT_EQ(VelkorHost::EmbedSeparately(apart, parameters, [] { return std::string(); }), 0);
    for (unsigned int i = 0; i < molecule->getNumAtoms(); ++i) {
        // The distance must be exactly zero: coordinates have to come back from the child without
        // any rounding.
        EXPECT_EQ((apart.getConformer().getAtomPos(i) - inProcess.getConformer().getAtomPos(i)).length(), 0.0);
    }
    // A chain whose attempt takes seconds, stopped as soon as it is asked.
    std::unique_ptr<RDKit::RWMol> chain(RDKit::SmilesToMol(std::string(120, 'C')));
    RDKit::MolOps::addHs(*chain);
    parameters.useRandomCoords = true;
    try {
        // The string returned by the callback is the reason for stopping, and it comes back
        // unchanged as the text of the exception.
        VelkorHost::EmbedSeparately(*chain, parameters, [] { return std::string("stop"); });
        ADD_FAILURE() << "not stopped";
    } catch (const VelkorHost::EmbeddingStopped& stop) {
        EXPECT_STREQ(stop.what(), "stop");
    }
    EXPECT_EQ(chain->getNumConformers(), 0u);
    // The child is gone, not left behind.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // With WNOHANG, waitpid gives 0 while a child still runs and a process id for one that has
    // ended but was not collected. Only -1 with ECHILD means that the test process has no children
    // at all.
    EXPECT_EQ(errno, ECHILD);
}

TEST(UffEnergy, IsRdkitsUffWhereRdkitTypesEveryAtom) {
    for (const char* smiles : {"CCCCO", "c1cc[cH-]c1->[Fe+2]<-c1cc[cH-]c1", "CC(=O)[O-].[Na+]"}) {
        std::unique_ptr<RDKit::RWMol> molecule = Embedded(smiles);
        RDKit::Conformer& conformer = molecule->getConformer();
        VelkorHost::PlaceFragmentsApart(*molecule, conformer);
        // The last argument keeps the interactions between fragments, which matter for the sodium
        // acetate case; by default RDKit leaves them out.
        std::unique_ptr<ForceFields::ForceField> rdkit(RDKit::UFF::constructForceField(*molecule, 100.0, -1, false));
        rdkit->initialize();
        const std::unique_ptr<VelkorHost::EnergyFunction> ours = VelkorHost::BuildUffEnergy(*molecule);
        std::vector<double> x;
        // The energy function takes one flat array, x, y and z for each atom in atom order.
        for (const RDGeom::Point3D& p : conformer.getPositions()) x.insert(x.end(), {p.x, p.y, p.z});
        // The tolerance is relative with a floor: an energy of 200 may differ by 2e-7, while
        // energies below 1 are held to 1e-9.
        EXPECT_NEAR(ours->Energy(x.data()), rdkit->calcEnergy(), 1e-9 * std::max(1.0, std::abs(rdkit->calcEnergy())))
            << smiles;
    }
}

TEST(MmffForceField, UffStandsInWhereMmffHasNoParametersAndSaysForWhichAtoms) {
    struct Case {
        const char* smiles;
        VelkorHost::ForceFieldVariant asked;
        VelkorHost::ForceFieldVariant used;
        const char* substitution;
    };
    using VelkorHost::ForceFieldVariant;
    // Atom numbers in the messages count from 1 in SMILES order: in N.N.Cl[Pt]Cl the platinum
    // comes after two nitrogens and a chlorine and is atom 4. Added hydrogens follow the heavy
    // atoms and do not shift it.
    const Case cases[] = {
        {"CCCC", ForceFieldVariant::Mmff94, ForceFieldVariant::Mmff94, ""},
        {"CCCC", ForceFieldVariant::Uff, ForceFieldVariant::Uff, ""},
        {"N.N.Cl[Pt]Cl", ForceFieldVariant::Mmff94, ForceFieldVariant::Uff,
         "MMFF94 has no parameters for atom 4 (Pt); searched with UFF"},
        {"N->[Pt](<-N)(Cl)Cl", ForceFieldVariant::Mmff94s, ForceFieldVariant::Uff,
         "MMFF94s has no parameters for atom 2 (Pt); searched with UFF"},
    };
    for (const Case& c : cases) {
        const std::unique_ptr<RDKit::RWMol> molecule = ReadSmiles(c.smiles);
        VelkorHost::EnergyModel model;
        model.variant = c.asked;
        VelkorHost::MmffForceField field(*molecule, model);
        // After construction the field's model names the variant really used, which can differ
        // from the one passed in.
        EXPECT_EQ(field.Model().variant, c.used) << c.smiles;
        EXPECT_EQ(field.Substitution(), c.substitution) << c.smiles;
        Miravel::ConformerStructure structure = VelkorHost::ToStructure(*molecule);
        // The energy has to be read first, because Minimize moves the structure it is given.
        const double start = field.Energy(structure);
        const double minimum = field.Minimize(structure);
        EXPECT_TRUE(std::isfinite(minimum)) << c.smiles;
        EXPECT_LE(minimum, start) << c.smiles;
    }
    // An atom no force field knows.
    const std::unique_ptr<RDKit::RWMol> dummy = ReadSmiles("*CC");
    // The constructor itself must throw, since there is no third force field to turn to once UFF
    // lacks parameters as well.
    try {
        VelkorHost::MmffForceField field(*dummy);
        ADD_FAILURE() << "a dummy atom got a force field";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "neither MMFF94 nor UFF has parameters for atom 1 (*)");
    }
}

}  // namespace
