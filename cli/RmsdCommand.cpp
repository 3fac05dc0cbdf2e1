// velkor rmsd: each molecule of a probe file aligned onto a reference, with
// the RMS deviation over the reference's topological symmetry.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include <GraphMol/Conformer.h>
#include <nlohmann/json.hpp>

#include "Commands.h"
#include "InputOptions.h"
#include "InterruptSignal.h"
#include "MoleculeAligner.h"
#include "MoleculeWriter.h"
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
    bool json = false;
    std::string output;
};

// Name of the SD data item that carries the RMS deviation in the output.
const char* const rmsdDataItem = "velkor_rmsd";

void PrintResult(const RecordLocation& location, double rms, bool json) {
    if (json) {
        PrintResultLine(JsonLine({{"title", location.title}, {"record", location.index}, {"rmsd", rms}}));
    } else {
        char value[32];
        std::snprintf(value, sizeof value, "%.4f", rms);
        PrintResultLine(RecordLabel(location) + ": " + value);
    }
}

// Thrown out of the record loop after a signal: the probes after it are not
// read at all.
struct StopReading {};
// Thrown out of the record loop when the output cannot be written on.
struct WriteFailure {
    std::string message;
};

void ReportPrinted(const RecordLocation& location, const std::vector<std::string>& printed) {
    for (const std::string& line : printed) {
        ReportWarning(location, line);
    }
}

AlignOptions ToAlignOptions(const RmsdOptions& options) {
    AlignOptions align;
    align.symmetry = !options.noSymmetry;
    align.heavyOnly = options.heavyOnly;
    return align;
}

// Aligns the probe; moves it onto the reference when `move` is set. Returns
// the RMS deviation.
double AlignProbe(MoleculeAligner& aligner, MoleculeRecord& record, bool move) {
    std::vector<std::string> printed;
    double rms = 0.0;
    try {
        rms = aligner.Align(*record.molecule, -1, move, printed).rms;
    } catch (...) {
        ReportPrinted(record.location, printed);
        throw;
    }
    ReportPrinted(record.location, printed);
    return rms;
}

int RunRmsd(const RmsdOptions& options) {
    const InterruptSignal interruptSignal;
    std::unique_ptr<MoleculeWriter> writer;
    if (!options.output.empty()) {
        writer = OpenOutput(options.output, {options.reference, options.probes});
        if (!writer) {
            return 1;
        }
    }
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

    std::unique_ptr<MoleculeAligner> aligner;
    try {
        std::vector<std::string> printed;
        aligner = std::make_unique<MoleculeAligner>(*reference.molecule, ToAlignOptions(options), -1);
        aligner->CheckReference(printed);
    } catch (const Properties::CException& error) {
        ReportError(reference.location, error.Message());
        return 1;
    } catch (const std::exception& error) {
        ReportError(reference.location, error.what());
        return 1;
    }

    RunStatus status;
    int aligned = 0;
    try {
        ForEachMolecule(*probes, status, [&](MoleculeRecord& record) {
            if (InterruptSignal::Received()) {
                throw StopReading{};
            }
            const double rms = AlignProbe(*aligner, record, writer != nullptr);
            if (!std::isfinite(rms)) {
                throw std::runtime_error("the alignment gave an RMS deviation that is not a finite number");
            }
            if (writer) {
                record.molecule->setProp(rmsdDataItem, rms);
                try {
                    writer->Write(*record.molecule);
                } catch (const OutputError& error) {
                    throw WriteFailure{error.what()};
                }
            }
            ++aligned;
            PrintResult(record.location, rms, options.json);
        });
    } catch (const StopReading&) {
    } catch (const WriteFailure& failure) {
        std::cerr << "velkor: " << failure.message << std::endl;
        return 1;
    }
    if (writer && !CloseOutput(*writer, aligned)) {
        return 1;
    }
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
    auto options = std::make_shared<RmsdOptions>();
    command->add_option("REF", options->reference, "Reference molecule file (its first molecule is used)")->required();
    command->add_option("PROBE", options->probes, "Molecule file with the molecules to align")->required();
    command->add_flag("--no-symmetry", options->noSymmetry,
                      "Match atoms one to one (plain least-squares fit) instead of over the reference's symmetry");
    command->add_flag("--heavy-only", options->heavyOnly, "Leave hydrogens out of the alignment and the RMS");
    command->add_flag("--json", options->json, "One JSON object per probe: title, record, rmsd");
    command->add_option("-o,--output", options->output,
                        "Write the probes moved onto the reference (.sdf or .pdb), with their RMS as velkor_rmsd");
    AddHydrogenOption(*command, options->read);
    command->callback([options, &exitStatus] { exitStatus = RunRmsd(*options); });
}

}  // namespace VelkorCli
