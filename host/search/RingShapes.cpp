#include "RingShapes.h"

#include <algorithm>

#include "RingSystems.h"

namespace VelkorHost {

namespace {

// The shapes that the rings of `system` close in on their grids, built on
// `from` (every atom, without torsions), into `shapes`.
StageCount SearchFrom(const ShapeSearch& s, const Miravel::ConformerStructure& from, const RingSystem& system,
                      const GridSteps& steps, ConformerEnsemble& shapes, MinimizationQueue* queue) {
    const bool seeded = !shapes.Empty();
    SystematicModel model = ModelForSystematicSearch(s.molecule, from, false, steps);
    FixChains(model);
    HoldOtherSystems(model, system);
    SystematicRun ringRun = s.run;
    ringRun.coarsen = true;
    // Notices of coarsened ring grids would only puzzle the user of a search
    // that has no grids: they are dropped.
    std::vector<std::string> notices;
    StageCount total;
    for (;;) {
        const StageCount count = RunSystematic(s.search, model, ringRun,
                                               StageTarget{s.searched, shapes, queue, s.client, s.report, notices});
        if (count.tooManyCombinations) {
            return count;
        }
        total.Add(count);
        const bool nothing = shapes.Empty() || (seeded && count.generated == 0);
        if (!nothing || count.stop != EnsembleClient::Stop::None || !ringRun.screening.Any()) {
            return total;
        }
        // The chains stand still, so a substituent the screen finds in the
        // way of a ring shape cannot turn aside: let minimisation settle it.
        ringRun.screening = Screening{};
    }
}

void AddCounts(MinimizationCounts& to, const MinimizationCounts& from) {
    to.sameStart += from.sameStart;
    to.settled += from.settled;
    to.outOfWindow += from.outOfWindow;
    to.minimized += from.minimized;
}

// Finer than the 30 degrees of other rings: the one or two torsions of its
// own that a bridged system's second ring keeps must each come within a few
// degrees of a shape for its closure to pass.
constexpr double bridgedStep = 15.0;

// The shapes of the molecule with the rings of `system` changed, built on
// each of `starts` (the minimised shapes of the systems searched before),
// or on the base when there are none; the starts are among them.
RingShapes SystemShapes(const ShapeSearch& s, const RingSystem& system, const std::vector<KeptConformer>& starts,
                        const GridSteps& steps) {
    RingShapes found;
    found.flexible = true;
    // The starts join the shapes at the end: among them as minima the queue
    // judges against, they would stop conformers on the way to another shape
    // of the system that passes close by (a chair flipping through a boat).
    ConformerEnsemble shapes(s.limits, s.rms);
    const std::unique_ptr<MinimizationQueue> queue = s.queueFor(shapes);
    GridSteps grid = steps;
    for (;;) {
        StageCount pass;
        bool tooMany = false;
        const auto searchFrom = [&](const Miravel::ConformerStructure& from) {
            const StageCount count = SearchFrom(s, from, system, grid, shapes, queue.get());
            tooMany = count.tooManyCombinations;
            if (!tooMany) {
                pass.Add(count);
            }
        };
        if (starts.empty()) {
            searchFrom(s.base);
        }
        for (std::size_t k = 0; k < starts.size() && !tooMany; ++k) {
            Miravel::ConformerStructure from = s.base;
            from.CopyAtomPositions(starts[k].structure);
            searchFrom(from);
            if (pass.stop != EnsembleClient::Stop::None) {
                break;
            }
        }
        if (tooMany) {
            s.warnings.push_back("the rings have too many shapes to enumerate; they keep the input's");
            found.count.Add(pass);
            break;
        }
        // A bridged system that closed in no shape beside its start (as a
        // boat tropane, whose chair lies between the grid's values) is
        // searched again on a finer grid. That grid holds the coarser one's
        // values (both start at the input's shape), whose conformers the
        // queue then passes over as starts it has seen: only the minimised
        // are counted again.
        const std::size_t closed = shapes.Conformers().size();
        const bool again = system.bridged && grid.bridged <= 0.0 && pass.stop == EnsembleClient::Stop::None &&
                           closed > 0 && closed <= std::max<std::size_t>(starts.size(), 1);
        if (!again) {
            found.count.Add(pass);
            break;
        }
        found.count.minimized += pass.minimized;
        found.count.heldRings = std::max(found.count.heldRings, pass.heldRings);
        grid.bridged = bridgedStep;
    }
    for (const KeptConformer& start : starts) {
        shapes.Add(start.structure, start.energy);
    }
    if (found.count.heldRings > 0) {
        const int held = found.count.heldRings;
        s.warnings.push_back("the rings have too many shapes to enumerate together; " + std::to_string(held) +
                             (held == 1 ? " of them keeps" : " of them keep") + " the input's");
    }
    found.shapes = shapes.Conformers();
    if (queue) {
        found.minimization = queue->Counts();
    }
    return found;
}

}  // namespace

RingShapes FindRingShapes(const ShapeSearch& s, const GridSteps& steps) {
    const SystematicModel model = ModelForSystematicSearch(s.molecule, s.base, false, steps);
    if (!model.FlexesRings()) {
        return RingShapes{};
    }
    // One system after the other, each from every shape the ones before it
    // found: the systems do not change each other's shapes, so this finds
    // every combination of their shapes at the cost of a sum of their
    // searches rather than that of one over the product of their grids.
    RingShapes found;
    found.flexible = true;
    std::vector<KeptConformer> starts;
    for (const RingSystem& system : FlexedRingSystems(s.molecule, model)) {
        RingShapes next = SystemShapes(s, system, starts, steps);
        found.count.Add(next.count);
        AddCounts(found.minimization, next.minimization);
        starts = std::move(next.shapes);
        if (found.count.stop != EnsembleClient::Stop::None) {
            break;
        }
    }
    found.shapes = std::move(starts);
    return found;
}

}  // namespace VelkorHost
