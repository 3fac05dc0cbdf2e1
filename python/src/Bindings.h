// The areas of the extension module, one binding file each.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "SignatureTypes.h"

namespace VelkorPython {

// velkor.Error and the translation of C++ exceptions.
void AddErrors(pybind11::module_& module);
// Sets the Python error that the module's functions raise for the
// exception (for code called from Python outside pybind11's functions).
void SetPythonError(std::exception_ptr raised);
// velkor._core.run_command: the velkor command in this process.
void AddCommand(pybind11::module_& module);
// torsions.
void AddTorsions(pybind11::module_& module);
// rmsd, align, rmsd_matrix.
void AddAlignment(pybind11::module_& module);
// cluster, diverse_conformers.
void AddAnalysis(pybind11::module_& module);
// The matrix of velkor.rmsd_matrix: square, or its lower triangle row by row.
pybind11::array ConformerRmsdMatrix(const Molecule& mol, bool symmetry, bool heavyOnly, std::size_t maxSymmetryStates,
                                    bool condensed, unsigned int threads);
// search and SearchStop.
void AddSearch(pybind11::module_& module);
// ConformerStructure.
void AddStructure(pybind11::module_& module);
// The library's searches, their properties, the client, CFindTorsions.
void AddLibrarySearches(pybind11::module_& module);
// The command's record cuts and terminal escaping, for the batch runner.
void AddRecords(pybind11::module_& module);
// CKabschFit and CAlignRmsSymmetry.
void AddSuperposition(pybind11::module_& module);

// The library's diagnostic lines as Python warnings (RuntimeWarning). Needs
// the GIL; throws pybind11::error_already_set when warnings are errors.
void Warn(const std::vector<std::string>& lines);

}  // namespace VelkorPython
