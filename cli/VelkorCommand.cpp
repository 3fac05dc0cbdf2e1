#include "VelkorCommand.h"

#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include <velkor/CException.h>

namespace VelkorCli {

int RunCommand(int argc, const char* const* argv) {
    CLI::App app("Conformer search, torsions and symmetry-aware RMSD of molecule files, with the Velkor library.",
                 "velkor");
    app.set_version_flag("--version", "velkor " VELKOR_VERSION);
    app.require_subcommand(1);
    int exitStatus = 0;
    AddTorsionsCommand(app, exitStatus);
    AddRmsdCommand(app, exitStatus);
    AddSearchCommand(app, exitStatus);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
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
