// velkor.search: the conformer ensemble of `velkor search` for RDKit
// molecules, as a new molecule with one conformer per kept conformer.
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <GraphMol/Conformer.h>
#include <GraphMol/RWMol.h>

#include "Bindings.h"
#include "EnergyModel.h"
#include "FixedCore.h"
#include "InputPreparation.h"
#include "MoleculeConversion.h"
#include "PythonMolecule.h"
#include "SearchPool.h"
#include "SearchProgress.h"
#include "SignalRelay.h"
#include "StereoEnumeration.h"
#include <velkor/CException.h>

namespace py = pybind11;

namespace VelkorPython {

namespace {

using VelkorHost::SearchMethod;
using VelkorHost::SearchSettings;

// A stop request that another thread sets while a search runs.
class SearchStop {
public:
    void Set() { requested.store(true); }
    void Clear() { requested.store(false); }
    bool IsSet() const { return requested.load(); }
    const std::atomic<bool>* Flag() const { return &requested; }

private:
    std::atomic<bool> requested{false};
};

// One keyword option: the methods that take it and how it sets the settings.
struct SearchOption {
    std::vector<SearchMethod> methods;
    std::function<void(SearchSettings&, py::handle)> apply;
};

const std::vector<SearchMethod> allMethods{SearchMethod::Random, SearchMethod::MonteCarlo, SearchMethod::Systematic,
                                           SearchMethod::Auto};
// The methods that draw random numbers and count conformers.
const std::vector<SearchMethod> sampling{SearchMethod::Random, SearchMethod::MonteCarlo, SearchMethod::Auto};
const std::vector<SearchMethod> stochastic{SearchMethod::Random, SearchMethod::MonteCarlo};

template <class T>
T NonNegative(const char* name, py::handle value) {
    const T number = value.cast<T>();
    if (!(number >= T(0))) {
        throw py::value_error(std::string(name) + " must not be negative");
    }
    return number;
}

template <class T>
T Positive(const char* name, py::handle value) {
    const T number = value.cast<T>();
    if (!(number > T(0))) {
        throw py::value_error(std::string(name) + " must be positive");
    }
    return number;
}

double Angle(const char* name, py::handle value, double lowest, double highest) {
    const double angle = value.cast<double>();
    if (!(angle >= lowest && angle <= highest)) {
        throw py::value_error(std::string(name) + " must lie between " + std::to_string(lowest) + " and " +
                              std::to_string(highest) + " degrees");
    }
    return angle;
}

// `velkor search --minimize`: "selective" or "all".
bool MinimizeAll(py::handle value) {
    const std::string name = value.cast<std::string>();
    if (name != "selective" && name != "all") {
        throw py::value_error("minimize must be 'selective' or 'all', not '" + name + "'");
    }
    return name == "all";
}

// The library's "perturb from" value for `velkor search --perturb-from`.
int PerturbFrom(SearchMethod method, py::handle value) {
    const std::string name = value.cast<std::string>();
    const std::map<std::string, int>& values = VelkorHost::PerturbFromChoices(method);
    const auto found = values.find(name);
    if (found == values.end()) {
        std::string known;
        for (const auto& entry : values) {
            known += (known.empty() ? "" : ", ") + entry.first;
        }
        throw py::value_error("perturb_from must be one of " + known + ", not '" + name + "'");
    }
    return found->second;
}

// A name of the force field's settings, checked by `byName` (one of the
// host's name helpers); `choices` lists the names for the message.
template <class T>
T Named(const char* option, py::handle value, bool (*byName)(const std::string&, T&), const char* choices) {
    const std::string name = value.cast<std::string>();
    T chosen{};
    if (!byName(name, chosen)) {
        throw py::value_error(std::string(option) + " must be " + choices + ", not '" + name + "'");
    }
    return chosen;
}

// The host's std::runtime_error as Python's ValueError.
template <class Call>
void HostValueError(const Call& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        throw py::value_error(error.what());
    }
}

// The options of `velkor search`, named as there (dashes as underscores).
const std::map<std::string, SearchOption>& Options() {
    static const std::map<std::string, SearchOption> options{
        {"energy_window",
         {allMethods,
          [](SearchSettings& s, py::handle v) { s.limits.energyWindow = NonNegative<double>("energy_window", v); }}},
        {"rmsd",
         {allMethods, [](SearchSettings& s, py::handle v) { s.limits.rmsThreshold = NonNegative<double>("rmsd", v); }}},
        {"max_conformers",
         {allMethods, [](SearchSettings& s,
                         py::handle v) { s.limits.maxConformers = NonNegative<long long>("max_conformers", v); }}},
        {"no_minimize", {allMethods, [](SearchSettings& s, py::handle v) { s.client.minimize = !v.cast<bool>(); }}},
        {"minimize", {allMethods, [](SearchSettings& s, py::handle v) { s.client.minimizeAll = MinimizeAll(v); }}},
        {"max_time",
         {allMethods,
          [](SearchSettings& s, py::handle v) { s.client.maxSeconds = NonNegative<double>("max_time", v); }}},
        {"conformers",
         {sampling, [](SearchSettings& s, py::handle v) { s.conformers = Positive<int>("conformers", v); }}},
        {"window", {stochastic, [](SearchSettings& s, py::handle v) { s.window = Angle("window", v, 0.0, 360.0); }}},
        {"seed", {sampling, [](SearchSettings& s, py::handle v) { s.seed = v.cast<int>(); }}},
        {"perturb_from",
         {{SearchMethod::Random, SearchMethod::Systematic},
          [](SearchSettings& s, py::handle v) { s.perturbFrom = PerturbFrom(s.method, v); }}},
        {"steps_per_jump",
         {{SearchMethod::MonteCarlo},
          [](SearchSettings& s, py::handle v) { s.stepsPerJump = Positive<int>("steps_per_jump", v); }}},
        {"temperature",
         {{SearchMethod::MonteCarlo},
          [](SearchSettings& s, py::handle v) { s.temperature = NonNegative<double>("temperature", v); }}},
        {"target_acceptance",
         {{SearchMethod::MonteCarlo},
          [](SearchSettings& s, py::handle v) {
              s.targetAcceptancePercent = Angle("target_acceptance", v, 0.0, 100.0);
          }}},
        {"fixed_window",
         {{SearchMethod::MonteCarlo}, [](SearchSettings& s, py::handle v) { s.adjustWindow = !v.cast<bool>(); }}},
        {"step",
         {{SearchMethod::Systematic},
          [](SearchSettings& s, py::handle v) { s.steps.chain = Angle("step", v, 1.0, 360.0); }}},
        {"ring_step",
         {{SearchMethod::Systematic},
          [](SearchSettings& s, py::handle v) { s.steps.ring = Angle("ring_step", v, 1.0, 360.0); }}},
        {"vdw",
         {{SearchMethod::Systematic},
          [](SearchSettings& s, py::handle v) { s.vdwScale = NonNegative<double>("vdw", v); }}},
        {"vicinal",
         {{SearchMethod::Systematic},
          [](SearchSettings& s, py::handle v) { s.vicinalScale = NonNegative<double>("vicinal", v); }}},
        {"hbond",
         {{SearchMethod::Systematic},
          [](SearchSettings& s, py::handle v) { s.hbondScale = NonNegative<double>("hbond", v); }}},
        // An RDKit atom index here; the library counts atom ids from 1.
        {"anchor",
         {{SearchMethod::Systematic},
          [](SearchSettings& s, py::handle v) { s.anchorAtom = NonNegative<int>("anchor", v) + 1; }}},
        {"rigid_rings", {allMethods, [](SearchSettings& s, py::handle v) { s.rigidRings = v.cast<bool>(); }}},
        {"closure_distance",
         {{SearchMethod::Systematic},
          [](SearchSettings& s, py::handle v) { s.closureDistance = Angle("closure_distance", v, 0.0, 1.0); }}},
        {"closure_angle",
         {{SearchMethod::Systematic},
          [](SearchSettings& s, py::handle v) { s.closureAngle = Angle("closure_angle", v, 0.0, 180.0); }}},
        {"force_field",
         {allMethods,
          [](SearchSettings& s, py::handle v) {
              s.energy.variant = Named("force_field", v, VelkorHost::VariantByName, "'mmff94', 'mmff94s' or 'uff'");
          }}},
        {"dielectric",
         {allMethods,
          [](SearchSettings& s, py::handle v) {
              s.energy.dielectric = Named("dielectric", v, VelkorHost::DielectricByName, "'constant' or 'distance'");
          }}},
        {"dielectric_constant",
         {allMethods, [](SearchSettings& s,
                         py::handle v) { s.energy.dielectricConstant = Positive<double>("dielectric_constant", v); }}},
        {"force_field_engine",
         {allMethods,
          [](SearchSettings& s, py::handle v) {
              s.energy.engine = Named("force_field_engine", v, VelkorHost::EngineByName, "'own' or 'rdkit'");
          }}},
        {"core",
         {allMethods,
          [](SearchSettings& s, py::handle v) {
              s.core.smarts = v.cast<std::string>();
              HostValueError([&] { VelkorHost::CheckCoreSmarts(s.core.smarts); });
          }}},
        {"template",
         {allMethods,
          [](SearchSettings& s, py::handle v) {
              HostValueError(
                  [&] { s.core.templateMolecule = VelkorHost::CoreTemplate(MoleculeOf(v, "template"), "template"); });
          }}},
        {"no_coarsen",
         {{SearchMethod::Systematic}, [](SearchSettings& s, py::handle v) { s.coarsen = !v.cast<bool>(); }}},
    };
    return options;
}

SearchSettings Settings(const std::string& methodName, const py::kwargs& options) {
    SearchMethod method = SearchMethod::Random;
    if (!VelkorHost::MethodByName(methodName, method)) {
        std::string known;
        for (const SearchMethod candidate : allMethods) {
            known += std::string(known.empty() ? "" : ", ") + VelkorHost::MethodName(candidate);
        }
        throw py::value_error("unknown search method '" + methodName + "'; the methods are " + known);
    }
    SearchSettings settings = VelkorHost::DefaultSearchSettings(method);
    settings.addHydrogensHint = "add_hydrogens=True adds them";
    settings.enumerateStereoHint = "enumerate_stereo=True searches each stereoisomer";
    for (const auto& item : options) {
        const std::string name = py::str(item.first);
        const auto option = Options().find(name);
        if (option == Options().end()) {
            throw py::type_error("search() got an unexpected keyword argument '" + name + "'");
        }
        const std::vector<SearchMethod>& methods = option->second.methods;
        if (std::find(methods.begin(), methods.end(), method) == methods.end()) {
            throw py::type_error("the " + methodName + " search has no option '" + name + "'");
        }
        try {
            option->second.apply(settings, item.second);
        } catch (const py::cast_error&) {
            throw py::type_error(name + " cannot be " +
                                 std::string(py::str(py::type::handle_of(item.second).attr("__name__"))));
        }
    }
    HostValueError([&] { VelkorHost::CheckCoreTemplate(settings.core); });
    return settings;
}

// Where a molecule of a list stands in messages; empty for a single one.
std::string Where(bool single, int index) { return single ? "" : "molecule " + std::to_string(index - 1) + ": "; }

// The molecule to search: a copy holding only the chosen conformer, with the
// hydrogens it lacks when asked for; one without a 3D conformer is embedded
// (seed 42), as the command embeds SMILES and 2D records (a 2D one with a
// warning).
VelkorHost::MoleculeRecord Record(py::handle object, int conformerId, int index, bool single,
                                  const VelkorHost::ReadOptions& preparation) {
    const RDKit::ROMol& molecule = MoleculeOf(object, "mol");
    VelkorHost::MoleculeRecord record;
    record.molecule = std::make_unique<RDKit::RWMol>(molecule);
    record.molecule->clearConformers();
    if (molecule.getNumConformers() > 0 || conformerId != -1) {
        record.molecule->addConformer(new RDKit::Conformer(VelkorHost::FindConformer(molecule, conformerId)), true);
    }
    try {
        const bool withoutGeometry = record.molecule->getNumConformers() == 0;
        VelkorHost::PrepareGeometry(*record.molecule, preparation, withoutGeometry, record.warnings);
    } catch (const std::exception& error) {
        throw Properties::CException(Where(single, index) + error.what(), 0);
    }
    record.location.source = "velkor.search";
    record.location.index = index;
    molecule.getPropIfPresent(RDKit::common_properties::_Name, record.location.title);
    return record;
}

const char* StopName(VelkorHost::EnsembleClient::Stop stop) {
    switch (stop) {
        case VelkorHost::EnsembleClient::Stop::None:
            return "";
        case VelkorHost::EnsembleClient::Stop::TimeLimit:
            return "time limit";
        case VelkorHost::EnsembleClient::Stop::Interrupt:
            return "interrupted";
    }
    return "";
}

// The ensemble as a new molecule: conformer ids 0, 1, ... by energy, each
// with its energy, the force field of that energy, its rank and RMS
// deviation from the input.
std::unique_ptr<RDKit::RWMol> EnsembleMolecule(VelkorHost::MoleculeOutcome& outcome, const std::string& forceField) {
    auto molecule = std::make_unique<RDKit::RWMol>(*outcome.molecule);
    const RDKit::Conformer input = molecule->getConformer();
    molecule->clearConformers();
    for (std::size_t rank = 0; rank < outcome.conformers.size(); ++rank) {
        auto conformer = std::make_unique<RDKit::Conformer>(input);
        VelkorHost::CopyPositions(outcome.conformers[rank].structure, *conformer);
        conformer->setId(static_cast<unsigned int>(rank));
        conformer->setProp("velkor_energy", outcome.conformers[rank].energy);
        conformer->setProp("velkor_forcefield", forceField);
        conformer->setProp("velkor_rank", static_cast<int>(rank + 1));
        conformer->setProp("velkor_rmsd_to_input", outcome.rmsToInput[rank]);
        molecule->addConformer(conformer.release(), false);
    }
    molecule->setProp("velkor_method", std::string(VelkorHost::ResultMethodName(outcome)));
    molecule->setProp("velkor_forcefield", forceField);
    molecule->setProp("velkor_generated", outcome.generated);
    molecule->setProp("velkor_stopped", std::string(StopName(outcome.stop)));
    return molecule;
}

// Each molecule's stereoisomers as records of their own, and how many each
// molecule gave.
std::vector<std::size_t> ExpandStereoisomers(std::vector<VelkorHost::MoleculeRecord>& records, unsigned int most,
                                             bool single) {
    std::vector<VelkorHost::MoleculeRecord> expanded;
    std::vector<std::size_t> counts;
    std::vector<std::string> notices;
    for (VelkorHost::MoleculeRecord& record : records) {
        const std::string where = single ? "" : "molecule " + std::to_string(record.location.index - 1) + ": ";
        VelkorHost::Stereoisomers isomers;
        try {
            isomers = VelkorHost::EnumerateStereoisomers(*record.molecule, most, 42);
        } catch (const std::runtime_error& error) {
            throw Properties::CException(where + error.what(), 0);
        }
        for (const std::string& notice : isomers.notices) {
            notices.push_back(where + notice);
        }
        counts.push_back(isomers.molecules.size());
        for (std::unique_ptr<RDKit::RWMol>& isomer : isomers.molecules) {
            VelkorHost::MoleculeRecord one;
            one.location = record.location;
            one.molecule = std::move(isomer);
            expanded.push_back(std::move(one));
        }
    }
    Warn(notices);
    records = std::move(expanded);
    return counts;
}

SearchResult Search(const Molecules& molecules, const std::string& method, int conformerId, unsigned int threads,
                    bool progress, const SearchStop* stop, bool enumerateStereo, unsigned int maxStereoisomers,
                    bool addHydrogens, const py::kwargs& options) {
    SearchSettings settings = Settings(method, options);
    if (maxStereoisomers == 0) {
        throw py::value_error("max_stereoisomers must be at least 1");
    }
    if (stop != nullptr) {
        settings.client.stopRequest = stop->Flag();
    }
    VelkorHost::ReadOptions preparation;
    preparation.addHydrogens = addHydrogens;
    preparation.embeddingSeconds = settings.client.maxSeconds;
    const bool single = !py::isinstance<py::list>(molecules) && !py::isinstance<py::tuple>(molecules);
    std::vector<VelkorHost::MoleculeRecord> records;
    if (single) {
        records.push_back(Record(molecules, conformerId, 1, true, preparation));
    } else {
        for (const py::handle molecule : molecules) {
            const int index = static_cast<int>(records.size() + 1);
            records.push_back(Record(molecule, conformerId, index, false, preparation));
        }
    }
    std::vector<std::vector<std::string>> preparationNotices;
    for (VelkorHost::MoleculeRecord& record : records) {
        preparationNotices.push_back(std::move(record.warnings));
    }
    if (threads == 0) {
        throw py::value_error("threads must be at least 1");
    }
    std::vector<std::size_t> isomerCounts;
    if (enumerateStereo) {
        isomerCounts = ExpandStereoisomers(records, maxStereoisomers, single);
    }

    std::vector<VelkorHost::MoleculeOutcome> outcomes;
    // A signal stops the searches, then goes on to Python's handler.
    SignalRelay signals;
    {
        const py::gil_scoped_release released;
        VelkorHost::SearchProgress bar(VelkorHost::SearchProgress::StyleForStandardError(!progress));
        VelkorHost::SearchPool pool(threads, settings, bar);
        const VelkorHost::SearchPool::Emit collect = [&outcomes](VelkorHost::MoleculeOutcome& outcome) {
            outcomes.push_back(std::move(outcome));
        };
        for (VelkorHost::MoleculeRecord& record : records) {
            pool.Submit(record, collect);
        }
        pool.Finish(collect);
        bar.Clear();
    }
    signals.Deliver();

    py::list ensembles;
    for (VelkorHost::MoleculeOutcome& outcome : outcomes) {
        const std::string where = Where(single, outcome.location.index);
        Warn([&] {
            std::vector<std::string> lines;
            for (const std::string& notice : preparationNotices[outcome.location.index - 1]) {
                lines.push_back(where + notice);
            }
            for (const std::string& warning : outcome.warnings) {
                lines.push_back(where + warning);
            }
            if (outcome.error.empty() && outcome.conformers.empty() &&
                outcome.stop == VelkorHost::EnsembleClient::Stop::None) {
                lines.push_back(where + "no conformer was kept (" + std::to_string(outcome.generated) + " generated, " +
                                std::to_string(outcome.stereoChanged) + " of them another stereoisomer)");
            }
            return lines;
        }());
        if (!outcome.error.empty()) {
            throw Properties::CException(where + outcome.error, 0);
        }
        ensembles.append(ToPython(*EnsembleMolecule(outcome, VelkorHost::DescribeModel(outcome.energy))));
    }
    if (enumerateStereo) {
        // One list of stereoisomer ensembles per molecule.
        py::list grouped;
        std::size_t next = 0;
        for (const std::size_t count : isomerCounts) {
            py::list group;
            for (std::size_t k = 0; k < count; ++k) {
                group.append(ensembles[next++]);
            }
            grouped.append(group);
        }
        return single ? SearchResult(grouped[0]) : SearchResult(grouped);
    }
    return single ? SearchResult(ensembles[0]) : SearchResult(ensembles);
}

}  // namespace

void AddSearch(py::module_& module) {
    py::class_<SearchStop>(module, "SearchStop",
                           "A request to stop velkor.search from another thread: pass it as stop=, then set() it. "
                           "The search returns what it kept so far.")
        .def(py::init<>())
        .def("set", &SearchStop::Set, "Asks the searches that hold this object to stop.")
        .def("clear", &SearchStop::Clear, "Withdraws the request: searches that hold this object no longer see it.")
        .def("is_set", &SearchStop::IsSet, "Whether the stop has been requested.");

    module.def("search", &Search, py::arg("mol"), py::arg("method") = "auto", py::kw_only(), py::arg("conf_id") = -1,
               py::arg("threads") = 1u, py::arg("progress") = false, py::arg("stop") = nullptr,
               py::arg("enumerate_stereo") = false, py::arg("max_stereoisomers") = 16u, py::arg("add_hydrogens") = true,
               R"(Searches the conformers of `mol`, an RDKit molecule (or a list of them).

Returns a new molecule holding the ensemble of distinct low-energy
conformers that `velkor search METHOD` writes, sorted by energy (conformer
ids 0, 1, ...), each conformer with the properties velkor_energy (kcal/mol),
velkor_forcefield (the energy's model, e.g. "MMFF94 constant dielectric 1"),
velkor_rank (1 for the lowest) and velkor_rmsd_to_input (Angstrom); the
molecule has velkor_method (auto's choice; "none" when stopped before it), velkor_forcefield,
velkor_generated and velkor_stopped ("", "time limit" or "interrupted"). A list of molecules gives
a list of ensembles, `threads` of them searched at once.

method is "auto" (the method chosen per molecule), "random", "mc" or
"systematic"; the other keyword arguments (kwargs) are the options of `velkor search`
with underscores: energy_window, rmsd, max_conformers, no_minimize, minimize
("selective" or "all"), max_time (seconds per molecule), rigid_rings,
force_field ("mmff94", "mmff94s" or "uff"; UFF also stands in
for MMFF94 where it cannot type a molecule), dielectric ("constant" or "distance"),
dielectric_constant, force_field_engine ("own" or "rdkit": RDKit's force
field as a check); for
auto, random and mc conformers and seed; random and mc window; random and
systematic perturb_from; mc steps_per_jump, temperature, target_acceptance,
fixed_window; systematic step, ring_step, vdw, vicinal, hbond, anchor (an
RDKit atom index), closure_distance, closure_angle, no_coarsen. Every method
takes core (a SMARTS) and template (an RDKit molecule with 3D coordinates):
every conformer keeps the core's atoms (the SMARTS match, or the largest
substructure the template shares with the molecule) at the template's
coordinates (at the input's without a template), in the template's frame;
rings stay as the input has them. enumerate_stereo=True searches each
stereoisomer of the centres and double bonds the molecule leaves
unspecified (at most max_stereoisomers) and returns a list of ensembles,
each with velkor_stereoisomer (its isomeric SMILES); a list of molecules
gives a list of such lists. The search starts
from the conformer conf_id (-1: the first); a molecule without a 3D
conformer is embedded first (ETKDG, seed 42). add_hydrogens=True adds the
hydrogens a molecule lacks, with coordinates, after its own atoms (as
Chem.AddHs(mol, addCoords=True) does); add_hydrogens=False searches it as
given. The ensemble keeps the molecule's properties. progress=True shows a
progress bar on standard error.

The GIL is released while searching. max_time or stop.set() from another
thread end the search early with what it kept. On the main thread Ctrl-C
(SIGINT), SIGTERM and SIGHUP stop the search, then reach Python's handler:
SIGINT raises KeyboardInterrupt, SIGTERM and SIGHUP end the process as
their default does; under a handler of the script's own that does not raise,
the search returns what it kept.)");
}

}  // namespace VelkorPython
