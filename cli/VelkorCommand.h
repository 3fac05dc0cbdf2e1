// The velkor command as a function: parses the arguments, runs the chosen
// subcommand and returns the exit status (0 success, 1 a record or file
// failed, 2 a wrong command line, 128 + N after signal N). Front ends other
// than main (the Python module's batch runs) call it in their own process.
#pragma once

namespace VelkorCli {

int RunCommand(int argc, const char* const* argv);

}  // namespace VelkorCli
