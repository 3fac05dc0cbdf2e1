/*
 * Guards the output of a run from opening to its last message. OpenOutput comes before the work,
 * CloseOutput after the last molecule is written, and ReportStop after that when a signal ended
 * the run. Output errors become one line on standard error and a null or false result.
 */
#include "OutputFile.h"

#include <sys/stat.h>

#include <iostream>

#include <CLI/CLI.hpp>

#include "InterruptSignal.h"
#include "TextUtilities.h"

namespace VelkorCli {
using namespace VelkorHost;

std::unique_ptr<MoleculeWriter> OpenOutput(const std::string& path, const std::vector<std::string>& inputs) {
    for (const std::string& input : inputs) {
        // Empty names stand for inputs not given and are skipped.
        if (!input.empty() && SameFile(path, input)) {
            throw CLI::ValidationError("the output " + EscapeForTerminal(path) + " is the input file " +
                                       EscapeForTerminal(input) + "; writing it would replace the input");
        }
    }
    try {
        return std::make_unique<MoleculeWriter>(path);
    } catch (const OutputError& error) {
        std::cerr << "velkor: " << EscapeForTerminal(error.what()) << std::endl;
        return nullptr;
    }
}

bool CloseOutput(MoleculeWriter& writer, int written) {
    // Returning without Commit leaves an older file of that name alone, and this counts as
    // success. Standard output has no file to leave alone, so it goes on to Commit.
    if (written == 0 && !writer.ToStandardOutput()) {
        struct stat status;
        const bool older = stat(writer.Path().c_str(), &status) == 0;
        std::cerr << "velkor: " << EscapeForTerminal(writer.Path()) << ": not written, no molecule went through"
                  << (older ? "; the file of that name is from before this run" : "") << std::endl;
        return true;
    }
    try {
        writer.Commit();
    } catch (const OutputError& error) {
        std::cerr << "velkor: " << EscapeForTerminal(error.what()) << std::endl;
        return false;
    }
    return true;
}

// A null writer means the run had no output, and the count is then left out.
void ReportStop(const MoleculeWriter* writer, int written) {
    std::cerr << "velkor: " << InterruptSignal::Description();
    if (writer != nullptr) {
        std::cerr << "; " << CountOf(written, "molecule", "molecules") << " written to "
                  << EscapeForTerminal(writer->Path());
    }
    std::cerr << ", the rest not done" << std::endl;
}

}  // namespace VelkorCli
