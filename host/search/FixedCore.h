// A core of atoms that every conformer keeps where a template has it: the
// match of the core in each molecule, the molecule moved into the
// template's frame, and the torsions left to search.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <GraphMol/RWMol.h>

#include <velkor/ConformerStructure.h>

namespace VelkorHost {

// What a front end asks for. With a SMARTS and no template, each molecule
// is its own template: the core stays where the input has it.
struct CoreRequest {
    // The core's atoms; empty: the maximum common substructure of the
    // template and each molecule (whole rings only).
    std::string smarts;
    // The molecule whose coordinates the core takes; null: the input's own.
    std::shared_ptr<const RDKit::ROMol> templateMolecule;

    bool Active() const { return !smarts.empty() || templateMolecule != nullptr; }
};

// The first molecule of an SD, MOL2 or PDB file as a core template. Throws
// std::runtime_error when it cannot be read or has no 3D coordinates.
std::shared_ptr<const RDKit::ROMol> ReadCoreTemplate(const std::string& path);
// A copy of the molecule as a core template; `name` names it in the error
// (std::runtime_error) when it has no 3D coordinates.
std::shared_ptr<const RDKit::ROMol> CoreTemplate(const RDKit::ROMol& molecule, const std::string& name);
// Throws std::runtime_error when the text is not a SMARTS pattern.
void CheckCoreSmarts(const std::string& smarts);
// Throws std::runtime_error when a SMARTS core does not match its template
// exactly once: no molecule could be placed on it.
void CheckCoreTemplate(const CoreRequest& request);

// Whether a fixed core holds the atom (FixedCore marks the molecule's atoms).
bool IsHeldAtom(const RDKit::Atom& atom);

class FixedCore {
public:
    // Finds the core in the molecule (heavy atoms only) and moves the
    // molecule's conformer into the template's frame, the core's atoms onto
    // the template's positions. A ring of which the core holds two atoms or
    // more joins it whole, at the template's positions when the template
    // has that ring, else as the molecule has it. Marks the held atoms
    // (IsHeldAtom). Throws std::runtime_error
    // when the molecule has no core, or a SMARTS core more than once.
    FixedCore(RDKit::RWMol& molecule, const CoreRequest& request);

    // 0-based atom indices, ascending.
    const std::vector<unsigned int>& HeldAtoms() const { return held; }
    // Removes the torsions about bonds whose two atoms are both held.
    void DropHeldTorsions(Miravel::ConformerStructure& structure) const;
    // How many torsions of the structure lie about such bonds.
    int HeldTorsions(const Miravel::ConformerStructure& structure) const;
    // Superposes the structure (atom ids: indices plus 1) onto the held
    // atoms' positions.
    void MoveOnto(Miravel::ConformerStructure& structure) const;
    // The largest distance of a held atom of the structure from its place.
    double LargestDeviation(const Miravel::ConformerStructure& structure) const;

private:
    bool Held(const Miravel::ConformerTorsion& torsion) const;

    std::vector<unsigned int> held;
    std::vector<Miravel::CPoint3d> places;  // one per held atom
};

}  // namespace VelkorHost
