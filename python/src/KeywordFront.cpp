/*
 * Replaces a pybind11 function by a C function that parses the usual calls itself and hands the
 * rest to the original. AddKeywordFront builds a Front that is never freed, passes it to Python
 * inside a capsule as the function's self, and swaps the module attribute. On a call, Dispatch
 * gets the Front back from the capsule and ReadCall fills one number per option; on success the
 * FrontCall runs, otherwise the same arguments go to the pybind11 function.
 */
#include "KeywordFront.h"

#include <climits>
#include <stdexcept>
#include <string>

#include "Bindings.h"

namespace py = pybind11;

namespace VelkorPython {

namespace {

struct Front {
    py::object full;  // the pybind11 function
    std::vector<FrontOption> options;
    std::vector<py::object> names;  // interned, in the order of `options`
    FrontCall call = nullptr;
    std::string doc;
    // Python keeps a pointer to this, not a copy, so it must stay in place while the function
    // exists.
    PyMethodDef method{};
};

// The option a keyword names, or -1.
int OptionOf(const Front& front, PyObject* keyword) {
    for (std::size_t i = 0; i < front.names.size(); ++i) {
        if (front.names[i].ptr() == keyword) {
            return static_cast<int>(i);
        }
    }
    // Keywords of a ** mapping need not be interned.
    for (std::size_t i = 0; i < front.names.size(); ++i) {
        if (PyUnicode_Check(keyword) && PyUnicode_Compare(front.names[i].ptr(), keyword) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The value of an option, or false when the front leaves it to pybind11.
bool ReadValue(OptionKind kind, PyObject* value, long long& into) {
    if (kind == OptionKind::Flag) {
        if (value != Py_True && value != Py_False) {
            return false;
        }
        into = value == Py_True ? 1 : 0;
        return true;
    }
    if (!PyLong_CheckExact(value)) {
        return false;
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value, &overflow);
    // A number beyond long long gives -1 with `overflow` set; a genuine -1 is told from an error
    // by PyErr_Occurred.
    if (overflow != 0 || (number == -1 && PyErr_Occurred() != nullptr)) {
        PyErr_Clear();
        return false;
    }
    // An int of 3000000000 fits a long long but not an int, so both kinds leave it to pybind11; -1
    // passes for Int and not for Count.
    if (kind == OptionKind::Int ? (number < INT_MIN || number > INT_MAX) : (number < 0 || number > INT_MAX)) {
        return false;
    }
    into = number;
    return true;
}

// The options of the call, or false when the front leaves the call to
// pybind11.
bool ReadCall(const Front& front, Py_ssize_t positional, PyObject* const* args, PyObject* keywords,
              FrontValues& values) {
    if (positional != 2) {
        return false;
    }
    for (std::size_t i = 0; i < front.options.size(); ++i) {
        values[i] = front.options[i].fallback;
    }
    const Py_ssize_t count = keywords == nullptr ? 0 : PyTuple_GET_SIZE(keywords);
    unsigned seen = 0;
    for (Py_ssize_t k = 0; k < count; ++k) {
        const int option = OptionOf(front, PyTuple_GET_ITEM(keywords, k));
        // An unknown or repeated keyword is left to pybind11 to report. The shift stays in range
        // because an option's index is below kMaxFrontOptions, 8.
        if (option < 0 || (seen & (1u << option)) != 0) {
            return false;
        }
        seen |= 1u << option;
        // Keyword values follow the positional ones: with two of those, the first keyword's value
        // is args[2].
        if (!ReadValue(front.options[static_cast<std::size_t>(option)].kind, args[positional + k],
                       values[static_cast<std::size_t>(option)])) {
            return false;
        }
    }
    return true;
}

PyObject* Dispatch(PyObject* self, PyObject* const* args, Py_ssize_t positional, PyObject* keywords) {
    const auto* front = static_cast<const Front*>(PyCapsule_GetPointer(self, nullptr));
    FrontValues values{};
    if (!ReadCall(*front, positional, args, keywords, values)) {
        return PyObject_Vectorcall(front->full.ptr(), args, static_cast<std::size_t>(positional), keywords);
    }
    try {
        return PyFloat_FromDouble(front->call(args[0], args[1], values));
    } catch (...) {
        SetPythonError(std::current_exception());
        return nullptr;
    }
}

}  // namespace

void AddKeywordFront(py::module_& module, const char* name, const std::vector<FrontOption>& options, FrontCall call) {
    if (options.size() > kMaxFrontOptions) {
        throw std::logic_error("a keyword front takes at most " + std::to_string(kMaxFrontOptions) + " options");
    }
    // Lives as long as the process: the function refers to it until Python
    // has finished.
    auto* front = new Front;
    // Taken before the attribute is replaced below; read afterwards it would be the front itself,
    // which would then call itself without end.
    front->full = module.attr(name);
    front->options = options;
    for (const FrontOption& option : options) {
        front->names.push_back(py::reinterpret_steal<py::object>(PyUnicode_InternFromString(option.name)));
    }
    front->call = call;
    front->doc = py::str(front->full.attr("__doc__"));
    front->method.ml_name = name;
    // Dispatch takes four arguments, not the two of PyCFunction; the flags set next tell Python to
    // call it that way.
    front->method.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&Dispatch));
    front->method.ml_flags = METH_FASTCALL | METH_KEYWORDS;
    front->method.ml_doc = front->doc.c_str();
    const py::capsule self(front);
    const py::object function =
        py::reinterpret_steal<py::object>(PyCFunction_NewEx(&front->method, self.ptr(), module.attr("__name__").ptr()));
    if (!function) {
        throw py::error_already_set();
    }
    module.attr(name) = function;
}

}  // namespace VelkorPython
