// The -o output of the subcommands: checked before any work, completed (or
// left alone) at the end, and the closing words after a stop by a signal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MoleculeWriter.h"

namespace VelkorCli {

// Opens the output. Throws CLI::ValidationError (a wrong command line) when
// it is one of the run's input files, by whatever path; returns null after an
// error line when it cannot be written.
std::unique_ptr<VelkorHost::MoleculeWriter> OpenOutput(const std::string& path, const std::vector<std::string>& inputs);

// Gives the output its name when `written` molecules are in it; otherwise
// says that nothing was written (and that a file already under the name is
// an older one). Returns false after an error line when that fails.
bool CloseOutput(VelkorHost::MoleculeWriter& writer, int written);

// After a signal: "velkor: interrupted (SIGINT); 3 molecules written to
// OUT, the rest not done" (without the output part when there is none).
void ReportStop(const VelkorHost::MoleculeWriter* writer, int written);

}  // namespace VelkorCli
