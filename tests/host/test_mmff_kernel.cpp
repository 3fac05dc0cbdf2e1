// The host's MMFF94 kernel against RDKit's MMFF force field, family by
// family, and its gradient against central finite differences.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <GraphMol/RDKitBase.h>

#include <ForceField/ForceField.h>
#include <GraphMol/ForceFieldHelpers/MMFF/AtomTyper.h>
#include <GraphMol/ForceFieldHelpers/MMFF/Builder.h>
#include <gtest/gtest.h>

#include "EmbeddedMolecule.h"
#include "MmffKernel.h"
#include "RdkitEnergy.h"

namespace {

using VelkorHost::DielectricModel;
using VelkorHost::EnergyModel;
using VelkorHost::ForceFieldVariant;
using VelkorHost::MmffKernel;

struct Case {
    const char* name;
    const char* smiles;
};

// Each molecule stresses one part of the typing or of the exclusions.
const Case molecules[] = {
    {"zwitterion", "[NH3+]CCCC(=O)[O-]"},
    {"indole", "c1ccc2[nH]ccc2c1"},
    {"thiazolylpyridine", "Cc1ccc(-c2nccs2)cn1"},
    {"sulfonamide", "NS(=O)(=O)c1ccc(N)cc1"},
    {"phosphate", "CCOP(=O)(O)O"},
    {"phosphate anion", "COP(=O)([O-])OC"},
    {"halogens", "FC(F)(F)c1ccc(Cl)cc1Br"},
    {"iodide", "CCI"},
    {"macrolactone", "O=C1CCCCCCCCCCCCO1"},
    {"cyclopropane", "C1CC1"},
    {"cyclobutane", "C1CCC1"},
    {"cyclopentane", "CC1CCCC1"},
    {"norbornane", "C1CC2CCC1C2"},
    {"nitrile", "N#Cc1ccccc1"},
    {"alkyne", "CC#CC"},
    {"amide", "CC(=O)NC"},
    {"salt", "C[NH3+].[Cl-]"},
};

struct Group {
    const char* name;
    unsigned bits;
};

// The families whose terms do not depend on the dielectric.
const Group dielectricFreeGroups[] = {
    {"bond", VelkorHost::MmffBondGroup},
    {"angle", VelkorHost::MmffAngleGroup},
    {"stretch-bend", VelkorHost::MmffStretchBendGroup},
    {"out-of-plane", VelkorHost::MmffOopGroup},
    {"torsion", VelkorHost::MmffTorsionGroup},
    {"van der Waals", VelkorHost::MmffVdwGroup},
};

std::vector<EnergyModel> Models() {
    std::vector<EnergyModel> models;
    for (ForceFieldVariant variant : {ForceFieldVariant::Mmff94, ForceFieldVariant::Mmff94s}) {
        for (DielectricModel dielectric : {DielectricModel::Constant, DielectricModel::Distance}) {
            for (double constant : {1.0, 4.0}) models.push_back({variant, dielectric, constant});
        }
    }
    return models;
}

std::vector<double> Coordinates(const RDKit::ROMol& molecule) {
    std::vector<double> x;
    for (const RDGeom::Point3D& p : molecule.getConformer().getPositions()) x.insert(x.end(), {p.x, p.y, p.z});
    return x;
}

// RDKit's force field for the same settings, with only the families in
// `groups`.
struct RdkitField {
    RDKit::RWMol molecule;
    std::unique_ptr<ForceFields::ForceField> field;

    RdkitField(const RDKit::ROMol& source, const EnergyModel& model, unsigned groups) : molecule(source) {
        RDKit::MMFF::MMFFMolProperties properties(molecule, VelkorHost::VariantName(model.variant));
        properties.setMMFFDielectricModel(model.dielectric == DielectricModel::Distance ? RDKit::MMFF::DISTANCE
                                                                                        : RDKit::MMFF::CONSTANT);
        properties.setMMFFDielectricConstant(model.dielectricConstant);
        properties.setMMFFBondTerm((groups & VelkorHost::MmffBondGroup) != 0);
        properties.setMMFFAngleTerm((groups & VelkorHost::MmffAngleGroup) != 0);
        properties.setMMFFStretchBendTerm((groups & VelkorHost::MmffStretchBendGroup) != 0);
        properties.setMMFFOopTerm((groups & VelkorHost::MmffOopGroup) != 0);
        properties.setMMFFTorsionTerm((groups & VelkorHost::MmffTorsionGroup) != 0);
        properties.setMMFFVdWTerm((groups & VelkorHost::MmffVdwGroup) != 0);
        properties.setMMFFEleTerm((groups & VelkorHost::MmffElectrostaticGroup) != 0);
        // Fragments interact, as in the kernel (the salt's ions attract).
        field.reset(RDKit::MMFF::constructForceField(molecule, &properties, 100.0, -1, false));
        field->initialize();
    }
    // RDKit's gradient reuses the distances its last energy call cached, so
    // the energy comes first.
    double EnergyAndGradient(std::vector<double> x, std::vector<double>& gradient) {
        const double energy = field->calcEnergy(x.data());
        gradient.assign(x.size(), 0.0);
        field->calcGrad(x.data(), gradient.data());
        return energy;
    }
};

// RDKit keeps a pair's van der Waals and electrostatic terms apart.
std::size_t TermCount(const VelkorHost::MmffTerms& terms) {
    const auto nonZero = [](const std::vector<double>& values) {
        return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), [](double v) { return v != 0.0; }));
    };
    return terms.bonds.size() + terms.angleBendCount + terms.stretchBendCount + 3 * terms.oops.size() +
           terms.torsions.size() + nonZero(terms.pairs.wellDepth) + nonZero(terms.pairs.chargeProduct);
}

double Largest(const std::vector<double>& values) {
    double largest = 0.0;
    for (double v : values) largest = std::max(largest, std::abs(v));
    return largest;
}

// Energy within 1e-6 absolute or relative, gradient within 1e-6 of its
// largest component (or absolute below 1 kcal/mol/Å), the same count of
// terms, and the energy alone equal to the energy with the gradient.
void ExpectLikeRdkit(const RDKit::ROMol& molecule, const EnergyModel& model, unsigned groups,
                     const std::vector<double>& x, const std::string& label) {
    RdkitField reference(molecule, model, groups);
    std::vector<double> expectedGradient;
    const double expected = reference.EnergyAndGradient(x, expectedGradient);

    MmffKernel kernel(molecule, model, groups);
    ASSERT_EQ(kernel.Dimension(), x.size()) << label;
    EXPECT_EQ(TermCount(kernel.Terms()), reference.field->contribs().size()) << label;
    std::vector<double> gradient(x.size(), 1.0e3);
    const double energy = kernel.EnergyAndGradient(x.data(), gradient.data());
    EXPECT_NEAR(energy, expected, 1.0e-6 * std::max(1.0, std::abs(expected))) << label;
    EXPECT_NEAR(kernel.Energy(x.data()), energy, 1.0e-9 * std::max(1.0, std::abs(energy))) << label;
    const double tolerance = 1.0e-6 * std::max(1.0, Largest(expectedGradient));
    for (std::size_t c = 0; c < x.size(); ++c) {
        ASSERT_NEAR(gradient[c], expectedGradient[c], tolerance) << label << ", coordinate " << c;
    }
}

// The embedded geometry with every coordinate moved by up to `amplitude` Å.
std::vector<double> Shaken(const RDKit::ROMol& molecule, double amplitude, unsigned seed) {
    std::vector<double> x = Coordinates(molecule);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(-amplitude, amplitude);
    for (double& value : x) value += step(random);
    return x;
}

class LikeRdkit : public testing::TestWithParam<Case> {};

TEST_P(LikeRdkit, EveryFamilyAndTheTotalMatchRdkitInEveryEnergyModel) {
    const auto molecule = Embedded(GetParam().smiles);
    // At the embedded geometry and at a strained one, where every term is
    // far from its minimum.
    const std::vector<std::vector<double>> geometries = {Coordinates(*molecule), Shaken(*molecule, 0.25, 3)};
    for (std::size_t g = 0; g < geometries.size(); ++g) {
        const std::string where = std::string(GetParam().name) + (g == 0 ? ", embedded" : ", strained");
        for (ForceFieldVariant variant : {ForceFieldVariant::Mmff94, ForceFieldVariant::Mmff94s}) {
            const EnergyModel model{variant};
            for (const Group& group : dielectricFreeGroups) {
                ExpectLikeRdkit(*molecule, model, group.bits, geometries[g],
                                where + ", " + VelkorHost::VariantName(variant) + ", " + group.name);
            }
        }
        for (const EnergyModel& model : Models()) {
            const std::string label = where + ", " + VelkorHost::DescribeModel(model);
            ExpectLikeRdkit(*molecule, model, VelkorHost::MmffElectrostaticGroup, geometries[g],
                            label + ", electrostatics");
            ExpectLikeRdkit(*molecule, model, VelkorHost::MmffAllGroups, geometries[g], label + ", all terms");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Molecules, LikeRdkit, testing::ValuesIn(molecules), [](const auto& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
});

// Central differences of the kernel's own energy: checks the gradient
// without RDKit, at an embedded shape and at strained ones.
TEST(MmffKernelGradient, MatchesCentralDifferencesAtRelaxedAndStrainedGeometries) {
    const EnergyModel distance{ForceFieldVariant::Mmff94, DielectricModel::Distance, 4.0};
    const struct {
        const char* smiles;
        EnergyModel model;
        double amplitude;
    } cases[] = {
        {"[NH3+]CCCC(=O)[O-]", EnergyModel{}, 0.0},
        {"[NH3+]CCCC(=O)[O-]", distance, 0.3},
        {"NS(=O)(=O)c1ccc(N)cc1", EnergyModel{}, 0.3},
        {"N#Cc1ccccc1", EnergyModel{}, 0.2},
        {"CC(=O)NC", EnergyModel{ForceFieldVariant::Mmff94s}, 0.4},
        {"C1CC2CCC1C2", EnergyModel{}, 0.5},
    };
    for (const auto& c : cases) {
        const auto molecule = Embedded(c.smiles);
        MmffKernel kernel(*molecule, c.model);
        std::vector<double> x = Shaken(*molecule, c.amplitude, 5);
        std::vector<double> gradient(x.size());
        kernel.EnergyAndGradient(x.data(), gradient.data());
        const double h = 1.0e-5;
        const double tolerance = 1.0e-5 * std::max(1.0, Largest(gradient));
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double kept = x[i];
            x[i] = kept + h;
            const double above = kernel.Energy(x.data());
            x[i] = kept - h;
            const double below = kernel.Energy(x.data());
            x[i] = kept;
            ASSERT_NEAR(gradient[i], (above - below) / (2.0 * h), tolerance) << c.smiles << ", coordinate " << i;
        }
    }
}

// A nitrile and an alkyne held exactly straight: the linear bends sit at
// their minimum, and neither sin theta = 0 nor the collinear torsion arms
// may turn the gradient into NaN.
TEST(MmffKernelGradient, StaysFiniteAndLikeRdkitOnExactlyStraightChains) {
    for (const char* smiles : {"CC#N", "CC#CC"}) {
        auto molecule = Embedded(smiles);
        // Put the heavy atoms on the x axis, keeping bond lengths; each
        // carries its hydrogens along.
        RDKit::Conformer& conformer = molecule->getConformer();
        double along = 0.0;
        RDGeom::Point3D previous = conformer.getAtomPos(0);
        for (const RDKit::Atom* atom : molecule->atoms()) {
            if (atom->getAtomicNum() == 1) continue;
            const RDGeom::Point3D here = conformer.getAtomPos(atom->getIdx());
            along += (here - previous).length();
            previous = here;
            const RDGeom::Point3D shift = RDGeom::Point3D(along, 0.0, 0.0) - here;
            conformer.setAtomPos(atom->getIdx(), here + shift);
            for (const RDKit::Atom* neighbour : molecule->atomNeighbors(atom)) {
                if (neighbour->getAtomicNum() != 1) continue;
                conformer.setAtomPos(neighbour->getIdx(), conformer.getAtomPos(neighbour->getIdx()) + shift);
            }
        }
        const std::vector<double> x = Coordinates(*molecule);
        ExpectLikeRdkit(*molecule, EnergyModel{}, VelkorHost::MmffAllGroups, x, smiles);
        MmffKernel kernel(*molecule, EnergyModel{});
        std::vector<double> gradient(x.size());
        EXPECT_TRUE(std::isfinite(kernel.EnergyAndGradient(x.data(), gradient.data()))) << smiles;
        for (double g : gradient) ASSERT_TRUE(std::isfinite(g)) << smiles;
    }
}

// The two engines behind the minimiser's interface, called as a line search
// calls them: energies alone at some points, energy and gradient at others,
// the gradient both where the energy was just evaluated (the kernel keeps
// that energy's angles) and where it was not.
TEST(MmffKernel, AgreesWithRdkitEnergyThroughTheEnergyFunctionInterface) {
    const auto molecule = Embedded("NS(=O)(=O)c1ccc(CC[NH3+])cc1");
    const EnergyModel model{ForceFieldVariant::Mmff94, DielectricModel::Distance, 4.0};
    RdkitField reference(*molecule, model, VelkorHost::MmffAllGroups);
    VelkorHost::RdkitEnergy rdkit(std::move(reference.field));
    MmffKernel own(*molecule, model);
    ASSERT_EQ(own.Dimension(), rdkit.Dimension());
    std::vector<double> ownGradient(own.Dimension());
    std::vector<double> rdkitGradient(own.Dimension());
    enum Call { EnergyOnly, GradientAfterEnergyThere, GradientElsewhere };
    const Call calls[] = {EnergyOnly, GradientElsewhere,        EnergyOnly,       GradientAfterEnergyThere,
                          EnergyOnly, GradientAfterEnergyThere, GradientElsewhere};
    for (unsigned step = 0; step < std::size(calls); ++step) {
        const std::vector<double> x = Shaken(*molecule, 0.1, step);
        if (calls[step] != GradientElsewhere) {
            EXPECT_NEAR(own.Energy(x.data()), rdkit.Energy(x.data()), 1.0e-6) << "step " << step;
            if (calls[step] == EnergyOnly) continue;
        }
        EXPECT_NEAR(own.EnergyAndGradient(x.data(), ownGradient.data()),
                    rdkit.EnergyAndGradient(x.data(), rdkitGradient.data()), 1.0e-6)
            << "step " << step;
        const double tolerance = 1.0e-6 * std::max(1.0, Largest(rdkitGradient));
        for (std::size_t c = 0; c < x.size(); ++c) {
            ASSERT_NEAR(ownGradient[c], rdkitGradient[c], tolerance) << "step " << step << ", coordinate " << c;
        }
    }
}

// What the kernel refuses, with the one line it says.
TEST(MmffKernel, RefusesWhatItCannotEvaluate) {
    const auto borane = Embedded("CB(C)C");
    const auto ethanol = Embedded("CCO");
    const struct {
        const RDKit::ROMol& molecule;
        EnergyModel model;
        const char* message;
    } cases[] = {
        {*borane, EnergyModel{ForceFieldVariant::Mmff94s}, "MMFF94s has no parameters for this molecule"},
        {*ethanol, EnergyModel{ForceFieldVariant::Mmff94, DielectricModel::Constant, 0.0},
         "the dielectric constant must be positive"},
    };
    for (const auto& c : cases) {
        try {
            MmffKernel kernel(c.molecule, c.model);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

}  // namespace
