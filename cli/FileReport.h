// The HTML report of a molecule file, for velkor report and velkor search
// --report.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "EnsembleReport.h"
#include "MoleculeReader.h"

namespace VelkorCli {

struct ReportFileOptions {
    VelkorHost::ReadOptions read;
    VelkorHost::ReportSettings settings;
};

// Reads the ensembles of `input` (consecutive records of one molecule) and
// writes their report to `output`, complete or not at all. Records and
// molecules that fail get an error line; returns the exit status (0, or 1
// after any failure or when nothing was written).
int WriteReportOfFile(const std::string& input, const std::string& output, const ReportFileOptions& options);

// --threshold, the report's clusters.
void AddReportOptions(CLI::App& command, VelkorHost::ReportSettings& settings);

}  // namespace VelkorCli
