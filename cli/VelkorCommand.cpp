#include "VelkorCommand.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "NumberOptions.h"
#include <velkor/CException.h>

namespace VelkorCli {

namespace {

// Edits (insertions, deletions, substitutions) between two words.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// CLI11 takes a word that names no subcommand for a stray argument and then
// misses the subcommand; name the word instead, with the likely one meant.
void CheckSubcommandNames(const CLI::App& app, const std::vector<std::string>& args, std::size_t next) {
    const std::vector<const CLI::App*> subcommands = app.get_subcommands([](const CLI::App*) { return true; });
    if (subcommands.empty() || next >= args.size() || args[next].empty() || args[next][0] == '-') {
        return;
    }
    const std::string& word = args[next];
    // A command that also runs without a subcommand (search: auto) takes a
    // path for its input; only a bare word that names no file is a mistyped
    // subcommand.
    if (app.get_require_subcommand_min() == 0 &&
        (word.find_first_of("./") != std::string::npos || std::ifstream(word).good())) {
        return;
    }
    std::string names;
    const CLI::App* nearest = nullptr;
    std::size_t nearestDistance = 3;  // at most two edits count as a typo
    for (std::size_t k = 0; k < subcommands.size(); ++k) {
        const std::string& name = subcommands[k]->get_name();
        if (name == word) {
            CheckSubcommandNames(*subcommands[k], args, next + 1);
            return;
        }
        names += (k == 0 ? "" : k + 1 == subcommands.size() ? " or " : ", ") + name;
        const std::size_t distance = EditDistance(word, name);
        if (distance < nearestDistance) {
            nearest = subcommands[k];
            nearestDistance = distance;
        }
    }
    const std::string command = app.get_parent() == nullptr ? "velkor" : "velkor " + app.get_name();
    std::string message = "unknown subcommand '" + word + "' of " + command;
    message += nearest != nullptr ? "; did you mean '" + nearest->get_name() + "'?" : " (expected " + names + ")";
    throw CLI::ParseError(message, CLI::ExitCodes::ExtrasError);
}

}  // namespace

int RunCommand(int argc, const char* const* argv) {
    CLI::App app("Conformer search, torsions and symmetry-aware RMSD of molecule files, with the Velkor library.",
                 "velkor");
    app.set_version_flag("--version", "velkor " VELKOR_VERSION);
    app.require_subcommand(1);
    int exitStatus = 0;
    AddTorsionsCommand(app, exitStatus);
    AddRmsdCommand(app, exitStatus);
    AddSearchCommand(app, exitStatus);
    AddClusterCommand(app, exitStatus);
    AddReportCommand(app, exitStatus);
    try {
        CheckSubcommandNames(app, std::vector<std::string>(argv + std::min(argc, 1), argv + argc), 0);
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        // One line, in the words of the command's other messages.
        // A value out of its range says all there is; other slips point to
        // the help.
        const std::string message = UsageMessage(error.what());
        const bool hint = dynamic_cast<const CLI::ValidationError*>(&error) == nullptr && message.back() != '?';
        std::cerr << "velkor: " << message << (hint ? " (see --help)" : "") << std::endl;
        return 2;  // wrong usage, as with most command-line tools
    } catch (const Properties::CException& error) {
        std::cerr << "velkor: " << error.Message() << std::endl;
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "velkor: " << error.what() << std::endl;
        return 1;
    }
    return exitStatus;
}

}  // namespace VelkorCli
