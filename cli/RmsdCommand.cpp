// velkor rmsd: each molecule of a probe file aligned onto a reference, with
// the RMS deviation over the reference's topological symmetry.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include <GraphMol/Conformer.h>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "CommonSubstructureFit.h"
#include "InputOptions.h"
#include "InterruptSignal.h"
#include "MdlRecordScan.h"
#include "MoleculeAligner.h"
#include "MoleculeWriter.h"
#include "NumberOptions.h"
#include "OutputFile.h"
#include "ResultLines.h"
#include <velkor/CException.h>

namespace VelkorCli {
using namespace VelkorHost;

namespace {

struct RmsdOptions {
    std::string reference;
    std::string probes;
    ReadOptions read;
    bool noSymmetry = false;
    bool heavyOnly = false;
    bool inPlace = false;
    // 0 lifts the cap.
    std::size_t maxSymmetryStates = 1000000;
    bool json = false;
    bool mcs = false;
    bool mapping = false;
    std::string output;
};

// What one probe gave: the RMS, and the atoms it was measured over when
// asked for (--mapping) or when they are a common substructure (--mcs).
struct Measurement {
    double rms = 0.0;
    AtomMapping mapping;
    // Set only for a fit on a common substructure; it makes the text line say how many atoms the
    // RMS covers.
    bool partial = false;
};

// Name of the SD data item that carries the RMS deviation in the output.
const char* const rmsdDataItem = "velkor_rmsd";

// JSON carries the RMS unrounded, while the text line rounds it to four decimals, 1.23456 to
// 1.2346. The atom pairs appear in JSON alone.
void PrintResult(const RecordLocation& location, const Measurement& measured, const RmsdOptions& options) {
    if (options.json) {
        nlohmann::ordered_json line = {{"title", location.title}, {"record", location.index}, {"rmsd", measured.rms}};
        if (options.mcs) {
            line["atoms"] = measured.mapping.size();
        }
        if (options.mapping) {
            // Atom numbers as in the files: 1 for the first atom.
            nlohmann::json pairs = nlohmann::json::array();
            for (const auto& [probeAtom, referenceAtom] : measured.mapping) {
                // The mapping counts atoms from 0, so the pair (0, 4) is printed as [1, 5].
                pairs.push_back({probeAtom + 1, referenceAtom + 1});
            }
            line["mapping"] = std::move(pairs);
        }
        PrintResultLine(JsonLine(line));
    } else {
        char value[32];
        std::snprintf(value, sizeof value, "%.4f", measured.rms);
        std::string text = RecordLabel(location) + ": " + value;
        if (measured.partial) {
            text += " (over " + std::to_string(measured.mapping.size()) + " common atoms)";
        }
        PrintResultLine(text);
    }
}

// Called before a result is printed or written. JSON has no NaN or infinity, and the library would
// write null in their place.
void CheckFinite(double rms) {
    if (!std::isfinite(rms)) {
        throw std::runtime_error("the alignment gave an RMS deviation that is not a finite number");
    }
}

// Thrown out of the record loop after a signal: the probes after it are not
// read at all.
struct StopReading {};
// Thrown out of the record loop when the output cannot be written on.
struct WriteFailure {
    // Keeps the text of the OutputError, which is gone by the time RunRmsd prints it.
    std::string message;
};

// The probes of one file against the reference. Records whose connection
// table is that of the last probe read in full (the conformers of an
// ensemble) are aligned straight from their text with that probe's match.
class ProbeRun {
public:
    // Settles once per run whether the shortcut of Quick is open. It has only the record's text
    // and no molecule, so it cannot add hydrogens, write a moved probe or list atom pairs, and it
    // reads SD records alone.
    ProbeRun(MoleculeAligner& aligner_, const RmsdOptions& options_, MoleculeReader& probes, bool writing)
        : aligner(aligner_),
          options(options_),
          quick(probes.Format() == MoleculeFormat::Sdf && !probes.Options().addHydrogens && !writing &&
                !options_.mapping) {}

    // Tries to measure a probe without building its molecule. False means that nothing was
    // measured and that Full must take the same record. Call it first for each record, because
    // Full relies on the scan it leaves behind.
    bool Quick(const RecordText& text, const RecordLocation& location) {
        scanned = quick && text.controlLine == 0 && scan.Scan(text.text);
        // The learned match lists atoms by their place in the record, so it holds only for a
        // connection table identical to the one it came from.
        if (!scanned || !learned || scan.ConnectionTable() != learnedTable) {
            return false;
        }
        printed.clear();
        const double rms =
            options.inPlace
                ? aligner.DifferenceOfPositions(learnedMatch.atoms, scan.Positions().data(), scan.AtomCount(), printed)
                : aligner.AlignPositions(learnedMatch.atoms, scan.Positions().data(), scan.AtomCount(), printed).rms;
        // Comes before the check, which may throw, so that the library's warnings still reach the
        // user.
        Report(location);
        CheckFinite(rms);
        Measurement measured;
        measured.rms = rms;
        PrintResult(location, measured, options);
        return true;
    }

    // Aligns a probe read in full; moves it onto the reference when `move` is set.
    Measurement Full(MoleculeRecord& record, bool move) {
        RDKit::RWMol& probe = *record.molecule;
        ProbeMatch match;
        try {
            // Throws when the probe does not match the reference. With --mcs that leads to the
            // common substructure, otherwise the error goes on to the caller unchanged.
            match = aligner.Match(probe);
        } catch (const std::runtime_error&) {
            if (!options.mcs) {
                throw;
            }
            // Returns before anything is learned, so later records with this table are read in
            // full too.
            return OnCommonSubstructure(probe, move);
        }
        WarnOfDifferences(record.location, match);
        printed.clear();
        Measurement measured;
        try {
            AlignResult result;
            if (options.inPlace) {
                result.rms = aligner.DifferenceMatched(probe, match.atoms, -1, printed);
            } else {
                result = aligner.AlignMatched(probe, match.atoms, -1, move, printed);
            }
            measured.rms = result.rms;
            if (options.mapping || options.mcs) {
                // The mapping needs to know where the probe stands relative to the reference. In
                // place, or once it has been moved, its own coordinates are already the right
                // ones; otherwise the transform in result has to be passed along.
                measured.mapping =
                    aligner.MappingOf(probe, match.atoms, -1, options.inPlace || move ? nullptr : &result);
            }
        } catch (...) {
            // Shows what was printed before the failure, then lets the error continue.
            Report(record.location);
            throw;
        }
        Report(record.location);
        // Learns only after a successful alignment, and only if Quick could scan this record, so
        // that table and match belong together. For 50 poses with one table, the first is read in
        // full and the other 49 can take the shortcut. A different table replaces the learned one.
        if (scanned) {
            learnedTable = scan.ConnectionTable();
            learnedMatch = std::move(match);
            learned = true;
        }
        return measured;
    }

private:
    // A probe that is another molecule, over the largest substructure it
    // has in common with the reference.
    Measurement OnCommonSubstructure(RDKit::RWMol& probe, bool move) {
        const CommonSubstructureFit fit =
            FitOnCommonSubstructure(aligner.Reference(), probe, !options.heavyOnly, options.inPlace);
        if (move) {
            // The fit itself only yields the transform, so the probe's coordinates are moved here
            // when they are to be written.
            MovePositions(fit.result, FindConformer(probe));
        }
        Measurement measured;
        measured.rms = fit.result.rms;
        measured.mapping = fit.mapping;
        measured.partial = true;
        return measured;
    }

    // Once per run: later probes of a docking run differ from the reference
    // the same way, and the numbers are what matters.
    void WarnOfDifferences(const RecordLocation& location, const ProbeMatch& match) {
        if (warned || (!match.bondOrdersDiffer && !match.chargesDiffer)) {
            return;
        }
        warned = true;
        const char* what = match.bondOrdersDiffer && match.chargesDiffer ? "bond orders and formal charges"
                           : match.bondOrdersDiffer                      ? "bond orders"
                                                                         : "formal charges";
        ReportWarning(location, std::string(what) +
                                    " differ from the reference's; atoms are matched by element and connection "
                                    "alone (said once for the file)");
    }

    // What the library printed, as warnings on the record.
    void Report(const RecordLocation& location) {
        for (const std::string& line : printed) {
            ReportWarning(location, line);
        }
    }

    MoleculeAligner& aligner;
    // Lines from the library for the current probe; cleared before each use, or a probe would
    // repeat the warnings of the one before.
    std::vector<std::string> printed;
    const RmsdOptions& options;
    const bool quick;
    MdlRecordScan scan;
    // Whether scan holds the current record; if not, its contents may be from an earlier one and
    // must not be learned.
    bool scanned = false;
    bool learned = false;
    // Meaningful only once learned is set, and always replaced together with learnedMatch.
    std::string learnedTable;
    ProbeMatch learnedMatch;
    bool warned = false;
};

// Takes the options by value because it changes the read settings. The order is output, reference,
// probes, aligner and then the record loop; a failure before the loop returns 1 with no probe
// measured.
int RunRmsd(RmsdOptions options) {
    const InterruptSignal interruptSignal;
    // Files are compared by elements and connections, as written: a valence
    // that RDKit would refuse (a docked amine without its charge) is no
    // reason to refuse a pose.
    options.read.sanitize = false;
    std::unique_ptr<MoleculeWriter> writer;
    if (!options.output.empty()) {
        // Done before any molecule is read, so an output that is also an input is refused at the
        // start.
        writer = OpenOutput(options.output, {options.reference, options.probes});
        if (!writer) {
            return 1;
        }
    }
    // Declared outside the block because the molecule is needed after its reader is closed. Only
    // the first molecule of the file is read.
    MoleculeRecord reference;
    {
        const std::unique_ptr<MoleculeReader> references = OpenFile(options.reference, options.read);
        if (!references || !ReadFirstMolecule(*references, reference)) {
            return 1;
        }
    }
    const std::unique_ptr<MoleculeReader> probes = OpenFile(options.probes, options.read);
    if (!probes) {
        return 1;
    }

    AlignOptions align;
    align.symmetry = !options.noSymmetry;
    align.heavyOnly = options.heavyOnly;
    align.maxSymmetryStates = options.maxSymmetryStates;
    std::unique_ptr<MoleculeAligner> aligner;
    std::vector<std::string> printed;
    try {
        // The symmetry of the reference is analysed once here and reused for each probe, so
        // exceeding the cap ends the run instead of failing single probes.
        aligner = std::make_unique<MoleculeAligner>(*reference.molecule, align, -1, printed);
    } catch (const SymmetryCapExceeded& error) {
        ReportError(reference.location, error.Message() + " Its symmetry needs more than " +
                                            std::to_string(error.Cap()) +
                                            " search states; raise --max-symmetry-states (0 lifts the cap).");
        return 1;
    } catch (const Properties::CException& error) {
        ReportError(reference.location, error.Message());
        return 1;
    } catch (const std::exception& error) {
        ReportError(reference.location, error.what());
        return 1;
    }
    for (const std::string& line : printed) {
        ReportWarning(reference.location, line);
    }

    RunStatus status;
    ProbeRun run(*aligner, options, *probes, writer != nullptr);
    int aligned = 0;
    try {
        // The first callback sees a record's raw text and may settle it through Quick; the second
        // gets the records that it declined, as molecules.
        ForEachMolecule(
            *probes, status,
            [&](const RecordText& text, const RecordLocation& location) {
                // Also ends the run when standard output is closed: PrintResultLine notes that as
                // a stop, which is why PrintResult can ignore its return value.
                if (InterruptSignal::Received()) {
                    throw StopReading{};
                }
                const bool taken = run.Quick(text, location);
                aligned += taken ? 1 : 0;
                return taken;
            },
            [&](MoleculeRecord& record) {
                // Probes are moved only if they will be written. With --in-place they are written
                // where they stand.
                const Measurement measured = run.Full(record, writer != nullptr && !options.inPlace);
                CheckFinite(measured.rms);
                if (writer) {
                    record.molecule->setProp(rmsdDataItem, measured.rms);
                    try {
                        writer->Write(*record.molecule);
                    } catch (const OutputError& error) {
                        // Turned into a type of its own, because a failing output ends the whole
                        // run, whereas a failing probe concerns one record.
                        throw WriteFailure{error.what()};
                    }
                }
                // Counted after the write, so that CloseOutput and ReportStop give the number of
                // molecules really in the output.
                ++aligned;
                PrintResult(record.location, measured, options);
            });
    } catch (const StopReading&) {
    } catch (const WriteFailure& failure) {
        // Leaves without CloseOutput, so the incomplete output is not given its name.
        std::cerr << "velkor: " << failure.message << std::endl;
        return 1;
    }
    // A stop by a signal also arrives here, so the probes written up to then are kept. Closing
    // comes before ReportStop, whose message says that they were written.
    if (writer && !CloseOutput(*writer, aligned)) {
        return 1;
    }
    // Asks again rather than relying on StopReading, as a signal may come during the last record,
    // when no further check follows in the loop.
    if (InterruptSignal::Received()) {
        ReportStop(writer.get(), aligned);
        return InterruptSignal::ExitStatus();
    }
    return status.ExitCode();
}

}  // namespace

void AddRmsdCommand(CLI::App& app, int& exitStatus) {
    CLI::App* command = app.add_subcommand(
        "rmsd", "Align each molecule of PROBE onto the first molecule of REF and print its RMS deviation");
    // Owned jointly with the callback, since the options are filled in by the parse after this
    // function has returned.
    auto options = std::make_shared<RmsdOptions>();
    command->add_option("REF", options->reference, "Reference molecule file (its first molecule is used)")->required();
    command->add_option("PROBE", options->probes, "Molecule file with the molecules to align")->required();
    command->add_flag("--no-symmetry", options->noSymmetry,
                      "Match atoms one to one (plain least-squares fit) instead of over the reference's symmetry");
    command->add_flag("--heavy-only", options->heavyOnly, "Leave hydrogens out of the alignment and the RMS");
    command->add_flag("--in-place", options->inPlace,
                      "RMS deviation where the probes stand, without superposition (docking poses against a crystal "
                      "ligand)");
    command
        ->add_option("--max-symmetry-states", options->maxSymmetryStates,
                     "Cap on the search states of the reference's symmetry analysis; 0: no cap")
        ->check(WholeAtLeast(0))
        ->default_val(1000000);
    // The common substructure is used only for probes that fail to match; the others are still
    // measured over the whole match.
    command->add_flag("--mcs", options->mcs,
                      "A probe that is another molecule (atoms missing, or more of them) is compared over the largest "
                      "substructure it has in common with the reference (elements and connections); the line says "
                      "over how many atoms");
    command->add_flag("--mapping", options->mapping,
                      "With --json: the atom pairs of the best match, [probe atom, reference atom] numbered from 1");
    command->add_flag("--json", options->json,
                      "One JSON object per probe: title, record, rmsd (with --mcs also atoms, the number compared)");
    command->add_option("-o,--output", options->output,
                        "Write the probes moved onto the reference (.sdf or .pdb), with their RMS as velkor_rmsd");
    AddHydrogenOption(*command, options->read);
    command->callback([options, &exitStatus] { exitStatus = RunRmsd(*options); });
}

}  // namespace VelkorCli
