// velkor.ConformerStructure: the library's structure model, built atom by
// atom or from an RDKit molecule, with numpy positions.
#include <string>
#include <tuple>
#include <vector>

#include <GraphMol/Conformer.h>
#include <pybind11/stl.h>

#include "Bindings.h"
#include "Geometry.h"
#include "MoleculeConversion.h"
#include "PythonMolecule.h"
#include <velkor/ConformerStructure.h>

namespace py = pybind11;
using Miravel::ConformerStructure;

namespace VelkorPython {

// An object numpy cannot convert comes back from ensure as an empty array with the Python error
// cleared, so a word, a list of two numbers and a 3 x 1 array all end in the same ValueError.
// forcecast accepts integers: (1, 2, 3) becomes 1.0, 2.0, 3.0.
Miravel::CPoint3d ToPoint(py::handle sequence) {
    const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(sequence);
    if (!values || values.ndim() != 1 || values.shape(0) != 3) {
        throw py::value_error("a point must be three numbers");
    }
    return {values.at(0), values.at(1), values.at(2)};
}

// Fills a new array of its own, so changing the result in Python does not reach the point it came
// from. The unchecked access is covered by the fixed length of 3.
py::array_t<double> ToArray(const Miravel::CPoint3d& point) {
    py::array_t<double> values(3);
    auto v = values.mutable_unchecked<1>();
    v(0) = point.x;
    v(1) = point.y;
    v(2) = point.z;
    return values;
}

// The outer sequence holds the rows: [[0, -1, 0], [1, 0, 0], [0, 0, 1]] puts -1 into matrix(0, 1).
// Both dimensions are checked before the loop, so a flat list of nine numbers is refused and not
// reshaped.
Miravel::CMatrix3x3 ToMatrix(py::handle rows) {
    const auto values = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(rows);
    if (!values || values.ndim() != 2 || values.shape(0) != 3 || values.shape(1) != 3) {
        throw py::value_error("a matrix must be 3 x 3 numbers");
    }
    Miravel::CMatrix3x3 matrix;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            matrix(i, j) = values.at(i, j);
        }
    }
    return matrix;
}

// Keeps the index order of ToMatrix, so that a rotation returned by Align can be given to
// Transform as it is; swapping i and j in one of the two would turn it into its inverse.
py::array_t<double> ToArray(const Miravel::CMatrix3x3& matrix) {
    py::array_t<double> values({3, 3});
    auto v = values.mutable_unchecked<2>();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            v(i, j) = matrix(i, j);
        }
    }
    return values;
}

namespace {

// Row i belongs to the i-th stored atom, whatever its id. The array is a copy: writing to one
// element of it moves no atom, only assigning a whole array to the property does, through
// SetPositions. An empty structure gives the shape (0, 3).
py::array_t<double> Positions(const ConformerStructure& structure) {
    const auto count = static_cast<py::ssize_t>(structure.Atoms().size());
    py::array_t<double> positions({count, py::ssize_t(3)});
    auto p = positions.mutable_unchecked<2>();
    for (py::ssize_t i = 0; i < count; ++i) {
        const Miravel::CPoint3d& c = structure.Atoms()[static_cast<std::size_t>(i)].Coord();
        p(i, 0) = c.x;
        p(i, 1) = c.y;
        p(i, 2) = c.z;
    }
    return positions;
}

// pybind11 has already converted the argument to doubles in C order. The shape is compared with
// the atom count before the first write, so a refused array leaves every atom where it was, and
// the unchecked reads in the loop rely on that comparison.
void SetPositions(ConformerStructure& structure,
                  const py::array_t<double, py::array::c_style | py::array::forcecast>& positions) {
    const auto count = static_cast<py::ssize_t>(structure.Atoms().size());
    if (positions.ndim() != 2 || positions.shape(0) != count || positions.shape(1) != 3) {
        throw py::value_error("positions must be an array of shape (" + std::to_string(count) + ", 3)");
    }
    auto p = positions.unchecked<2>();
    for (py::ssize_t i = 0; i < count; ++i) {
        structure.Atoms()[static_cast<std::size_t>(i)].Coord(Miravel::CPoint3d(p(i, 0), p(i, 1), p(i, 2)));
    }
}

// The list of atoms picked here decides what the structure contains; ToStructure then reads their
// positions from the chosen conformer. MoleculeOf is given the argument's name for its error
// message.
ConformerStructure FromMolecule(const Molecule& object, int conformerId, bool heavyOnly) {
    const RDKit::ROMol& molecule = MoleculeOf(object, "mol");
    return VelkorHost::ToStructure(
        molecule, heavyOnly ? VelkorHost::HeavyAtoms(molecule) : VelkorHost::AllAtoms(molecule), conformerId);
}

// Writes into the caller's own molecule, not into a copy: MoleculeOf yields a reference to it and
// FindConformer the conformer whose positions are overwritten.
void CopyPositionsTo(const ConformerStructure& structure, const Molecule& object, int conformerId) {
    RDKit::ROMol& molecule = MoleculeOf(object, "mol");
    VelkorHost::CopyPositions(structure, VelkorHost::FindConformer(molecule, conformerId));
}

// Turns the null pointer that GetTorsion gives for an unknown id into a KeyError. The reference
// returned points into the structure, so use it before torsions are added or deleted.
const Miravel::ConformerTorsion& Torsion(const ConformerStructure& structure, int id) {
    const Miravel::ConformerTorsion* torsion = structure.GetTorsion(id);
    if (torsion == nullptr) {
        throw py::key_error("no torsion with id " + std::to_string(id));
    }
    return *torsion;
}

}  // namespace

// PointLike and MatrixLike parameters accept any object at the call, so a bad value is reported by
// ToPoint or ToMatrix and not by pybind11's overload matching. Where a lambda only forwards, it
// exists to make that conversion or to fix the argument list.
void AddStructure(py::module_& module) {
    py::class_<ConformerStructure>(module, "ConformerStructure",
                                   R"(The library's molecule: atoms with an id, an atomic number and a position
(Angstrom), bonds between atom ids and torsions over four atom ids. From an
RDKit molecule (FromMolecule) atom ids are RDKit indices + 1.)")
        .def(py::init<>(), "An empty structure.")
        .def(py::init<const ConformerStructure&>(), py::arg("other"), "A copy of `other`.")
        .def("__copy__", [](const ConformerStructure& s) { return ConformerStructure(s); })
        .def("__deepcopy__", [](const ConformerStructure& s, py::dict) { return ConformerStructure(s); })
        .def_static("FromMolecule", &FromMolecule, py::arg("mol"), py::kw_only(), py::arg("conf_id") = -1,
                    py::arg("heavy_only") = false,
                    "The atoms (ids: RDKit index + 1) and bonds of the RDKit molecule `mol` at the positions "
                    "(Angstrom) of its conformer `conf_id` (-1: the first); no torsions (CFindTorsions finds "
                    "them). `heavy_only` leaves the hydrogens out.")
        .def("CopyPositionsTo", &CopyPositionsTo, py::arg("mol"), py::kw_only(), py::arg("conf_id") = -1,
             "Moves the atoms of the conformer `conf_id` (-1: the first) of the RDKit molecule `mol` to this "
             "structure's positions (atom id k to index k - 1).")
        .def(
            "AddAtom",
            [](ConformerStructure& s, int id, int atomicNumber, const PointLike& position) {
                // The position is converted before AddAtom is entered, so a malformed one raises
                // without adding an atom.
                s.AddAtom(id, atomicNumber, ToPoint(position));
            },
            py::arg("id"), py::arg("atomic_number"), py::arg("position"),
            "Adds an atom with this `id` (unique among the atoms), `atomic_number` and `position` (x, y, z in "
            "Angstrom); velkor.Error for an id in use.")
        .def(
            "AddBond",
            [](ConformerStructure& s, int atom1, int atom2, int order, bool aromatic) {
                return s.AddBond(atom1, atom2, order, aromatic);
            },
            py::arg("atom1"), py::arg("atom2"), py::arg("order") = 1, py::arg("aromatic") = false,
            "Adds a bond between the atoms with ids `atom1` and `atom2`, of bond `order` 1, 2 or 3 and "
            "`aromatic` or not, and returns its new id; velkor.Error for an unknown atom or a bond that exists.")
        .def(
            "AddTorsion",
            [](ConformerStructure& s, int a1, int a2, int a3, int a4) { return s.AddTorsion(a1, a2, a3, a4); },
            py::arg("a1"), py::arg("a2"), py::arg("a3"), py::arg("a4"),
            "Adds a torsion over the atom ids a1-a2-a3-a4, about the bond a2-a3, and returns its new id.")
        .def("DeleteTorsions", &ConformerStructure::DeleteTorsions, "Removes every torsion.")
        .def("CalculateTorsionAngles", &ConformerStructure::CalculateTorsionAngles,
             "Measures every torsion (degrees, in (-180, 180]).")
        .def("IsConformer", &ConformerStructure::IsConformer, py::arg("other"),
             "True when the other structure has the same atoms and bonds.")
        .def(
            "Transform",
            [](ConformerStructure& s, const MatrixLike& rotation, const PointLike& translation) {
                // The translation is applied before the rotation. With the quarter turn [[0, -1,
                // 0], [1, 0, 0], [0, 0, 1]] and the translation (1, 0, 0), the point (1, 0, 0)
                // goes to (2, 0, 0) and then to (0, 2, 0); the other order would give (1, 1, 0).
                // Align returns its transform in this same convention.
                s.Transform(ToMatrix(rotation), ToPoint(translation));
            },
            py::arg("rotation"), py::arg("translation"), "Moves every atom x to rotation @ (x + translation).")
        .def_property("positions", &Positions, &SetPositions, "The atoms' positions, an (n, 3) array in atom order.")
        .def_property_readonly("atom_ids",
                               [](const ConformerStructure& s) {
                                   // Same order as the rows of `positions`, so entry i names the
                                   // atom of row i. The ids need not run without gaps: if
                                   // `heavy_only` keeps the RDKit atoms 0 and 2, the ids are 1 and
                                   // 3 for the rows 0 and 1.
                                   std::vector<int> ids;
                                   for (const Miravel::ConformerAtom& atom : s.Atoms()) ids.push_back(atom.Id());
                                   return ids;
                               })
        .def_property_readonly("atomic_numbers",
                               [](const ConformerStructure& s) {
                                   // Runs parallel to `atom_ids` and the rows of `positions`, as
                                   // all three walk Atoms() in storage order.
                                   std::vector<int> numbers;
                                   for (const Miravel::ConformerAtom& atom : s.Atoms()) {
                                       numbers.push_back(atom.AtomicNumber());
                                   }
                                   return numbers;
                               })
        .def_property_readonly(
            "bonds",
            [](const ConformerStructure& s) {
                std::vector<std::tuple<int, int, int, int, bool>> bonds;
                for (const Miravel::ConformerBond& b : s.Bonds()) {
                    // The second and third entries are atom ids, not rows; look them up in
                    // `atom_ids` before indexing `positions`.
                    bonds.emplace_back(b.Id(), b.Atom1(), b.Atom2(), b.BondOrder(), b.IsAromatic());
                }
                return bonds;
            },
            "(id, atom1, atom2, order, aromatic) of every bond.")
        .def_property_readonly(
            "torsions",
            [](const ConformerStructure& s) {
                std::vector<std::tuple<int, int, int, int, int>> torsions;
                for (const Miravel::ConformerTorsion& t : s.Torsions()) {
                    // The first entry is the torsion's own id, the one TorsionAngle and
                    // SetTorsionGrid take; the other four are atom ids.
                    torsions.emplace_back(t.Id(), t.Atom1(), t.Atom2(), t.Atom3(), t.Atom4());
                }
                return torsions;
            },
            "(id, a1, a2, a3, a4) of every torsion.")
        .def(
            "TorsionAngle", [](const ConformerStructure& s, int id) { return Torsion(s, id).CurrentTorsion(); },
            py::arg("id"),
            "The angle (degrees) of the torsion with this `id` as last measured (CalculateTorsionAngles) or set "
            "by a search; KeyError for an unknown id.")
        .def(
            "SetTorsionGrid",
            [](ConformerStructure& s, int id, double minimum, double maximum, double step) {
                // Called only for its KeyError. Once it has returned, the lookup on the next line
                // cannot give null; that second lookup is needed because Torsion returns a const
                // reference, through which the grid could not be set.
                Torsion(s, id);
                Miravel::ConformerTorsion& torsion = *s.GetTorsion(id);
                torsion.MinTorsion(minimum);
                torsion.MaxTorsion(maximum);
                torsion.StepTorsion(step);
            },
            py::arg("id"), py::arg("minimum"), py::arg("maximum"), py::arg("step"),
            "The systematic search's grid of the torsion with this `id`: values from `minimum` to `maximum` in "
            "steps of `step` (degrees); KeyError for an unknown id.")
        .def("__len__", [](const ConformerStructure& s) { return s.Atoms().size(); })
        .def("__repr__", [](const ConformerStructure& s) {
            // Three atoms with two bonds and no torsion read "<velkor.ConformerStructure: 3 atoms,
            // 2 bonds, 0 torsions>".
            return "<velkor.ConformerStructure: " + std::to_string(s.Atoms().size()) + " atoms, " +
                   std::to_string(s.Bonds().size()) + " bonds, " + std::to_string(s.Torsions().size()) + " torsions>";
        });
}

}  // namespace VelkorPython
