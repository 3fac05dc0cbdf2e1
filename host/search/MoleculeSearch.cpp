#include "MoleculeSearch.h"

#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <GraphMol/RingInfo.h>

#include "ClosureHydrogens.h"
#include "ConformerRms.h"
#include "FailureText.h"
#include "GeometryChecks.h"
#include "MoleculeConversion.h"
#include "RecordLoop.h"
#include "RingClosurePlan.h"
#include <velkor/CException.h>
#include <velkor/CFindTorsions.h>
#include <velkor/CSearchBoltzmannJump.h>
#include <velkor/CSearchRandomSampling.h>
#include <velkor/CSearchSystematic.h>

namespace VelkorHost {

namespace {

static_assert(int{Velkor::CSearchSystematic::PerturbReference} == int{Velkor::CSearchRandomSampling::PerturbReference},
              "SearchSettings::perturbFrom starts from the reference for every method");

std::unique_ptr<Miravel::IConformerSearch> CreateSearch(const SearchSettings& s) {
    switch (s.method) {
        case SearchMethod::Random: {
            auto search = std::make_unique<Velkor::CSearchRandomSampling>();
            Properties::IProperties& p = *search->GetProperties();
            p.SetInteger(Velkor::CSearchRandomSampling::PropNumConformers, s.conformers);
            p.SetDouble(Velkor::CSearchRandomSampling::PropTorsionAngleWindow, s.window);
            p.SetEnum(Velkor::CSearchRandomSampling::PropPerturb, s.perturbFrom);
            p.SetInteger(Velkor::CSearchRandomSampling::PropRandomSeed, s.seed);
            return search;
        }
        case SearchMethod::MonteCarlo: {
            auto search = std::make_unique<Velkor::CSearchBoltzmannJump>();
            Properties::IProperties& p = *search->GetProperties();
            p.SetInteger(Velkor::CSearchBoltzmannJump::PropNumConformers, s.conformers);
            p.SetBoolean(Velkor::CSearchBoltzmannJump::PropAdjustTAW, s.adjustWindow);
            p.SetDouble(Velkor::CSearchBoltzmannJump::PropTorsionAngleWindow, s.window);
            p.SetDouble(Velkor::CSearchBoltzmannJump::PropTorsionAngleWindowPercent, s.targetAcceptancePercent);
            p.SetInteger(Velkor::CSearchBoltzmannJump::PropPerturbationsPerJump, s.stepsPerJump);
            p.SetDouble(Velkor::CSearchBoltzmannJump::PropTemperature, s.temperature);
            p.SetInteger(Velkor::CSearchBoltzmannJump::PropRandomSeed, s.seed);
            return search;
        }
        case SearchMethod::Systematic: {
            auto search = std::make_unique<Velkor::CSearchSystematic>();
            Properties::IProperties& p = *search->GetProperties();
            p.SetDouble(Velkor::CSearchSystematic::PropScaleVdw, s.vdwScale);
            p.SetDouble(Velkor::CSearchSystematic::PropScaleVicinal, s.vicinalScale);
            p.SetDouble(Velkor::CSearchSystematic::PropScaleHBond, s.hbondScale);
            p.SetEnum(Velkor::CSearchSystematic::PropPerturb, s.perturbFrom);
            p.SetInteger(Velkor::CSearchSystematic::PropAnchorAtom, s.anchorAtom);
            return search;
        }
    }
    throw std::logic_error("unknown search method");
}

// Hydrogens that MMFF94 cannot see because the file leaves them implicit.
unsigned int ImplicitHydrogens(const RDKit::ROMol& molecule) {
    unsigned int count = 0;
    for (const RDKit::Atom* atom : molecule.atoms()) {
        count += atom->getTotalNumHs(false);
    }
    return count;
}

// The ids of the torsions about ring bonds.
std::vector<int> RingTorsions(const RDKit::ROMol& molecule, const Miravel::ConformerStructure& structure) {
    std::vector<int> ids;
    const RDKit::RingInfo& rings = *molecule.getRingInfo();
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        const RDKit::Bond* bond = molecule.getBondBetweenAtoms(static_cast<unsigned int>(torsion.Atom2() - 1),
                                                               static_cast<unsigned int>(torsion.Atom3() - 1));
        if (bond != nullptr && rings.isInitialized() && rings.numBondRings(bond->getIdx()) > 0) {
            ids.push_back(torsion.Id());
        }
    }
    return ids;
}

std::string FormatCount(double count) {
    std::ostringstream text;
    text << count;
    return text.str();
}

}  // namespace

const char* MethodName(SearchMethod method) {
    switch (method) {
        case SearchMethod::Random:
            return "random";
        case SearchMethod::MonteCarlo:
            return "mc";
        case SearchMethod::Systematic:
            return "systematic";
    }
    return "";
}

bool MethodByName(const std::string& name, SearchMethod& method) {
    for (const SearchMethod candidate : {SearchMethod::Random, SearchMethod::MonteCarlo, SearchMethod::Systematic}) {
        if (name == MethodName(candidate)) {
            method = candidate;
            return true;
        }
    }
    return false;
}

SearchSettings DefaultSearchSettings(SearchMethod method) {
    SearchSettings s;
    s.method = method;
    switch (method) {
        case SearchMethod::Random:
            s.conformers = 300;
            s.window = 360.0;
            s.perturbFrom = Velkor::CSearchRandomSampling::PerturbReference;
            break;
        case SearchMethod::MonteCarlo:
            s.conformers = 300;
            s.window = 10.0;
            break;
        case SearchMethod::Systematic:
            // Measured with bench/screening_factors.py: the screen removes the
            // raw overlaps and halves the work while every lowest-energy
            // conformer is still found. Above about 0.67 (van der Waals) the
            // atoms two bonds apart across a cut ring or a one-atom fragment
            // count as clashes, and above about 0.65 (vicinal) so do the atoms
            // two bonds apart in five-membered rings: such molecules then have
            // no conformer at all.
            s.vdwScale = 0.65;
            s.vicinalScale = 0.5;
            s.hbondScale = 0.5;
            s.closureDistance = 0.2;
            s.closureAngle = 180.0;
            s.perturbFrom = Velkor::CSearchSystematic::PerturbReference;
            break;
    }
    return s;
}

const std::map<std::string, int>& PerturbFromChoices(SearchMethod method) {
    static const std::map<std::string, int> random{
        {"reference", Velkor::CSearchRandomSampling::PerturbReference},
        {"conformer", Velkor::CSearchRandomSampling::PerturbUnoptimizedConformer},
        {"optimized", Velkor::CSearchRandomSampling::PerturbOptimizedConformer}};
    static const std::map<std::string, int> systematic{
        {"reference", Velkor::CSearchSystematic::PerturbReference},
        {"optimized", Velkor::CSearchSystematic::PerturbOptimizedConformer}};
    static const std::map<std::string, int> none;
    switch (method) {
        case SearchMethod::Random:
            return random;
        case SearchMethod::Systematic:
            return systematic;
        case SearchMethod::MonteCarlo:
            break;
    }
    return none;
}

MoleculeSearcher::MoleculeSearcher(const SearchSettings& settings_, SearchProgress& progress_,
                                   MinimizationHelpers* helpers_)
    : settings(settings_), progress(progress_), helpers(helpers_), search(CreateSearch(settings_)) {}

MoleculeSearcher::~MoleculeSearcher() = default;

MoleculeOutcome MoleculeSearcher::Search(MoleculeRecord& record) {
    MoleculeOutcome outcome;
    outcome.location = record.location;
    outcome.molecule = std::move(record.molecule);
    const MinimizationHelpers::Searching searching(helpers);
    try {
        Run(outcome);
    } catch (const Properties::CException& error) {
        outcome.error = error.Message();
    } catch (const std::exception& error) {
        outcome.error = DescribeFailure(error);
    }
    search->SetClient(nullptr);
    return outcome;
}

void MoleculeSearcher::Run(MoleculeOutcome& outcome) {
    const Clock::time_point started = Clock::now();
    const RDKit::ROMol& molecule = *outcome.molecule;
    const Miravel::ConformerStructure input = ToStructure(molecule);
    outcome.atoms = static_cast<int>(input.Atoms().size());
    if (const unsigned int hidden = ImplicitHydrogens(molecule)) {
        outcome.warnings.push_back(
            std::to_string(hidden) +
            " hydrogens are not in the file and MMFF94 leaves them out; --add-hydrogens adds them");
    }
    // Atoms at one place have no direction between them: the force field
    // would run into a zero-length step.
    CheckDistinctPositions(molecule);
    MmffForceField field(molecule);
    ConformerRms rms(input);
    ConformerEnsemble ensemble(settings.limits, rms);
    const StereoSignature stereo(molecule, input);

    // The searches build their conformers on the bond lengths and angles of
    // the structure they start from: give them the force field's (also for
    // raw output, which then differs from the minimised input only in its
    // torsions).
    Miravel::ConformerStructure structure = input;
    const std::string label = RecordLabel(outcome.location);
    const MmffForceField::Minimum start = field.Minimize(structure, [&](unsigned int done, unsigned int most) {
        if (done > 0) {
            progress.UpdateMinimization(label, done, most);
        }
        outcome.stop = EnsembleClient::StopDue(started, settings.client);
        return outcome.stop != EnsembleClient::Stop::None;
    });
    if (start.stopped) {
        if (outcome.stop == EnsembleClient::Stop::TimeLimit) {
            KeepStart(outcome, ensemble, field, settings.client.minimize ? structure : input,
                      "the time limit came during the minimisation of the input: the input, minimised as far as "
                      "it got, is the only conformer");
        }
        Finish(outcome, ensemble, rms, input, started);
        return;
    }
    const bool systematic = settings.method == SearchMethod::Systematic;
    Velkor::CFindTorsions finder;
    finder.GetProperties()->SetBoolean(Velkor::CFindTorsions::PropIncludeBondsInRings,
                                       systematic && !settings.rigidRings);
    finder.FindTorsions(structure);
    structure.CalculateTorsionAngles();

    const Miravel::ConformerStructure& startingPoint = settings.client.minimize ? structure : input;
    if (structure.Torsions().empty()) {
        // Nothing turns: the input (minimised) is the one conformer.
        KeepStart(outcome, ensemble, field, startingPoint, "no rotatable torsions: the input is the only conformer");
        outcome.minimized = settings.client.minimize ? 1 : 0;
    } else {
        SearchedMolecule searched{field, stereo, structure, nullptr, started};
        const std::unique_ptr<MinimizationQueue> queue = CreateQueue(molecule, field, input, ensemble);
        if (systematic) {
            if (!RunSystematic(outcome, searched, ensemble, queue.get())) {
                KeepStart(outcome, ensemble, field, startingPoint,
                          "no torsions to turn outside rigid rings: the input is the only conformer");
                outcome.minimized = settings.client.minimize ? 1 : 0;
            }
        } else {
            outcome.torsions = static_cast<int>(structure.Torsions().size());
            EnsembleClient client(searched, ensemble, progress, settings.client, RecordLabel(outcome.location),
                                  DescribeLocation(outcome.location));
            client.MinimizeThrough(queue.get());
            search->SetClient(&client);
            search->SetReferenceStructure(structure);
            search->Search();
            client.Finish();
            Collect(client, outcome);
        }
        if (queue) {
            outcome.minimization = queue->Counts();
        }
    }
    if (ensemble.Conformers().empty() && outcome.stop == EnsembleClient::Stop::TimeLimit) {
        // A time stop is no failure: what the search had is the input.
        KeepStart(outcome, ensemble, field, startingPoint,
                  "the time limit came before the first conformer: the input is the only one");
    }
    Finish(outcome, ensemble, rms, input, started);
}

void MoleculeSearcher::KeepStart(MoleculeOutcome& outcome, ConformerEnsemble& ensemble, MmffForceField& field,
                                 const Miravel::ConformerStructure& start, const std::string& warning) {
    outcome.warnings.push_back(warning);
    Miravel::ConformerStructure only = start;
    ensemble.Add(only, field.Energy(only));
    outcome.generated = std::max(outcome.generated, 1);
}

void MoleculeSearcher::Finish(MoleculeOutcome& outcome, const ConformerEnsemble& ensemble, ConformerRms& rms,
                              const Miravel::ConformerStructure& input, Clock::time_point started) {
    for (const std::string& notice : rms.TakeNotices()) {
        outcome.warnings.push_back(notice);
    }
    outcome.conformers = ensemble.Conformers();
    for (const KeptConformer& kept : outcome.conformers) {
        outcome.rmsToInput.push_back(rms.Rms(input, kept.structure));
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
}

std::unique_ptr<MinimizationQueue> MoleculeSearcher::CreateQueue(const RDKit::ROMol& molecule, MmffForceField& field,
                                                                 const Miravel::ConformerStructure& input,
                                                                 const ConformerEnsemble& ensemble) const {
    // Searches that start each conformer from the minimised one before need
    // every minimum at once.
    const bool buildsOnMinima = (settings.method == SearchMethod::Random &&
                                 settings.perturbFrom == Velkor::CSearchRandomSampling::PerturbOptimizedConformer) ||
                                (settings.method == SearchMethod::Systematic &&
                                 settings.perturbFrom == Velkor::CSearchSystematic::PerturbOptimizedConformer);
    if (!settings.client.minimize || settings.client.minimizeAll || buildsOnMinima) {
        return nullptr;
    }
    return std::make_unique<MinimizationQueue>(molecule, field, input, ensemble, settings.limits, helpers);
}

void MoleculeSearcher::Collect(const EnsembleClient& client, MoleculeOutcome& outcome) {
    outcome.generated = client.Generated();
    outcome.minimized = client.Minimized();
    outcome.stop = client.StopReason();
    outcome.stereoChanged = client.StereoChanged();
}

bool MoleculeSearcher::RunSystematic(MoleculeOutcome& outcome, SearchedMolecule& searched, ConformerEnsemble& ensemble,
                                     MinimizationQueue* queue) {
    const RDKit::ROMol& molecule = *outcome.molecule;
    // The torsions change (ring torsions along their rings, some left out):
    // the structure handed in stays the force field's template.
    Miravel::ConformerStructure structure = searched.structure;
    const RingClosurePlan plan = settings.rigidRings ? RingClosurePlan{} : PlanRingClosures(molecule, structure);
    for (unsigned int size : plan.rigidRingSizes) {
        outcome.warnings.push_back("a ring of " + std::to_string(size) + " atoms stays rigid");
    }
    outcome.torsions = static_cast<int>(structure.Torsions().size());
    if (structure.Torsions().empty()) {
        return false;
    }
    if (settings.anchorAtom > 0 && static_cast<std::size_t>(settings.anchorAtom) > structure.Atoms().size()) {
        throw std::runtime_error("the anchor atom " + std::to_string(settings.anchorAtom) +
                                 " names no atom: the molecule has " + std::to_string(structure.Atoms().size()));
    }
    structure.CalculateTorsionAngles();
    AssignGrids(molecule, structure, RingTorsions(molecule, structure), settings.steps);
    const std::vector<int> dependent = DependentTorsions(plan, structure);
    const ClosureHydrogens hydrogens(structure, plan.closures);
    searched.hydrogens = &hydrogens;

    EnsembleClient client(searched, ensemble, progress, settings.client, RecordLabel(outcome.location),
                          DescribeLocation(outcome.location));
    client.MinimizeThrough(queue);
    auto& systematic = static_cast<Velkor::CSearchSystematic&>(*search);
    systematic.SetClient(&client);
    for (;;) {
        systematic.SetReferenceStructure(hydrogens.Without(structure));
        for (const RingClosure& closure : plan.closures) {
            systematic.AddRingClosure(closure.bond, closure.torsion1, closure.torsion2, settings.closureDistance,
                                      settings.closureAngle);
        }
        try {
            systematic.Search();
            break;
        } catch (const Properties::CException& error) {
            // Only an estimate at the limit is mended here; every other
            // error stands.
            const std::optional<double> counted = systematic.StericallyAllowedConformers();
            if (!settings.coarsen || !counted || !(*counted >= Velkor::CSearchSystematic::MaximumConformerEstimate)) {
                throw;
            }
            // The library counts what its screen leaves; coarsen until the
            // same share of the full grids falls below its limit.
            const double estimate = *counted;
            const double full = CombinationCount(structure, dependent);
            const double kept = full > 0.0 ? estimate / full : 1.0;
            if (!CoarsenGrids(structure, dependent, Velkor::CSearchSystematic::MaximumConformerEstimate / kept)) {
                throw;
            }
            outcome.warnings.push_back(FormatCount(estimate) +
                                       " combinations are more than a systematic search can count; torsion steps "
                                       "coarsened to " +
                                       DescribeSteps(structure, dependent) + " degrees");
        }
    }
    client.Finish();
    Collect(client, outcome);
    return true;
}

}  // namespace VelkorHost
