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
#include "NothingKept.h"
#include "PythonMolecule.h"
#include "SearchKeywords.h"
#include "SearchOptionTable.h"
#include "SearchPool.h"
#include "SearchProgress.h"
#include "SignalRelay.h"
#include "SignatureTypes.h"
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
    // The flag is atomic because set() comes from another Python thread while the searching thread
    // has released the GIL, so the GIL does not order the two.
    void Set() { requested.store(true); }
    void Clear() { requested.store(false); }
    bool IsSet() const { return requested.load(); }
    // Hands out a pointer into this object, not a copy. Search puts it in its settings, so the
    // SearchStop has to outlive the search that polls it.
    const std::atomic<bool>* Flag() const { return &requested; }

private:
    std::atomic<bool> requested{false};
};

// The host's std::runtime_error as Python's ValueError.
template <class Call>
void HostValueError(const Call& call) {
    // Only std::runtime_error is translated. Other exception types leave unchanged and take
    // pybind11's usual mapping.
    try {
        call();
    } catch (const std::runtime_error& error) {
        throw py::value_error(error.what());
    }
}

// core (a SMARTS) and template (an RDKit molecule): options of every method
// beside the table's, whose values are no numbers or names.
bool IsCoreKeyword(const std::string& name) { return name == "core" || name == "template"; }

// Expects options that may still hold table keywords and passes over them without complaint;
// CallSettings has already checked those through SettingsFromKeywords.
void ApplyCoreKeywords(SearchSettings& settings, const py::kwargs& options) {
    for (const auto& item : options) {
        const std::string name = py::str(item.first);
        if (name == "core") {
            // Checked outside HostValueError, so that a core of the wrong type reaches Python as
            // TypeError. A string that the host refuses as SMARTS becomes ValueError in the call
            // below.
            if (!py::isinstance<py::str>(item.second)) {
                throw py::type_error("core cannot be " +
                                     std::string(py::str(py::type::handle_of(item.second).attr("__name__"))));
            }
            settings.core.smarts = item.second.cast<std::string>();
            HostValueError([&] { VelkorHost::CheckCoreSmarts(settings.core.smarts); });
        } else if (name == "template") {
            HostValueError([&] {
                settings.core.templateMolecule =
                    VelkorHost::CoreTemplate(MoleculeOf(item.second, "template"), "template");
            });
        }
    }
    // Runs after the loop because keyword arguments come in the caller's order: template may
    // precede core, and the two can be judged together only once both are stored.
    HostValueError([&] { VelkorHost::CheckCoreTemplate(settings.core); });
}

// Where a molecule of a list stands in messages; empty for a single one.
std::string Where(bool single, int index) { return single ? "" : "molecule " + std::to_string(index - 1) + ": "; }

// The molecule to search: a copy holding only the chosen conformer, with the
// hydrogens it lacks when asked for; one without a 3D conformer is embedded
// (seed 42), as the command embeds SMILES and 2D records (a 2D one with a
// warning).
VelkorHost::MoleculeRecord Record(py::handle object, int conformerId, int index, bool single,
                                  const VelkorHost::ReadOptions& preparation) {
    // Refers to the molecule behind the Python object. Everything that follows changes the copy,
    // so the caller's molecule gains no hydrogens or coordinates.
    const RDKit::ROMol& molecule = MoleculeOf(object, "mol");
    VelkorHost::MoleculeRecord record;
    record.molecule = std::make_unique<RDKit::RWMol>(molecule);
    record.molecule->clearConformers();
    // With conf_id -1, a molecule without conformers skips this and is left for embedding. An
    // explicit id, say 3, goes through FindConformer even then, so it is not quietly replaced by
    // an embedded geometry.
    if (molecule.getNumConformers() > 0 || conformerId != -1) {
        // The molecule takes ownership of the new conformer. Since the conformers were cleared
        // just before, assigning the id makes it 0, whatever id it had in the source.
        record.molecule->addConformer(new RDKit::Conformer(VelkorHost::FindConformer(molecule, conformerId)), true);
    }
    try {
        // Read before PrepareGeometry runs, since that call may add the very conformer whose
        // absence is recorded here.
        const bool withoutGeometry = record.molecule->getNumConformers() == 0;
        VelkorHost::PrepareGeometry(*record.molecule, preparation, withoutGeometry, record.warnings);
    } catch (const std::exception& error) {
        // Any failure of preparation is rethrown as one exception type, with the molecule's list
        // position in front. For a single molecule the host's text stands alone.
        throw Properties::CException(Where(single, index) + error.what(), 0);
    }
    record.location.source = "velkor.search";
    record.location.index = index;
    // Leaves the title as it was when the molecule has no _Name property.
    molecule.getPropIfPresent(RDKit::common_properties::_Name, record.location.title);
    return record;
}

// These strings are the values scripts read from velkor_stopped, with the empty string for a
// search that ran to its end. Changing one changes the Python interface.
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
    // Copying the outcome's molecule keeps its atoms, bonds and properties. If no conformer was
    // kept, the loop adds none and the result is a molecule without conformers that still carries
    // the velkor_ properties.
    auto molecule = std::make_unique<RDKit::RWMol>(*outcome.molecule);
    // Taken by value, because clearConformers on the next line destroys the conformer that
    // getConformer refers to. RDKit throws here if the molecule has no conformer, so the outcome's
    // molecule must hold one.
    const RDKit::Conformer input = molecule->getConformer();
    molecule->clearConformers();
    for (std::size_t rank = 0; rank < outcome.conformers.size(); ++rank) {
        // Each conformer starts as a copy of the input and then has its positions overwritten,
        // which gives it the right atom count before CopyPositions fills it.
        auto conformer = std::make_unique<RDKit::Conformer>(input);
        VelkorHost::CopyPositions(outcome.conformers[rank].structure, *conformer);
        conformer->setId(static_cast<unsigned int>(rank));
        conformer->setProp("velkor_energy", outcome.conformers[rank].energy);
        conformer->setProp("velkor_forcefield", forceField);
        // Ranks count from 1 and ids from 0: the lowest conformer has id 0 and rank 1, the third
        // id 2 and rank 3.
        conformer->setProp("velkor_rank", static_cast<int>(rank + 1));
        // rmsToInput runs parallel to conformers, so it needs an entry for every kept conformer.
        conformer->setProp("velkor_rmsd_to_input", outcome.rmsToInput[rank]);
        // release() passes ownership to the molecule. The false keeps the id set above instead of
        // letting RDKit assign one.
        molecule->addConformer(conformer.release(), false);
    }
    molecule->setProp("velkor_method", std::string(VelkorHost::ResultMethodName(outcome)));
    molecule->setProp("velkor_forcefield", forceField);
    molecule->setProp("velkor_generated", outcome.generated);
    molecule->setProp("velkor_stopped", std::string(StopName(outcome.stop)));
    return molecule;
}

// The settings of the call: `settings`, or those of `method` with the
// keyword options; core and template with either.
SearchSettings CallSettings(const std::string& method, py::handle given, const py::kwargs& options) {
    // Core and template are held back from the table's keywords, because SettingsFromKeywords
    // looks each name up in the option table. ApplyCoreKeywords handles them at the end, whichever
    // way the settings were obtained.
    py::kwargs table;
    for (const auto& item : options) {
        if (!IsCoreKeyword(py::str(item.first))) {
            table[item.first] = item.second;
        }
    }
    SearchSettings settings;
    if (given.is_none()) {
        settings = VelkorPython::SettingsFromKeywords(method, table);
    } else if (!py::isinstance<SearchSettings>(given)) {
        throw py::type_error("settings must be a velkor.SearchSettings, not " +
                             std::string(py::str(py::type::handle_of(given).attr("__name__"))));
    } else if (!table.empty() || method != "auto") {
        throw py::type_error("search() takes a method and options, or settings=, not both");
    } else {
        // The cast returns a copy, so the hints, core, template and stop flag set for this call do
        // not show up in the caller's SearchSettings object.
        settings = given.cast<SearchSettings>();
    }
    // Replaces the hint MethodSettings gave, which names an RDKit function, with the keyword that
    // search() itself offers.
    settings.addHydrogensHint = "add_hydrogens=True adds them";
    settings.enumerateStereoHint = "enumerate_stereo=True searches each stereoisomer";
    ApplyCoreKeywords(settings, options);
    return settings;
}

// The anchor is an RDKit atom index in Python; the host's message would
// name the library's atom id.
void CheckAnchor(const SearchSettings& settings, const VelkorHost::MoleculeRecord& record, bool single) {
    // Counted after Record has prepared the molecule, so added hydrogens are valid anchors too.
    const unsigned int atoms = record.molecule->getNumAtoms();
    // anchorAtom counts from 1, and values of 0 or below mean no anchor. That test has to come
    // first, as -1 cast to unsigned would exceed every atom count. For example, anchor=9 is stored
    // as 10; with 9 atoms it is refused, and the message gives 9 again and the indices 0 to 8.
    if (settings.anchorAtom > 0 && static_cast<unsigned int>(settings.anchorAtom) > atoms) {
        const std::string where = single ? "" : "molecule " + std::to_string(record.location.index - 1) + ": ";
        throw py::value_error(where + "anchor " + std::to_string(settings.anchorAtom - 1) +
                              " names no atom: the molecule has " + std::to_string(atoms) + " atoms (indices 0 to " +
                              std::to_string(atoms - 1) + ")");
    }
}

// Each molecule's stereoisomers as records of their own, and how many each
// molecule gave.
std::vector<std::size_t> ExpandStereoisomers(std::vector<VelkorHost::MoleculeRecord>& records, unsigned int most,
                                             bool single) {
    // The counts follow the order of the input molecules and add up to the number of new records.
    // Search needs both facts to cut the flat list of results back into groups.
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
        // Notices are gathered over all molecules and issued after the loop, so a molecule that
        // fails raises its error before any of them appears.
        for (const std::string& notice : isomers.notices) {
            notices.push_back(where + notice);
        }
        counts.push_back(isomers.molecules.size());
        for (std::unique_ptr<RDKit::RWMol>& isomer : isomers.molecules) {
            VelkorHost::MoleculeRecord one;
            // All isomers of a molecule share its location. Its index therefore still leads to the
            // right preparation notices and to the right "molecule N" prefix. The new records get
            // no warnings, since Search has already moved those out.
            one.location = record.location;
            one.molecule = std::move(isomer);
            expanded.push_back(std::move(one));
        }
    }
    Warn(notices);
    records = std::move(expanded);
    return counts;
}

SearchResult Search(const Molecules& molecules, const std::string& method, int conformerId,
                    const WholeNumber& threadCount, bool progress, const SearchStop* stop, bool enumerateStereo,
                    unsigned int maxStereoisomers, bool addHydrogens, const SettingsOrNone& given,
                    const py::kwargs& options) {
    // Options, thread count and isomer limit are checked before any molecule is touched, so a
    // mistyped keyword fails at once rather than after embedding.
    SearchSettings settings = CallSettings(method, given, options);
    const unsigned int threads =
        VelkorHost::ThreadsFor(static_cast<int>(WholeKeyword("threads", threadCount, VelkorHost::ThreadRange())));
    if (maxStereoisomers == 0) {
        throw py::value_error("max_stereoisomers must be at least 1");
    }
    // A null stop is Python's None. Nothing here resets the flag, so a SearchStop left set is
    // still set for the next call until clear() is called.
    if (stop != nullptr) {
        settings.client.stopRequest = stop->Flag();
    }
    VelkorHost::ReadOptions preparation;
    preparation.addHydrogens = addHydrogens;
    // The search's time limit is also handed to the embedding of molecules that come without a 3D
    // conformer.
    preparation.embeddingSeconds = settings.client.maxSeconds;
    // Only a list or tuple counts as several molecules; any other object, a generator included, is
    // taken for one molecule. An empty list gives no records and so an empty list as result.
    const bool single = !py::isinstance<py::list>(molecules) && !py::isinstance<py::tuple>(molecules);
    std::vector<VelkorHost::MoleculeRecord> records;
    if (single) {
        records.push_back(Record(molecules, conformerId, 1, true, preparation));
    } else {
        for (const py::handle molecule : molecules) {
            // Indices count from 1 and belong to the input list, not to the expanded records.
            // Messages subtract 1 to show the Python index, and so does the lookup in
            // preparationNotices.
            const int index = static_cast<int>(records.size() + 1);
            records.push_back(Record(molecule, conformerId, index, false, preparation));
        }
    }
    std::vector<std::vector<std::string>> preparationNotices;
    for (VelkorHost::MoleculeRecord& record : records) {
        CheckAnchor(settings, record, single);
        // Moved out before the stereoisomers are expanded, because that step replaces the records.
        // The vector keeps one entry per input molecule.
        preparationNotices.push_back(std::move(record.warnings));
    }
    std::vector<std::size_t> isomerCounts;
    if (enumerateStereo) {
        isomerCounts = ExpandStereoisomers(records, maxStereoisomers, single);
    }

    std::vector<VelkorHost::MoleculeOutcome> outcomes;
    // A signal stops the searches, then goes on to Python's handler.
    SignalRelay signals;
    {
        // No Python object may be touched in this block. The outcomes are gathered as C++ values
        // and converted after it, when the GIL is held again. As the first local declared, the
        // release ends last, after the pool and the bar are gone.
        const py::gil_scoped_release released;
        VelkorHost::SearchProgress bar(VelkorHost::SearchProgress::StyleForStandardError(!progress));
        // Declared after the bar it is given, so the pool is destroyed first.
        VelkorHost::SearchPool pool(threads, settings, bar);
        const VelkorHost::SearchPool::Emit collect = [&outcomes](VelkorHost::MoleculeOutcome& outcome) {
            // Appends without a lock, which is sound only if the pool does not run two calls of
            // collect at the same time.
            outcomes.push_back(std::move(outcome));
        };
        for (VelkorHost::MoleculeRecord& record : records) {
            pool.Submit(record, collect);
        }
        // Submit may already hand over finished outcomes, so the vector counts as complete only
        // once Finish has returned.
        pool.Finish(collect);
        bar.Clear();
    }
    // Needs the GIL, as it can lead to a Python handler. If that handler raises, the exception
    // leaves here and the gathered outcomes are dropped; otherwise the kept conformers are
    // returned below.
    signals.Deliver();

    py::list ensembles;
    for (VelkorHost::MoleculeOutcome& outcome : outcomes) {
        const std::string where = Where(single, outcome.location.index);
        // The lambda is called on the spot to build one batch per outcome, with the notices of
        // preparation before those of the search.
        Warn([&] {
            std::vector<std::string> lines;
            for (const std::string& notice : preparationNotices[outcome.location.index - 1]) {
                lines.push_back(where + notice);
            }
            for (const std::string& warning : outcome.warnings) {
                lines.push_back(where + warning);
            }
            // An empty ensemble is explained only when the search ended by itself. After an error
            // the exception below tells why, and after a stop velkor_stopped does.
            if (outcome.error.empty() && outcome.conformers.empty() &&
                outcome.stop == VelkorHost::EnsembleClient::Stop::None) {
                lines.push_back(where + VelkorHost::NothingKept(outcome.generated, outcome.stereoChanged));
            }
            return lines;
        }());
        // Comes after Warn, so the warnings of a failed molecule are still seen. One failure ends
        // the whole call: the ensembles already built for other molecules are not returned.
        if (!outcome.error.empty()) {
            throw Properties::CException(where + outcome.error, 0);
        }
        // The model is described per outcome rather than once per call, because the force field
        // can differ from molecule to molecule.
        ensembles.append(ToPython(*EnsembleMolecule(outcome, VelkorHost::DescribeModel(outcome.energy))));
    }
    if (enumerateStereo) {
        // One list of stereoisomer ensembles per molecule.
        py::list grouped;
        // Runs on through the flat list across the groups, so the outcomes must be in the order of
        // the submitted records, one for each. Counts of 2 and 1 put ensembles 0 and 1 in the
        // first group and 2 in the second.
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

// The classes are registered before search() is defined, so that pybind11 can show their Python
// names in its signature.
void AddSearch(py::module_& module) {
    AddSearchSettings(module);
    py::class_<SearchStop>(module, "SearchStop",
                           "A request to stop velkor.search from another thread: pass it as stop=, then set() it. "
                           "The search returns what it kept so far.")
        .def(py::init<>())
        .def("set", &SearchStop::Set, "Asks the searches that hold this object to stop.")
        .def("clear", &SearchStop::Clear, "Withdraws the request: searches that hold this object no longer see it.")
        .def("is_set", &SearchStop::IsSet, "Whether the stop has been requested.");

    // Everything after method must be passed by keyword. Names not listed here fall into the
    // kwargs, where CallSettings tells table options from core and template.
    module.def("search", &Search, py::arg("mol"), py::arg("method") = "auto", py::kw_only(), py::arg("conf_id") = -1,
               py::arg("threads") = 1, py::arg("progress") = false, py::arg("stop") = nullptr,
               py::arg("enumerate_stereo") = false, py::arg("max_stereoisomers") = 16u, py::arg("add_hydrogens") = true,
               py::arg("settings") = py::none(),
               R"(Searches the conformers of `mol`, an RDKit molecule (or a list of them).

Returns a new molecule holding the ensemble of distinct low-energy
conformers that `velkor search METHOD` writes, sorted by energy (conformer
ids 0, 1, ...), each conformer with the properties velkor_energy (kcal/mol),
velkor_forcefield (the energy's model, e.g. "MMFF94 constant dielectric 1"),
velkor_rank (1 for the lowest) and velkor_rmsd_to_input (Angstrom); the
molecule has velkor_method (auto's choice; "none" when stopped before it), velkor_forcefield,
velkor_generated and velkor_stopped ("", "time limit" or "interrupted"). A list of molecules gives
a list of ensembles, `threads` of them searched at once (0: one per core; at
most 1024, as the command).

method is "auto" (the method chosen per molecule), "random", "mc" or
"systematic"; the other keyword arguments (kwargs) are the options of `velkor search
METHOD` with underscores (velkor.search_options() lists them with their
types, ranges and methods), e.g. energy_window, rmsd, max_conformers,
minimize ("selective" or "all"), max_time (seconds per molecule),
force_field ("mmff94", "mmff94s" or "uff"; UFF also stands in for MMFF94
where it cannot type a molecule), conformers, seed; anchor is an RDKit atom
index. Instead of a method and options, settings= takes a
velkor.SearchSettings. The search starts from the conformer conf_id (-1: the
first); add_hydrogens=True (the default) adds the hydrogens the molecule
lacks, with coordinates, and a molecule without a 3D conformer is embedded
(seed 42). progress=True shows a progress bar on standard error.
Every method takes core (a SMARTS) and template (an RDKit molecule with 3D
coordinates), with settings= too: every conformer keeps the core's atoms
(the SMARTS match, or the largest substructure the template shares with the
molecule) at the template's coordinates (at the input's without a
template), in the template's frame; rings stay as the input has them.
enumerate_stereo=True searches each stereoisomer of the centres and double
bonds the molecule leaves unspecified (at most max_stereoisomers) and
returns a list of ensembles, each with velkor_stereoisomer (its isomeric
SMILES); a list of molecules gives a list of such lists.

The GIL is released while searching. max_time or stop.set() from another
thread end the search early with what it kept. On the main thread Ctrl-C
(SIGINT), SIGTERM and SIGHUP stop the search, then reach Python's handler:
SIGINT raises KeyboardInterrupt, SIGTERM and SIGHUP end the process as
their default does; under a handler of the script's own that does not raise,
the search returns what it kept.)");
}

}  // namespace VelkorPython
