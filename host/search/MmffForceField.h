// The force field of one molecule (MMFF94, or UFF where MMFF94 cannot type
// it), built once and evaluated for every conformer the searches produce.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <GraphMol/RWMol.h>

#include "BfgsMinimizer.h"
#include "EnergyFunction.h"
#include "EnergyModel.h"

#include <velkor/ConformerStructure.h>

namespace VelkorHost {

// The structures handed in must be conformers of the molecule with the ids of
// AllAtoms (atom id k is the molecule's atom k - 1). Not thread-safe: one
// force field per thread.
class MmffForceField {
public:
    // A molecule MMFF94 has no parameters for gets UFF instead (see
    // Substitution). Throws std::runtime_error when UFF has none either.
    explicit MmffForceField(const RDKit::ROMol& molecule, const EnergyModel& model = EnergyModel());
    MmffForceField(const MmffForceField&) = delete;
    MmffForceField& operator=(const MmffForceField&) = delete;
    ~MmffForceField();

    // Energy in kcal/mol at the structure's positions.
    double Energy(const Miravel::ConformerStructure& structure);
    // Called before each slice of a minimisation with the iterations done
    // so far and the most there will be; returns true to stop there.
    using SliceCallback = std::function<bool(unsigned int done, unsigned int most)>;
    struct Minimum {
        double energy = 0.0;
        // The minimiser met its tolerances.
        bool converged = false;
        // Stopped by the callback before convergence: the atoms are where
        // the minimiser had got to, not at a minimum.
        bool stopped = false;
    };

    // Minimises from the structure's positions, moves its atoms to the
    // minimum and returns the energy there.
    double Minimize(Miravel::ConformerStructure& structure);
    // The same, in slices of about a second of work with `beforeSlice`
    // asked before each, so that a stop (the time limit, Ctrl-C) is seen
    // during the minimisation of a large molecule too. Molecules up to about
    // 70 atoms take one slice and so give exactly what a single minimiser
    // run gives; larger ones restart the minimiser between slices, at
    // points that depend only on the molecule's size.
    Minimum Minimize(Miravel::ConformerStructure& structure, const SliceCallback& beforeSlice);
    // At most `iterations` minimiser steps, in slices as above; `converged`
    // tells whether the minimiser met its tolerances within them (never
    // when `beforeSlice` stopped it). Each call starts the minimiser afresh
    // from the structure's positions.
    double MinimizeFor(Miravel::ConformerStructure& structure, unsigned int iterations, bool& converged,
                       const SliceCallback& beforeSlice = SliceCallback());

    // Looks at a minimisation under way: the energy and the structure reached
    // so far; false ends the minimisation there.
    using Watch = std::function<bool(double energy, const Miravel::ConformerStructure& reached)>;
    struct Watched {
        double energy = 0.0;
        // Met the minimiser's tolerances (not stopped, not out of steps).
        bool converged = false;
        // Ended by the watch.
        bool stopped = false;
    };
    // Minimises like Minimize, one uninterrupted run of the same minimiser,
    // and calls `watch` every `interval` steps with the structure moved to
    // the positions reached. Leaves the structure where the run ended.
    Watched MinimizeWatched(Miravel::ConformerStructure& structure, unsigned int interval, const Watch& watch);

    // Keeps these atoms (0-based indices) where each minimisation finds
    // them; an empty list lets every atom move again.
    void HoldAtoms(const std::vector<unsigned int>& atoms);
    const std::vector<unsigned int>& HeldAtoms() const { return held; }

    // Upper limit of minimiser iterations for one call.
    static constexpr unsigned int maxIterations = 2000;
    // Iterations per slice for this molecule.
    unsigned int SliceIterations() const { return sliceIterations; }
    // The model the energies are in: the one asked for, or UFF in its place.
    const EnergyModel& Model() const { return model; }
    // Why UFF stands in for the model asked for, naming the atoms MMFF94
    // cannot type; empty when it does not.
    const std::string& Substitution() const { return substitution; }
    // The energy and gradient of the molecule's coordinates (x, y, z by
    // atom, in the molecule's atom order).
    EnergyFunction& Function() { return *function; }

private:
    void LoadPositions(const Miravel::ConformerStructure& structure);
    Minimum Run(Miravel::ConformerStructure& structure, unsigned int iterations, const SliceCallback& beforeSlice);
    // Sees the point a minimisation has reached and its energy; false ends
    // the run there.
    using Look = std::function<bool(const double* at, double energy)>;
    // One run of the BFGS minimiser, with the gradient damping of
    // ForceField::minimize, from `positions` for at most `iterations` steps,
    // leaving `positions` where it ended; `look` (when set) is asked every
    // `interval` gradients after the first. Returns the minimiser's status
    // (0: converged).
    int Bfgs(unsigned int iterations, unsigned int interval, const Look& look, bool& stoppedByLook);
    // The energy at `positions`, from the last evaluation when it was there.
    double EnergyAtPositions();
    void StorePositions(const double* source, Miravel::ConformerStructure& structure) const;

    EnergyModel model;
    std::string substitution;
    std::vector<unsigned int> held;
    // The force field points into this copy's conformer.
    std::unique_ptr<RDKit::RWMol> molecule;
    std::unique_ptr<EnergyFunction> function;
    std::unique_ptr<BfgsMinimizer> minimizer;
    std::vector<double> positions;
    // Where a minimisation last evaluated the energy, and that energy.
    std::vector<double> lastPoint;
    double lastEnergy = 0.0;
    bool evaluated = false;
    unsigned int sliceIterations = maxIterations;
};

}  // namespace VelkorHost
