// velkor.cluster, velkor.diverse_conformers and velkor.report: the clusters,
// diverse subsets and report of `velkor cluster` and `velkor report`.
#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include <GraphMol/Conformer.h>
#include <pybind11/numpy.h>

#include "Bindings.h"
#include "ConformerClusters.h"
#include "EnsembleReport.h"
#include "MoleculeWriter.h"
#include "PythonMolecule.h"
#include "ReportFile.h"
#include "RmsMatrix.h"
#include "SignalRelay.h"

namespace py = pybind11;

namespace VelkorPython {

namespace {

// Matching is exact and case-sensitive, so "Butina" is refused. The py::value_error reaches Python
// as ValueError and quotes the rejected name.
VelkorHost::Linkage LinkageNamed(const std::string& name) {
    if (name == "butina") return VelkorHost::Linkage::Butina;
    if (name == "complete") return VelkorHost::Linkage::Complete;
    throw py::value_error("linkage must be 'butina' or 'complete', not '" + name + "'");
}

// The energies the conformers carry (velkor_energy, as velkor.search sets
// it); empty unless every conformer has one.
std::vector<double> ConformerEnergies(const RDKit::ROMol& molecule) {
    std::vector<double> energies;
    for (auto conformer = molecule.beginConformers(); conformer != molecule.endConformers(); ++conformer) {
        double energy = 0.0;
        try {
            // One missing, infinite or NaN energy discards the whole list: 1.5, NaN, 2.0 gives an
            // empty result, not two values. A non-empty result therefore has one finite entry per
            // conformer, at the conformer's position, and callers can compare entries with < and
            // index them like matrix rows.
            if (!(*conformer)->getPropIfPresent("velkor_energy", energy) || !std::isfinite(energy)) {
                return {};
            }
        } catch (const std::bad_cast&) {
            return {};  // set from Python as something other than a number
        }
        energies.push_back(energy);
    }
    return energies;
}

// Filled by brace initialisation in field order (symmetry, heavyOnly, maxSymmetryStates, threads).
// Swapping the two bools here would still compile and silently exchange their meaning at the call
// sites.
struct MatrixSettings {
    bool symmetry;
    bool heavyOnly;
    std::size_t maxSymmetryStates;
    unsigned int threads;
};

// Computes the pairwise RMS matrix for Cluster, DiverseConformers and ConformerRmsdMatrix. Must be
// entered with the GIL held: it is released only around the computation, and warnings are raised
// after it has been taken back.
VelkorHost::RmsMatrix Matrix(const RDKit::ROMol& molecule, const MatrixSettings& settings) {
    // Refusing an empty molecule here means the clustering and selection code is not handed a
    // matrix without rows.
    if (molecule.getNumConformers() == 0) {
        throw py::value_error("the molecule has no conformers");
    }
    // Ids are gathered in iteration order, the order ConformerEnergies uses too, so row k belongs
    // to the conformer at position k even when ids have gaps, as with ids 0, 4, 7 for rows 0, 1,
    // 2.
    std::vector<int> ids;
    for (auto conformer = molecule.beginConformers(); conformer != molecule.endConformers(); ++conformer) {
        ids.push_back(static_cast<int>((*conformer)->getId()));
    }
    VelkorHost::AlignOptions options;
    options.symmetry = settings.symmetry;
    options.heavyOnly = settings.heavyOnly;
    options.maxSymmetryStates = settings.maxSymmetryStates;
    options.heavyOnlyOption = "heavy_only=True";
    // Collects diagnostic lines while the GIL is released; Warn needs the GIL, so they are issued
    // only afterwards, on every path out.
    std::vector<std::string> printed;
    VelkorHost::RmsMatrix matrix;
    // Read with the GIL held: the threads work on a copy that no other
    // Python thread can change meanwhile.
    const RDKit::ROMol copy(molecule);
    // Ctrl-C ends the rows, then reaches Python's handler.
    SignalRelay signals;
    // The release object lives inside the try block, so unwinding takes the GIL back before a
    // handler runs. Moving it outside would let the handlers call Warn without the GIL.
    try {
        const py::gil_scoped_release released;
        matrix = VelkorHost::ConformerRmsMatrix(copy, ids, options, settings.threads, printed,
                                                &VelkorHost::InterruptSignal::Received);
    } catch (const VelkorHost::RmsMatrixStopped&) {
        Warn(printed);
        signals.Deliver();
        // Reached only when Deliver returns normally, for instance when Python's own handler for
        // the signal does not raise. The unfinished matrix is never returned.
        throw py::value_error("the RMS matrix was stopped by a signal before it was complete");
    } catch (...) {
        Warn(printed);
        throw;
    }
    Warn(printed);
    return matrix;
}

py::tuple AsTuple(const std::vector<std::size_t>& indices) {
    py::tuple tuple(indices.size());
    for (std::size_t k = 0; k < indices.size(); ++k) tuple[k] = indices[k];
    return tuple;
}

py::tuple Cluster(py::handle object, double threshold, const std::string& linkage, const MatrixSettings& settings) {
    // The negated comparison also rejects NaN, for which threshold >= 0.0 is false; isfinite then
    // rejects positive infinity. Zero is accepted. The check comes first, so a bad argument fails
    // before the costly matrix.
    if (!(threshold >= 0.0) || !std::isfinite(threshold)) {
        throw py::value_error("threshold must be a finite number of at least 0");
    }
    const VelkorHost::Linkage kind = LinkageNamed(linkage);
    const RDKit::ROMol& molecule = MoleculeOf(object, "mol");
    const std::vector<double> energies = ConformerEnergies(molecule);
    VelkorHost::Clusters clusters = VelkorHost::ClusterConformers(Matrix(molecule, settings), threshold, kind);
    // Without a full set of energies the clusters keep the order and representatives that
    // ClusterConformers gave them.
    if (!energies.empty()) {
        VelkorHost::PutLowestEnergyFirst(clusters, energies);
    }
    py::tuple result(clusters.size());
    for (std::size_t c = 0; c < clusters.size(); ++c) result[c] = AsTuple(clusters[c]);
    return result;
}

py::tuple DiverseConformers(py::handle object, std::size_t count, const MatrixSettings& settings) {
    const RDKit::ROMol& molecule = MoleculeOf(object, "mol");
    const std::vector<double> energies = ConformerEnergies(molecule);
    // Index of the starting conformer. With no energies the loop does not run and it stays 0. The
    // strict comparison keeps the lower index on a tie: energies 3.0, 1.0, 1.0 start from index 1.
    std::size_t first = 0;
    for (std::size_t k = 1; k < energies.size(); ++k) first = energies[k] < energies[first] ? k : first;
    return AsTuple(VelkorHost::DiverseSelection(Matrix(molecule, settings), count, first));
}

// The conformers' own properties (velkor_energy, velkor_rank, ...) as the
// table's data items, in the order first met.
VelkorHost::ReportEnsemble ForReport(const RDKit::ROMol& molecule, std::size_t position) {
    VelkorHost::ReportEnsemble ensemble;
    std::string title;
    // A missing or empty name falls back to a count from one, so the molecule at position 0
    // becomes "molecule 1". The lookup must stay left of the emptiness test, because it fills
    // title.
    ensemble.title = molecule.getPropIfPresent("_Name", title) && !title.empty()
                         ? title
                         : "molecule " + std::to_string(position + 1);
    // Only the address is kept, so the molecule must outlive the ensemble.
    ensemble.molecule = &molecule;
    ensemble.energies = ConformerEnergies(molecule);
    for (auto conformer = molecule.beginConformers(); conformer != molecule.endConformers(); ++conformer) {
        // The two false arguments leave out private properties (names starting with an underscore)
        // and computed ones.
        for (const std::string& name : (*conformer)->getPropList(false, false)) {
            if (std::find(ensemble.itemNames.begin(), ensemble.itemNames.end(), name) == ensemble.itemNames.end()) {
                ensemble.itemNames.push_back(name);
            }
        }
    }
    // A second pass is needed because the columns are known only once all conformers have been
    // seen. If the first carries a and b and the second b and c, the columns are a, b, c and each
    // row gets three cells.
    for (auto conformer = molecule.beginConformers(); conformer != molecule.endConformers(); ++conformer) {
        std::vector<std::string> row;
        for (const std::string& name : ensemble.itemNames) {
            // Declared anew for each cell, so a property this conformer lacks gives an empty cell
            // instead of the previous value, and the row stays aligned with itemNames.
            std::string value;
            try {
                (*conformer)->getPropIfPresent(name, value);
            } catch (const std::bad_cast&) {
                value = "?";  // a value that has no text form
            }
            row.push_back(value);
        }
        ensemble.items.push_back(std::move(row));
    }
    return ensemble;
}

// Checks all arguments and gathers every ensemble before opening the output, then writes the page
// with the GIL released.
void Report(const Molecules& molecules, const std::string& path, double threshold, const std::string& linkage,
            unsigned int threads) {
    if (!(threshold >= 0.0) || !std::isfinite(threshold)) {
        throw py::value_error("threshold must be a finite number of at least 0");
    }
    VelkorHost::ReportSettings settings;
    settings.threshold = threshold;
    settings.linkage = LinkageNamed(linkage);
    settings.threads = threads;
    std::vector<const RDKit::ROMol*> list;
    // A Python string is a sequence too; excluding it passes it whole to MoleculeOf instead of
    // character by character.
    if (py::isinstance<py::sequence>(molecules) && !py::isinstance<py::str>(molecules)) {
        for (const py::handle item : molecules) list.push_back(&MoleculeOf(item, "mol"));
    } else {
        list.push_back(&MoleculeOf(molecules, "mol"));
    }
    if (list.empty()) {
        throw py::value_error("no molecules to report on");
    }
    // All molecules are checked before the file is opened, so an empty one late in the list stops
    // the call before any output starts.
    for (const RDKit::ROMol* molecule : list) {
        if (molecule->getNumConformers() == 0) {
            throw py::value_error("the molecule has no conformers");
        }
    }
    std::vector<VelkorHost::ReportEnsemble> ensembles;
    for (std::size_t k = 0; k < list.size(); ++k) ensembles.push_back(ForReport(*list[k], k));
    std::vector<std::string> printed;
    try {
        const py::gil_scoped_release released;
        VelkorHost::ReportFile file(path);
        // Declared after file because it writes to that file's stream: destruction runs in reverse
        // order, so the writer goes first and the GIL is taken back last.
        VelkorHost::ReportWriter writer(file.Stream(), "velkor report", settings);
        for (const VelkorHost::ReportEnsemble& ensemble : ensembles) writer.Add(ensemble, printed);
        writer.Finish();
        // Commit comes after Finish, and an exception from any earlier step skips it, so an
        // incomplete page is not committed.
        file.Commit();
    } catch (const VelkorHost::OutputError& error) {
        Warn(printed);
        throw py::value_error(error.what());
    } catch (...) {
        Warn(printed);
        throw;
    }
    Warn(printed);
}

}  // namespace

py::array ConformerRmsdMatrix(const Molecule& object, bool symmetry, bool heavyOnly, std::size_t maxSymmetryStates,
                              bool condensed, unsigned int threads) {
    const RDKit::ROMol& molecule = MoleculeOf(object, "mol");
    const VelkorHost::RmsMatrix matrix = Matrix(molecule, {symmetry, heavyOnly, maxSymmetryStates, threads});
    const auto n = static_cast<py::ssize_t>(matrix.Size());
    if (condensed) {
        // The values are copied into an array that owns its memory, since matrix is destroyed when
        // the function returns.
        py::array_t<double> flat(static_cast<py::ssize_t>(matrix.Condensed().size()));
        std::copy(matrix.Condensed().begin(), matrix.Condensed().end(), flat.mutable_data());
        return flat;
    }
    py::array_t<double> square({n, n});
    double* values = square.mutable_data();
    for (py::ssize_t i = 0; i < n; ++i) {
        for (py::ssize_t j = 0; j < n; ++j) {
            // The array is in row-major order, so entry (i, j) sits at i * n + j: with n = 3,
            // entry (1, 2) is element 5. Both triangles and the diagonal are filled.
            values[i * n + j] = matrix.At(static_cast<std::size_t>(i), static_cast<std::size_t>(j));
        }
    }
    return square;
}

void AddAnalysis(py::module_& module) {
    // Taken from a default AlignOptions, so the Python default follows the host's value instead of
    // repeating it.
    const std::size_t defaultCap = VelkorHost::AlignOptions().maxSymmetryStates;
    module.def(
        "cluster",
        [](const Molecule& mol, double threshold, const std::string& linkage, bool symmetry, bool heavyOnly,
           std::size_t maxSymmetryStates, unsigned int threads) {
            return Cluster(mol, threshold, linkage, {symmetry, heavyOnly, maxSymmetryStates, threads});
        },
        py::arg("mol"), py::kw_only(), py::arg("threshold") = 1.0, py::arg("linkage") = "butina",
        py::arg("symmetry") = true, py::arg("heavy_only") = true, py::arg("max_symmetry_states") = defaultCap,
        py::arg("threads") = 0,
        R"(Clusters of a molecule's conformers by RMS deviation (Angstrom), as `velkor cluster`.

Returns a tuple of clusters, each a tuple of conformer indices (positions in
mol.GetConformers(), not ids), its representative first and the others in
increasing order. linkage "butina" is RDKit's Butina.ClusterData on the
matrix of rmsd_matrix() (neighbours at RMS <= threshold, largest clusters
first); "complete" merges clusters while every two members lie within the
threshold. When every conformer carries velkor_energy (as velkor.search
sets it), the lowest in energy represents its cluster. The matrix is
computed on `threads` threads (0: one per core), with the same result for
any number; `symmetry`, `heavy_only` and `max_symmetry_states` are those of
rmsd_matrix() (by default hydrogens are left out).)");
    module.def(
        "diverse_conformers",
        [](const Molecule& mol, std::size_t count, bool symmetry, bool heavyOnly, std::size_t maxSymmetryStates,
           unsigned int threads) {
            return DiverseConformers(mol, count, {symmetry, heavyOnly, maxSymmetryStates, threads});
        },
        py::arg("mol"), py::arg("count"), py::kw_only(), py::arg("symmetry") = true, py::arg("heavy_only") = true,
        py::arg("max_symmetry_states") = defaultCap, py::arg("threads") = 0,
        R"(Indices of `count` conformers of `mol` that lie far apart, as `velkor cluster --select`.

Max-min on the RMS deviation: from the lowest in energy (velkor_energy on
every conformer) or the first, each next one is the conformer whose nearest
chosen one is farthest (ties: the lower index). All, in that order, when
the molecule has no more than `count`. The deviations are those of
rmsd_matrix() with the same `symmetry`, `heavy_only`, `max_symmetry_states`
and `threads`.)");
    // Report is bound directly because its parameters already match the Python ones. The first is
    // called mol although it also takes a sequence; callers may pass it by keyword, so renaming it
    // would break them.
    module.def("report", &Report, py::arg("mol"), py::arg("path"), py::kw_only(), py::arg("threshold") = 1.0,
               py::arg("linkage") = "butina", py::arg("threads") = 0,
               R"(Writes the HTML report of `velkor report` for `mol`, a molecule or a list of them, to the file `path`.

One self-contained page (the viewer library is in it): per molecule its
conformers in a 3D viewer, the energy ladder (from velkor_energy on every
conformer, as velkor.search sets it), the RMS heatmap in the order of the
clusters of cluster(mol, threshold=..., linkage=...), the distribution of
each rotatable torsion and a table of the conformers' properties; an index
of the molecules. The file appears complete or not at all; ValueError when
it cannot be written. The RMS deviations are computed on `threads` threads
(0: one per core).)");
}

}  // namespace VelkorPython
