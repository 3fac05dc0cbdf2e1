// The velkor command run in the calling process, with its arguments as a
// list of strings (without the program name).
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "InterruptSignal.h"
#include "SignalRelay.h"
#include "VelkorCommand.h"

namespace py = pybind11;

namespace VelkorPython {

namespace {

int RunCommand(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back("velkor");
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    int status = 0;
    {
        const py::gil_scoped_release released;
        status = VelkorCli::RunCommand(static_cast<int>(arguments.size() + 1), argv.data());
    }
    // The command's own handlers stopped it and removed what it left
    // unfinished; they are gone now, so the signal goes on to Python's.
    const int number = VelkorHost::InterruptSignal::Number();
    if (number != 0 && status == 128 + number) {
        PassSignalToPython(number);
    }
    return status;
}

}  // namespace

void AddCommand(py::module_& module) {
    module.def("run_command", &RunCommand, py::arg("args"),
               "Runs the velkor command with the arguments `args` (a list of strings, without the program name) "
               "in this process and returns its exit status: 0 success, 1 a record or file failed, 2 a wrong "
               "command line. A signal stops the command as it stops the program, then reaches Python's handler: "
               "SIGINT raises KeyboardInterrupt, SIGTERM and SIGHUP end the process unless the script handles them "
               "(the call then returns 128 + N). Output goes to the process's standard output and error.");
}

}  // namespace VelkorPython
