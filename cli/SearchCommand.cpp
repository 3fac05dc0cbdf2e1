// velkor search: an ensemble of distinct low-energy conformers for every
// molecule of a file, by random sampling, Monte Carlo or systematic search,
// or by the one of them that suits each molecule.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>

#include <GraphMol/Conformer.h>
#include <nlohmann/json.hpp>
#include <velkor/CSearchRandomSampling.h>
#include <velkor/CSearchSystematic.h>

#include "Commands.h"
#include "CoreOptions.h"
#include "EnergyOptions.h"
#include "FileReport.h"
#include "InputOptions.h"
#include "InterruptSignal.h"
#include "MoleculeConversion.h"
#include "MoleculeWriter.h"
#include "NumberOptions.h"
#include "OutputFile.h"
#include "ResultLines.h"
#include "SearchPool.h"
#include "StereoEnumeration.h"
#include "TextUtilities.h"

namespace VelkorCli {
using namespace VelkorHost;

namespace {

struct SearchOptions {
    InputOptions input;
    std::string output;
    // The HTML report of the output, written once it is complete.
    std::string report;
    unsigned int threads = 1;
    bool quiet = false;
    bool json = false;
    SearchSettings settings;
    CoreOptions core;
    // The method's "perturb from" value that starts from the minimised
    // conformer before; 0 when it has none.
    int perturbOptimized = 0;
};

// Refuses option values that contradict each other (exit status 2).
void CheckConsistent(const SearchOptions& options) {
    const SearchSettings& s = options.settings;
    if (!options.report.empty() && (options.report == options.output || SameFile(options.report, options.output))) {
        throw CLI::ValidationError("--report and -o name the same file");
    }
    if (options.perturbOptimized != 0 && s.perturbFrom == options.perturbOptimized && !s.client.minimize) {
        throw CLI::ValidationError(
            "--perturb-from optimized starts from minimised conformers, which --no-minimize "
            "leaves out");
    }
}

// Thrown out of the record loop after Ctrl-C (or SIGTERM): the molecules
// after it are not read at all.
struct StopReading {};

// Messages of several lines (the library's estimate, for one) as one line.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return text;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Why a molecule that was searched has no conformer.
std::string NothingKept(const MoleculeOutcome& outcome) {
    if (outcome.stop != EnsembleClient::Stop::None) {
        return "stopped before the first conformer";
    }
    if (outcome.generated == 0) {
        return "no combination passed the search's tests (smaller --vdw or --vicinal factors, or finer steps, "
               "may help)";
    }
    return "none of the " + std::to_string(outcome.generated) + " conformers was kept (" +
           std::to_string(outcome.stereoChanged) + " of them another stereoisomer)";
}

// A conformer that is fit to write: finite energy and RMS deviation (its
// coordinates are checked by the writer, before any of the molecule).
bool Finite(const KeptConformer& conformer, double rmsToInput) {
    if (!std::isfinite(conformer.energy) || !std::isfinite(rmsToInput)) {
        return false;
    }
    for (const Miravel::ConformerAtom& atom : conformer.structure.Atoms()) {
        const Miravel::CPoint3d& p = atom.Coord();
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            return false;
        }
    }
    return true;
}

class EnsembleOutput {
public:
    EnsembleOutput(const SearchOptions& options_, MoleculeWriter& writer_, SearchProgress& progress_,
                   RunStatus& status_)
        : options(options_), writer(writer_), progress(progress_), status(status_) {}

    void operator()(MoleculeOutcome& outcome) {
        if (!writeError.empty()) {
            return;  // the run is ending: nothing more goes to a broken output
        }
        const std::string where = "velkor: " + DescribeLocation(outcome.location) + ": ";
        for (const std::string& warning : outcome.warnings) {
            progress.Message(where + "warning: " + OneLine(warning));
        }
        if (outcome.error.empty() && outcome.conformers.empty()) {
            if (outcome.stop == EnsembleClient::Stop::Interrupt) {
                return;  // not searched to its first conformer: left out like the molecules after it
            }
            outcome.error = NothingKept(outcome);
        }
        for (std::size_t k = 0; outcome.error.empty() && k < outcome.conformers.size(); ++k) {
            if (!Finite(outcome.conformers[k], outcome.rmsToInput[k])) {
                outcome.error =
                    "a conformer has an energy or coordinate that is not a finite number; the "
                    "molecule is not written";
            } else {
                // All or none of the molecule's conformers go to the file.
                CopyPositions(outcome.conformers[k].structure, outcome.molecule->getConformer());
                outcome.error = writer.Refusal(*outcome.molecule);
            }
        }
        if (!outcome.error.empty()) {
            progress.Message(where + OneLine(outcome.error));
            status.Fail();
            return;
        }
        // The summary is made first: what it needs must not fail once the
        // conformers are in the file.
        const std::string summary = Summary(outcome);
        try {
            Write(outcome);
        } catch (const OutputError& error) {
            writeError = error.what();
            return;
        }
        ++searched;
        progress.WithoutBar([&summary] { PrintResultLine(summary); });
    }

    int Searched() const { return searched; }
    // Why the output cannot be written on, or empty.
    const std::string& WriteError() const { return writeError; }

private:
    void Write(MoleculeOutcome& outcome) {
        RDKit::RWMol& molecule = *outcome.molecule;
        const std::string forceField = DescribeModel(outcome.energy);
        for (std::size_t rank = 0; rank < outcome.conformers.size(); ++rank) {
            CopyPositions(outcome.conformers[rank].structure, molecule.getConformer());
            molecule.setProp("velkor_energy", Fixed(outcome.conformers[rank].energy, 4));
            molecule.setProp("velkor_forcefield", forceField);
            molecule.setProp("velkor_method", std::string(ResultMethodName(outcome)));
            molecule.setProp("velkor_rank", std::to_string(rank + 1));
            molecule.setProp("velkor_rmsd_to_input", Fixed(outcome.rmsToInput[rank], 4));
            writer.Write(molecule);
        }
    }

    // The stereoisomer's SMILES with --enumerate-stereo, else null.
    static nlohmann::json Stereoisomer(const MoleculeOutcome& outcome) {
        std::string smiles;
        return outcome.molecule->getPropIfPresent("velkor_stereoisomer", smiles) ? nlohmann::json(smiles)
                                                                                 : nlohmann::json();
    }

    std::string Summary(const MoleculeOutcome& outcome) const {
        const double lowest = outcome.conformers.front().energy;
        const bool stopped = outcome.stop != EnsembleClient::Stop::None;
        if (options.json) {
            return JsonLine({{"title", outcome.location.title},
                             {"record", outcome.location.index},
                             {"method", ResultMethodName(outcome)},
                             {"atoms", outcome.atoms},
                             {"torsions", outcome.torsions},
                             {"generated", outcome.generated},
                             {"minimized", outcome.minimized},
                             {"kept", outcome.conformers.size()},
                             {"lowest_energy", lowest},
                             {"forcefield", DescribeModel(outcome.energy)},
                             {"seconds", outcome.seconds},
                             {"stopped", stopped},
                             {"stereoisomer", Stereoisomer(outcome)}});
        }
        std::string line = RecordLabel(outcome.location) + ": " + CountOf(outcome.atoms, "atom", "atoms") + ", " +
                           CountOf(outcome.torsions, "torsion", "torsions") + ", " + std::to_string(outcome.generated) +
                           " generated, " + std::to_string(outcome.conformers.size()) + " kept, lowest " +
                           Fixed(lowest, 4) + " kcal/mol, " + Fixed(outcome.seconds, 2) + " s";
        if (outcome.stop == EnsembleClient::Stop::TimeLimit) {
            line += " (time limit)";
        } else if (outcome.stop == EnsembleClient::Stop::Interrupt) {
            line += " (interrupted)";
        }
        return line;
    }

    const SearchOptions& options;
    MoleculeWriter& writer;
    SearchProgress& progress;
    RunStatus& status;
    int searched = 0;
    std::string writeError;
};

int RunSearch(const SearchOptions& options) {
    if (options.output.empty()) {
        throw CLI::RequiredError("-o,--output");
    }
    SearchSettings settings = options.settings;
    if (!ApplyCoreOptions(options.core, settings)) {
        return 1;
    }
    const InterruptSignal interruptSignal;
    const std::unique_ptr<MoleculeWriter> writer = OpenOutput(options.output, {options.input.path});
    if (!writer) {
        return 1;
    }
    // The time limit bounds a record's embedding as well as its search, and
    // Ctrl-C stops either.
    InputOptions input = options.input;
    input.read.embeddingSeconds = options.settings.client.maxSeconds;
    input.read.stopRequested = &InterruptSignal::Received;
    const std::unique_ptr<MoleculeReader> reader = OpenInput(input);
    if (!reader) {
        return 1;
    }
    SearchProgress progress(SearchProgress::StyleForStandardError(options.quiet));
    RunStatus status;
    EnsembleOutput output(options, *writer, progress, status);
    const SearchPool::Emit emit = [&output](MoleculeOutcome& outcome) { output(outcome); };
    {
        SearchPool pool(options.threads, settings, progress);
        try {
            // Checked before a record is read too: its embedding would stop at once.
            const auto stopDue = [&output] { return InterruptSignal::Received() || !output.WriteError().empty(); };
            ForEachMolecule(
                *reader, status,
                [&stopDue](const RecordText&, const RecordLocation&) {
                    if (stopDue()) {
                        throw StopReading{};
                    }
                    return false;
                },
                [&](MoleculeRecord& record) {
                    if (stopDue()) {
                        throw StopReading{};
                    }
                    if (!options.core.enumerateStereo) {
                        pool.Submit(record, emit);
                        return;
                    }
                    // Each stereoisomer is a molecule of its own, at the record's place.
                    Stereoisomers isomers = EnumerateStereoisomers(*record.molecule, options.core.maxStereoisomers,
                                                                   options.input.read.embeddingSeed);
                    for (const std::string& notice : isomers.notices) {
                        progress.Message("velkor: " + DescribeLocation(record.location) + ": warning: " + notice);
                    }
                    for (std::unique_ptr<RDKit::RWMol>& isomer : isomers.molecules) {
                        MoleculeRecord one;
                        one.location = record.location;
                        one.molecule = std::move(isomer);
                        pool.Submit(one, emit);
                    }
                });
        } catch (const StopReading&) {}
        pool.Finish(emit);
    }
    progress.Clear();
    if (!output.WriteError().empty()) {
        std::cerr << "velkor: " << output.WriteError() << std::endl;
        return 1;
    }
    if (!CloseOutput(*writer, output.Searched())) {
        return 1;
    }
    if (InterruptSignal::Received()) {
        ReportStop(writer.get(), output.Searched());
        return InterruptSignal::ExitStatus();
    }
    if (!options.report.empty() && output.Searched() > 0 &&
        WriteReportOfFile(options.output, options.report, ReportFileOptions()) != 0) {
        return 1;
    }
    return status.ExitCode();
}

// Options of every method: input, output, the ensemble, the run.
void AddCommonOptions(CLI::App& command, SearchOptions& options) {
    AddInputOptions(command, options.input, Hydrogens::AddUnlessKept);
    // Required, checked when the search runs: `velkor search` itself takes
    // these options too, and CLI11 would ask for it beside a method's.
    command.add_option("-o,--output", options.output, "The ensemble: an SD file, conformers sorted by energy");
    command.add_option("--report", options.report, "Also an HTML report of the ensembles (as velkor report)");
    EnsembleLimits& limits = options.settings.limits;
    command
        .add_option("--energy-window", limits.energyWindow,
                    "Keep conformers up to this far above the lowest (kcal/mol)")
        ->check(AtLeast(0.0))
        ->capture_default_str();
    command
        .add_option("--rmsd", limits.rmsThreshold,
                    "Conformers closer than this heavy-atom RMS deviation (symmetry-aware, Angstrom) are duplicates")
        ->check(AtLeast(0.0))
        ->capture_default_str();
    command
        .add_option("--max-conformers", limits.maxConformers,
                    "Keep at most this many conformers, the lowest in energy (0: no limit)")
        ->check(WholeAtLeast(0))
        ->capture_default_str();
    command.add_flag(
        "--no-minimize", [&options](std::int64_t) { options.settings.client.minimize = false; },
        "Keep the search's raw geometries instead of force-field minima (energies still in the force field)");
    const std::map<std::string, bool> minimizeAll{{"selective", false}, {"all", true}};
    command
        .add_option("--minimize", options.settings.client.minimizeAll,
                    "Which raw conformers are minimised: those that can still bring a new conformer into the "
                    "ensemble (selective) or every one (all)")
        ->transform(CLI::CheckedTransformer(minimizeAll))
        ->default_str("selective");
    command
        .add_option("--max-time", options.settings.client.maxSeconds,
                    "Stop each molecule's search after this many seconds and keep what it found (0: no limit)")
        ->check(AtLeast(0.0))
        ->capture_default_str();
    command
        .add_option("--threads", options.threads,
                    "Search this many molecules at once; threads left over minimise for the others")
        ->check(WholeBetween(1, 1024))
        ->capture_default_str();
    command.add_flag("--quiet", options.quiet, "No progress on standard error");
    command.add_flag("--json", options.json,
                     "One JSON summary per molecule: title, record, method, atoms, torsions, generated, minimized, "
                     "kept, lowest_energy, forcefield, seconds, stopped, stereoisomer");
    AddEnergyOptions(command, options.settings.energy);
    AddCoreOptions(command, options.core);
}

void AddSeedOption(CLI::App& command, SearchSettings& settings) {
    command.add_option("--seed", settings.seed, "Seed of the random numbers (-1: from the clock)")
        ->check(WholeAtLeast(-1))
        ->capture_default_str();
}

void AddRigidRingsOption(CLI::App& command, SearchSettings& settings) {
    command.add_flag("--rigid-rings", settings.rigidRings, "Leave rings as they are in the input");
}

CLI::App* AddMethod(CLI::App& search, const std::string& name, const std::string& description,
                    const std::shared_ptr<SearchOptions>& options, int& exitStatus) {
    CLI::App* command = search.add_subcommand(name, description);
    command->callback([options, &exitStatus] {
        CheckConsistent(*options);
        exitStatus = RunSearch(*options);
    });
    return command;
}

void AddRandomMethod(CLI::App& search, int& exitStatus) {
    auto options = std::make_shared<SearchOptions>();
    SearchSettings& s = options->settings;
    s = DefaultSearchSettings(SearchMethod::Random);
    options->perturbOptimized = Velkor::CSearchRandomSampling::PerturbOptimizedConformer;
    CLI::App* command =
        AddMethod(search, "random", "Random sampling: every rotatable torsion turned at random for each conformer",
                  options, exitStatus);
    AddCommonOptions(*command, *options);
    command->add_option("--conformers", s.conformers, "Conformers to generate")
        ->check(WholeAtLeast(1))
        ->capture_default_str();
    command->add_option("--window", s.window, "Full width of the random torsion turns (degrees)")
        ->check(Between(0.0, 360.0))
        ->capture_default_str();
    command
        ->add_option("--perturb-from", s.perturbFrom,
                     "Where each conformer starts: the input (reference), the conformer before "
                     "(conformer) or its minimised form (optimized)")
        ->transform(CLI::CheckedTransformer(PerturbFromChoices(SearchMethod::Random)))
        ->default_str("reference");
    AddRigidRingsOption(*command, s);
    AddSeedOption(*command, s);
}

void AddMonteCarloMethod(CLI::App& search, int& exitStatus) {
    auto options = std::make_shared<SearchOptions>();
    SearchSettings& s = options->settings;
    s = DefaultSearchSettings(SearchMethod::MonteCarlo);
    CLI::App* command = AddMethod(search, "mc",
                                  "Metropolis Monte Carlo over the torsions, one conformer per jump, with a "
                                  "torsion window that adapts to the acceptance rate",
                                  options, exitStatus);
    AddCommonOptions(*command, *options);
    command->add_option("--conformers", s.conformers, "Jumps, one conformer each")
        ->check(WholeAtLeast(1))
        ->capture_default_str();
    command->add_option("--steps-per-jump", s.stepsPerJump, "Monte Carlo steps per jump")
        ->check(WholeAtLeast(1))
        ->capture_default_str();
    command->add_option("--temperature", s.temperature, "Temperature of the Metropolis criterion (K)")
        ->check(AtLeast(0.0))
        ->capture_default_str();
    command->add_option("--window", s.window, "Starting full width of the random torsion turns (degrees)")
        ->check(Between(0.0, 360.0))
        ->capture_default_str();
    CLI::Option* acceptance = command
                                  ->add_option("--target-acceptance", s.targetAcceptancePercent,
                                               "Acceptance rate (percent) the window adapts to")
                                  ->check(Between(0.0, 100.0))
                                  ->capture_default_str();
    command
        ->add_flag(
            "--fixed-window", [&s](std::int64_t) { s.adjustWindow = false; }, "Keep the window at its starting width")
        ->excludes(acceptance);
    AddRigidRingsOption(*command, s);
    AddSeedOption(*command, s);
}

void AddSystematicMethod(CLI::App& search, int& exitStatus) {
    auto options = std::make_shared<SearchOptions>();
    SearchSettings& s = options->settings;
    s = DefaultSearchSettings(SearchMethod::Systematic);
    options->perturbOptimized = Velkor::CSearchSystematic::PerturbOptimizedConformer;
    CLI::App* command = AddMethod(search, "systematic",
                                  "Systematic grid search over every rotatable torsion, rings included, with steric "
                                  "screening",
                                  options, exitStatus);
    AddCommonOptions(*command, *options);
    command
        ->add_option("--step", s.steps.chain,
                     "Grid step of every torsion outside rings (degrees; default by bond: 120 sp3-sp3, 60 "
                     "sp3-sp2, 90 otherwise)")
        ->check(Between(1.0, 360.0));
    CLI::Option* ringStep =
        command->add_option("--ring-step", s.steps.ring, "Grid step of ring torsions (degrees; default 30)")
            ->check(Between(1.0, 360.0));
    command->add_option("--vdw", s.vdwScale, "Scale of the van der Waals radius sums below which atoms clash")
        ->check(AtLeast(0.0))
        ->capture_default_str();
    command
        ->add_option("--vicinal", s.vicinalScale,
                     "Scale of the radius sums for atoms three bonds apart across a turned bond")
        ->check(AtLeast(0.0))
        ->capture_default_str();
    command
        ->add_option("--hbond", s.hbondScale,
                     "Scale of the radius sums for a polar hydrogen and an acceptor (N, O, F, S, Cl, Br)")
        ->check(AtLeast(0.0))
        ->capture_default_str();
    command
        ->add_option("--anchor", s.anchorAtom, "Atom (1-based, as in the file) whose part of the molecule stays fixed")
        ->check(WholeAtLeast(1));
    command->add_flag("--rigid-rings", s.rigidRings, "Leave rings as they are in the input")->excludes(ringStep);
    // Beyond a bond length the lower bound of the closure would turn
    // negative, which the library squares into a bound no ring meets.
    command
        ->add_option("--closure-distance", s.closureDistance,
                     "How far a ring's closure bond may stretch or shrink (Angstrom)")
        ->check(Between(0.0, 1.0))
        ->capture_default_str();
    command
        ->add_option("--closure-angle", s.closureAngle,
                     "How far the ring torsions beside the closure bond may move (degrees; 180: freely)")
        ->check(Between(0.0, 180.0))
        ->capture_default_str();
    command->add_flag(
        "--no-coarsen", [&s](std::int64_t) { s.coarsen = false; },
        "Fail instead of coarsening the grids when there are too many combinations");
    command
        ->add_option("--perturb-from", s.perturbFrom,
                     "Build each conformer on the input (reference) or on the minimised one before (optimized)")
        ->transform(CLI::CheckedTransformer(PerturbFromChoices(SearchMethod::Systematic)))
        ->default_str("reference");
}

// The options of auto, which `velkor search` without a method takes too.
void AddAutoOptions(CLI::App& command, SearchOptions& options) {
    SearchSettings& s = options.settings;
    AddCommonOptions(command, options);
    command
        .add_option("--conformers", s.conformers,
                    "Budget of conformers: the systematic search is chosen when it would make no more, otherwise "
                    "the stochastic search makes this many")
        ->check(WholeAtLeast(1))
        ->default_str("8 per rotatable torsion, 50 to 100");
    AddRigidRingsOption(command, s);
    AddSeedOption(command, s);
}

std::shared_ptr<SearchOptions> AutoOptions() {
    auto options = std::make_shared<SearchOptions>();
    options->settings = DefaultSearchSettings(SearchMethod::Auto);
    return options;
}

}  // namespace

void AddSearchCommand(CLI::App& app, int& exitStatus) {
    CLI::App* search = app.add_subcommand(
        "search", "Search the conformers of each molecule and write the distinct low-energy ones (MMFF94)");
    // Without a method, auto.
    search->require_subcommand(0, 1);
    const std::shared_ptr<SearchOptions> defaults = AutoOptions();
    AddAutoOptions(*search, *defaults);
    search->callback([search, defaults, &exitStatus] {
        if (search->get_subcommands().empty()) {
            exitStatus = RunSearch(*defaults);
        }
    });
    const std::shared_ptr<SearchOptions> automatic = AutoOptions();
    CLI::App* autoCommand = AddMethod(*search, "auto",
                                      "The systematic search when the molecule's grids are small enough for the "
                                      "budget, otherwise random sampling; rings flexed either way (the default)",
                                      automatic, exitStatus);
    AddAutoOptions(*autoCommand, *automatic);
    AddRandomMethod(*search, exitStatus);
    AddMonteCarloMethod(*search, exitStatus);
    AddSystematicMethod(*search, exitStatus);
}

}  // namespace VelkorCli
