// The library's searches and torsion finder for Python hosts: properties by
// name, and a client class that Python subclasses to receive conformers and
// supply energies.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include <velkor/CConformerClient.h>
#include <velkor/CFindTorsions.h>
#include <velkor/CProperty.h>
#include <velkor/CSearchBoltzmannJump.h>
#include <velkor/CSearchRandomSampling.h>
#include <velkor/CSearchSystematic.h>
#include <velkor/IConformerClient.h>
#include <velkor/IConformerSearch.h>
#include <velkor/IProperties.h>

namespace py = pybind11;
using Miravel::ConformerStructure;
using Properties::PropertyType;

namespace VelkorPython {

namespace {

// The library's silent client with energies of 0: nothing optimised, no
// stop, progress and messages ignored. Python subclasses override what they
// need. OptimizeStructure gives 0 as well, not the library's
// CalculateEnergy: a subclass that supplies CalculateEnergy alone has always
// had 0 back from it.
class ConformerClient : public Miravel::CConformerClient {
public:
    double CalculateEnergy(const ConformerStructure&) override { return 0.0; }
    double OptimizeStructure(ConformerStructure&) override { return 0.0; }
    void AddConformer(const ConformerStructure&, const ConformerStructure**, const double*, int) override {}
};

// Calls Python overrides with the GIL held. Structures go to Python as
// copies, so that a client may keep them; what Python changes in the copy
// handed to OptimizeStructure is copied back.
class PythonClient : public ConformerClient {
public:
    // Search runs with the GIL released, so each callback here takes it before touching Python.
    // `gil` is declared first and thus destroyed last, after the Python objects of the method are
    // released. get_override gives an empty function when the Python class has no such method, and
    // also when the call comes from that very method through super(), which would otherwise
    // recurse without end; both cases fall to the default of 0.
    double CalculateEnergy(const ConformerStructure& structure) override {
        const py::gil_scoped_acquire gil;
        if (const py::function method = py::get_override(this, "CalculateEnergy")) {
            return method(ConformerStructure(structure)).cast<double>();
        }
        return ConformerClient::CalculateEnergy(structure);
    }

    // Hands Python a copy and takes only positions back. The order protects the search's
    // structure: a raised exception, a result that is no number and a changed structure each throw
    // before CopyAtomPositions, so `structure` then keeps its old coordinates. An override that
    // shifts an atom and returns 12.5 gives the caller the shifted atom and 12.5.
    double OptimizeStructure(ConformerStructure& structure) override {
        const py::gil_scoped_acquire gil;
        if (const py::function method = py::get_override(this, "OptimizeStructure")) {
            const py::object copy = py::cast(ConformerStructure(structure));
            const double energy = method(copy).cast<double>();
            const ConformerStructure& changed = copy.cast<const ConformerStructure&>();
            if (!changed.IsConformer(structure)) {
                throw py::value_error("OptimizeStructure may move atoms, not change the structure");
            }
            structure.CopyAtomPositions(changed);
            return energy;
        }
        return ConformerClient::OptimizeStructure(structure);
    }

    // A null `energy` reaches Python as None, which keeps it apart from an energy of 0.
    // `*optimized` is written only when the override returns a structure, the caller asked for one
    // and it passes the check; on None it is left alone.
    void AddConformer(const ConformerStructure& structure, const ConformerStructure** optimized, const double* energy,
                      int flags) override {
        const py::gil_scoped_acquire gil;
        if (const py::function method = py::get_override(this, "AddConformer")) {
            const py::object given =
                method(ConformerStructure(structure), energy != nullptr ? py::cast(*energy) : py::none(), flags);
            // An optimised structure handed back: the search reads it after
            // the call, so the client keeps a copy until the next one.
            if (!given.is_none() && optimized != nullptr) {
                // `given` drops its reference when this block ends, and the client may later
                // change that structure, so the pointer handed out refers to the member copy. It
                // stays good until a later returned structure overwrites `kept` or the client is
                // destroyed.
                kept = given.cast<const ConformerStructure&>();
                if (!kept.IsConformer(structure)) {
                    throw py::value_error("AddConformer must return None or a conformer of the structure it got");
                }
                *optimized = &kept;
            }
        }
    }

    // An override without a return statement yields None, which pybind11 converts to False, so no
    // stop is requested.
    bool StopRequested() override {
        const py::gil_scoped_acquire gil;
        if (const py::function method = py::get_override(this, "StopRequested")) {
            return method().cast<bool>();
        }
        return false;
    }

    void UpdateProgress(int done, int total) override {
        const py::gil_scoped_acquire gil;
        if (const py::function method = py::get_override(this, "UpdateProgress")) {
            method(done, total);
        }
    }

    void ReportMessage(const std::string& text) override {
        const py::gil_scoped_acquire gil;
        if (const py::function method = py::get_override(this, "ReportMessage")) {
            method(text);
        }
    }

private:
    ConformerStructure kept;
};

// The property bag of a library object, as a mapping from names to values.
// It keeps its owner alive.
class PropertyView {
public:
    // The reference leads into the library object that `owner_` wraps; the two must belong
    // together, or the view could outlive its properties.
    PropertyView(Properties::IProperties& properties_, py::object owner_)
        : properties(properties_), owner(std::move(owner_)) {}

    // Turns the library's typed value into the matching Python type. An enumeration comes out as
    // its number, not its label; EnumValues maps the one to the other.
    py::object Get(const std::string& name) const {
        const Properties::CProperty property = properties.GetProperty(name);
        switch (property.Type()) {
            case PropertyType::String:
                return py::cast(property.String());
            case PropertyType::Double:
                return py::cast(property.Double());
            case PropertyType::Integer:
                return py::cast(property.Integer());
            case PropertyType::Boolean:
                return py::cast(property.Boolean());
            case PropertyType::Enumeration:
                return py::cast(property.Enum());
        }
        return py::none();
    }

    // Values of another kind than the property's are refused; an integer
    // serves for a double.
    void Set(const std::string& name, py::handle value) {
        // The new value goes into a local property first and reaches the object only through
        // SetProperty at the end, so a refused value leaves the setting as it was. Assigning 2.5
        // to an integer property, for example, makes isInt false, and Require throws before
        // anything is stored.
        Properties::CProperty property = properties.GetProperty(name);
        const bool isBool = py::isinstance<py::bool_>(value);
        // Python's bool is a subclass of int, so True passes the int_ check as well; without the
        // exclusion it would be stored as 1 in an integer property.
        const bool isInt = py::isinstance<py::int_>(value) && !isBool;
        switch (property.Type()) {
            case PropertyType::String:
                Require(name, "a string", py::isinstance<py::str>(value));
                property.String(value.cast<std::string>());
                break;
            case PropertyType::Double:
                Require(name, "a number", isInt || py::isinstance<py::float_>(value));
                property.Double(value.cast<double>());
                break;
            case PropertyType::Integer:
                Require(name, "an integer", isInt);
                // An int outside the range of a C int makes this cast throw, again before
                // SetProperty.
                property.Integer(value.cast<int>());
                break;
            case PropertyType::Boolean:
                Require(name, "True or False", isBool);
                property.Boolean(value.cast<bool>());
                break;
            case PropertyType::Enumeration:
                Require(name, "an integer", isInt);
                // The right type with an unlisted number is a ValueError, not the TypeError of
                // Require: where the values are 1, 2 and 3, assigning 4 ends here.
                if (property.EnumValues().count(value.cast<int>()) == 0) {
                    throw py::value_error("'" + name + "' takes one of the values of EnumValues()");
                }
                property.Enum(value.cast<int>());
                break;
        }
        properties.SetProperty(property);
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < properties.Count(); ++i) {
            names.push_back(properties.GetPropertyAt(i).Name());
        }
        return names;
    }

    std::map<int, std::string> EnumValues(const std::string& name) const {
        return properties.GetProperty(name).EnumValues();
    }

    bool Has(const std::string& name) const { return properties.HasProperty(name); }
    int Count() const { return properties.Count(); }

private:
    // Puts the property's name into the message, as in 'random seed' takes an integer. Set calls
    // it before each cast, so that the host sees this message and not that of a failed cast.
    static void Require(const std::string& name, const char* kind, bool ok) {
        if (!ok) {
            throw py::type_error("'" + name + "' takes " + kind);
        }
    }

    Properties::IProperties& properties;
    py::object owner;
};

// The view keeps the provider's Python object (the existing wrapper) alive.
template <class Provider>
PropertyView PropertiesOf(Provider& provider) {
    // py::cast finds the wrapper already registered for this address and returns it with one more
    // reference; the reference policy keeps Python from taking ownership of the C++ object.
    return PropertyView(*provider.GetProperties(), py::cast(&provider, py::return_value_policy::reference));
}

constexpr const char* kPropertiesDoc =
    "The object's settings by name (a view of Properties); changes take effect "
    "when it next runs.";

// Registers a search as a subclass of IConformerSearch, from which it inherits GetProperties,
// SetClient, SetReferenceStructure and Search. The base must be registered already, since pybind11
// throws on an unknown base type. The class is returned so that the caller can chain what is
// particular to it.
template <class Search>
py::class_<Search, Miravel::IConformerSearch> AddSearchClass(py::module_& module, const char* name, const char* doc) {
    py::class_<Search, Miravel::IConformerSearch> search(module, name, doc);
    search.def(py::init<>(), "A search with the default value of every property.");
    return search;
}

}  // namespace

// From Python, a search is created, set up through its property view, given a client and a
// reference structure, and then run with Search. One rule binds the order of registration:
// IConformerSearch has to come before the three classes derived from it.
void AddLibrarySearches(py::module_& module) {
    // Naming PythonClient here makes pybind11 build one for a Python subclass, which is what
    // routes the library's virtual calls to Python methods; a plain ConformerClient() has none to
    // route. The methods bound below are what super() reaches from an override. AddConformer is
    // bound to a lambda because its C++ signature, with a pointer to a pointer for the result, has
    // no Python form: there the result is simply the return value, None by default.
    py::class_<ConformerClient, PythonClient>(module, "ConformerClient",
                                              R"(The host's side of a library search; subclass it.

Overrides, all optional (the defaults ignore the call, give energies of 0
and never stop): CalculateEnergy(structure) -> kcal/mol;
OptimizeStructure(structure) -> energy, moving the structure's atoms in
place; AddConformer(structure, energy or None, flags), which may return an
optimised ConformerStructure of the same atoms; StopRequested() -> bool;
UpdateProgress(done, total); ReportMessage(text). Structures handed to the
client are its own copies.)")
        .def(py::init<>())
        .def("CalculateEnergy", &ConformerClient::CalculateEnergy, py::arg("structure"),
             "The energy of the ConformerStructure `structure` in kcal/mol (default 0.0).")
        .def(
            "OptimizeStructure", [](ConformerClient& c, ConformerStructure& s) { return c.OptimizeStructure(s); },
            py::arg("structure"),
            "Optimises `structure` in place (its atoms may move) and returns its energy in kcal/mol (default: "
            "no change, CalculateEnergy's value).")
        .def(
            "AddConformer",
            [](ConformerClient&, const ConformerStructure&, std::optional<double>, int) { return py::none(); },
            py::arg("structure"), py::arg("energy"), py::arg("flags"),
            "One conformer `structure`, with the search's `energy` (kcal/mol) or None; `flags` is 0. May return "
            "an optimised ConformerStructure of the same atoms for the search to continue from (default: "
            "None).")
        .def("StopRequested", &ConformerClient::StopRequested,
             "True asks the search to stop after the current conformer (default False).")
        .def("UpdateProgress", &ConformerClient::UpdateProgress, py::arg("done"), py::arg("total"),
             "`done` of `total` steps of the run are finished (default: ignored).")
        .def("ReportMessage", &ConformerClient::ReportMessage, py::arg("text"),
             "A notice `text` from the search, such as the systematic search's estimate (default: ignored).");

    // No constructor is bound, so Python gets a view from GetProperties alone. Together keys and
    // __getitem__ let dict(view) copy the settings. __iter__ walks a new list of names, which the
    // iterator itself keeps alive, so a loop may assign to view[name] without disturbing the
    // iteration.
    py::class_<PropertyView>(module, "Properties",
                             "The named, typed settings of a library object: view[name] reads, view[name] = value "
                             "writes (a value of another kind raises TypeError).")
        .def("__getitem__", &PropertyView::Get)
        .def("__setitem__", &PropertyView::Set)
        .def("__contains__", &PropertyView::Has)
        .def("__len__", &PropertyView::Count)
        .def("__iter__", [](const PropertyView& view) { return py::iter(py::cast(view.Names())); })
        .def("keys", &PropertyView::Names, "The property names, in the order the object publishes them.")
        .def("EnumValues", &PropertyView::EnumValues, py::arg("name"),
             "The values of the enumeration property `name` with their labels; KeyError for an unknown name.");

    // The search is handed a bare pointer to its client, so keep_alive ties the client's life to
    // the search's: a client created inline in the call is not collected while the search may
    // still call it. A client that is replaced or detached also stays alive until the search goes;
    // None has nothing to keep. Search releases the GIL so that other Python threads can run
    // meanwhile, which is why PythonClient takes it in every callback.
    py::class_<Miravel::IConformerSearch>(module, "IConformerSearch", "Base of the library's searches.")
        .def("GetProperties", &PropertiesOf<Miravel::IConformerSearch>, kPropertiesDoc)
        .def(
            "SetClient", [](Miravel::IConformerSearch& search, ConformerClient* client) { search.SetClient(client); },
            py::arg("client").none(true), py::keep_alive<1, 2>(),
            "Attaches the client (a ConformerClient) that receives the conformers; None detaches.")
        .def("SetReferenceStructure", &Miravel::IConformerSearch::SetReferenceStructure, py::arg("structure"),
             "Copies the structure the search starts from; it turns the structure's torsions.")
        .def("Search", &Miravel::IConformerSearch::Search, py::call_guard<py::gil_scoped_release>(),
             "Runs the search; every conformer goes to the client's AddConformer.");

    AddSearchClass<Velkor::CSearchRandomSampling>(
        module, "CSearchRandomSampling",
        R"(Random sampling of the torsion angles: each conformer is one random step
of every rotatable torsion within plus or minus the window.

Properties (GetProperties()[name]): "number of conformers" (integer, 100),
"torsion angle window" (degrees, 50), "perturb from" (1 the reference, 2 the
conformer before, 3 the client's optimised conformer; default 1), "random
seed" (integer, -1 seeds from the clock).)")
        .def_readonly_static("PropNumConformers", &Velkor::CSearchRandomSampling::PropNumConformers)
        .def_readonly_static("PropTorsionAngleWindow", &Velkor::CSearchRandomSampling::PropTorsionAngleWindow)
        .def_readonly_static("PropPerturb", &Velkor::CSearchRandomSampling::PropPerturb)
        .def_readonly_static("PropRandomSeed", &Velkor::CSearchRandomSampling::PropRandomSeed);

    // The energies come from the client, so one that overrides neither energy method gives 0 for
    // every conformer, and the Metropolis test then has no differences to judge by.
    // CurrentTorsionAngleWindow is bound as a method because it reports the state of the run, not
    // a setting.
    AddSearchClass<Velkor::CSearchBoltzmannJump>(
        module, "CSearchBoltzmannJump",
        R"(Metropolis Monte Carlo jumps with an adaptive torsion window; energies come
from the client's CalculateEnergy and OptimizeStructure (kcal/mol).

Properties (GetProperties()[name]): "number of conformers" (jumps, 100),
"adjust torsion angle window" (True), "torsion angle window" (degrees, 10),
"torsion angle window acceptance rate" (percent, 50), "perturbations per
jump" (50), "temperature" (kelvin, 5000), "random seed" (integer, -1 seeds
from the clock).)")
        .def_readonly_static("PropNumConformers", &Velkor::CSearchBoltzmannJump::PropNumConformers)
        .def_readonly_static("PropAdjustTAW", &Velkor::CSearchBoltzmannJump::PropAdjustTAW)
        .def_readonly_static("PropTorsionAngleWindow", &Velkor::CSearchBoltzmannJump::PropTorsionAngleWindow)
        .def_readonly_static("PropTorsionAngleWindowPercent",
                             &Velkor::CSearchBoltzmannJump::PropTorsionAngleWindowPercent)
        .def_readonly_static("PropPerturbationsPerJump", &Velkor::CSearchBoltzmannJump::PropPerturbationsPerJump)
        .def_readonly_static("PropTemperature", &Velkor::CSearchBoltzmannJump::PropTemperature)
        .def_readonly_static("PropRandomSeed", &Velkor::CSearchBoltzmannJump::PropRandomSeed)
        .def("CurrentTorsionAngleWindow", &Velkor::CSearchBoltzmannJump::CurrentTorsionAngleWindow,
             "The torsion angle window now (degrees): after a run, as the last rescaling left it.");

    // Call SetReferenceStructure, then AddRingClosure for each ring, then Search. The tolerances
    // are half widths: a bond 1.5 Angstrom long with a distance_tolerance of 0.2 admits closures
    // from 1.3 to 1.7.
    AddSearchClass<Velkor::CSearchSystematic>(
        module, "CSearchSystematic",
        R"(Systematic search over the torsion grids (ConformerStructure.SetTorsionGrid),
with steric screening; rings need AddRingClosure.

Properties (GetProperties()[name]): "vdW radii scale factor", "vicinal radii
scale factor" and "H-bond scale factor" (multipliers of radius sums, 1 is
contact; default 0, no screening), "perturb from" (1 the reference, 2 the
client's optimised conformer; default 1), "anchor atom ID" (the atom id whose
fragment never moves; -1 lets the search choose).)")
        .def_readonly_static("PropScaleVdw", &Velkor::CSearchSystematic::PropScaleVdw)
        .def_readonly_static("PropScaleVicinal", &Velkor::CSearchSystematic::PropScaleVicinal)
        .def_readonly_static("PropScaleHBond", &Velkor::CSearchSystematic::PropScaleHBond)
        .def_readonly_static("PropPerturb", &Velkor::CSearchSystematic::PropPerturb)
        .def_readonly_static("PropAnchorAtom", &Velkor::CSearchSystematic::PropAnchorAtom)
        .def("AddRingClosure", &Velkor::CSearchSystematic::AddRingClosure, py::arg("bond"), py::arg("torsion1"),
             py::arg("torsion2"), py::arg("distance_tolerance"), py::arg("angle_tolerance"),
             "Opens a ring at the bond with id `bond`; the torsions with ids `torsion1` and `torsion2` follow "
             "from the others. The closure accepts the bond's present length plus or minus "
             "`distance_tolerance` (Angstrom) and its angles plus or minus `angle_tolerance` (degrees). Call "
             "between SetReferenceStructure and the first Search; velkor.Error for an unknown id.")
        .def("StericallyAllowedConformers", &Velkor::CSearchSystematic::StericallyAllowedConformers,
             "The estimate of the prepared reference structure, or None before the first Search.");

    // Not a search, so it is registered without the IConformerSearch base and binds its own
    // constructor and GetProperties. FindTorsions changes the structure it is given, while
    // SetReferenceStructure copies: find the torsions first, or the search keeps the ones it
    // copied.
    py::class_<Velkor::CFindTorsions>(module, "CFindTorsions",
                                      "Finds the rotatable torsions of a structure. Its Boolean properties, all "
                                      "False by default: PropIncludeBondsInRings, PropIncludeDoubleBonds, "
                                      "PropIncludeTerminalHydrogens.")
        .def(py::init<>(), "A finder with the default properties.")
        .def_readonly_static("PropIncludeBondsInRings", &Velkor::CFindTorsions::PropIncludeBondsInRings)
        .def_readonly_static("PropIncludeDoubleBonds", &Velkor::CFindTorsions::PropIncludeDoubleBonds)
        .def_readonly_static("PropIncludeTerminalHydrogens", &Velkor::CFindTorsions::PropIncludeTerminalHydrogens)
        .def("GetProperties", &PropertiesOf<Velkor::CFindTorsions>, kPropertiesDoc)
        .def("FindTorsions", &Velkor::CFindTorsions::FindTorsions, py::arg("structure"),
             "Replaces the torsions of the ConformerStructure `structure` by one per rotatable bond.");
}

}  // namespace VelkorPython
