// The areas of the extension module, one binding file each.
#pragma once

#include <pybind11/pybind11.h>

namespace VelkorPython {

// velkor._core.run_command: the velkor command in this process.
void AddCommand(pybind11::module_& module);

}  // namespace VelkorPython
