#include "UffEnergy.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <ForceField/ForceField.h>
#include <ForceField/UFF/Params.h>
#include <GraphMol/ForceFieldHelpers/UFF/AtomTyper.h>
#include <GraphMol/ForceFieldHelpers/UFF/Builder.h>

#include "Diagnostics.h"
#include "RdkitEnergy.h"

namespace VelkorHost {

namespace {

using ForceFields::UFF::AtomicParams;

// UFF names a type by element, then the geometry's digit (1 linear,
// 2 and R trigonal, 3 tetrahedral, 4 square planar, 5 trigonal bipyramidal,
// 6 octahedral, 8 cubic), then for some elements an oxidation state.
struct Geometry {
    const char* digit;
    int neighbours;
};
constexpr Geometry geometries[] = {{"", 0},  {"1", 2}, {"2", 3}, {"R", 3}, {"3", 4},
                                   {"4", 4}, {"5", 5}, {"6", 6}, {"8", 8}};
constexpr const char* oxidationStates[] = {"", "+1", "+2", "+3", "+4", "+5", "+6"};

// The element's type whose geometry has the number of neighbours nearest
// the atom's; the first of equals in the order above.
const AtomicParams* NearestElementType(const RDKit::Atom& atom, const ForceFields::UFF::ParamCollection& types) {
    std::string element = atom.getSymbol();
    if (element.size() == 1) {
        element += '_';
    }
    const int neighbours = static_cast<int>(atom.getTotalDegree());
    const AtomicParams* best = nullptr;
    int bestGap = 0;
    for (const Geometry& geometry : geometries) {
        for (const char* state : oxidationStates) {
            const AtomicParams* found = types(element + geometry.digit + state);
            const int gap = std::abs(geometry.neighbours - neighbours);
            if (found != nullptr && (best == nullptr || gap < bestGap)) {
                best = found;
                bestGap = gap;
            }
        }
    }
    return best;
}

RDKit::UFF::AtomicParamVect AtomTypes(const RDKit::ROMol& molecule) {
    const ForceFields::UFF::ParamCollection& types = *ForceFields::UFF::ParamCollection::getParams();
    RDKit::UFF::AtomicParamVect found(molecule.getNumAtoms(), nullptr);
    for (const RDKit::Atom* atom : molecule.atoms()) {
        const AtomicParams*& type = found[atom->getIdx()];
        type = types(RDKit::UFF::Tools::getAtomLabel(atom));
        if (type == nullptr) {
            type = NearestElementType(*atom, types);
        }
        if (type == nullptr) {
            throw UffUntyped("atom " + std::to_string(atom->getIdx() + 1) + " (" + atom->getSymbol() + ")");
        }
    }
    return found;
}

}  // namespace

UffUntyped::UffUntyped(const std::string& atom_)
    : std::runtime_error("UFF has no parameters for " + atom_), atom(atom_) {}

std::unique_ptr<EnergyFunction> BuildUffEnergy(RDKit::ROMol& molecule) {
    // RDKit's typer tells of every atom it cannot name; the types above stand
    // in for those, so its notices say nothing to the user.
    RDKitLogCapture silenced;
    const RDKit::UFF::AtomicParamVect types = AtomTypes(molecule);
    constexpr double keepEveryPair = 100.0;
    constexpr bool ignoreInterfragmentTerms = false;
    std::unique_ptr<ForceFields::ForceField> field(
        RDKit::UFF::constructForceField(molecule, types, keepEveryPair, -1, ignoreInterfragmentTerms));
    field->initialize();
    return std::make_unique<RdkitEnergy>(std::move(field));
}

}  // namespace VelkorHost
