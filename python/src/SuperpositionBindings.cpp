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
    // Declared outside the try block so that the catch block can still read the lines collected up
    // to the failure.
    std::vector<std::string> printed;
    try {
        // The guard lives only inside the try block. When the work throws, it is destroyed before
        // the catch block runs, so Warn is called with the collecting already ended.
        const VelkorHost::LibraryDiagnostics diagnostics(printed);
        auto result = work();
        // The lines are returned with the result and not turned into warnings here: if Warn threw
        // inside this try block, the catch block would call it a second time with the same lines.
        return std::make_pair(result, printed);
    } catch (...) {
        // Lines gathered before a failure still reach the caller as warnings, then the original
        // exception goes on unchanged. If Warn itself throws, its exception takes the place of the
        // original one.
        Warn(printed);
        throw;
    }
}

// Takes the base class, so one function serves CKabschFit and CAlignRmsSymmetry alike. The
// rotation and translation are filled through the lambda's captures; only the RMS travels back
// through Diagnosed.
Transform Align(Miravel::IAlign& aligner, const ConformerStructure& structure) {
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    const auto done = Diagnosed([&] {
        double rms = 0.0;
        aligner.Align(structure, rms, rotation, translation);
        return rms;
    });
    // Reached only when the work succeeded. After a failure Diagnosed has already given the
    // warnings, so no line is reported twice.
    Warn(done.second);
    // ToArray is overloaded: the matrix becomes a 3 x 3 array, the point an array of length 3.
    return {done.first, ToArray(rotation), ToArray(translation)};
}

// Follows the same path as Align, but with a single number as the result there is nothing to fill
// by reference.
double Difference(Miravel::IAlign& aligner, const ConformerStructure& structure) {
    const auto done = Diagnosed([&] { return aligner.CalculateDifference(structure); });
    Warn(done.second);
    return done.first;
}

// Solves the pairs added by hand, with no structure involved. The results come in the order of
// Align's tuple, so Python code can unpack both in the same way.
Transform Calculate(Velkor::CKabschFit& fit) {
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    fit.Calculate(rms, rotation, translation);
    return {rms, ToArray(rotation), ToArray(translation)};
}

}  // namespace

// IAlign has to be registered before the two classes that name it as their base, because pybind11
// refuses a base type it does not know yet. It gets no constructor here, so Python cannot create
// one directly; its methods are inherited by both classes below.
void AddSuperposition(py::module_& module) {
    py::class_<Miravel::IAlign>(module, "IAlign",
                                R"(Base of the superpositions. The reference is copied; atoms of an aligned
structure are matched to it by id. Align returns (rms, rotation, translation),
the transform that maps a point x of the structure to rotation @ (x + translation);
the structure itself is not moved (ConformerStructure.Transform does that).)")
        .def("SetReference", &Miravel::IAlign::SetReference, py::arg("structure"),
             "Copies the ConformerStructure `structure` as the reference and compares all its atoms.")
        .def("SetReferencePositions", &Miravel::IAlign::SetReferencePositions, py::arg("structure"),
             "Moves the kept reference's atoms to the positions of the same atom ids in `structure`.")
        .def("CompareAtoms", &Miravel::IAlign::CompareAtoms, py::arg("atom_ids"),
             "Compares only the reference atoms with these `atom_ids`, in this order; velkor.Error for an id "
             "that names no atom of the reference (nothing changes then).")
        .def("CompareAllAtoms", &Miravel::IAlign::CompareAllAtoms,
             "Compares every atom of the reference, in its order.")
        .def("Align", &Align, py::arg("structure"),
             "Superposes `structure` onto the reference by the compared atoms: (rms in Angstrom, rotation as a "
             "3 x 3 array, translation as 3 numbers); the structure is not moved. velkor.Error when an atom "
             "cannot be compared.")
        .def("CalculateDifference", &Difference, py::arg("structure"),
             "RMS deviation (Angstrom) of the compared atoms of `structure` from the reference, without "
             "superposition.");

    // The base class in the template list is what gives Python's CKabschFit the reference and
    // Align methods. The definitions below add only the accumulator, whose pairs come from
    // explicit points.
    py::class_<Velkor::CKabschFit, Miravel::IAlign>(module, "CKabschFit",
                                                    R"(Least-squares superposition (Kabsch), atoms paired by id.

Also an accumulator: SumAtomAlign(r, m) adds a pair to superpose,
SumAtomFixed(r, m) one that only adds to the RMS, Calculate() solves and
returns (rms, rotation, translation) mapping m onto r.)")
        .def(py::init<>(), "A fit with no reference and no pairs.")
        .def(py::init<const Velkor::CKabschFit&>(), py::arg("other"),
             "A copy of `other`: its reference, compared atoms and pairs.")
        .def("ResetCalculation", &Velkor::CKabschFit::ResetCalculation, "Forgets every pair added so far.")
        .def(
            "SumAtomAlign",
            [](Velkor::CKabschFit& fit, const PointLike& r, const PointLike& m) {
                // The reference point goes first and the moving point second; exchanging them
                // would ask for the opposite mapping, from r onto m. Both are converted before the
                // call, so a malformed point leaves the sums untouched.
                fit.SumAtomAlign(ToPoint(r), ToPoint(m));
            },
            py::arg("r"), py::arg("m"),
            "Adds a pair to superpose: the reference point `r` and the moving point `m` (x, y, z).")
        .def(
            "SumAtomFixed",
            [](Velkor::CKabschFit& fit, const PointLike& r, const PointLike& m) {
                // Same argument order and conversion as SumAtomAlign. Use it for points that
                // should be measured under the fitted transform without influencing it.
                fit.SumAtomFixed(ToPoint(r), ToPoint(m));
            },
            py::arg("r"), py::arg("m"),
            "Adds a pair (reference point `r`, moving point `m`) that counts in the RMS but not in the fit.")
        .def("__iadd__", &Velkor::CKabschFit::operator+=, py::arg("other"), py::return_value_policy::reference)
        .def("Calculate", &Calculate,
             "Solves the pairs added: (rms, rotation, translation), the transform that maps a moving point m "
             "to rotation @ (m + translation) with the least squared deviation. With fewer than two pairs rms "
             "is 0.0, the rotation the identity.")
        .def("NonLinear", &Velkor::CKabschFit::NonLinear,
             "False after a solve of fewer than two pairs; True before any solve.");

    // The tolerance goes through two lambdas because the getter and the setter share the name
    // Tolerance, and a plain member pointer would be ambiguous.
    py::class_<Velkor::CAlignRmsSymmetry, Miravel::IAlign>(
        module, "CAlignRmsSymmetry",
        "Superposition with the lowest RMS deviation over the topological symmetry of the reference. The analysis "
        "of the reference is kept until SetReference gives another one.")
        .def(py::init<>(), "No reference; tolerance 1000000, terminal atoms not factored, cap 10000.")
        .def_property(
            "tolerance", [](const Velkor::CAlignRmsSymmetry& a) { return a.Tolerance(); },
            [](Velkor::CAlignRmsSymmetry& a, double value) { a.Tolerance(value); },
            "A stored number (default 1000000); no result depends on it.")
        .def("SetFactorTerminalAtoms", &Velkor::CAlignRmsSymmetry::SetFactorTerminalAtoms, py::arg("factor"),
             "With `factor` True, terminal atoms on symmetric atoms are matched per parent instead of being "
             "enumerated (the same answer; molecules such as neopentane stay below the cap). Default False.")
        .def("GetFactorTerminalAtoms", &Velkor::CAlignRmsSymmetry::GetFactorTerminalAtoms,
             "Whether terminal atoms are factored (SetFactorTerminalAtoms).")
        .def("SetMaxSearchStates", &Velkor::CAlignRmsSymmetry::SetMaxSearchStates, py::arg("cap"),
             "The `cap` on the states of the mapping search (0: none; default 10000); beyond it Align raises "
             "velkor.Error.")
        .def("GetMaxSearchStates", &Velkor::CAlignRmsSymmetry::GetMaxSearchStates,
             "The cap on the states of the mapping search (SetMaxSearchStates).");
}

}  // namespace VelkorPython
