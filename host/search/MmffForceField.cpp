#include "MmffForceField.h"

#include <stdexcept>

#include <ForceField/ForceField.h>
#include <GraphMol/Conformer.h>
#include <GraphMol/ForceFieldHelpers/MMFF/AtomTyper.h>
#include <GraphMol/ForceFieldHelpers/MMFF/Builder.h>

namespace VelkorHost {

namespace {

// Non-bonded terms are chosen from the geometry at construction: a contact is
// left out when farther apart than this multiple of its minimum. At 100 no
// contact of a molecule is ever left out, whatever conformer comes later.
constexpr double nonBondedThreshold = 100.0;

}  // namespace

MmffForceField::MmffForceField(const RDKit::ROMol& source) : molecule(source) {
    if (molecule.getNumConformers() == 0) {
        throw std::runtime_error("the molecule has no coordinates");
    }
    // The typer perceives MMFF's own aromaticity on the molecule it gets,
    // hence the private copy.
    RDKit::MMFF::MMFFMolProperties properties(molecule, "MMFF94");
    if (!properties.isValid()) {
        throw std::runtime_error("MMFF94 has no parameters for this molecule");
    }
    field.reset(RDKit::MMFF::constructForceField(molecule, &properties, nonBondedThreshold));
    field->initialize();
    positions.resize(3 * molecule.getNumAtoms());
}

MmffForceField::~MmffForceField() = default;

void MmffForceField::LoadPositions(const Miravel::ConformerStructure& structure) {
    const std::size_t atomCount = molecule.getNumAtoms();
    if (structure.Atoms().size() != atomCount) {
        throw std::runtime_error("the structure is not a conformer of the force field's molecule");
    }
    for (const Miravel::ConformerAtom& atom : structure.Atoms()) {
        const std::size_t index = static_cast<std::size_t>(atom.Id()) - 1;
        if (atom.Id() < 1 || index >= atomCount) {
            throw std::runtime_error("atom id " + std::to_string(atom.Id()) + " names no atom of the molecule");
        }
        positions[3 * index] = atom.Coord().x;
        positions[3 * index + 1] = atom.Coord().y;
        positions[3 * index + 2] = atom.Coord().z;
    }
}

double MmffForceField::Energy(const Miravel::ConformerStructure& structure) {
    LoadPositions(structure);
    return field->calcEnergy(positions.data());
}

double MmffForceField::Minimize(Miravel::ConformerStructure& structure) {
    bool converged = false;
    return MinimizeFor(structure, maxIterations, converged);
}

double MmffForceField::MinimizeFor(Miravel::ConformerStructure& structure, unsigned int iterations, bool& converged) {
    LoadPositions(structure);
    RDGeom::PointPtrVect& points = field->positions();
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (unsigned int axis = 0; axis < 3; ++axis) {
            (*points[i])[axis] = positions[3 * i + axis];
        }
    }
    converged = field->minimize(iterations) == 0;
    for (Miravel::ConformerAtom& atom : structure.Atoms()) {
        const std::size_t index = static_cast<std::size_t>(atom.Id()) - 1;
        const RDGeom::Point& point = *points[index];
        atom.Coord(Miravel::CPoint3d(point[0], point[1], point[2]));
        for (unsigned int axis = 0; axis < 3; ++axis) {
            positions[3 * index + axis] = point[axis];
        }
    }
    return field->calcEnergy(positions.data());
}

}  // namespace VelkorHost
