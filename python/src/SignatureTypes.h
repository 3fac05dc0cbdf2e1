// Arguments and results that pybind11 would show as `handle` or `object` in
// signatures and help(): these wrappers carry the Python type's name. They
// accept any object, so the binding's own check (MoleculeOf, ToPoint, ...)
// still raises the TypeError that names the argument.
#pragma once

#include <pybind11/pybind11.h>

namespace VelkorPython {

template <typename Tag>
class NamedObject : public pybind11::object {
public:
    using pybind11::object::object;
    NamedObject() = default;
    // Implicit from a handle (a new reference), so that code holding handles
    // can call the functions that take these.
    NamedObject(pybind11::handle value) : pybind11::object(value, borrowed_t{}) {}
    // Every object loads; the binding checks it.
    static bool check_(pybind11::handle value) { return value.ptr() != nullptr; }
};

struct MoleculeTag {};
struct MoleculesTag {};
struct PointLikeTag {};
struct MatrixLikeTag {};
struct RmsResultTag {};
struct SearchResultTag {};

// An rdkit.Chem.Mol.
using Molecule = NamedObject<MoleculeTag>;
// An rdkit.Chem.Mol, or a list or tuple of them.
using Molecules = NamedObject<MoleculesTag>;
// Three numbers x, y, z.
using PointLike = NamedObject<PointLikeTag>;
// Three rows of three numbers.
using MatrixLike = NamedObject<MatrixLikeTag>;
// An RMS deviation, or with its atom mapping (rms, [(probe atom, reference
// atom), ...]).
using RmsResult = NamedObject<RmsResultTag>;
// What velkor.search returns: an ensemble, a list of them, or with
// enumerate_stereo a list (of lists) of stereoisomers' ensembles.
using SearchResult = NamedObject<SearchResultTag>;

}  // namespace VelkorPython

namespace pybind11::detail {

template <>
struct handle_type_name<VelkorPython::Molecule> {
    static constexpr auto name = const_name("rdkit.Chem.rdchem.Mol");
};
template <>
struct handle_type_name<VelkorPython::Molecules> {
    static constexpr auto name = const_name("Union[rdkit.Chem.rdchem.Mol, Sequence[rdkit.Chem.rdchem.Mol]]");
};
template <>
struct handle_type_name<VelkorPython::PointLike> {
    static constexpr auto name = const_name("Sequence[float]");
};
template <>
struct handle_type_name<VelkorPython::MatrixLike> {
    static constexpr auto name = const_name("Sequence[Sequence[float]]");
};
template <>
struct handle_type_name<VelkorPython::SearchResult> {
    static constexpr auto name =
        const_name("Union[rdkit.Chem.rdchem.Mol, List[rdkit.Chem.rdchem.Mol], List[List[rdkit.Chem.rdchem.Mol]]]");
};
template <>
struct handle_type_name<VelkorPython::RmsResult> {
    static constexpr auto name = const_name("Union[float, Tuple[float, List[Tuple[int, int]]]]");
};

}  // namespace pybind11::detail
