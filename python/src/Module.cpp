// velkor._core: the host layer and the library for Python.
#include "Bindings.h"

// Runs when Python first imports velkor._core. An exception from one of the Add calls makes the
// import fail with an ImportError, so a half-filled module is not handed out.
PYBIND11_MODULE(_core, module) {
    module.doc() = "Velkor's host layer and library classes; use the velkor package.";
    module.attr("__version__") = VELKOR_VERSION;
    VelkorPython::AddErrors(module);
    VelkorPython::AddCommand(module);
    VelkorPython::AddTorsions(module);
    VelkorPython::AddAlignment(module);
    VelkorPython::AddAnalysis(module);
    VelkorPython::AddSearch(module);
    VelkorPython::AddStructure(module);
    VelkorPython::AddLibrarySearches(module);
    VelkorPython::AddSuperposition(module);
    VelkorPython::AddRecords(module);
}
