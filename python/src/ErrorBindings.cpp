// velkor.Error carries the library's own message (Properties::CException).
// What the host layer refuses in its input (a molecule without conformers,
// a probe that is not the reference's molecule, a conformer id that names
// none) arrives as ValueError with the host's message.
#include <stdexcept>

#include "Bindings.h"
#include <velkor/CException.h>

namespace py = pybind11;

namespace VelkorPython {

void AddErrors(py::module_& module) {
    static py::exception<Properties::CException> error(module, "Error");
    error.doc() = "An error of the Velkor library; its message is the library's.";
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) {
                std::rethrow_exception(raised);
            }
        } catch (const Properties::CException& libraryError) {
            error(libraryError.Message().c_str());
        } catch (const py::builtin_exception&) {
            throw;  // pybind11's own, already of the right Python type
        } catch (const std::runtime_error& hostError) {
            PyErr_SetString(PyExc_ValueError, hostError.what());
        }
    });
}

}  // namespace VelkorPython

namespace VelkorPython {

void Warn(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (PyErr_WarnEx(PyExc_RuntimeWarning, line.c_str(), 1) != 0) {
            throw py::error_already_set();
        }
    }
}

}  // namespace VelkorPython
