// velkor.torsions: the rotatable torsions of a molecule, as the velkor
// torsions command finds them.
#include <tuple>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "MoleculeConversion.h"
#include "PythonMolecule.h"
#include <velkor/CFindTorsions.h>

namespace py = pybind11;

namespace VelkorPython {

namespace {

using AtomQuadruple = std::tuple<int, int, int, int>;

std::vector<AtomQuadruple> Torsions(const Molecule& object, bool rings, bool doubleBonds, bool terminalHydrogens,
                                    int conformerId) {
    const RDKit::ROMol& molecule = MoleculeOf(object, "mol");
    // Read with the GIL held, so that no other thread changes the molecule
    // meanwhile; the search for torsions works on the copy.
    Miravel::ConformerStructure structure = VelkorHost::ToStructure(molecule, conformerId);
    const py::gil_scoped_release released;
    Velkor::CFindTorsions finder;
    Properties::IProperties& properties = *finder.GetProperties();
    properties.SetBoolean(Velkor::CFindTorsions::PropIncludeBondsInRings, rings);
    properties.SetBoolean(Velkor::CFindTorsions::PropIncludeDoubleBonds, doubleBonds);
    properties.SetBoolean(Velkor::CFindTorsions::PropIncludeTerminalHydrogens, terminalHydrogens);
    finder.FindTorsions(structure);
    // Structure ids are RDKit indices + 1.
    std::vector<AtomQuadruple> torsions;
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        torsions.emplace_back(torsion.Atom1() - 1, torsion.Atom2() - 1, torsion.Atom3() - 1, torsion.Atom4() - 1);
    }
    return torsions;
}

}  // namespace

void AddTorsions(py::module_& module) {
    module.def("torsions", &Torsions, py::arg("mol"), py::kw_only(), py::arg("rings") = false,
               py::arg("double_bonds") = false, py::arg("terminal_hydrogens") = false, py::arg("conf_id") = -1,
               R"(The rotatable torsions of `mol`, an RDKit molecule with 3D coordinates.

Returns a list of 4-tuples of RDKit atom indices (0-based), one per rotatable
bond, as `velkor torsions` finds them: `rings` also takes bonds in rings,
`double_bonds` double, triple and aromatic bonds, `terminal_hydrogens` bonds
whose end atom carries only hydrogens (methyl, hydroxyl). `conf_id` picks the
conformer (-1: the first).)");
}

}  // namespace VelkorPython
