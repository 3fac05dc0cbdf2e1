/*
 * Translates between Python values and SearchSettings, guided by the rows of the host's option
 * table. A write passes from SetKeyword to RowOf, which finds the row for the settings' method,
 * and to RowValue, which checks the value and reduces it to the double that the row's set takes;
 * GetKeyword goes the other way. The method has to be fixed first, since it decides which keywords
 * exist and what they default to. Wrong types and unknown keywords raise TypeError, refused values
 * ValueError. The anchor differs between the two sides: an index from 0 or None in Python, an id
 * from 1 in the settings.
 */
#include "SearchKeywords.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "SearchOptionTable.h"

namespace py = pybind11;

namespace VelkorPython {

namespace {

using VelkorHost::OptionKind;
using VelkorHost::SearchMethod;
using VelkorHost::SearchOption;
using VelkorHost::SearchSettings;

// Serves only to list the names in the message for an unknown method. MethodByName decides what is
// accepted, so a new method must be added here as well to be listed.
const SearchMethod methods[] = {SearchMethod::Auto, SearchMethod::Random, SearchMethod::MonteCarlo,
                                SearchMethod::Systematic};

std::string TypeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

// Marked noreturn because callers go on as if the value had the right type. Passing a list for
// rmsd gives "rmsd cannot be list".
[[noreturn]] void WrongType(const std::string& name, py::handle value) {
    throw py::type_error(name + " cannot be " + TypeName(value));
}

// The host's checks return the reason for a refusal, or an empty string when the value is fine.
// The reason is phrased to follow the keyword's name.
void Refuse(const std::string& name, const std::string& why) {
    if (!why.empty()) {
        throw py::value_error(name + " " + why);
    }
}

// Python's int, or anything that says it is one (numpy's); never bool.
bool IsInteger(py::handle value) { return !PyBool_Check(value.ptr()) && PyIndex_Check(value.ptr()); }

// An integer as a double that keeps its sign and order of magnitude, so
// that 10**12 or 2**63 is refused as too large rather than as no int.
double IntegerValue(py::handle value) {
    // Converts numpy integers and other index types to a real Python int, which PyLong_AsDouble
    // requires.
    const py::int_ integer = py::reinterpret_borrow<py::object>(value);
    const double number = PyLong_AsDouble(integer.ptr());
    // -1.0 is both a valid result and the error mark, so only a pending exception tells them
    // apart. 10**400 overflows a double and becomes DBL_MAX, -10**400 becomes -DBL_MAX, and a
    // range check then refuses them by size.
    if (number == -1.0 && PyErr_Occurred() != nullptr) {
        // The pending OverflowError must be cleared before the comparison below calls into Python
        // again.
        PyErr_Clear();
        return PyObject_RichCompareBool(integer.ptr(), py::int_(0).ptr(), Py_LT) == 1 ? -DBL_MAX : DBL_MAX;
    }
    return number;
}

double NumberValue(const std::string& name, py::handle value) {
    // Integers go first, so that huge ones are clamped by IntegerValue instead of failing in
    // PyFloat_AsDouble.
    if (IsInteger(value)) {
        return IntegerValue(value);
    }
    // bool needs its own test because Python counts it as a number: without it, True would pass as
    // 1.0.
    if (PyBool_Check(value.ptr()) || py::isinstance<py::str>(value) || !PyNumber_Check(value.ptr())) {
        WrongType(name, value);
    }
    const double number = PyFloat_AsDouble(value.ptr());
    // Catches values that look numeric but have no float value, such as a complex number. Python's
    // own error is replaced by the one that names the keyword.
    if (number == -1.0 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        WrongType(name, value);
    }
    return number;
}

// The row's value as Python gives it, checked; what the row's set takes.
double RowValue(const SearchOption& row, SearchMethod method, py::handle value) {
    const std::string name = row.Keyword();
    switch (row.kind) {
        case OptionKind::Number:
        case OptionKind::Whole: {
            // NumberValue does not insist on an int for a Whole row; any such demand is left to
            // the host's checks below.
            double number = NumberValue(name, value);
            // An RDKit atom index here; the library counts atom ids from 1.
            if (row.name == "anchor") {
                // Checked before the shift, so that the message speaks of the index the caller
                // gave. Index 0 becomes atom id 1, while -1 is refused here and cannot turn into
                // id 0.
                Refuse(name, VelkorHost::RefuseNumber(VelkorHost::WholeAtLeast(0), number));
                number += 1.0;
            }
            Refuse(name, VelkorHost::RefuseOptionValue(row, number));
            return number;
        }
        case OptionKind::Flag:
            // Only a real bool will do; 0 and 1 are refused as int.
            if (!PyBool_Check(value.ptr())) {
                WrongType(name, value);
            }
            return value.ptr() == Py_True ? 1.0 : 0.0;
        case OptionKind::Choice: {
            if (!py::isinstance<py::str>(value)) {
                WrongType(name, value);
            }
            const std::string text = value.cast<std::string>();
            int chosen = 0;
            // The names allowed depend on the method as well as on the row, so both the lookup and
            // the message are given the method.
            if (!VelkorHost::ChoiceByName(row, method, text, chosen)) {
                throw py::value_error(name + " must be " + VelkorHost::DescribeChoices(row, method) + ", not '" + text +
                                      "'");
            }
            return chosen;
        }
    }
    return 0.0;
}

// The row a keyword names for the settings' method.
const SearchOption& RowOf(const SearchSettings& settings, const std::string& keyword, const char* caller) {
    // Python spells the options with underscores only.
    const bool pythonName = keyword.find('-') == std::string::npos;
    // A keyword with a hyphen, such as max-time, skips the lookup and ends in the last error
    // below, worded like Python's own for an unknown argument.
    const SearchOption* row = pythonName ? VelkorHost::FindSearchOption(keyword, settings.method) : nullptr;
    if (row != nullptr) {
        return *row;
    }
    // Tells an option that belongs to another method from a name that no method knows, so the user
    // learns whether to change the method or the spelling.
    if (pythonName && VelkorHost::IsSearchOption(keyword)) {
        throw py::type_error("the " + std::string(VelkorHost::MethodName(settings.method)) + " search has no option '" +
                             keyword + "'");
    }
    throw py::type_error(std::string(caller) + " got an unexpected keyword argument '" + keyword + "'");
}

void SetKeyword(SearchSettings& settings, const std::string& keyword, py::handle value, const char* caller) {
    const SearchOption& row = RowOf(settings, keyword, caller);
    // None is handled before RowValue, which would refuse it as no number.
    if (row.name == "anchor" && value.is_none()) {
        row.set(settings, -1.0);  // no anchor
        return;
    }
    // RowValue throws before set is called, so a refused value leaves the settings as they were.
    row.set(settings, RowValue(row, settings.method, value));
}

// The value as Python reads it: float, int, bool, str; the anchor as an
// RDKit atom index or None.
py::object GetKeyword(const SearchSettings& settings, const std::string& keyword) {
    const SearchOption& row = RowOf(settings, keyword, "SearchSettings");
    const double value = row.get(settings);
    switch (row.kind) {
        case OptionKind::Number:
            return py::float_(value);
        case OptionKind::Whole:
            if (row.name == "anchor") {
                // Undoes the shift of RowValue: a stored 6 reads as 5, and anything not above 0
                // reads as None.
                return value > 0 ? py::object(py::int_(static_cast<long long>(value) - 1)) : py::none();
            }
            return py::int_(static_cast<long long>(value));
        case OptionKind::Flag:
            return py::bool_(value != 0.0);
        case OptionKind::Choice:
            return py::str(VelkorHost::ChoiceName(row, settings.method, static_cast<int>(value)));
    }
    return py::none();
}

SearchSettings MethodSettings(const std::string& methodName) {
    SearchMethod method = SearchMethod::Auto;
    if (!VelkorHost::MethodByName(methodName, method)) {
        std::string known;
        for (const SearchMethod candidate : methods) {
            known += std::string(known.empty() ? "" : ", ") + VelkorHost::MethodName(candidate);
        }
        throw py::value_error("unknown search method '" + methodName + "'; the methods are " + known);
    }
    // Starts from the defaults of the chosen method, because the same option may have another
    // default elsewhere.
    SearchSettings settings = VelkorHost::DefaultSearchSettings(method);
    settings.addHydrogensHint = "rdkit.Chem.AddHs adds them";
    // The library's informational lines are no warnings.
    settings.client.relayMessages = false;
    return settings;
}

// The keywords, one per name, in the table's order.
std::vector<std::string> Keywords() {
    std::vector<std::string> keywords;
    for (const SearchOption& row : VelkorHost::SearchOptionTable()) {
        // Several rows can share a keyword, each for other methods. Keeping the first preserves
        // the table's order and avoids defining the same Python property twice.
        if (std::find(keywords.begin(), keywords.end(), row.Keyword()) == keywords.end()) {
            keywords.push_back(row.Keyword());
        }
    }
    return keywords;
}

// Names the Python type that GetKeyword returns for each kind, so the two switches have to change
// together.
const char* KindName(OptionKind kind) {
    switch (kind) {
        case OptionKind::Number:
            return "float";
        case OptionKind::Whole:
            return "int";
        case OptionKind::Flag:
            return "bool";
        case OptionKind::Choice:
            return "str";
    }
    return "";
}

// The table as Python data, for tools and tests that compare a front end
// with it.
py::list OptionRows() {
    py::list rows;
    for (const SearchOption& row : VelkorHost::SearchOptionTable()) {
        for (const SearchMethod method : row.methods) {
            py::dict entry;
            entry["name"] = row.name;
            entry["keyword"] = row.Keyword();
            entry["method"] = VelkorHost::MethodName(method);
            entry["type"] = KindName(row.kind);
            entry["help"] = row.help;
            entry["unit"] = row.unit;
            // Built anew for each method of the row, since defaults can differ between methods.
            const SearchSettings defaults = VelkorHost::DefaultSearchSettings(method);
            // A row with a default text has no single value to show, so its default is None.
            entry["default"] = row.defaultText.empty() ? GetKeyword(defaults, row.Keyword()) : py::none();
            if (row.kind == OptionKind::Number || row.kind == OptionKind::Whole) {
                entry["low"] = row.range.low;
                entry["high"] = row.range.high;
            }
            if (row.kind == OptionKind::Choice) {
                py::list names;
                for (const auto& choice : row.choices(method)) {
                    names.append(choice.first);
                }
                entry["choices"] = names;
            }
            rows.append(entry);
        }
    }
    return rows;
}

}  // namespace

long long WholeKeyword(const char* name, py::handle value, const VelkorHost::NumberRange& range) {
    if (!IsInteger(value)) {
        WrongType(name, value);
    }
    const double number = IntegerValue(value);
    // The range is checked on the double, before the cast: converting a double beyond the range of
    // long long is undefined in C++. The range passed in must therefore lie within long long.
    Refuse(name, VelkorHost::RefuseNumber(range, number));
    return static_cast<long long>(number);
}

SearchSettings SettingsFromKeywords(const std::string& method, const py::kwargs& options) {
    SearchSettings settings = MethodSettings(method);
    // The first refused keyword throws, so the caller never receives settings with only part of
    // the options applied.
    for (const auto& item : options) {
        SetKeyword(settings, py::str(item.first), item.second, "search()");
    }
    return settings;
}

void AddSearchSettings(py::module_& module) {
    py::class_<SearchSettings> settings(module, "SearchSettings",
                                        R"(The settings of one search method, as velkor.search takes them.

SearchSettings("systematic", step=60.0) holds the defaults of `velkor search
systematic` with the options given; each option of the method is an
attribute of its type (float, int, bool or str), checked when set like the
command's option. An option the method does not take raises TypeError.
velkor.search(mol, settings=s) searches with them.)");
    settings
        .def(py::init([](const std::string& method, const py::kwargs& options) {
                 SearchSettings created = MethodSettings(method);
                 for (const auto& item : options) {
                     // Same steps as SettingsFromKeywords, but the errors name SearchSettings() as
                     // the callee.
                     SetKeyword(created, py::str(item.first), item.second, "SearchSettings()");
                 }
                 return created;
             }),
             py::arg("method") = "auto",
             "The defaults of the search `method` with the options given as keyword arguments (kwargs), each "
             "checked as the command checks it.")
        .def_property_readonly("method",
                               [](const SearchSettings& s) { return std::string(VelkorHost::MethodName(s.method)); })
        .def(
            "options",
            [](const SearchSettings& s) {
                py::dict values;
                for (const std::string& keyword : Keywords()) {
                    // GetKeyword throws for an option the method lacks, so the keywords are
                    // filtered first.
                    if (VelkorHost::FindSearchOption(keyword, s.method) != nullptr) {
                        values[py::str(keyword)] = GetKeyword(s, keyword);
                    }
                }
                return values;
            },
            "The options the method takes, each with its value.")
        .def("__repr__", [](const SearchSettings& s) {
            std::string text = std::string("SearchSettings('") + VelkorHost::MethodName(s.method) + "'";
            for (const std::string& keyword : Keywords()) {
                if (VelkorHost::FindSearchOption(keyword, s.method) != nullptr) {
                    // Uses Python's repr of each value, so strings are quoted and an unset anchor
                    // appears as None, a form the constructor accepts again.
                    text += ", " + keyword + "=" + std::string(py::repr(GetKeyword(s, keyword)));
                }
            }
            return text + ")";
        });
    // One class serves all methods, so it gets a property for every keyword of the table. Whether
    // the object's own method takes it is decided by RowOf at each access, which raises TypeError
    // if not. The lambdas capture the keyword by value because they outlive the loop.
    for (const std::string& keyword : Keywords()) {
        settings.def_property(
            keyword.c_str(), [keyword](const SearchSettings& s) { return GetKeyword(s, keyword); },
            [keyword](SearchSettings& s, py::handle value) { SetKeyword(s, keyword, value, "SearchSettings"); });
    }
    module.def("search_options", &OptionRows,
               "The options of every search method, one dict per option and method: name (the command's), keyword, "
               "method, type, help, unit, default (None where it depends on the molecule), low and high (numbers), "
               "choices (names).");
}

}  // namespace VelkorPython
