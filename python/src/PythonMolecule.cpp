/*
 * Carries molecules between RDKit's Boost.Python wrapper and this pybind11 module. MoleculeOf
 * refers to the molecule inside the Python object, while ToPython builds an independent copy
 * through RDKit's pickle format.
 */
#include "PythonMolecule.h"

#include <string>

#include <GraphMol/MolPickler.h>
#include <boost/python.hpp>

namespace py = pybind11;

namespace VelkorPython {

RDKit::ROMol& MoleculeOf(py::handle object, const char* what) {
    // RDKit's wrapper registers its molecule class with Boost.Python when
    // rdkit.Chem is imported (the velkor package does so first).
    namespace bp = boost::python;
    // The reference added here ends with this function, so the result is valid only while the
    // caller keeps `object` alive.
    const bp::object wrapped{bp::handle<>(bp::borrowed(object.ptr()))};
    bp::extract<RDKit::ROMol&> molecule(wrapped);
    if (!molecule.check()) {
        throw py::type_error(std::string(what) + " must be an RDKit molecule (rdkit.Chem.Mol), not " +
                             std::string(py::str(py::type::handle_of(object).attr("__name__"))));
    }
    return molecule();
}

py::object ToPython(const RDKit::ROMol& molecule) {
    std::string pickle;
    // Without CoordsAsDouble the coordinates would be rounded to single precision.
    RDKit::MolPickler::pickleMol(molecule, pickle,
                                 RDKit::PicklerOps::MolProps | RDKit::PicklerOps::AtomProps |
                                     RDKit::PicklerOps::BondProps | RDKit::PicklerOps::PrivateProps |
                                     RDKit::PicklerOps::CoordsAsDouble);
    return py::module_::import("rdkit.Chem").attr("Mol")(py::bytes(pickle));
}

}  // namespace VelkorPython
