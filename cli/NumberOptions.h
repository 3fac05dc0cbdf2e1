// Checks for the numeric options of every subcommand: the value must be a
// finite number (a whole one where asked) within its bounds. The messages
// give the bound as a person writes it: "must be at least 0", "must be
// between 1 and 360". The command line prints them after the option's name.
#pragma once

#include <CLI/CLI.hpp>

namespace VelkorCli {

CLI::Validator AtLeast(double bound);
// Strictly greater than the bound.
CLI::Validator Above(double bound);
CLI::Validator Between(double low, double high);
// Whole numbers that fit an int.
CLI::Validator WholeAtLeast(long long bound);
CLI::Validator WholeBetween(long long low, long long high);

// "--rmsd: must be at least 0" as CLI11 words a failed check, turned into
// "--rmsd must be at least 0"; other texts are returned unchanged.
std::string UsageMessage(const std::string& parseError);

}  // namespace VelkorCli
