// velkor.Error carries the library's own message (Properties::CException).
// What the host layer refuses in its input (a molecule without conformers,
// a probe that is not the reference's molecule, a conformer id that names
// none) arrives as ValueError with the host's message.
#include <exception>
#include <new>
#include <stdexcept>

#include "Bindings.h"
#include <velkor/CException.h>

namespace py = pybind11;

namespace VelkorPython {

namespace {

PyObject* libraryError = nullptr;

// The module's own translations; false for exceptions left to pybind11's.
bool Translate(std::exception_ptr raised) {
    try {
        std::rethrow_exception(raised);
    } catch (const Properties::CException& error) {
        PyErr_SetString(libraryError, error.Message().c_str());
    } catch (const py::builtin_exception& error) {
        error.set_error();  // pybind11's own, of the right Python type
    } catch (const std::runtime_error& hostError) {
        PyErr_SetString(PyExc_ValueError, hostError.what());
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

void AddErrors(py::module_& module) {
    static py::exception<Properties::CException> error(module, "Error");
    error.doc() = "An error of the Velkor library; its message is the library's.";
    libraryError = error.ptr();
    py::register_exception_translator([](std::exception_ptr raised) {
        if (raised && !Translate(raised)) {
            std::rethrow_exception(raised);
        }
    });
}

void SetPythonError(std::exception_ptr raised) {
    if (Translate(raised)) {
        return;
    }
    // As pybind11 translates the rest.
    try {
        std::rethrow_exception(raised);
    } catch (py::error_already_set& error) {
        error.restore();
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, "std::bad_alloc");
    } catch (const std::exception& other) {
        PyErr_SetString(PyExc_RuntimeError, other.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "Caught an unknown exception!");
    }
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
