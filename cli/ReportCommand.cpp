// velkor report: one self-contained HTML page about the conformer ensembles
// of a molecule file.
#include <iostream>
#include <map>
#include <memory>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "FileReport.h"
#include "InputOptions.h"
#include "InterruptSignal.h"
#include "MoleculeWriter.h"
#include "NumberOptions.h"
#include "RecordEnsembles.h"
#include "RecordLoop.h"
#include "ReportFile.h"
#include "TextUtilities.h"
#include <velkor/CException.h>

namespace VelkorCli {
using namespace VelkorHost;

namespace {

// Thrown to leave the reading loop after a signal and caught in WriteReportOfFile. It is not a
// std::exception, so a handler for those does not take it for a failed record.
struct StopReading {};

// The table's columns: the records' data items in the order first met.
ReportEnsemble ForReport(const RecordEnsemble& ensemble) {
    // Works in two passes: the first finds the columns, the second fills one row per record. The
    // molecule pointer is borrowed, so the ensemble must outlive the result.
    ReportEnsemble report;
    report.title = ensemble.location.title;
    report.molecule = ensemble.molecule.get();
    report.energies = ensemble.energies;
    std::map<std::string, std::size_t> column;
    for (const auto& record : ensemble.records) {
        for (const std::string& name : record->getPropList(false, false)) {
            // A new name gets the next free index, and a known one is left alone. Records with
            // items A, B and then B, C give A 0, B 1 and C 2.
            if (column.emplace(name, report.itemNames.size()).second) {
                report.itemNames.push_back(name);
            }
        }
    }
    for (const auto& record : ensemble.records) {
        // Rows get their full width up front, which is why all names are collected first. In the
        // example above, the first record's row has an empty cell for C and the second's an empty
        // one for A.
        std::vector<std::string> row(report.itemNames.size());
        for (const std::string& name : record->getPropList(false, false)) {
            std::string value;
            if (record->getPropIfPresent(name, value)) {
                row[column[name]] = value;
            }
        }
        report.items.push_back(std::move(row));
    }
    return report;
}

}  // namespace

int WriteReportOfFile(const std::string& input, const std::string& output, const ReportFileOptions& options) {
    // Checked before the output is opened, so the input cannot be touched by it.
    if (SameFile(input, output)) {
        std::cerr << "velkor: the report " << EscapeForTerminal(output) << " is the input file; writing it would "
                  << "replace the input" << std::endl;
        return 1;
    }
    std::unique_ptr<ReportFile> file;
    try {
        // Opened before any reading, so an output that cannot be written ends the run before the
        // molecules cost time.
        file = std::make_unique<ReportFile>(output);
    } catch (const OutputError& error) {
        std::cerr << "velkor: " << EscapeForTerminal(error.what()) << std::endl;
        return 1;
    }
    // A copy, so that turning sanitizing off does not alter the caller's options.
    ReadOptions read = options.read;
    read.sanitize = false;
    const std::unique_ptr<MoleculeReader> reader = OpenFile(input, read);
    if (!reader) {
        return 1;
    }
    RunStatus status;
    // Writes into the stream that file owns; file is declared earlier and so is destroyed later.
    ReportWriter writer(file->Stream(), reader->SourceName(), options.settings);
    // Called with a gathered ensemble. One that fails gets an error line and marks the run as
    // failed, but the following ones are still reported.
    EnsembleCollector collector([&](RecordEnsemble& ensemble) {
        if (InterruptSignal::Received()) {
            throw StopReading{};
        }
        std::vector<std::string> printed;
        try {
            writer.Add(ForReport(ensemble), printed);
        } catch (const Properties::CException& error) {
            ReportError(ensemble.location, error.Message());
            status.Fail();
        } catch (const std::exception& error) {
            ReportError(ensemble.location, error.what());
            status.Fail();
        }
        // Outside the try, so that lines printed before a failure are shown as well.
        for (const std::string& line : printed) {
            ReportWarning(ensemble.location, line);
        }
    });
    try {
        ForEachMolecule(*reader, status, [&](MoleculeRecord& record) {
            // Checked per record here and per ensemble in the collector's callback, so a stop
            // takes effect while reading as well as between ensembles.
            if (InterruptSignal::Received()) {
                throw StopReading{};
            }
            collector.Add(record);
        });
        // Ensembles are runs of consecutive records, so only the end of the input shows that the
        // last one is complete. It stays inside the try because the callback may throw StopReading
        // here too.
        collector.Finish();
    } catch (const StopReading&) {
        std::cerr << "velkor: " << InterruptSignal::Description() << "; the report is not written" << std::endl;
        // Returns before Commit, so a stopped run leaves no partial report under the output's
        // name.
        return InterruptSignal::ExitStatus();
    }
    if (writer.MoleculeCount() == 0) {
        std::cerr << "velkor: " << EscapeForTerminal(output) << ": not written, no molecule went through" << std::endl;
        return 1;
    }
    // The page has to be completed before Commit gives the file its name.
    writer.Finish();
    try {
        file->Commit();
    } catch (const OutputError& error) {
        std::cerr << "velkor: " << EscapeForTerminal(error.what()) << std::endl;
        return 1;
    }
    // Still 1 when some record or ensemble failed, although the report of the others was written.
    return status.ExitCode();
}

void AddReportOptions(CLI::App& command, ReportSettings& settings) {
    command
        .add_option("--threshold", settings.threshold,
                    "Clusters of the report (Butina, RMS deviation within this many Angstrom)")
        ->check(AtLeast(0.0))
        ->capture_default_str();
}

void AddReportCommand(CLI::App& app, int& exitStatus) {
    CLI::App* command =
        app.add_subcommand("report",
                           "Write one HTML page about the conformers of each molecule of IN: 3D viewer, energies, RMS "
                           "heatmap, torsions, data items");
    // Shared with the callback, which holds them by value: parsing happens after this function has
    // returned, and the options above write into them until then.
    auto options = std::make_shared<ReportFileOptions>();
    auto paths = std::make_shared<std::pair<std::string, std::string>>();
    command->add_option("IN", paths->first, "Molecule file; consecutive records of one molecule are its conformers")
        ->required();
    command->add_option("-o,--output", paths->second, "The report (an .html file, viewed without a network)")
        ->required();
    AddReportOptions(*command, options->settings);
    command
        ->add_option("--threads", options->settings.threads,
                     "Threads that compute the RMS deviations (0: one per core)")
        ->check(WholeBetween(0, 1024))
        ->default_str("0");
    AddHydrogenOption(*command, options->read);
    command->callback([options, paths, &exitStatus] {
        const InterruptSignal interruptSignal;
        exitStatus = WriteReportOfFile(paths->first, paths->second, *options);
    });
}

}  // namespace VelkorCli
