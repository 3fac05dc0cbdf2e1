// velkor.rmsd, velkor.align and velkor.rmsd_matrix: the alignment of
// `velkor rmsd` on RDKit molecules and their conformers.
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "Bindings.h"
#include "MoleculeAligner.h"
#include "PythonMolecule.h"

namespace py = pybind11;

namespace VelkorPython {

namespace {

VelkorHost::AlignOptions Options(bool symmetry, bool heavyOnly, std::size_t maxSymmetryStates) {
    VelkorHost::AlignOptions options;
    options.symmetry = symmetry;
    options.heavyOnly = heavyOnly;
    options.maxSymmetryStates = maxSymmetryStates;
    return options;
}

// Runs `work` without the GIL, then turns what the library printed into
// warnings, also when `work` threw.
template <class Work>
auto WithoutGil(std::vector<std::string>& printed, Work&& work) {
    try {
        const py::gil_scoped_release released;
        return work();
    } catch (...) {
        Warn(printed);
        throw;
    }
}

// The probe's atoms in the reference's order: a conformer of the reference
// molecule itself needs no graph matching.
VelkorHost::AtomSelection Match(const VelkorHost::MoleculeAligner& aligner, const RDKit::ROMol& reference,
                                const RDKit::ROMol& probe) {
    return &probe == &reference ? aligner.ReferenceAtoms() : aligner.MatchProbe(probe);
}

double Rmsd(py::handle referenceObject, py::handle probeObject, bool symmetry, bool heavyOnly, bool inPlace,
            int referenceConformer, int probeConformer, std::size_t maxSymmetryStates) {
    const RDKit::ROMol& reference = MoleculeOf(referenceObject, "ref");
    RDKit::ROMol& probe = MoleculeOf(probeObject, "probe");
    std::vector<std::string> printed;
    const double rms = WithoutGil(printed, [&] {
        VelkorHost::MoleculeAligner aligner(reference, Options(symmetry, heavyOnly, maxSymmetryStates),
                                            referenceConformer, printed);
        const VelkorHost::AtomSelection match = Match(aligner, reference, probe);
        return inPlace ? aligner.DifferenceMatched(probe, match, probeConformer, printed)
                       : aligner.AlignMatched(probe, match, probeConformer, false, printed).rms;
    });
    Warn(printed);
    return rms;
}

double Align(py::handle referenceObject, py::handle probeObject, bool symmetry, bool heavyOnly, int referenceConformer,
             int probeConformer, std::size_t maxSymmetryStates) {
    const RDKit::ROMol& reference = MoleculeOf(referenceObject, "ref");
    RDKit::ROMol& probe = MoleculeOf(probeObject, "probe");
    std::vector<std::string> printed;
    const double rms = WithoutGil(printed, [&] {
        VelkorHost::MoleculeAligner aligner(reference, Options(symmetry, heavyOnly, maxSymmetryStates),
                                            referenceConformer, printed);
        return aligner.AlignMatched(probe, Match(aligner, reference, probe), probeConformer, true, printed).rms;
    });
    Warn(printed);
    return rms;
}

py::array_t<double> RmsdMatrix(py::handle object, bool symmetry, bool heavyOnly, std::size_t maxSymmetryStates) {
    const RDKit::ROMol& molecule = MoleculeOf(object, "mol");
    const auto count = static_cast<py::ssize_t>(molecule.getNumConformers());
    if (count == 0) {
        throw py::value_error("the molecule has no conformers");
    }
    py::array_t<double> matrix({count, count});
    double* values = matrix.mutable_data();
    std::vector<std::string> printed;
    WithoutGil(printed, [&] {
        std::vector<int> ids;
        for (auto conformer = molecule.beginConformers(); conformer != molecule.endConformers(); ++conformer) {
            ids.push_back(static_cast<int>((*conformer)->getId()));
        }
        // One analysis of the molecule serves every pair.
        VelkorHost::MoleculeAligner aligner(molecule, Options(symmetry, heavyOnly, maxSymmetryStates), ids.front(),
                                            printed);
        std::vector<Miravel::ConformerStructure> structures;
        structures.reserve(ids.size());
        for (const int id : ids) {
            structures.push_back(VelkorHost::ToAtoms(molecule, aligner.ReferenceAtoms(), id));
        }
        for (py::ssize_t i = 0; i < count; ++i) {
            values[i * count + i] = 0.0;
            aligner.SetReferencePositions(structures[static_cast<std::size_t>(i)]);
            for (py::ssize_t j = i + 1; j < count; ++j) {
                const double rms = aligner.AlignStructure(structures[static_cast<std::size_t>(j)], printed).rms;
                values[i * count + j] = rms;
                values[j * count + i] = rms;
            }
        }
        return 0;
    });
    Warn(printed);
    return matrix;
}

}  // namespace

void AddAlignment(py::module_& module) {
    const std::size_t defaultCap = VelkorHost::AlignOptions().maxSymmetryStates;
    module.def("rmsd", &Rmsd, py::arg("ref"), py::arg("probe"), py::kw_only(), py::arg("symmetry") = true,
               py::arg("heavy_only") = false, py::arg("in_place") = false, py::arg("ref_conf_id") = -1,
               py::arg("probe_conf_id") = -1, py::arg("max_symmetry_states") = defaultCap,
               R"(RMS deviation (Angstrom) of a probe conformer from a reference conformer.

The value `velkor rmsd` prints: the probe is superposed onto the reference
(not moved), lowest over the reference's topological symmetry (`symmetry`;
False pairs the atoms one to one). A probe listing the same molecule's atoms
in another order is first matched onto the reference by its bond graph.
`heavy_only` leaves hydrogens out; `in_place` measures without superposition.
`max_symmetry_states` caps the symmetry analysis of the reference (0: no cap),
as `velkor rmsd --max-symmetry-states`.
Conformer ids are RDKit's (-1: the first). Raises ValueError when the probe
is not the reference's molecule or a conformer is missing, velkor.Error for
what the library refuses (such as too much symmetry).)");
    module.def("align", &Align, py::arg("ref"), py::arg("probe"), py::kw_only(), py::arg("symmetry") = true,
               py::arg("heavy_only") = false, py::arg("ref_conf_id") = -1, py::arg("probe_conf_id") = -1,
               py::arg("max_symmetry_states") = defaultCap,
               R"(Moves a probe conformer onto a reference conformer; returns the RMS deviation.

As rmsd(), and the probe's conformer (all its atoms) is moved by the
superposition found.)");
    module.def("rmsd_matrix", &RmsdMatrix, py::arg("mol"), py::kw_only(), py::arg("symmetry") = true,
               py::arg("heavy_only") = true, py::arg("max_symmetry_states") = defaultCap,
               R"(Pairwise RMS deviations (Angstrom) of all conformers of one molecule.

Returns a symmetric numpy array of shape (n, n) in the order of
mol.GetConformers(), zero on the diagonal, each pair superposed as in rmsd()
(hydrogens left out by default). The molecule's symmetry is analysed once.)");
}

}  // namespace VelkorPython
