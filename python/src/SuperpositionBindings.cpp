// CKabschFit and CAlignRmsSymmetry for Python hosts: superposition of
// library structures, with numpy rotations and translations.
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "Diagnostics.h"
#include "Geometry.h"
#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CKabschFit.h>
#include <velkor/IAlign.h>

namespace py = pybind11;
using Miravel::ConformerStructure;

namespace VelkorPython {

namespace {

using Transform = std::tuple<double, py::array_t<double>, py::array_t<double>>;

// Runs library code; its diagnostic lines become warnings. The GIL stays
// held: the aligner and the structure are Python objects that another thread
// could change (or replace the reference of) while they are read.
template <class Work>
auto Diagnosed(Work&& work) {
    std::vector<std::string> printed;
    try {
        const VelkorHost::LibraryDiagnostics diagnostics(printed);
        auto result = work();
        return std::make_pair(result, printed);
    } catch (...) {
        Warn(printed);
        throw;
    }
}

Transform Align(Miravel::IAlign& aligner, const ConformerStructure& structure) {
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    const auto done = Diagnosed([&] {
        double rms = 0.0;
        aligner.Align(structure, rms, rotation, translation);
        return rms;
    });
    Warn(done.second);
    return {done.first, ToArray(rotation), ToArray(translation)};
}

double Difference(Miravel::IAlign& aligner, const ConformerStructure& structure) {
    const auto done = Diagnosed([&] { return aligner.CalculateDifference(structure); });
    Warn(done.second);
    return done.first;
}

Transform Calculate(Velkor::CKabschFit& fit) {
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    fit.Calculate(rms, rotation, translation);
    return {rms, ToArray(rotation), ToArray(translation)};
}

}  // namespace

void AddSuperposition(py::module_& module) {
    py::class_<Miravel::IAlign>(module, "IAlign",
                                R"(Base of the superpositions. The reference is copied; atoms of an aligned
structure are matched to it by id. Align returns (rms, rotation, translation),
the transform that maps a point x of the structure to rotation @ (x + translation);
the structure itself is not moved (ConformerStructure.Transform does that).)")
        .def("SetReference", &Miravel::IAlign::SetReference, py::arg("structure"),
             "Copies the structure and compares all its atoms.")
        .def("SetReferencePositions", &Miravel::IAlign::SetReferencePositions, py::arg("structure"),
             "Moves the kept reference's atoms to the structure's positions (by id).")
        .def("CompareAtoms", &Miravel::IAlign::CompareAtoms, py::arg("atom_ids"),
             "Compares only the atoms with these ids, in this order.")
        .def("CompareAllAtoms", &Miravel::IAlign::CompareAllAtoms)
        .def("Align", &Align, py::arg("structure"))
        .def("CalculateDifference", &Difference, py::arg("structure"),
             "RMS deviation of the compared atoms without superposition.");

    py::class_<Velkor::CKabschFit, Miravel::IAlign>(module, "CKabschFit",
                                                    R"(Least-squares superposition (Kabsch), atoms paired by id.

Also an accumulator: SumAtomAlign(r, m) adds a pair to superpose,
SumAtomFixed(r, m) one that only adds to the RMS, Calculate() solves and
returns (rms, rotation, translation) mapping m onto r.)")
        .def(py::init<>())
        .def(py::init<const Velkor::CKabschFit&>(), py::arg("other"))
        .def("ResetCalculation", &Velkor::CKabschFit::ResetCalculation)
        .def(
            "SumAtomAlign",
            [](Velkor::CKabschFit& fit, py::handle r, py::handle m) { fit.SumAtomAlign(ToPoint(r), ToPoint(m)); },
            py::arg("r"), py::arg("m"))
        .def(
            "SumAtomFixed",
            [](Velkor::CKabschFit& fit, py::handle r, py::handle m) { fit.SumAtomFixed(ToPoint(r), ToPoint(m)); },
            py::arg("r"), py::arg("m"))
        .def("__iadd__", &Velkor::CKabschFit::operator+=, py::arg("other"), py::return_value_policy::reference)
        .def("Calculate", &Calculate)
        .def("NonLinear", &Velkor::CKabschFit::NonLinear);

    py::class_<Velkor::CAlignRmsSymmetry, Miravel::IAlign>(
        module, "CAlignRmsSymmetry",
        "Superposition with the lowest RMS deviation over the topological symmetry of the reference. The analysis "
        "of the reference is kept until SetReference gives another one.")
        .def(py::init<>())
        .def_property(
            "tolerance", [](const Velkor::CAlignRmsSymmetry& a) { return a.Tolerance(); },
            [](Velkor::CAlignRmsSymmetry& a, double value) { a.Tolerance(value); })
        .def("SetFactorTerminalAtoms", &Velkor::CAlignRmsSymmetry::SetFactorTerminalAtoms, py::arg("factor"))
        .def("GetFactorTerminalAtoms", &Velkor::CAlignRmsSymmetry::GetFactorTerminalAtoms)
        .def("SetMaxSearchStates", &Velkor::CAlignRmsSymmetry::SetMaxSearchStates, py::arg("cap"),
             "Cap on the states of the mapping search (0: none).")
        .def("GetMaxSearchStates", &Velkor::CAlignRmsSymmetry::GetMaxSearchStates);
}

}  // namespace VelkorPython
