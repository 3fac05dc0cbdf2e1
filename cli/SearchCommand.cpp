// velkor search: an ensemble of distinct low-energy conformers for every
// molecule of a file, by random sampling, Monte Carlo or systematic search,
// or by the one of them that suits each molecule.
#include <sys/stat.h>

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
#include "FileReport.h"
#include "InputOptions.h"
#include "InterruptSignal.h"
#include "MoleculeConversion.h"
#include "MoleculeWriter.h"
#include "NothingKept.h"
#include "OutputFile.h"
#include "ResultLines.h"
#include "SearchOptionTable.h"
#include "SearchPool.h"
#include "StereoEnumeration.h"
#include "TableOptions.h"
#include "TextUtilities.h"

namespace VelkorCli {
using namespace VelkorHost;

namespace {

struct SearchOptions {
    InputOptions input;
    std::string output;
    // The HTML report of the output, written once it is complete.
    std::string report;
    int threads = -1;  // 0: one per core; -1: by the input (RunThreads)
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
    if (!options.report.empty() && options.output == standardOutputPath) {
        throw CLI::ValidationError("--report reads the written file, which -o - does not leave");
    }
    if (options.perturbOptimized != 0 && s.perturbFrom == options.perturbOptimized && !s.client.minimize) {
        throw CLI::ValidationError(
            "--perturb-from optimized starts from minimised conformers, which --no-minimize "
            "leaves out");
    }
}

// One thread per core for a file. Input from a pipe is searched a molecule
// at a time: the reader waits there for the next record, and results wait
// for the reader when several molecules are under way.
unsigned int RunThreads(const SearchOptions& options) {
    if (options.threads >= 0) {
        return ThreadsFor(options.threads);
    }
    struct stat status;
    const bool pipe =
        options.input.smiles.empty() && (stat(options.input.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode));
    return pipe ? 1 : ThreadsFor(0);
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

// The precision comes from the argument through %.*f, and the value is rounded, not cut:
// Fixed(12.34567, 4) gives 12.3457.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Why a molecule that was searched has no conformer.
std::string WhyEmpty(const MoleculeOutcome& outcome) {
    if (outcome.stop != EnsembleClient::Stop::None) {
        return "stopped before the first conformer";
    }
    return NothingKept(outcome.generated, outcome.stereoChanged);
}

// " and 12 mirror images": what joined the generated conformers, so that
// the kept ones never outnumber what the line counts.
std::string MirrorCount(const MoleculeOutcome& outcome) {
    return outcome.mirrorImages == 0 ? std::string()
                                     : " and " + CountOf(outcome.mirrorImages, "mirror image", "mirror images");
}

// A conformer that is fit to write: finite energy and RMS deviation (its
// coordinates are checked by the writer, before any of the molecule).
bool Finite(const KeptConformer& conformer, double rmsToInput) {
    if (!std::isfinite(conformer.energy) || !std::isfinite(rmsToInput)) {
        return false;
    }
    // The coordinates are tested here as well, and a single bad component of one atom rejects the
    // conformer. The caller then drops the whole molecule.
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
            outcome.error = WhyEmpty(outcome);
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
        if (writer.ToStandardOutput()) {
            progress.Message(summary);  // standard output holds the molecules
        } else {
            progress.WithoutBar([&summary] { PrintResultLine(summary); });
        }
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
            molecule.setProp("velkor_record", std::to_string(outcome.location.index));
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
                             {"mirror_images", outcome.mirrorImages},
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
                           " generated" + MirrorCount(outcome) + ", " + std::to_string(outcome.conformers.size()) +
                           " kept, lowest " + Fixed(lowest, 4) + " kcal/mol, " + Fixed(outcome.seconds, 2) + " s";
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
    // Empty means that no write has failed. The emptiness is the flag itself, tested here and in
    // RunSearch.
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
        SearchPool pool(RunThreads(options), settings, progress);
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

// Options of every method: input, output, the run; then the method's rows
// of the option table.
void AddMethodOptions(CLI::App& command, SearchOptions& options) {
    AddInputOptions(command, options.input, Hydrogens::AddUnlessKept);
    // Required, checked when the search runs: `velkor search` itself takes
    // these options too, and CLI11 would ask for it beside a method's.
    command.add_option("-o,--output", options.output,
                       "The ensemble, conformers sorted by energy: .sdf, .pdb or .mol2, each also .gz, or - for SDF "
                       "on standard output (the summaries then go to standard error)");
    command.add_option("--report", options.report, "Also an HTML report of the ensembles (as velkor report)");
    command
        .add_option("--threads", options.threads,
                    "Search this many molecules at once; threads left over minimise for the others (0: one per "
                    "core the process may use; default: that for a file, 1 for a pipe, whose results then come out "
                    "as each molecule is done)")
        ->check(RangeCheck(ThreadRange()))
        ->type_name("INT");
    command.add_flag("--quiet", options.quiet, "No progress on standard error");
    command.add_flag(
        "--verbose", [&options](std::int64_t) { options.settings.client.relayMessages = true; },
        "Also the search's informational lines on standard error, such as how many combinations are sterically "
        "allowed");
    command.add_flag("--json", options.json,
                     "One JSON summary per molecule: title, record, method, atoms, torsions, generated, "
                     "mirror_images, minimized, kept, lowest_energy, forcefield, seconds, stopped, stereoisomer");
    AddTableOptions(command, options.settings, options.settings.method);
    AddCoreOptions(command, options.core);
}

CLI::App* AddMethod(CLI::App& search, const std::string& name, const std::string& description,
                    const std::shared_ptr<SearchOptions>& options, int& exitStatus) {
    CLI::App* command = search.add_subcommand(name, description);
    command->callback([options, &exitStatus] {
        CheckConsistent(*options);
        exitStatus = RunSearch(*options);
    });
    AddMethodOptions(*command, *options);
    return command;
}

std::shared_ptr<SearchOptions> MethodOptions(SearchMethod method) {
    auto options = std::make_shared<SearchOptions>();
    options->settings = DefaultSearchSettings(method);
    // Informational lines only when asked for (--verbose).
    options->settings.client.relayMessages = false;
    if (method == SearchMethod::Random) {
        options->perturbOptimized = Velkor::CSearchRandomSampling::PerturbOptimizedConformer;
    } else if (method == SearchMethod::Systematic) {
        options->perturbOptimized = Velkor::CSearchSystematic::PerturbOptimizedConformer;
    }
    return options;
}

}  // namespace

void AddSearchCommand(CLI::App& app, int& exitStatus) {
    CLI::App* search = app.add_subcommand(
        "search", "Search the conformers of each molecule and write the distinct low-energy ones (MMFF94)");
    // Without a method, auto.
    search->require_subcommand(0, 1);
    const std::shared_ptr<SearchOptions> defaults = MethodOptions(SearchMethod::Auto);
    AddMethodOptions(*search, *defaults);
    search->callback([search, defaults, &exitStatus] {
        if (search->get_subcommands().empty()) {
            exitStatus = RunSearch(*defaults);
        }
    });
    AddMethod(*search, "auto",
              "The systematic search when the molecule's grids are small enough for the budget, otherwise random "
              "sampling; rings flexed either way (the default)",
              MethodOptions(SearchMethod::Auto), exitStatus);
    AddMethod(*search, "random", "Random sampling: every rotatable torsion turned at random for each conformer",
              MethodOptions(SearchMethod::Random), exitStatus);
    CLI::App* mc = AddMethod(*search, "mc",
                             "Metropolis Monte Carlo over the torsions, one conformer per jump, with a torsion window "
                             "that adapts to the acceptance rate",
                             MethodOptions(SearchMethod::MonteCarlo), exitStatus);
    mc->get_option("--fixed-window")->excludes("--target-acceptance");
    CLI::App* systematic = AddMethod(*search, "systematic",
                                     "Systematic grid search over every rotatable torsion, rings included, with "
                                     "steric screening",
                                     MethodOptions(SearchMethod::Systematic), exitStatus);
    systematic->get_option("--rigid-rings")->excludes("--ring-step");
}

}  // namespace VelkorCli
