// One MMFF94 energy plus gradient, the host's kernel against RDKit's force
// field (calcEnergy then calcGrad), on every ligand of an SD file with
// hydrogens added in 3D. Set-up is excluded; each evaluation is at its own
// geometry (a fixed sequence of perturbed copies of the ligand), and the two
// engines alternate on the same geometries in one run. Prints the median time
// per evaluation of each, their ratio by ligand size, and the machine's load.
//
//   bench_mmff_kernel [file.sdf | file.smi] [--count N] [--model MMFF94|MMFF94s]
//                     [--dielectric constant|distance] [--each]
//
// A SMILES file (SMILES, then a name) gives its first N molecules (200 by
// default) that MMFF94 types, embedded with ETKDGv3 (seed 7). Molecules the
// typer refuses are counted and left out.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <GraphMol/RDKitBase.h>

#include <ForceField/ForceField.h>
#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/ForceFieldHelpers/MMFF/AtomTyper.h>
#include <GraphMol/ForceFieldHelpers/MMFF/Builder.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>

#include "EnergyModel.h"
#include "MmffKernel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Read when the command line names no file, so it has to exist only for a run without a path.
const char* const defaultFile = "/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf";
// Geometries per ligand, each coordinate moved by up to `shake` Å.
constexpr int geometryCount = 64;
constexpr double shake = 0.05;
// Rounds of both engines over all geometries; the median round counts.
constexpr int roundCount = 15;

// Takes the first three fields, the averages over 1, 5 and 15 minutes. Where the file cannot be
// opened the strings stay empty and the result is two spaces.
std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Takes a copy because it sorts. An even count averages the two middle values, so 1, 2, 4, 9 give
// 3. The input must not be empty, as the even branch reads the element before the middle.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Flattens the conformer to x, y, z per atom and moves each copy from that same start, so the
// shifts do not add up from one geometry to the next. The same seed repeats the same sequence. The
// molecule needs a conformer.
std::vector<std::vector<double>> Geometries(const RDKit::ROMol& molecule, unsigned seed) {
    std::vector<double> start;
    for (const RDGeom::Point3D& p : molecule.getConformer().getPositions()) start.insert(start.end(), {p.x, p.y, p.z});
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> step(-shake, shake);
    std::vector<std::vector<double>> geometries(geometryCount, start);
    for (auto& x : geometries) {
        for (double& value : x) value += step(random);
    }
    return geometries;
}

// What one ligand contributes to the tables. Times are per evaluation, and both differences are
// the worst found over all its geometries.
struct Result {
    std::string name;
    unsigned atoms = 0;
    std::size_t pairs = 0;
    std::size_t runs = 0;
    double ownMicroseconds = 0.0;
    double rdkitMicroseconds = 0.0;
    double worstEnergyDifference = 0.0;
    double worstGradientDifference = 0.0;
};

// Seconds per evaluation over all geometries, once.
template <typename Evaluate>
double Round(const std::vector<std::vector<double>>& geometries, Evaluate evaluate, double& sink) {
    // One pair of clock readings spans all geometries, so its cost is spread over 64 evaluations.
    // Summing into sink gives each result a use. An empty list would divide by zero.
    const auto start = Clock::now();
    for (const auto& x : geometries) sink += evaluate(x);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    return elapsed.count() / static_cast<double>(geometries.size());
}

// False when the typer refuses the ligand.
bool Measure(RDKit::ROMol& ligand, const VelkorHost::EnergyModel& model, unsigned seed, Result& result) {
    // A ligand without this property keeps an empty name.
    ligand.getPropIfPresent("_Name", result.name);
    result.atoms = ligand.getNumAtoms();

    // RDKit's typing and force field work on a copy, while the kernel is built from the ligand
    // itself. The field keeps pointers to the copy's atom positions, so the copy is declared first
    // and outlives it.
    RDKit::RWMol typed(ligand);
    RDKit::MMFF::MMFFMolProperties properties(typed, VelkorHost::VariantName(model.variant));
    if (!properties.isValid()) return false;
    // The dielectric settings have to be in place before constructForceField, which reads them
    // while it builds the electrostatic terms.
    properties.setMMFFDielectricModel(
        model.dielectric == VelkorHost::DielectricModel::Distance ? RDKit::MMFF::DISTANCE : RDKit::MMFF::CONSTANT);
    properties.setMMFFDielectricConstant(model.dielectricConstant);
    // The last argument is RDKit's non-bonded distance threshold: pairs farther apart than 100 Å
    // in the starting conformer get no term.
    std::unique_ptr<ForceFields::ForceField> field(RDKit::MMFF::constructForceField(typed, &properties, 100.0));
    // RDKit refuses to compute an energy or a gradient before this call.
    field->initialize();
    VelkorHost::MmffKernel kernel(ligand, model);
    result.pairs = kernel.Terms().pairs.Size();
    result.runs = kernel.Terms().pairs.runs.size();

    const auto geometries = Geometries(ligand, seed);
    // Both lambdas write to this one buffer, so a gradient lasts only until the next evaluation by
    // either engine.
    std::vector<double> gradient(3 * result.atoms);
    const auto own = [&](const std::vector<double>& x) { return kernel.EnergyAndGradient(x.data(), gradient.data()); };
    const auto rdkit = [&](const std::vector<double>& x) {
        // RDKit's calls take non-const positions but only read them.
        double* at = const_cast<double*>(x.data());
        // calcGrad adds to what the array holds, so without the reset each geometry's gradient
        // would pile onto the one before. The reset is part of RDKit's measured time.
        std::fill(gradient.begin(), gradient.end(), 0.0);
        const double energy = field->calcEnergy(at);
        field->calcGrad(at, gradient.data());
        return energy;
    };
    // Both engines agree at every geometry before either is timed.
    std::vector<double> expected(gradient.size());
    for (const auto& x : geometries) {
        const double reference = rdkit(x);
        // Kept here because the next call overwrites the shared buffer.
        expected = gradient;
        const double energy = own(x);
        // The floor of 1 keeps energies near zero from inflating the ratio. A reference of 200
        // with a deviation of 0.02 gives 1e-4, and a reference of 0.1 with a deviation of 0.0001
        // also gives 1e-4.
        result.worstEnergyDifference =
            std::max(result.worstEnergyDifference, std::abs(energy - reference) / std::max(1.0, std::abs(reference)));
        double largest = 1.0;
        double difference = 0.0;
        for (std::size_t c = 0; c < gradient.size(); ++c) {
            largest = std::max(largest, std::abs(expected[c]));
            difference = std::max(difference, std::abs(gradient[c] - expected[c]));
        }
        // The largest deviation and the largest component may belong to different coordinates. A
        // deviation of 0.005 against a largest component of 50 counts as 1e-4.
        result.worstGradientDifference = std::max(result.worstGradientDifference, difference / largest);
    }
    double sink = 0.0;
    std::vector<double> ownTimes, rdkitTimes;
    for (int round = 0; round < roundCount; ++round) {
        // The engine that goes first changes with each round, so neither one profits every time
        // from what the other left in the caches. Of the 15 rounds, 8 start with RDKit.
        if (round % 2) {
            ownTimes.push_back(Round(geometries, own, sink));
            rdkitTimes.push_back(Round(geometries, rdkit, sink));
        } else {
            rdkitTimes.push_back(Round(geometries, rdkit, sink));
            ownTimes.push_back(Round(geometries, own, sink));
        }
    }
    if (sink == 12345.678) std::puts("");  // keeps the evaluations
    // Each entry is already a mean over the geometries in seconds. The median over the rounds
    // drops single disturbed ones.
    result.ownMicroseconds = 1e6 * Median(ownTimes);
    result.rdkitMicroseconds = 1e6 * Median(rdkitTimes);
    return true;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the ending. The comparison is case-sensitive.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The ligands with hydrogens in 3D: an SD file's as given, a SMILES file's
// embedded.
std::vector<std::unique_ptr<RDKit::RWMol>> Ligands(const std::string& path, std::size_t count) {
    std::vector<std::unique_ptr<RDKit::RWMol>> ligands;
    if (!EndsWith(path, ".smi")) {
        // Sanitizes, but keeps the hydrogens in the record with their own positions. The count
        // does not limit an SD file, which is read to its end.
        RDKit::SDMolSupplier supplier(path, true, false);
        while (!supplier.atEnd()) {
            std::unique_ptr<RDKit::ROMol> read(supplier.next());
            // The supplier returns null for a record it cannot parse, and such records are passed
            // over.
            if (!read) continue;
            ligands.push_back(std::make_unique<RDKit::RWMol>(*read));
            // The last argument computes coordinates for the added hydrogens, which need real
            // positions for an energy.
            RDKit::MolOps::addHs(*ligands.back(), false, true);
        }
        return ligands;
    }
    std::ifstream in(path);
    std::string smiles, name;
    // The count is of accepted molecules, so a skipped one is replaced by the next. Reading goes
    // by whitespace-separated words in pairs, so each line has to be a SMILES and a name of one
    // word.
    while (ligands.size() < count && in >> smiles >> name) {
        std::unique_ptr<RDKit::RWMol> ligand;
        try {
            ligand.reset(RDKit::SmilesToMol(smiles));
        } catch (const std::exception&) {
            continue;
        }
        if (!ligand) continue;
        RDKit::MolOps::addHs(*ligand);
        // Typing comes before the embedding, so no time is spent on coordinates for a molecule
        // that will be left out.
        RDKit::MMFF::MMFFMolProperties typing(*ligand);
        if (!typing.isValid()) continue;
        RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
        parameters.randomSeed = 7;
        // A negative conformer id means that no embedding was found.
        if (RDKit::DGeomHelpers::EmbedMolecule(*ligand, parameters) < 0) continue;
        ligand->setProp("_Name", name);
        ligands.push_back(std::move(ligand));
    }
    return ligands;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = defaultFile;
    VelkorHost::EnergyModel model;
    bool each = false;
    std::size_t count = 200;
    // An option that takes a value matches only when another argument follows, which keeps ++a
    // inside argv. An argument that matches no option becomes the path, and the last such one
    // counts.
    for (int a = 1; a < argc; ++a) {
        const std::string argument = argv[a];
        if (argument == "--each") {
            each = true;
        } else if (argument == "--count" && a + 1 < argc) {
            count = std::stoul(argv[++a]);
        } else if (argument == "--model" && a + 1 < argc) {
            if (!VelkorHost::VariantByName(argv[++a], model.variant)) return 2;
        } else if (argument == "--dielectric" && a + 1 < argc) {
            if (!VelkorHost::DielectricByName(argv[++a], model.dielectric)) return 2;
        } else {
            path = argument;
        }
    }
    const std::string loadBefore = LoadAverage();
    std::vector<Result> results;
    unsigned seed = 1;
    std::size_t refused = 0;
    // All ligands are loaded before the first is measured, so reading never runs between two
    // measurements. The seed advances for refused ligands too, so a ligand's geometries depend
    // only on its place in the list.
    for (const auto& ligand : Ligands(path, count)) {
        Result result;
        if (!Measure(*ligand, model, seed++, result)) {
            ++refused;
            continue;
        }
        results.push_back(result);
        if (each) {
            std::printf("%-12s %4u atoms %5zu pairs in %4zu runs  own %8.2f us  rdkit %8.2f us  ratio %.3f\n",
                        result.name.c_str(), result.atoms, result.pairs, result.runs, result.ownMicroseconds,
                        result.rdkitMicroseconds, result.ownMicroseconds / result.rdkitMicroseconds);
        }
    }
    // Also reached when the typer refused every ligand. The medians and extremes below need at
    // least one result.
    if (results.empty()) {
        std::fprintf(stderr, "no ligands read from %s\n", path.c_str());
        return 1;
    }

    std::printf("%s, %s dielectric; %zu ligands (%zu refused by the typer), %d geometries each, median of %d rounds\n",
                VelkorHost::VariantName(model.variant), VelkorHost::DielectricName(model.dielectric), results.size(),
                refused, geometryCount, roundCount);
    std::printf("| atoms | ligands | own (us) | RDKit (us) | own/RDKit |\n|---|---|---|---|---|\n");
    std::map<unsigned, std::vector<const Result*>> bins;
    // Integer division rounds down to a multiple of ten, so 47 atoms go to the bin printed as
    // 40-49. The bins point into results, which must not grow from here on.
    for (const Result& r : results) bins[r.atoms / 10 * 10].push_back(&r);
    std::vector<double> ratios;
    double worstEnergy = 0.0;
    double worstGradient = 0.0;
    for (const Result& r : results) {
        ratios.push_back(r.ownMicroseconds / r.rdkitMicroseconds);
        worstEnergy = std::max(worstEnergy, r.worstEnergyDifference);
        worstGradient = std::max(worstGradient, r.worstGradientDifference);
    }
    for (const auto& [low, members] : bins) {
        std::vector<double> own, rdkit, ratio;
        for (const Result* r : members) {
            own.push_back(r->ownMicroseconds);
            rdkit.push_back(r->rdkitMicroseconds);
            // The ratio is taken per ligand before the median. Own times 10 and 30 against 20 and
            // 40 give ratios 0.5 and 0.75, so 0.625, while the ratio of the medians would be
            // 0.667.
            ratio.push_back(r->ownMicroseconds / r->rdkitMicroseconds);
        }
        std::printf("| %u-%u | %zu | %.2f | %.2f | %.3f |\n", low, low + 9, members.size(), Median(own), Median(rdkit),
                    Median(ratio));
    }
    std::printf("median ratio own/RDKit: %.3f (min %.3f, max %.3f)\n", Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("largest difference from RDKit: energy %.2e (relative), gradient %.2e (of its largest component)\n",
                worstEnergy, worstGradient);
    std::printf("load average before: %s, after: %s\n", loadBefore.c_str(), LoadAverage().c_str());
    return 0;
}
