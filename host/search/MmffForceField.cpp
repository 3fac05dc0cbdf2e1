#include "MmffForceField.h"

#include "HeldAtomsEnergy.h"
#include "MmffKernel.h"
#include "MmffParameters.h"
#include "RdkitEnergy.h"
#include "UffEnergy.h"

#include <algorithm>
#include <stdexcept>
#include <string>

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
// The fragments of a salt or a mixture push and pull each other as atoms of
// one fragment do; without these terms they could be searched into each
// other.
constexpr bool keepInterfragmentTerms = false;  // RDKit's ignoreInterfragInteractions
// The gradient tolerance ForceField::minimize uses by default.
constexpr double forceTolerance = 1e-4;

// An iteration costs about 1e-7 s per atom pair (measured with RDKit's
// MMFF94 on chains of 60 to 900 atoms, all pairs non-bonded): slices of this
// many pair iterations take about a second.
constexpr double pairIterationsPerSlice = 1e7;

}  // namespace

namespace {

// The atoms MMFF's typer found no type for, as "atom 4 (Pt)", at most a few.
std::string UntypedAtoms(const RDKit::ROMol& molecule, RDKit::MMFF::MMFFMolProperties& properties) {
    constexpr int shown = 3;
    std::string text;
    int count = 0;
    for (const RDKit::Atom* atom : molecule.atoms()) {
        if (properties.getMMFFAtomType(atom->getIdx()) != 0) continue;
        if (++count <= shown) {
            text += std::string(text.empty() ? "" : ", ") + "atom " + std::to_string(atom->getIdx() + 1) + " (" +
                    atom->getSymbol() + ")";
        }
    }
    if (count > shown) text += " and " + std::to_string(count - shown) + " more";
    return text;
}

}  // namespace

MmffForceField::MmffForceField(const RDKit::ROMol& source, const EnergyModel& model_)
    : model(model_), molecule(std::make_unique<RDKit::RWMol>(source)) {
    if (molecule->getNumConformers() == 0) {
        throw std::runtime_error("the molecule has no coordinates");
    }
    if (model.variant != ForceFieldVariant::Uff) {
        // The typer perceives MMFF's own aromaticity on the molecule it gets,
        // hence the private copy.
        RDKit::MMFF::MMFFMolProperties properties(*molecule, VariantName(model.variant));
        if (properties.isValid()) {
            ApplyDielectric(model, properties);
            if (model.engine == ForceFieldEngine::Own) {
                function = std::make_unique<MmffKernel>(BuildMmffTerms(*molecule, properties));
            } else {
                std::unique_ptr<ForceFields::ForceField> made(RDKit::MMFF::constructForceField(
                    *molecule, &properties, nonBondedThreshold, -1, keepInterfragmentTerms));
                made->initialize();
                function = std::make_unique<RdkitEnergy>(std::move(made));
            }
        } else {
            const std::string untyped = UntypedAtoms(*molecule, properties);
            substitution = std::string(VariantName(model.variant)) + " has no parameters for " +
                           (untyped.empty() ? "this molecule" : untyped) + "; searched with UFF";
            // A fresh copy: the typer has perceived MMFF's aromaticity on this one.
            molecule = std::make_unique<RDKit::RWMol>(source);
            model.variant = ForceFieldVariant::Uff;
        }
    }
    if (model.variant == ForceFieldVariant::Uff) {
        try {
            function = BuildUffEnergy(*molecule);
        } catch (const UffUntyped& error) {
            if (substitution.empty()) throw;
            throw std::runtime_error(std::string("neither ") + VariantName(model_.variant) +
                                     " nor UFF has parameters for " + error.Atom());
        }
    }
    positions.resize(3 * molecule->getNumAtoms());
    minimizer = std::make_unique<BfgsMinimizer>(positions.size());
    lastPoint.resize(positions.size());
    const double atoms = static_cast<double>(molecule->getNumAtoms());
    const double perSlice = pairIterationsPerSlice / std::max(1.0, atoms * atoms);
    sliceIterations = static_cast<unsigned int>(std::clamp(perSlice, 1.0, static_cast<double>(maxIterations)));
}

MmffForceField::~MmffForceField() = default;

void MmffForceField::HoldAtoms(const std::vector<unsigned int>& atoms) {
    if (auto* held = dynamic_cast<HeldAtomsEnergy*>(function.get())) {
        function = held->Release();
    }
    if (!atoms.empty()) {
        function = std::make_unique<HeldAtomsEnergy>(std::move(function), atoms);
    }
    held = atoms;
    evaluated = false;
}

void MmffForceField::LoadPositions(const Miravel::ConformerStructure& structure) {
    const std::size_t atomCount = molecule->getNumAtoms();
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
    return function->Energy(positions.data());
}

double MmffForceField::Minimize(Miravel::ConformerStructure& structure) {
    return Minimize(structure, SliceCallback()).energy;
}

double MmffForceField::MinimizeFor(Miravel::ConformerStructure& structure, unsigned int iterations, bool& converged,
                                   const SliceCallback& beforeSlice) {
    const Minimum minimum = Run(structure, iterations, beforeSlice);
    converged = minimum.converged;
    return minimum.energy;
}

MmffForceField::Minimum MmffForceField::Minimize(Miravel::ConformerStructure& structure,
                                                 const SliceCallback& beforeSlice) {
    return Run(structure, maxIterations, beforeSlice);
}

MmffForceField::Minimum MmffForceField::Run(Miravel::ConformerStructure& structure, unsigned int iterations,
                                            const SliceCallback& beforeSlice) {
    LoadPositions(structure);
    Minimum minimum;
    bool looked = false;
    for (unsigned int done = 0; !minimum.converged && done < iterations;) {
        if (beforeSlice && beforeSlice(done, iterations)) {
            minimum.stopped = true;
            break;
        }
        const unsigned int slice = std::min(sliceIterations, iterations - done);
        minimum.converged = Bfgs(slice, 0, Look(), looked) == 0;
        done += slice;
    }
    StorePositions(positions.data(), structure);
    minimum.energy = EnergyAtPositions();
    return minimum;
}

double MmffForceField::EnergyAtPositions() {
    return evaluated && std::equal(positions.begin(), positions.end(), lastPoint.begin())
               ? lastEnergy
               : function->Energy(positions.data());
}

int MmffForceField::Bfgs(unsigned int iterations, unsigned int interval, const Look& look, bool& stoppedByLook) {
    stoppedByLook = false;
    evaluated = false;
    unsigned int gradients = 0;
    EnergyFunction& energy = *function;
    const std::size_t size = positions.size();
    // The minimiser evaluates the energy at every point it moves to, just
    // before it asks for the gradient there: the gradient's evaluation
    // gives that energy again, which the look and the result take.
    const auto energyAt = [&](double* at) {
        const double value = energy.Energy(at);
        std::copy_n(at, size, lastPoint.begin());
        evaluated = true;
        lastEnergy = value;
        return value;
    };
    // The gradient as ForceField::minimize damps it: a tenth, halved further
    // while its largest component exceeds 10. Once the look has ended the
    // run, a zero gradient makes the minimiser stop at the next test.
    const auto gradientAt = [&](double* at, double* out) {
        if (stoppedByLook) {
            std::fill(out, out + size, 0.0);
            return 1.0;
        }
        ++gradients;
        const double value = energy.EnergyAndGradient(at, out);
        std::copy_n(at, size, lastPoint.begin());
        evaluated = true;
        lastEnergy = value;
        if (look && gradients > 1 && (gradients - 1) % interval == 0 && !look(at, value)) {
            stoppedByLook = true;
            std::fill(out, out + size, 0.0);
            return 1.0;
        }
        double scale = 0.1;
        double largest = -1e8;
        for (std::size_t i = 0; i < size; ++i) {
            out[i] *= scale;
            largest = std::max(largest, out[i]);
        }
        if (largest > 10.0) {
            while (largest * scale > 10.0) {
                scale *= 0.5;
            }
            for (std::size_t i = 0; i < size; ++i) {
                out[i] *= scale;
            }
        }
        return scale;
    };
    double reached = 0.0;
    return minimizer->Minimize(positions.data(), energyAt, gradientAt, iterations, forceTolerance, reached);
}

void MmffForceField::StorePositions(const double* source, Miravel::ConformerStructure& structure) const {
    for (Miravel::ConformerAtom& atom : structure.Atoms()) {
        const double* point = source + 3 * (static_cast<std::size_t>(atom.Id()) - 1);
        atom.Coord(Miravel::CPoint3d(point[0], point[1], point[2]));
    }
}

MmffForceField::Watched MmffForceField::MinimizeWatched(Miravel::ConformerStructure& structure, unsigned int interval,
                                                        const Watch& watch) {
    LoadPositions(structure);
    Watched result;
    const int status = Bfgs(
        maxIterations, interval,
        [&](const double* at, double energy) {
            StorePositions(at, structure);
            return watch(energy, structure);
        },
        result.stopped);
    StorePositions(positions.data(), structure);
    result.energy = EnergyAtPositions();
    result.converged = status == 0 && !result.stopped;
    return result;
}

}  // namespace VelkorHost
