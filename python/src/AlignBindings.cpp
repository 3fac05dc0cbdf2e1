// velkor.rmsd, velkor.align and velkor.rmsd_matrix: the alignment of
// `velkor rmsd` on RDKit molecules and their conformers.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "AtomByAtomFit.h"
#include "Bindings.h"
#include "KeywordFront.h"
#include "MoleculeAligner.h"
#include "PythonMolecule.h"

namespace py = pybind11;

namespace VelkorPython {

namespace {

VelkorHost::AlignOptions Options(bool symmetry, bool heavyOnly, std::size_t maxSymmetryStates,
                                 bool checkReference = true) {
    VelkorHost::AlignOptions options;
    options.symmetry = symmetry;
    options.heavyOnly = heavyOnly;
    options.maxSymmetryStates = maxSymmetryStates;
    options.checkReference = checkReference;
    options.heavyOnlyOption = "heavy_only=True";
    return options;
}

// Runs `work`, then turns what the library printed into warnings, also when
// `work` threw. The GIL stays held: the molecules are read as they stand,
// and no other Python thread can change them meanwhile.
template <class Work>
auto WarningLines(std::vector<std::string>& printed, Work&& work) {
    try {
        return work();
    } catch (...) {
        Warn(printed);
        throw;
    }
}

// The probe's atoms in the reference's order: a conformer of the reference
// molecule, or a probe that lists its atoms in the reference's order, needs
// no graph matching; `matched` holds the match of any other.
const VelkorHost::AtomSelection& Match(const VelkorHost::MoleculeAligner& aligner, const RDKit::ROMol& reference,
                                       const RDKit::ROMol& probe, VelkorHost::AtomSelection& matched) {
    if (&probe == &reference || aligner.InReferenceOrder(probe)) {
        return aligner.ReferenceAtoms();
    }
    matched = aligner.MatchProbe(probe);
    return matched;
}

enum class Measure { Superposed, InPlace, Moved };

// One reference for many probes: its analysis is done once. The reference
// molecule is kept alive; every call holds the GIL, so calls come one at a
// time and see the molecules unchanged while they run. An aligner for a single probe (`singleProbe`)
// leaves the reference's check to that probe's alignment.
class Aligner {
public:
    Aligner(py::object referenceObject, bool symmetry, bool heavyOnly, int referenceConformer,
            std::size_t maxSymmetryStates, bool singleProbe = false)
        : referenceObject_(std::move(referenceObject)), reference(&MoleculeOf(referenceObject_, "reference")) {
        std::vector<std::string> printed;
        WarningLines(printed, [&] {
            aligner = std::make_unique<VelkorHost::MoleculeAligner>(
                *reference, Options(symmetry, heavyOnly, maxSymmetryStates, !singleProbe), referenceConformer, printed);
            return 0;
        });
        Warn(printed);
    }

    // Another reference molecule with the graph of this one: the analysis
    // stays, the positions come from SetReferenceConformer.
    void SetSameGraphReference(py::object referenceObject) {
        const RDKit::ROMol& molecule = MoleculeOf(referenceObject, "reference");
        referenceObject_ = std::move(referenceObject);
        reference = &molecule;
        aligner->SetSameGraphReference(molecule);
    }

    // Another reference molecule, analysed anew in the storage of this one.
    // After a throw the aligner is not to be used.
    void SetReferenceMolecule(py::object referenceObject, int referenceConformer) {
        const RDKit::ROMol& molecule = MoleculeOf(referenceObject, "reference");
        referenceObject_ = std::move(referenceObject);
        reference = &molecule;
        std::vector<std::string> printed;
        WarningLines(printed, [&] {
            aligner->SetReferenceMolecule(molecule, referenceConformer, printed);
            return 0;
        });
        Warn(printed);
    }

    // The graph of the reference as it was analysed.
    const VelkorHost::GraphRecord& ReferenceGraph() const { return aligner->ReferenceGraph(); }

    // The reference's positions from its conformer as it stands now.
    void SetReferenceConformer(int referenceConformer) { aligner->SetReferenceConformer(referenceConformer); }

    // Run for a probe of the public Aligner, whose reference the caller may
    // have changed since the analysis.
    double CheckedRun(py::handle probeObject, int probeConformer, Measure measure,
                      VelkorHost::AtomMapping* mapping = nullptr) {
        if (!aligner->ReferenceGraph().Matches(*reference)) {
            throw std::runtime_error(
                "the reference molecule has changed (its atoms, charges or bonds) since the Aligner was made");
        }
        return Run(probeObject, probeConformer, measure, mapping);
    }

    // With `mapping`, also the pairs of atoms of the best match.
    double Run(py::handle probeObject, int probeConformer, Measure measure,
               VelkorHost::AtomMapping* mapping = nullptr) {
        RDKit::ROMol& probe = MoleculeOf(probeObject, "probe");
        std::vector<std::string> printed;
        const double rms =
            WarningLines(printed, [&] { return Measured(probe, probeConformer, measure, printed, mapping); });
        Warn(printed);
        return rms;
    }

    // SetReferenceMolecule, then Run, in one stretch without the GIL. The
    // errors are theirs in that order: a probe that is no molecule is
    // refused once the reference has been analysed.
    // `molecule` is the molecule of `referenceObject`.
    double RunOnAnotherMolecule(py::object referenceObject, const RDKit::ROMol& molecule, int referenceConformer,
                                py::handle probeObject, int probeConformer, Measure measure,
                                VelkorHost::AtomMapping* mapping) {
        RDKit::ROMol* probe = nullptr;
        try {
            probe = &MoleculeOf(probeObject, "probe");
        } catch (const py::type_error&) {
            SetReferenceMolecule(std::move(referenceObject), referenceConformer);
            throw;
        }
        referenceObject_ = std::move(referenceObject);
        reference = &molecule;
        std::vector<std::string> printed;
        const double rms = WarningLines(printed, [&] {
            aligner->SetReferenceMolecule(molecule, referenceConformer, printed);
            return Measured(*probe, probeConformer, measure, printed, mapping);
        });
        Warn(printed);
        return rms;
    }

private:
    double Measured(RDKit::ROMol& probe, int probeConformer, Measure measure, std::vector<std::string>& printed,
                    VelkorHost::AtomMapping* mapping) {
        VelkorHost::AtomSelection matched;
        const VelkorHost::AtomSelection& match = Match(*aligner, *reference, probe, matched);
        if (measure == Measure::InPlace) {
            const double rms = aligner->DifferenceMatched(probe, match, probeConformer, printed);
            if (mapping != nullptr) {
                *mapping = aligner->MappingOf(probe, match, probeConformer, nullptr);
            }
            return rms;
        }
        const VelkorHost::AlignResult result =
            aligner->AlignMatched(probe, match, probeConformer, measure == Measure::Moved, printed);
        if (mapping != nullptr) {
            *mapping = aligner->MappingOf(probe, match, probeConformer, measure == Measure::Moved ? nullptr : &result);
        }
        return result.rms;
    }

    py::object referenceObject_;
    const RDKit::ROMol* reference;
    std::unique_ptr<VelkorHost::MoleculeAligner> aligner;
};

struct Settings {
    bool symmetry = true;
    bool heavyOnly = false;
    std::size_t maxSymmetryStates = 0;

    bool operator==(const Settings& other) const {
        return symmetry == other.symmetry && heavyOnly == other.heavyOnly &&
               maxSymmetryStates == other.maxSymmetryStates;
    }
};

// The aligner of the last velkor.rmsd or velkor.align call, so that a
// reference with the same graph under the same settings is not analysed
// again: the same molecule object passed again (the usual loop of one
// reference over many probes), or another object of the same molecule in
// the same atom order (poses compared pair by pair). Only touched with the
// GIL held; a call takes it out while it runs, so concurrent calls each use
// their own.
struct RecentAligner {
    std::unique_ptr<Aligner> aligner;
    PyObject* reference = nullptr;  // kept alive by the aligner
    Settings settings;
};

std::unique_ptr<RecentAligner>& Recent() {
    // Never destroyed with the process's statics: Python is gone by then.
    // The module empties it at exit (AddAlignment).
    static auto* recent = new std::unique_ptr<RecentAligner>();
    return *recent;
}

// Atom by atom there is no analysis to keep: each call reads the two
// conformers directly, with the GIL held (the work is a few microseconds).
// The last symmetric analysis stays for the calls that need it.
double OneProbeAtomByAtom(py::handle referenceObject, py::handle probeObject, const Settings& settings,
                          int referenceConformer, int probeConformer, Measure measure) {
    const RDKit::ROMol& reference = MoleculeOf(referenceObject, "reference");
    static const VelkorHost::AlignOptions options = Options(false, false, 0);
    static const VelkorHost::AlignOptions heavyOptions = Options(false, true, 0);
    const VelkorHost::AtomByAtomFit fit(reference, referenceConformer, settings.heavyOnly ? heavyOptions : options);
    RDKit::ROMol& probe = MoleculeOf(probeObject, "probe");
    if (measure == Measure::InPlace) {
        return fit.Difference(probe, probeConformer);
    }
    return fit.Align(probe, probeConformer, measure == Measure::Moved).rms;
}

double OneProbe(py::handle referenceObject, py::handle probe, const Settings& settings, int referenceConformer,
                int probeConformer, Measure measure, VelkorHost::AtomMapping* mapping = nullptr) {
    if (!settings.symmetry && mapping == nullptr) {
        return OneProbeAtomByAtom(referenceObject, probe, settings, referenceConformer, probeConformer, measure);
    }
    const RDKit::ROMol& reference = MoleculeOf(referenceObject, "reference");
    std::unique_ptr<RecentAligner> recent = std::move(Recent());
    if (recent && recent->settings == settings && recent->aligner->ReferenceGraph().Matches(reference)) {
        if (recent->reference != referenceObject.ptr()) {
            recent->aligner->SetSameGraphReference(py::reinterpret_borrow<py::object>(referenceObject));
            recent->reference = referenceObject.ptr();
        }
        recent->aligner->SetReferenceConformer(referenceConformer);
    } else if (recent && recent->settings == settings) {
        // Another reference under the same settings: analysed in the
        // storage of the last one. Dropped if it throws.
        const double rms =
            recent->aligner->RunOnAnotherMolecule(py::reinterpret_borrow<py::object>(referenceObject), reference,
                                                  referenceConformer, probe, probeConformer, measure, mapping);
        recent->reference = referenceObject.ptr();
        Recent() = std::move(recent);
        return rms;
    } else {
        recent.reset();
        auto aligner =
            std::make_unique<Aligner>(py::reinterpret_borrow<py::object>(referenceObject), settings.symmetry,
                                      settings.heavyOnly, referenceConformer, settings.maxSymmetryStates, true);
        recent = std::make_unique<RecentAligner>(RecentAligner{std::move(aligner), referenceObject.ptr(), settings});
    }
    // Kept only when the reference has passed the library's checks.
    const double rms = recent->aligner->Run(probe, probeConformer, measure, mapping);
    Recent() = std::move(recent);
    return rms;
}

double Rmsd(py::handle probe, py::handle reference, bool symmetry, bool heavyOnly, bool inPlace, int probeConformer,
            int referenceConformer, std::size_t maxSymmetryStates) {
    return OneProbe(reference, probe, {symmetry, heavyOnly, maxSymmetryStates}, referenceConformer, probeConformer,
                    inPlace ? Measure::InPlace : Measure::Superposed);
}

double Align(py::handle probe, py::handle reference, bool symmetry, bool heavyOnly, int probeConformer,
             int referenceConformer, std::size_t maxSymmetryStates) {
    return OneProbe(reference, probe, {symmetry, heavyOnly, maxSymmetryStates}, referenceConformer, probeConformer,
                    Measure::Moved);
}

// The RMS alone, or with `mapping` the RMS and the list of (probe atom,
// reference atom) index pairs of the best match, as RDKit's atom maps.
template <class Call>
RmsResult WithMapping(bool mapping, const Call& call) {
    if (!mapping) {
        return RmsResult(py::float_(call(nullptr)));
    }
    VelkorHost::AtomMapping pairs;
    const double rms = call(&pairs);
    py::list list;
    for (const auto& [probeAtom, referenceAtom] : pairs) {
        list.append(py::make_tuple(probeAtom, referenceAtom));
    }
    return RmsResult(py::make_tuple(rms, list));
}

RmsResult RmsdCall(const Molecule& probe, const Molecule& reference, bool symmetry, bool heavyOnly, bool inPlace,
                   int probeConformer, int referenceConformer, std::size_t maxSymmetryStates, bool mapping) {
    return WithMapping(mapping, [&](VelkorHost::AtomMapping* pairs) {
        return OneProbe(reference, probe, {symmetry, heavyOnly, maxSymmetryStates}, referenceConformer, probeConformer,
                        inPlace ? Measure::InPlace : Measure::Superposed, pairs);
    });
}

RmsResult AlignCall(const Molecule& probe, const Molecule& reference, bool symmetry, bool heavyOnly, int probeConformer,
                    int referenceConformer, std::size_t maxSymmetryStates, bool mapping) {
    return WithMapping(mapping, [&](VelkorHost::AtomMapping* pairs) {
        return OneProbe(reference, probe, {symmetry, heavyOnly, maxSymmetryStates}, referenceConformer, probeConformer,
                        Measure::Moved, pairs);
    });
}

}  // namespace

void AddAlignment(py::module_& module) {
    py::module_::import("atexit").attr("register")(py::cpp_function([] { Recent().reset(); }));
    const std::size_t defaultCap = VelkorHost::AlignOptions().maxSymmetryStates;
    module.def("rmsd", &RmsdCall, py::arg("probe"), py::arg("reference"), py::kw_only(), py::arg("symmetry") = true,
               py::arg("heavy_only") = false, py::arg("in_place") = false, py::arg("prbId") = -1, py::arg("refId") = -1,
               py::arg("max_symmetry_states") = defaultCap, py::arg("return_mapping") = false,
               R"(RMS deviation (Angstrom) of a probe conformer from a reference conformer.

The value `velkor rmsd` prints, in the argument order of RDKit's GetBestRMS:
the probe is superposed onto the reference (not moved), lowest over the
reference's topological symmetry (`symmetry`; False pairs the atoms one to
one). A probe listing the same molecule's atoms in another order is first
matched onto the reference by elements and connections. `heavy_only` leaves
hydrogens out and compares the heavy atoms over the symmetry of their own
graph; `in_place` measures without superposition. `max_symmetry_states`
caps the symmetry analysis of the reference (0: no cap), as `velkor rmsd
--max-symmetry-states`. `prbId` and `refId` are RDKit conformer ids (-1:
the first). `return_mapping` returns (rms, mapping) instead, the mapping a
list of (probe atom, reference atom) index pairs of the best match, one per
compared atom. Raises ValueError when the probe is not the reference's
molecule or a conformer is missing, velkor.Error for what the library
refuses (such as too much symmetry). The analysis of the last reference is
kept: a reference with its atoms, charges and bonds in the same order (the
same molecule object passed again, or another of the same molecule) is not
analysed again.)");
    module.def("align", &AlignCall, py::arg("probe"), py::arg("reference"), py::kw_only(), py::arg("symmetry") = true,
               py::arg("heavy_only") = false, py::arg("prbId") = -1, py::arg("refId") = -1,
               py::arg("max_symmetry_states") = defaultCap, py::arg("return_mapping") = false,
               R"(Moves a probe conformer onto a reference conformer; returns the RMS deviation.

As rmsd() with the same `symmetry`, `heavy_only`, `prbId`, `refId`,
`max_symmetry_states` and `return_mapping`, and the probe's conformer (all
its atoms) is moved by the superposition found, as RDKit's AlignMol moves
its first argument.)");
    const auto cap = static_cast<long long>(defaultCap);
    AddKeywordFront(module, "rmsd",
                    {{"symmetry", OptionKind::Flag, 1},
                     {"heavy_only", OptionKind::Flag, 0},
                     {"in_place", OptionKind::Flag, 0},
                     {"prbId", OptionKind::Int, -1},
                     {"refId", OptionKind::Int, -1},
                     {"max_symmetry_states", OptionKind::Count, cap}},
                    [](py::handle probe, py::handle reference, const FrontValues& v) {
                        return Rmsd(probe, reference, v[0] != 0, v[1] != 0, v[2] != 0, static_cast<int>(v[3]),
                                    static_cast<int>(v[4]), static_cast<std::size_t>(v[5]));
                    });
    AddKeywordFront(module, "align",
                    {{"symmetry", OptionKind::Flag, 1},
                     {"heavy_only", OptionKind::Flag, 0},
                     {"prbId", OptionKind::Int, -1},
                     {"refId", OptionKind::Int, -1},
                     {"max_symmetry_states", OptionKind::Count, cap}},
                    [](py::handle probe, py::handle reference, const FrontValues& v) {
                        return Align(probe, reference, v[0] != 0, v[1] != 0, static_cast<int>(v[2]),
                                     static_cast<int>(v[3]), static_cast<std::size_t>(v[4]));
                    });
    py::class_<Aligner>(module, "Aligner",
                        R"(A reference conformer analysed once, for many probes.

Aligner(reference, symmetry=True, heavy_only=False, refId=-1,
max_symmetry_states=...) takes the settings of rmsd(); its rmsd(probe) and
align(probe) give what velkor.rmsd and velkor.align give for this reference.
A reference molecule whose atoms, charges or bonds change afterwards is
refused with ValueError; its coordinates are those of the time the aligner
was made.)")
        .def(py::init<Molecule, bool, bool, int, std::size_t>(), py::arg("reference"), py::kw_only(),
             py::arg("symmetry") = true, py::arg("heavy_only") = false, py::arg("refId") = -1,
             py::arg("max_symmetry_states") = defaultCap)
        .def(
            "rmsd",
            [](Aligner& aligner, const Molecule& probe, int probeConformer, bool inPlace, bool mapping) {
                return WithMapping(mapping, [&](VelkorHost::AtomMapping* pairs) {
                    return aligner.CheckedRun(probe, probeConformer, inPlace ? Measure::InPlace : Measure::Superposed,
                                              pairs);
                });
            },
            py::arg("probe"), py::kw_only(), py::arg("prbId") = -1, py::arg("in_place") = false,
            py::arg("return_mapping") = false,
            "velkor.rmsd(probe, reference, ...) with this aligner's reference and settings: the RMS deviation "
            "(Angstrom) of the conformer `prbId` of `probe`, measured `in_place` or after superposition; with "
            "`return_mapping` also the atom mapping.")
        .def(
            "align",
            [](Aligner& aligner, const Molecule& probe, int probeConformer, bool mapping) {
                return WithMapping(mapping, [&](VelkorHost::AtomMapping* pairs) {
                    return aligner.CheckedRun(probe, probeConformer, Measure::Moved, pairs);
                });
            },
            py::arg("probe"), py::kw_only(), py::arg("prbId") = -1, py::arg("return_mapping") = false,
            "velkor.align(probe, reference, ...) with this aligner's reference and settings: moves the conformer "
            "`prbId` of `probe` onto the reference and returns the RMS deviation (Angstrom), with "
            "`return_mapping` also the atom mapping.");
    module.def("rmsd_matrix", &ConformerRmsdMatrix, py::arg("mol"), py::kw_only(), py::arg("symmetry") = true,
               py::arg("heavy_only") = false, py::arg("max_symmetry_states") = defaultCap, py::arg("condensed") = false,
               py::arg("threads") = 0,
               R"(Pairwise RMS deviations (Angstrom) of all conformers of one molecule `mol`.

Returns a symmetric numpy array of shape (n, n) in the order of
mol.GetConformers(), zero on the diagonal, each pair superposed as in rmsd()
(heavy_only=True for the heavy atoms alone; `symmetry` and
`max_symmetry_states` as there). With `condensed`, its lower
triangle row by row, (1,0), (2,0), (2,1), ...: the flat list that RDKit's
Butina.ClusterData takes with isDistData=True. The molecule's symmetry is
analysed once per thread; `threads` (0: one per core) does not change the
values. The molecule is copied first, so another thread may change it
meanwhile; Ctrl-C ends the call with KeyboardInterrupt.)");
}

}  // namespace VelkorPython
