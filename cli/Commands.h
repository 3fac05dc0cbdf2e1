// The subcommands of velkor, one file each. Each adds itself to the command
// line; when chosen, it runs from its callback and leaves its exit status.
#pragma once

#include <CLI/CLI.hpp>

namespace VelkorCli {

void AddTorsionsCommand(CLI::App& app, int& exitStatus);
void AddRmsdCommand(CLI::App& app, int& exitStatus);
void AddSearchCommand(CLI::App& app, int& exitStatus);
void AddClusterCommand(CLI::App& app, int& exitStatus);
void AddReportCommand(CLI::App& app, int& exitStatus);

}  // namespace VelkorCli
