/*
 * Builds the torsion model for a systematic search and runs the library's search over it, passing
 * the conformers to an EnsembleClient. ModelForSystematicSearch comes first, FixChains may then
 * hold the torsions outside the rings, and RunSystematic does the search. RunSystematic changes
 * the model it is given: while there are more combinations than the library can count, it coarsens
 * the grids or holds rings and prepares again. A search that perturbs from the reference is
 * stopped once it has counted and then run slice by slice; any other runs whole in one call.
 */
#include "SystematicStage.h"

#include "FixedCore.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include <GraphMol/RingInfo.h>

#include "GridSlices.h"
#include <velkor/CConformerClient.h>
#include <velkor/CFindTorsions.h>

namespace VelkorHost {

namespace {

// The ids of the torsions about ring bonds.
std::vector<int> RingTorsions(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& structure) {
    std::vector<int> ids;
    const RDKit::RingInfo& rings = *molecule.getRingInfo();
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        const RDKit::Bond* bond = molecule.getBondBetweenAtoms(static_cast<unsigned int>(torsion.Atom2() - 1),
                                                               static_cast<unsigned int>(torsion.Atom3() - 1));
        // Torsions number their atoms from 1 and RDKit from 0, hence the subtraction above. The
        // bond is null when the two middle atoms are not bonded, and such a torsion is not taken
        // for a ring's.
        if (bond != nullptr && rings.isInitialized() && rings.numBondRings(bond->getIdx()) > 0) {
            ids.push_back(torsion.Id());
        }
    }
    return ids;
}

// Stands in for the host's client while the search prepares the whole
// grids: passes on the library's messages and stops the search once it has
// counted its combinations, before the first conformer.
class PreparationProbe : public Miravel::CConformerClient {
public:
    // Thrown through the library's Search to leave it early. It signals success, not an error, and
    // RunSystematic catches it.
    struct Prepared {};

    PreparationProbe(const Velkor::CSearchSystematic& search_, Miravel::IConformerClient& relay_)
        : search(search_), relay(relay_) {}

    double CalculateEnergy(const Miravel::ConformerStructure&) override { return 0.0; }
    void AddConformer(const Miravel::ConformerStructure&, const Miravel::ConformerStructure**, const double*,
                      int) override {}
    void ReportMessage(const std::string& text) override {
        // Relayed before the check, so that the message with the count still reaches the host when
        // the search is stopped by it.
        relay.ReportMessage(text);
        // The count is the preparation's last message.
        if (search.StericallyAllowedConformers()) {
            throw Prepared{};
        }
    }

private:
    const Velkor::CSearchSystematic& search;
    Miravel::IConformerClient& relay;
};

// Whether the search's last preparation found more combinations than it can
// count (and so threw).
bool TooManyCombinations(const Velkor::CSearchSystematic& search) {
    // Without a count the search failed before counting, so its exception has another cause and
    // the answer is false.
    const std::optional<double> counted = search.StericallyAllowedConformers();
    return counted && *counted >= Velkor::CSearchSystematic::MaximumConformerEstimate;
}

// Turns the library's exception into a result: all counts stay at their defaults and the message
// goes along for the caller to report.
StageCount Refused(const Properties::CException& error) {
    StageCount count;
    count.tooManyCombinations = true;
    count.refusal = error.Message();
    return count;
}

std::string FormatCount(double count) {
    std::ostringstream text;
    // The stream's default of six significant digits keeps large counts short: 2500000000 reads
    // 2.5e+09.
    text << count;
    return text.str();
}

// A fixed core's torsions keep the one value they have: its rings stay as
// they are (and still close), the rest of the molecule turns.
void HoldCoreTorsions(const RDKit::ROMol& molecule, Miravel::ConformerStructure& structure) {
    for (Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        // Both middle atoms must be held. A torsion with only one of them in the core joins the
        // core to the rest and stays free to turn.
        if (IsHeldAtom(*molecule.getAtomWithIdx(static_cast<unsigned int>(torsion.Atom2() - 1))) &&
            IsHeldAtom(*molecule.getAtomWithIdx(static_cast<unsigned int>(torsion.Atom3() - 1)))) {
            HoldAtCurrentAngle(torsion);
        }
    }
}

}  // namespace

// Multiplies the grid sizes of the torsions that are neither limited by a ring nor dependent on
// others. Four such torsions of 3 values each give 81; with none the result is 1.
double SystematicModel::ChainCombinations() const {
    double count = 1.0;
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        if (ringLimits.count(torsion.Id()) == 0 &&
            std::find(dependent.begin(), dependent.end(), torsion.Id()) == dependent.end()) {
            count *= GridSize(torsion.StepTorsion());
        }
    }
    return count;
}

SystematicModel ModelForSystematicSearch(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& base,
                                         bool rigidRings, const GridSteps& steps) {
    SystematicModel model;
    model.structure = base;
    Velkor::CFindTorsions finder;
    // Bonds in rings get torsions only when the rings may change shape; otherwise the plan made
    // below also stays empty.
    finder.GetProperties()->SetBoolean(Velkor::CFindTorsions::PropIncludeBondsInRings, !rigidRings);
    finder.FindTorsions(model.structure);
    if (!rigidRings) {
        model.plan = PlanRingClosures(molecule, model.structure);
    }
    // Must come before HoldCoreTorsions, which pins torsions to their current angles.
    model.structure.CalculateTorsionAngles();
    const std::vector<int> ringTorsions = RingTorsions(molecule, model.structure);
    AssignGrids(molecule, model.structure, ringTorsions, steps);
    // Follows AssignGrids, so that the single value replaces whatever grid a core torsion was
    // given there.
    HoldCoreTorsions(molecule, model.structure);
    model.dependent = DependentTorsions(model.plan, model.structure);
    model.ringLimits = RingStepLimits(molecule, model.structure, ringTorsions);
    model.ringsToHold = RingsToHold(molecule, model.structure, model.dependent, model.ringLimits);
    // One ring-limited torsion in a bridged ring is enough to mark the whole model.
    for (const Miravel::ConformerTorsion& torsion : model.structure.Torsions()) {
        model.bridged =
            model.bridged || (model.ringLimits.count(torsion.Id()) != 0 && InBridgedRing(molecule, torsion));
    }
    model.hydrogens = std::make_unique<ClosureHydrogens>(model.structure, model.plan.closures);
    return model;
}

// Leaves a grid of one value: from 65 degrees the range runs to 425 in a step of 360, and both
// ends are the same angle. The current angle must have been calculated before.
void HoldAtCurrentAngle(Miravel::ConformerTorsion& torsion) {
    torsion.MinTorsion(torsion.CurrentTorsion());
    torsion.MaxTorsion(torsion.CurrentTorsion() + 360.0);
    torsion.StepTorsion(360.0);
}

void FixChains(SystematicModel& model) {
    for (Miravel::ConformerTorsion& torsion : model.structure.Torsions()) {
        // Membership in ringLimits alone decides; torsions listed there keep their grids.
        if (model.ringLimits.count(torsion.Id()) == 0) {
            HoldAtCurrentAngle(torsion);
        }
    }
}

void StageCount::Add(const EnsembleClient& client, const MinimizationQueue* queue) {
    StageCount count;
    count.generated = client.Generated();
    count.stereoChanged = client.StereoChanged();
    // The client's own count is used only when there is no queue; with one, nothing is added here
    // for minimisations.
    count.minimized = queue == nullptr ? client.Minimized() : 0;
    count.stop = client.StopReason();
    Add(count);
}

void StageCount::Add(const StageCount& other) {
    generated += other.generated;
    stereoChanged += other.stereoChanged;
    minimized += other.minimized;
    // The largest number is kept, not the sum, so that stages holding the same rings do not count
    // them twice.
    heldRings = std::max(heldRings, other.heldRings);
    // The first reason to stop stays; later stages cannot overwrite it.
    if (stop == EnsembleClient::Stop::None) {
        stop = other.stop;
    }
}

StageCount RunSystematic(Velkor::CSearchSystematic& search, SystematicModel& model, const SystematicRun& run,
                         const StageTarget& to) {
    const StageReport& report = to.report;
    Properties::IProperties& p = *search.GetProperties();
    p.SetDouble(Velkor::CSearchSystematic::PropScaleVdw, run.screening.vdw);
    p.SetDouble(Velkor::CSearchSystematic::PropScaleVicinal, run.screening.vicinal);
    p.SetDouble(Velkor::CSearchSystematic::PropScaleHBond, run.screening.hbond);
    p.SetEnum(Velkor::CSearchSystematic::PropPerturb, run.perturbFrom);
    p.SetInteger(Velkor::CSearchSystematic::PropAnchorAtom, run.anchorAtom);

    // A copy, so that the target's molecule stays untouched. The hydrogens still belong to the
    // model, which must outlive the client.
    SearchedMolecule withoutHydrogens = to.searched;
    withoutHydrogens.hydrogens = model.hydrogens.get();
    EnsembleClient ensembleClient(withoutHydrogens, to.ensemble, report.progress, to.client, report.label,
                                  report.where);
    ensembleClient.MinimizeThrough(to.queue);
    // Prepares one Search call: the reference goes in without the hydrogens that the model keeps
    // apart, then its ring closures are added with this run's tolerances.
    const auto load = [&](const Miravel::ConformerStructure& structure) {
        search.SetReferenceStructure(model.hydrogens->Without(structure));
        for (const RingClosure& closure : model.plan.closures) {
            search.AddRingClosure(closure.bond, closure.torsion1, closure.torsion2, run.closureDistance,
                                  run.closureAngle);
        }
    };
    // A search that goes on from its minimised conformers runs in the
    // library's order; every other one in slices (GridSlices), after a
    // preparation of the whole grids that counts them and coarsens them.
    const bool inSlices = run.perturbFrom == int{Velkor::CSearchSystematic::PerturbReference};
    PreparationProbe probe(search, ensembleClient);
    // With the probe the loop below only counts; with the ensemble client its Search call is the
    // whole search.
    search.SetClient(inSlices ? static_cast<Miravel::IConformerClient*>(&probe) : &ensembleClient);
    int heldRings = 0;
    // Repeats only after the grids were coarsened or rings held, so each new round prepares a
    // changed model.
    for (;;) {
        load(model.structure);
        try {
            search.Search();
            break;
        } catch (const PreparationProbe::Prepared&) {
            break;
        } catch (const Properties::CException& error) {
            // Only an estimate at the limit is mended here; every other
            // error stands.
            if (!TooManyCombinations(search)) {
                // The probe and the client are local to this function while the search is the
                // caller's, so each way out after a failure takes the client off first.
                search.SetClient(nullptr);
                throw;
            }
            if (!run.coarsen) {
                search.SetClient(nullptr);
                return Refused(error);
            }
            // The library counts what its screen leaves; coarsen until the
            // same share of the full grids falls below its limit.
            const double estimate = *search.StericallyAllowedConformers();
            const double full = CombinationCount(model.structure, model.dependent);
            // If a quarter of the full grids passes the screen, kept is 0.25 and the target is
            // four times the library's limit. The share may change with the new grids, which is
            // why the loop counts again. An empty full count is treated as nothing screened out.
            const double kept = full > 0.0 ? estimate / full : 1.0;
            const double target = Velkor::CSearchSystematic::MaximumConformerEstimate / kept;
            std::string held;
            if (!CoarsenGrids(model.structure, model.dependent, model.ringLimits, target)) {
                // Fused rings whose shapes are too many together: some keep
                // the input's so that the others can still be searched.
                heldRings = HoldRings(model.structure, model.dependent, model.ringsToHold, target);
                // Neither coarser steps nor held rings can help further, so the library's message
                // is returned as a refusal.
                if (heldRings <= 0) {
                    search.SetClient(nullptr);
                    return Refused(error);
                }
                held = "; " + std::to_string(heldRings) + (heldRings == 1 ? " ring keeps" : " rings keep") +
                       " the input's shape";
            }
            to.warnings.push_back(FormatCount(estimate) +
                                  " combinations are more than a systematic search can count; torsion steps "
                                  "coarsened to " +
                                  DescribeSteps(model.structure, model.dependent) + " degrees" + held);
        }
    }
    // The total is read before the first slice runs, because each slice's Search leaves its own
    // count in the search.
    if (inSlices) {
        // The slices' own counts add up to the whole one, said once above.
        const double total = search.StericallyAllowedConformers().value_or(0.0);
        ensembleClient.RelayMessages(false);
        search.SetClient(&ensembleClient);
        // Built from the model as the loop above left it, so that the slices divide the coarsened
        // grids and not the first ones.
        const GridSlices slices(model.structure, model.dependent, model.ringLimits);
        double done = 0.0;
        for (std::uint64_t k = 0; k < slices.Count() && !ensembleClient.StopRequested(); ++k) {
            // A fresh copy each time, since Apply narrows the structure it is given to slice k.
            Miravel::ConformerStructure slice = model.structure;
            slices.Apply(k, slice);
            load(slice);
            // Places the slice within the whole: after slices of 40 and 25 combinations out of
            // 100, the third starts at 65.
            ensembleClient.ProgressWithin(done, total);
            search.Search();
            done += search.StericallyAllowedConformers().value_or(0.0);
        }
    }
    search.SetClient(nullptr);
    // Finish comes before the counts are read, so that they include what it completes.
    ensembleClient.Finish();
    StageCount count;
    count.Add(ensembleClient, to.queue);
    count.heldRings = heldRings;
    return count;
}

}  // namespace VelkorHost
