// velkor cluster: the conformers of each molecule of a file grouped by their
// RMS deviation, with a representative per group, or a diverse subset.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "ConformerClusters.h"
#include "InputOptions.h"
#include "InterruptSignal.h"
#include "MdlRecordScan.h"
#include "MoleculeWriter.h"
#include "NumberOptions.h"
#include "OutputFile.h"
#include "RecordEnsembles.h"
#include "RecordLoop.h"
#include "ResultLines.h"
#include "RmsMatrix.h"
#include "TextUtilities.h"
#include <velkor/CException.h>

namespace VelkorCli {
using namespace VelkorHost;

namespace {

// The command line parser writes straight into these fields, so the initial values are the
// defaults of the command.
struct ClusterOptions {
    std::string input;
    std::string output;
    ReadOptions read;
    double threshold = 1.0;
    Linkage linkage = Linkage::Butina;
    bool allAtoms = false;
    bool noSymmetry = false;
    bool representativesOnly = false;
    // Zero means cluster instead of select. The option accepts only 1 or more, so the user cannot
    // enter this value.
    std::size_t select = 0;
    unsigned int threads = 0;
    bool json = false;
};

// The text route and the molecule route both use these names, so a record gets the same items
// either way.
const char* const clusterDataItem = "velkor_cluster";
const char* const clusterSizeDataItem = "velkor_cluster_size";

// Thrown from the callbacks to leave the reading loop after an interrupt. It does not derive from
// std::exception, so handlers for that type let it pass.
struct StopReading {};
// Ends the whole run with status 1, unlike a record that cannot be written, which is reported and
// skipped.
struct WriteFailure {
    std::string message;
};

// Where each conformer goes in the output, in output order.
struct Placement {
    // Index into the ensemble's records, and equally into its texts, locations and energies.
    std::size_t conformer;
    std::size_t cluster;  // 0 when not clustered (--select)
    std::size_t clusterSize;
};

std::vector<Placement> Placements(const ClusterOptions& options, const RmsMatrix& matrix,
                                  const std::vector<double>& energies, std::size_t& groups) {
    // Groups receives the number of selected conformers or of clusters. It does not count the
    // members written.
    std::vector<Placement> placements;
    if (options.select > 0) {
        // From the lowest in energy, or the first conformer.
        std::size_t first = 0;
        // Without energies the loop does not run and conformer 0 starts the selection. Ties go to
        // the earlier one: energies 5, 3, 3 start from index 1.
        for (std::size_t k = 1; k < energies.size(); ++k) {
            first = energies[k] < energies[first] ? k : first;
        }
        for (const std::size_t conformer : DiverseSelection(matrix, options.select, first)) {
            placements.push_back({conformer, 0, 0});
        }
        groups = placements.size();
        return placements;
    }
    Clusters clusters = ClusterConformers(matrix, options.threshold, options.linkage);
    // Has to happen before the loop below, which takes the first member of each cluster as its
    // representative.
    if (!energies.empty()) {
        PutLowestEnergyFirst(clusters, energies);
    }
    groups = clusters.size();
    for (std::size_t c = 0; c < clusters.size(); ++c) {
        const std::size_t written = options.representativesOnly ? 1 : clusters[c].size();
        for (std::size_t k = 0; k < written; ++k) {
            // Cluster numbers start at 1 because 0 stands for not clustered. The size is that of
            // the full cluster: with representatives only, a cluster of 5 gives one placement that
            // still says 5.
            placements.push_back({clusters[c][k], c + 1, clusters[c].size()});
        }
    }
    return placements;
}

// The record's text with its cluster's data items, in place of any it had.
std::string WithClusterItems(const std::string& text, std::size_t cluster, std::size_t size) {
    std::string kept;
    kept.reserve(text.size() + 64);
    // An empty text would make text.size() - 1 wrap around in the loop.
    if (text.empty()) return kept;
    bool skipping = false;
    for (std::size_t line = 0; line < text.size();) {
        // A last line without a newline makes find return npos, and the minimum then picks the
        // last character. In "ab\ncd" the lines end at index 2 and index 4, so no line is ever
        // empty and content[0] exists.
        const std::size_t end = std::min(text.find('\n', line), text.size() - 1);
        const std::string_view content(text.data() + line, end - line + 1);
        if (content[0] == '>') {
            // Each line that starts with '>' decides anew whether to skip. The angle brackets keep
            // the two names apart, as one is the beginning of the other.
            skipping = content.find(std::string("<") + clusterDataItem + ">") != std::string_view::npos ||
                       content.find(std::string("<") + clusterSizeDataItem + ">") != std::string_view::npos;
        }
        if (!skipping) {
            kept += content;
        }
        // Tested after the append, so the blank line that closes a dropped item goes with it. For
        // an old item with the value 3, the header, the value and the blank line all disappear.
        if (content.find_first_not_of(" \t\r\n") == std::string_view::npos) {
            skipping = false;  // a data item ends with a blank line
        }
        line = end + 1;
    }
    // Without this the first header could end up on the same line as the text before it.
    if (!kept.empty() && kept.back() != '\n') kept += '\n';
    // A data item is a header, its value and a blank line. The items go at the very end, so the
    // text must not include the $$$$ line that closes an SD record.
    kept += std::string("> <") + clusterDataItem + ">\n" + std::to_string(cluster) + "\n\n";
    kept += std::string("> <") + clusterSizeDataItem + ">\n" + std::to_string(size) + "\n\n";
    return kept;
}

void PrintSummary(const ClusterOptions& options, const RecordEnsemble& ensemble, std::size_t groups) {
    // Counts the conformers read for the molecule, however many of them were written.
    const std::size_t count = ensemble.records.size();
    const char* what = options.select > 0 ? "selected" : "clusters";
    if (options.json) {
        PrintResultLine(JsonLine({{"title", ensemble.location.title},
                                  {"record", ensemble.location.index},
                                  {"conformers", count},
                                  {what, groups}}));
    } else {
        PrintResultLine(RecordLabel(ensemble.location) + ": " +
                        CountOf(static_cast<long long>(count), "conformer", "conformers") + ", " +
                        (options.select > 0 ? std::to_string(groups) + " selected"
                                            : CountOf(static_cast<long long>(groups), "cluster", "clusters")));
    }
}

// Takes a copy of the options because it changes the read settings. The output is opened before
// the input, so a bad output path ends the run before anything is read.
int RunCluster(ClusterOptions options) {
    const InterruptSignal interruptSignal;
    options.read.sanitize = false;
    const std::unique_ptr<MoleculeWriter> writer = OpenOutput(options.output, {options.input});
    if (!writer) {
        return 1;
    }
    const std::unique_ptr<MoleculeReader> reader = OpenFile(options.input, options.read);
    if (!reader) {
        return 1;
    }
    AlignOptions align;
    align.symmetry = !options.noSymmetry;
    align.heavyOnly = !options.allAtoms;

    RunStatus status;
    int written = 0;
    // Handles one finished molecule: matrix, placements, writing, summary. It captures the
    // surrounding variables by reference, so they are declared before the collector and outlive
    // it.
    EnsembleCollector collector([&](RecordEnsemble& ensemble) {
        if (InterruptSignal::Received()) {
            throw StopReading{};
        }
        std::vector<std::string> printed;
        RmsMatrix matrix;
        try {
            // The ids run from 0 in record order, so row k of the matrix is record k and a
            // placement can index the records directly.
            std::vector<int> ids(ensemble.records.size());
            for (std::size_t k = 0; k < ids.size(); ++k) ids[k] = static_cast<int>(k);
            matrix = ConformerRmsMatrix(*ensemble.molecule, ids, align, options.threads, printed);
        } catch (const Properties::CException& error) {
            ReportError(ensemble.location, error.Message());
            status.Fail();
            return;
        } catch (const std::exception& error) {
            ReportError(ensemble.location, error.what());
            status.Fail();
            return;
        }
        for (const std::string& line : printed) {
            ReportWarning(ensemble.location, line);
        }
        std::size_t groups = 0;
        for (const Placement& placement : Placements(options, matrix, ensemble.energies, groups)) {
            try {
                if (!ensemble.texts.empty()) {
                    const std::string& text = ensemble.texts[placement.conformer];
                    // Selected conformers have cluster 0 and pass with their text unchanged,
                    // including any cluster items it already had.
                    writer->WriteRecordText(placement.cluster > 0
                                                ? WithClusterItems(text, placement.cluster, placement.clusterSize)
                                                : text);
                } else {
                    RDKit::RWMol& record = *ensemble.records[placement.conformer];
                    if (placement.cluster > 0) {
                        record.setProp(clusterDataItem, std::to_string(placement.cluster));
                        record.setProp(clusterSizeDataItem, std::to_string(placement.clusterSize));
                    }
                    writer->Write(record);
                }
            } catch (const OutputError& error) {
                // An output error will not go away with the next record, so it is turned into the
                // exception that ends the run.
                throw WriteFailure{error.what()};
            } catch (const std::invalid_argument& error) {
                ReportError(ensemble.locations[placement.conformer], error.what());
                status.Fail();
                // Skips the increment below, so written counts only records that reached the
                // writer.
                continue;
            }
            ++written;
        }
        PrintSummary(options, ensemble, groups);
    });
    // SD records to an SD file pass as text, with their data items added:
    // the conformers after a molecule's first record are taken from a scan
    // of their coordinates, without parsing.
    const bool asText =
        reader->Format() == MoleculeFormat::Sdf && !options.read.addHydrogens &&
        !(options.output.size() >= 4 && options.output.compare(options.output.size() - 4, 4, ".pdb") == 0);
    MdlRecordScan scan;
    // Carries the outcome of the scan from the first callback to the second, for the same record.
    // The scanner and fullText are shared between the two in the same way.
    bool scanned = false;
    std::string fullText;
    try {
        ForEachMolecule(
            *reader, status,
            [&](const RecordText& text, const RecordLocation& location) {
                if (InterruptSignal::Received()) {
                    throw StopReading{};
                }
                // The scan runs only when records pass as text. Otherwise scanned is false, and
                // the second callback hands over an empty connection table and no text.
                scanned = asText && scan.Scan(text.text);
                // True means the collector took the conformer from its coordinates and the record
                // is done. False sends the record on to be parsed and added by the second
                // callback.
                if (scanned && collector.AddScanned(scan.ConnectionTable(), scan.Positions(), text.text, location)) {
                    return true;
                }
                if (asText) {
                    // Copied because the second callback receives only the parsed record but has
                    // to pass on its text.
                    fullText = text.text;
                }
                return false;
            },
            [&](MoleculeRecord& record) {
                collector.Add(record, scanned ? scan.ConnectionTable() : std::string(), asText ? &fullText : nullptr);
            });
        // No further record follows to close the last molecule, so it is handed over here. This
        // stays inside the try block because the collector's callback can throw both exceptions.
        collector.Finish();
    } catch (const StopReading&) {
    } catch (const WriteFailure& failure) {
        // Returns without closing the output in the normal way or reporting a count.
        std::cerr << "velkor: " << failure.message << std::endl;
        return 1;
    }
    // Asked again after the loop, which also covers a signal that arrived after the last check
    // inside it.
    if (InterruptSignal::Received()) {
        ReportStop(writer.get(), written);
        return InterruptSignal::ExitStatus();
    }
    // Closing can fail as well, and that outranks the status collected from single records.
    if (!CloseOutput(*writer, written)) {
        return 1;
    }
    // Reports failure if a record or molecule was skipped, even though the others were written.
    return status.ExitCode();
}

}  // namespace

void AddClusterCommand(CLI::App& app, int& exitStatus) {
    CLI::App* command = app.add_subcommand(
        "cluster", "Group the conformers of each molecule of IN by RMS deviation and write them, cluster by cluster");
    // The callback holds a copy of this pointer, so the fields that the options write to still
    // exist when the command line is parsed, after this function has returned.
    auto options = std::make_shared<ClusterOptions>();
    command->add_option("IN", options->input, "Molecule file; consecutive records of one molecule are its conformers")
        ->required();
    command->add_option("-o,--output", options->output, "Output file (.sdf or .pdb)")->required();
    command
        ->add_option("--threshold", options->threshold,
                     "Conformers within this RMS deviation (Angstrom) of each other may share a cluster")
        ->check(AtLeast(0.0))
        ->capture_default_str();
    // The names a user may type. The transformer replaces a name by its value and refuses other
    // words.
    const std::map<std::string, Linkage> linkages{{"butina", Linkage::Butina}, {"complete", Linkage::Complete}};
    command
        ->add_option("--linkage", options->linkage,
                     "butina: leaders with the most neighbours within the threshold take their neighbours; "
                     "complete: every two members of a cluster lie within the threshold")
        ->transform(CLI::CheckedTransformer(linkages))
        ->default_str("butina");
    command->add_flag("--representatives-only", options->representativesOnly,
                      "Write only each cluster's representative (the lowest in energy when the records carry "
                      "velkor_energy)");
    command
        ->add_option("--select", options->select,
                     "Write instead this many conformers that lie far apart (max-min on the RMS deviation), from "
                     "the lowest in energy")
        ->check(WholeAtLeast(1));
    command->add_flag("--all-atoms", options->allAtoms, "Compare all atoms, hydrogens too (default: heavy atoms)");
    command->add_flag("--no-symmetry", options->noSymmetry, "Match atoms one to one instead of over the symmetry");
    command
        ->add_option("--threads", options->threads,
                     "Threads that compute the RMS deviations (0: one per core); the output is the same for any")
        ->check(WholeBetween(0, 1024))
        ->default_str("0");
    command->add_flag("--json", options->json,
                      "One JSON summary per molecule: title, record, conformers, clusters (selected with --select)");
    AddHydrogenOption(*command, options->read);
    // Both options must already be added, because they are looked up by name here.
    command->get_option("--select")->excludes("--representatives-only");
    // Runs during parsing once the options have their values. The exit status is held by
    // reference, so the caller's variable must last until then.
    command->callback([options, &exitStatus] { exitStatus = RunCluster(*options); });
}

}  // namespace VelkorCli
