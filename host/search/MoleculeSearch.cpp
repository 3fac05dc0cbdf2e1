#include "MoleculeSearch.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "ConformerRms.h"
#include "EmbeddedRingShapes.h"
#include "FailureText.h"
#include "GeometryChecks.h"
#include "MirrorImages.h"
#include "MoleculeConversion.h"
#include "RecordLoop.h"
#include <velkor/CException.h>
#include <velkor/CFindTorsions.h>
#include <velkor/CSearchBoltzmannJump.h>
#include <velkor/CSearchRandomSampling.h>
#include <velkor/CSearchSystematic.h>

namespace VelkorHost {

namespace {

static_assert(int{Velkor::CSearchSystematic::PerturbReference} == int{Velkor::CSearchRandomSampling::PerturbReference},
              "SearchSettings::perturbFrom starts from the reference for every method");

std::unique_ptr<Miravel::IConformerSearch> CreateSearch(SearchMethod method, const SearchSettings& s) {
    switch (method) {
        case SearchMethod::Random: {
            auto search = std::make_unique<Velkor::CSearchRandomSampling>();
            Properties::IProperties& p = *search->GetProperties();
            p.SetDouble(Velkor::CSearchRandomSampling::PropTorsionAngleWindow, s.window);
            // The systematic search's "perturb from" means something else.
            p.SetEnum(Velkor::CSearchRandomSampling::PropPerturb,
                      s.method == method ? s.perturbFrom : Velkor::CSearchRandomSampling::PerturbReference);
            return search;
        }
        case SearchMethod::MonteCarlo: {
            auto search = std::make_unique<Velkor::CSearchBoltzmannJump>();
            Properties::IProperties& p = *search->GetProperties();
            p.SetBoolean(Velkor::CSearchBoltzmannJump::PropAdjustTAW, s.adjustWindow);
            p.SetDouble(Velkor::CSearchBoltzmannJump::PropTorsionAngleWindow, s.window);
            p.SetDouble(Velkor::CSearchBoltzmannJump::PropTorsionAngleWindowPercent, s.targetAcceptancePercent);
            p.SetInteger(Velkor::CSearchBoltzmannJump::PropPerturbationsPerJump, s.stepsPerJump);
            p.SetDouble(Velkor::CSearchBoltzmannJump::PropTemperature, s.temperature);
            return search;
        }
        case SearchMethod::Systematic:
            // Its properties are set for each run.
            return std::make_unique<Velkor::CSearchSystematic>();
        case SearchMethod::Auto:
            break;
    }
    throw std::logic_error("no search object for this method");
}

// The conformer count and seed of one stochastic run.
void SetRun(Miravel::IConformerSearch& search, SearchMethod method, int conformers, int seed) {
    Properties::IProperties& p = *search.GetProperties();
    if (method == SearchMethod::Random) {
        p.SetInteger(Velkor::CSearchRandomSampling::PropNumConformers, conformers);
        p.SetInteger(Velkor::CSearchRandomSampling::PropRandomSeed, seed);
    } else {
        p.SetInteger(Velkor::CSearchBoltzmannJump::PropNumConformers, conformers);
        p.SetInteger(Velkor::CSearchBoltzmannJump::PropRandomSeed, seed);
    }
}

// Hydrogens that MMFF94 cannot see because the file leaves them implicit.
unsigned int ImplicitHydrogens(const RDKit::ROMol& molecule) {
    unsigned int count = 0;
    for (const RDKit::Atom* atom : molecule.atoms()) {
        count += atom->getTotalNumHs(false);
    }
    return count;
}

void AddCount(MoleculeOutcome& outcome, const StageCount& count) {
    outcome.generated += count.generated;
    outcome.stereoChanged += count.stereoChanged;
    outcome.minimized += count.minimized;
    if (outcome.stop == EnsembleClient::Stop::None) {
        outcome.stop = count.stop;
    }
}

void AddCounts(MoleculeOutcome& outcome, const MinimizationCounts& counts) {
    outcome.minimization.sameStart += counts.sameStart;
    outcome.minimization.settled += counts.settled;
    outcome.minimization.outOfWindow += counts.outOfWindow;
    outcome.minimization.minimized += counts.minimized;
    outcome.minimized += counts.minimized;
}

// Why a systematic search kept nothing.
std::string NothingKept(const StageCount& count) {
    if (count.generated == 0) {
        return "no combination passed the search's tests";
    }
    return "none of its " + std::to_string(count.generated) + " conformers was kept, " +
           std::to_string(count.stereoChanged) + " of them another stereoisomer";
}

const char* const onlyInput = "the minimised input is the only conformer";

// One line for every ring that keeps the input's shape.
std::string RigidRings(std::vector<unsigned int> sizes) {
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    std::string list;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        list += (k == 0 ? "" : k + 1 == sizes.size() ? " and " : ", ") + std::to_string(sizes[k]);
    }
    return (sizes.size() == 1 ? "a ring of " : "rings of ") + list +
           (sizes.size() == 1 ? " atoms stays rigid" : " atoms stay rigid");
}

// The torsions outside rings that random sampling and Monte Carlo turn.
int RotatableTorsions(const Miravel::ConformerStructure& base) {
    Miravel::ConformerStructure structure = base;
    Velkor::CFindTorsions finder;
    finder.FindTorsions(structure);
    return static_cast<int>(structure.Torsions().size());
}

// The conformer budget of auto when none is asked for. Minimisation takes
// nearly all of a search's time and every conformer kept costs one, so the
// budget grows with the torsions. Measured with bench/search_vs_etkdg.py on
// the CDK2 ligands and 112 NCI molecules of 0 to 15 rotatable bonds: from 5
// per torsion (at least 25) to 8 (at least 50), the molecules whose lowest
// minimum lies more than 1 kcal/mol above the best found went from 28 to
// 18; the cap of 100 keeps molecules of 13 and more torsions, whose every
// minimisation costs most, at under half of ETKDG's time.
int BudgetFor(int torsions) {
    constexpr int fewest = 50;
    constexpr int perTorsion = 8;
    constexpr int most = 100;
    return std::clamp(perTorsion * torsions, fewest, most);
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
        case SearchMethod::Auto:
            return "auto";
    }
    return "";
}

const char* ResultMethodName(const MoleculeOutcome& outcome) {
    return outcome.method == SearchMethod::Auto ? "none" : MethodName(outcome.method);
}

bool MethodByName(const std::string& name, SearchMethod& method) {
    for (const SearchMethod candidate :
         {SearchMethod::Random, SearchMethod::MonteCarlo, SearchMethod::Systematic, SearchMethod::Auto}) {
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
    // Every method: the conformer budget (also of the random sampling a
    // systematic search falls back to) and the ring-shape search.
    s.conformers = method == SearchMethod::Auto ? 0 : 300;
    s.window = method == SearchMethod::MonteCarlo ? 10.0 : 360.0;
    s.perturbFrom = Velkor::CSearchRandomSampling::PerturbReference;
    s.stochastic = SearchMethod::Random;
    // Measured with bench/screening_factors.py: the screen removes the raw
    // overlaps and halves the work while every lowest-energy conformer is
    // still found. Above about 0.67 (van der Waals) the atoms two bonds apart
    // across a cut ring or a one-atom fragment count as clashes, and above
    // about 0.65 (vicinal) so do the atoms two bonds apart in five-membered
    // rings: such molecules then have no conformer at all.
    s.vdwScale = 0.65;
    s.vicinalScale = 0.5;
    s.hbondScale = 0.5;
    s.closureDistance = 0.2;
    s.closureAngle = 180.0;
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
        case SearchMethod::Auto:
            break;
    }
    return none;
}

MoleculeSearcher::MoleculeSearcher(const SearchSettings& settings_, SearchProgress& progress_,
                                   MinimizationHelpers* helpers_)
    : settings(settings_), progress(progress_), helpers(helpers_) {}

MoleculeSearcher::~MoleculeSearcher() = default;

Miravel::IConformerSearch& MoleculeSearcher::SearchOf(SearchMethod method) {
    std::unique_ptr<Miravel::IConformerSearch>& search = searches[static_cast<int>(method)];
    if (!search) {
        search = CreateSearch(method, settings);
    }
    return *search;
}

Velkor::CSearchSystematic& MoleculeSearcher::SystematicSearch() {
    return static_cast<Velkor::CSearchSystematic&>(SearchOf(SearchMethod::Systematic));
}

MoleculeOutcome MoleculeSearcher::Search(MoleculeRecord& record) {
    MoleculeOutcome outcome;
    outcome.location = record.location;
    outcome.molecule = std::move(record.molecule);
    outcome.method = settings.method;
    outcome.energy = settings.energy;
    const MinimizationHelpers::Searching searching(helpers);
    try {
        Run(outcome);
    } catch (const Properties::CException& error) {
        outcome.error = error.Message();
    } catch (const std::exception& error) {
        outcome.error = DescribeFailure(error);
    }
    for (std::unique_ptr<Miravel::IConformerSearch>& search : searches) {
        if (search) {
            search->SetClient(nullptr);
        }
    }
    queue.reset();
    molecule = nullptr;
    return outcome;
}

StageReport MoleculeSearcher::Report(const MoleculeOutcome& outcome) {
    return StageReport{progress, RecordLabel(outcome.location), DescribeLocation(outcome.location)};
}

Screening MoleculeSearcher::SettingsScreening() const {
    return Screening{settings.vdwScale, settings.vicinalScale, settings.hbondScale};
}

Screening MoleculeSearcher::LighterScreening() const {
    // Half the measured factors (or half the host's, when lower): still
    // rejects atoms on top of each other, which minimisation would have to
    // pull apart at great cost, but no longer near contacts.
    const SearchSettings measured = DefaultSearchSettings(SearchMethod::Systematic);
    return Screening{std::min(settings.vdwScale, measured.vdwScale) / 2.0,
                     std::min(settings.vicinalScale, measured.vicinalScale) / 2.0,
                     std::min(settings.hbondScale, measured.hbondScale) / 2.0};
}

SystematicRun MoleculeSearcher::Systematic(const Screening& screening) const {
    SystematicRun run;
    run.screening = screening;
    run.closureDistance = settings.closureDistance;
    run.closureAngle = settings.closureAngle;
    run.anchorAtom = settings.anchorAtom;
    // Random sampling's "perturb from" has values the systematic search
    // does not know; there the systematic search builds on the reference.
    run.perturbFrom = settings.method == SearchMethod::Systematic ? settings.perturbFrom
                                                                  : int{Velkor::CSearchSystematic::PerturbReference};
    run.coarsen = settings.coarsen;
    return run;
}

void MoleculeSearcher::Run(MoleculeOutcome& outcome) {
    started = Clock::now();
    keptStart = false;
    molecule = outcome.molecule.get();
    input = ToStructure(*molecule);
    outcome.atoms = static_cast<int>(input.Atoms().size());
    if (const unsigned int hidden = ImplicitHydrogens(*molecule)) {
        outcome.warnings.push_back(std::to_string(hidden) + " hydrogens are not in the file and " +
                                   VariantName(settings.energy.variant) + " leaves them out; " +
                                   settings.addHydrogensHint);
    }
    // Atoms at one place have no direction between them: the force field
    // would run into a zero-length step.
    CheckDistinctPositions(*molecule);
    MmffForceField field(*molecule, settings.energy);
    outcome.energy = field.Model();
    if (!field.Substitution().empty()) {
        outcome.warnings.push_back(field.Substitution());
    }
    ConformerRms rms(input);
    ConformerEnsemble ensemble(settings.limits, rms);
    const StereoSignature stereo(*molecule, input);
    HydrogenOrientations orientations(*molecule, input);
    SearchedMolecule searched{field, stereo, base, nullptr, started, &orientations};

    // The searches build their conformers on the bond lengths and angles of
    // the structure they start from: give them the force field's (also for
    // raw output, which then differs from the minimised input only in its
    // torsions).
    base = input;
    const std::string label = RecordLabel(outcome.location);
    const MmffForceField::Minimum start = field.Minimize(base, [&](unsigned int done, unsigned int most) {
        if (done > 0) {
            progress.UpdateMinimization(label, done, most);
        }
        outcome.stop = EnsembleClient::StopDue(started, settings.client);
        return outcome.stop != EnsembleClient::Stop::None;
    });
    if (start.stopped) {
        if (outcome.stop == EnsembleClient::Stop::TimeLimit) {
            KeepStart(outcome, searched, ensemble,
                      "the time limit came during the minimisation of the input: the input, minimised as far as "
                      "it got, is the only conformer");
        }
        Finish(outcome, ensemble, rms);
        return;
    }
    // The searches build on the input's hydrogens, and a rigid molecule
    // keeps only the input.
    double startEnergy = start.energy;
    orientations.Improve(field, base, startEnergy, [&](unsigned int, unsigned int) {
        return EnsembleClient::StopDue(started, settings.client) != EnsembleClient::Stop::None;
    });
    budget = settings.conformers > 0 ? settings.conformers : BudgetFor(RotatableTorsions(base));
    embedded = settings.rigidRings ? EmbeddedRings{} : RingsToEmbed(*molecule);
    embeddingsDrawn = 0;
    queue = CreateQueue(field, ensemble);

    switch (settings.method) {
        case SearchMethod::Systematic:
            if (embedded.Empty()) {
                RunSystematicOrFallBack(outcome, searched, ensemble, rms);
            } else {
                RunSystematicFromShapes(outcome, searched, ensemble, rms, FindShapes(outcome, searched, rms));
            }
            break;
        case SearchMethod::Random:
        case SearchMethod::MonteCarlo:
            RunStochastic(outcome, settings.method, searched, ensemble, FindShapes(outcome, searched, rms),
                          settings.conformers);
            break;
        case SearchMethod::Auto: {
            // The systematic search makes a few conformers per distinct ring
            // shape and combination of the chains' grids, fewer where its
            // screen rejects them.
            const RingShapes rings = FindShapes(outcome, searched, rms);
            const SystematicModel model = ModelForSystematicSearch(*molecule, base, true, settings.steps);
            const double shapes = static_cast<double>(std::max<std::size_t>(rings.shapes.size(), 1));
            const double expected = model.ChainCombinations() * shapes;
            if (expected <= budget) {
                RunSystematicFromShapes(outcome, searched, ensemble, rms, rings);
            } else {
                RunStochastic(outcome, settings.stochastic, searched, ensemble, rings, budget);
            }
            break;
        }
    }
    if (queue) {
        AddCounts(outcome, queue->Counts());
    }
    // The input alone stays alone, and rings kept as in the input would turn
    // over in a mirror image.
    const std::vector<unsigned int> rigid = RigidRingSizes();
    if (!rigid.empty() && !settings.rigidRings) {
        outcome.warnings.push_back(RigidRings(rigid));
    }
    if (outcome.stop != EnsembleClient::Stop::Interrupt && !keptStart && !settings.rigidRings && rigid.empty()) {
        AddMirrorImages(ensemble, stereo, rms);
    }
    if (ensemble.Empty()) {
        // Every conformer turned into another stereoisomer, or the time
        // limit came before the first. After Ctrl-C the molecule is left out.
        if (outcome.stop == EnsembleClient::Stop::None) {
            KeepStart(outcome, searched, ensemble, std::string("nothing was kept; ") + onlyInput);
        } else if (outcome.stop == EnsembleClient::Stop::TimeLimit) {
            const std::string when = outcome.generated == 0 ? std::string("before the first conformer")
                                                            : "before any of the " + std::to_string(outcome.generated) +
                                                                  " conformers was kept (" +
                                                                  std::to_string(outcome.minimized) + " minimised)";
            KeepStart(outcome, searched, ensemble, "the time limit came " + when + ": the input is the only one");
        }
    }
    Finish(outcome, ensemble, rms);
}

void MoleculeSearcher::KeepStart(MoleculeOutcome& outcome, SearchedMolecule& searched, ConformerEnsemble& ensemble,
                                 const std::string& warning) {
    outcome.warnings.push_back(warning);
    keptStart = true;
    const Miravel::ConformerStructure& only = settings.client.minimize ? base : input;
    ensemble.Add(only, searched.field.Energy(only));
    ++outcome.generated;
    if (settings.client.minimize) {
        ++outcome.minimized;
    }
}

void MoleculeSearcher::Finish(MoleculeOutcome& outcome, const ConformerEnsemble& ensemble, ConformerRms& rms) {
    for (const std::string& notice : rms.TakeNotices()) {
        outcome.warnings.push_back(notice);
    }
    outcome.conformers = ensemble.Conformers();
    for (const KeptConformer& kept : outcome.conformers) {
        outcome.rmsToInput.push_back(rms.Rms(input, kept.structure));
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
}

std::unique_ptr<MinimizationQueue> MoleculeSearcher::CreateQueue(MmffForceField& field,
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
    return std::make_unique<MinimizationQueue>(*molecule, field, input, ensemble, settings.limits, helpers,
                                               MinimizationChecks::For(budget));
}

RingShapes MoleculeSearcher::FindShapes(MoleculeOutcome& outcome, SearchedMolecule& searched, ConformerRms& rms) {
    if (settings.rigidRings) {
        return RingShapes{};
    }
    // Shapes no further apart than the ensemble's own threshold would be
    // duplicates in it as well; the window is the ensemble's too. The rings
    // get the grid on which they close, whatever the search's own steps,
    // and the library's messages about this inner search stay unsaid.
    ClientSettings client = settings.client;
    client.relayMessages = false;
    RingShapes rings = FindRingShapes(
        SystematicSearch(), *molecule, base, GridSteps{}, Systematic(SettingsScreening()), settings.limits, rms,
        searched, [this, &searched](const ConformerEnsemble& shapes) { return CreateQueue(searched.field, shapes); },
        client, Report(outcome), outcome.warnings);
    AddCount(outcome, rings.count);
    AddCounts(outcome, rings.minimization);
    if (embedded.Empty() || outcome.stop != EnsembleClient::Stop::None) {
        return rings;
    }
    EmbeddedShapes seeded = EmbedRingShapes(
        *molecule, embedded, searched, rings.shapes, settings.limits,
        settings.ringEmbeddings > 0 ? settings.ringEmbeddings : embedded.Embeddings(), settings.seed, settings.client);
    outcome.generated += seeded.embedded;
    outcome.minimized += seeded.minimized;
    outcome.stereoChanged += seeded.rejected;
    if (outcome.stop == EnsembleClient::Stop::None) {
        outcome.stop = seeded.stop;
    }
    embeddingsDrawn = seeded.embedded;
    if (seeded.embedded > 0) {
        rings.flexible = true;
        rings.shapes = std::move(seeded.shapes);
    }
    return rings;
}

std::vector<unsigned int> MoleculeSearcher::RigidRingSizes() const {
    std::vector<unsigned int> sizes =
        ModelForSystematicSearch(*molecule, base, false, settings.steps).plan.rigidRingSizes;
    // The embeddings changed the shapes of the larger rings.
    if (embeddingsDrawn > 0) {
        sizes.erase(std::remove_if(sizes.begin(), sizes.end(), [](unsigned int size) { return size >= 7; }),
                    sizes.end());
    }
    return sizes;
}

void MoleculeSearcher::RunSystematicFromShapes(MoleculeOutcome& outcome, SearchedMolecule& searched,
                                               ConformerEnsemble& ensemble, ConformerRms& rms,
                                               const RingShapes& rings) {
    // The shapes are minima already: the systematic search's conformers
    // that slide into them stop there, and its fallback starts from them
    // instead of finding them again.
    for (const KeptConformer& shape : rings.shapes) {
        ensemble.Add(shape.structure, shape.energy);
    }
    RunSystematicOrFallBack(outcome, searched, ensemble, rms, &rings);
    // Its screen and ring closures leave few conformers of fused or crowded
    // rings, and it turns the chains of the input's ring shape alone; the
    // rest of the budget goes to the stochastic search from the ring shapes,
    // which reaches the others. The embeddings count for nothing there; an
    // explicit systematic search (whose budget is that of its fallback)
    // spends auto's.
    const int share = settings.method == SearchMethod::Auto ? budget : BudgetFor(RotatableTorsions(base));
    const int left = share - (outcome.generated - embeddingsDrawn);
    if (rings.flexible && left > 0 && outcome.method == SearchMethod::Systematic &&
        outcome.stop == EnsembleClient::Stop::None) {
        const int torsions = outcome.torsions;
        RunStochastic(outcome, settings.stochastic, searched, ensemble, rings, left);
        outcome.method = SearchMethod::Systematic;
        outcome.torsions = torsions;
    }
}

void MoleculeSearcher::RunStochastic(MoleculeOutcome& outcome, SearchMethod method, SearchedMolecule& searched,
                                     ConformerEnsemble& ensemble, const RingShapes& rings, int conformers) {
    outcome.method = method;
    Miravel::ConformerStructure structure = base;
    Velkor::CFindTorsions finder;
    finder.FindTorsions(structure);
    structure.CalculateTorsionAngles();
    for (const KeptConformer& shape : rings.shapes) {
        ensemble.Add(shape.structure, shape.energy);
    }
    outcome.torsions = static_cast<int>(structure.Torsions().size());
    if (structure.Torsions().empty()) {
        // Flexible rings that found no shape leave the input to the caller.
        if (!rings.flexible) {
            KeepStart(outcome, searched, ensemble, "no rotatable torsions: the input is the only conformer");
        }
        return;
    }
    std::vector<const Miravel::ConformerStructure*> starts;
    for (const KeptConformer& shape : rings.shapes) {
        starts.push_back(&shape.structure);
    }
    if (starts.empty()) {
        starts.push_back(&base);
    }
    const std::size_t budget = static_cast<std::size_t>(std::max(conformers, 1));
    starts.resize(std::min(starts.size(), budget));
    Miravel::IConformerSearch& search = SearchOf(method);
    for (std::size_t k = 0; k < starts.size() && outcome.stop == EnsembleClient::Stop::None; ++k) {
        const std::size_t share = budget / starts.size() + (k < budget % starts.size() ? 1 : 0);
        const int seed = settings.seed == -1 ? -1 : settings.seed + static_cast<int>(k);
        SetRun(search, method, static_cast<int>(share), seed);
        Miravel::ConformerStructure start = structure;
        start.CopyAtomPositions(*starts[k]);
        start.CalculateTorsionAngles();
        EnsembleClient client(searched, ensemble, progress, settings.client, RecordLabel(outcome.location),
                              DescribeLocation(outcome.location));
        client.MinimizeThrough(queue.get());
        search.SetClient(&client);
        search.SetReferenceStructure(start);
        search.Search();
        search.SetClient(nullptr);
        client.Finish();
        StageCount count;
        count.Add(client, queue.get());
        AddCount(outcome, count);
    }
}

void MoleculeSearcher::RunSystematicOrFallBack(MoleculeOutcome& outcome, SearchedMolecule& searched,
                                               ConformerEnsemble& ensemble, ConformerRms& rms,
                                               const RingShapes* known) {
    outcome.method = SearchMethod::Systematic;
    SystematicModel model = ModelForSystematicSearch(*molecule, base, settings.rigidRings, settings.steps);
    outcome.torsions = static_cast<int>(model.structure.Torsions().size());
    if (model.structure.Torsions().empty()) {
        // Ring shapes found otherwise are the conformers then.
        if (known == nullptr || known->shapes.empty()) {
            KeepStart(outcome, searched, ensemble, "no rotatable torsions: the input is the only conformer");
        }
        return;
    }
    if (settings.anchorAtom > 0 && static_cast<std::size_t>(settings.anchorAtom) > model.structure.Atoms().size()) {
        throw std::runtime_error("the anchor atom " + std::to_string(settings.anchorAtom) +
                                 " names no atom: the molecule has " + std::to_string(model.structure.Atoms().size()));
    }
    const StageReport report = Report(outcome);
    // Ring shapes already in the ensemble do not count as the search's own.
    const bool seeded = !ensemble.Empty();
    const auto keptNothing = [&](const StageCount& count) {
        return ensemble.Empty() || (seeded && count.generated == 0);
    };
    std::string reason;
    StageCount first;
    try {
        first = RunSystematic(SystematicSearch(), model, Systematic(SettingsScreening()), searched, ensemble,
                              queue.get(), settings.client, report, outcome.warnings);
        AddCount(outcome, first);
    } catch (const Properties::CException&) {
        if (!settings.coarsen || !TooManyCombinations(SystematicSearch())) {
            throw;
        }
        reason = "its grids hold too many combinations even coarsened";
    }
    if (!keptNothing(first) || outcome.stop != EnsembleClient::Stop::None) {
        return;
    }
    if (reason.empty()) {
        reason = NothingKept(first);
    }
    const std::string why = "the systematic search kept nothing (" + reason + "); ";
    if (first.generated == 0 && SettingsScreening().Any()) {
        StageCount lighter;
        try {
            lighter = RunSystematic(SystematicSearch(), model, Systematic(LighterScreening()), searched, ensemble,
                                    queue.get(), settings.client, report, outcome.warnings);
            AddCount(outcome, lighter);
        } catch (const Properties::CException&) {
            if (!TooManyCombinations(SystematicSearch())) {
                throw;
            }
        }
        if (!keptNothing(lighter)) {
            outcome.warnings.push_back(why + "searched again with a lighter steric screen");
            return;
        }
        if (outcome.stop != EnsembleClient::Stop::None) {
            return;
        }
    }
    RunStochastic(outcome, settings.stochastic, searched, ensemble,
                  known != nullptr ? *known : FindShapes(outcome, searched, rms), budget);
    std::string what = std::string("fell back to ") +
                       (settings.stochastic == SearchMethod::Random ? "random sampling" : "Monte Carlo") +
                       " from each ring shape";
    if (ensemble.Empty() && outcome.stop == EnsembleClient::Stop::None) {
        KeepStart(outcome, searched, ensemble, why + what + "; " + onlyInput);
    } else {
        outcome.warnings.push_back(why + what);
    }
}

}  // namespace VelkorHost
