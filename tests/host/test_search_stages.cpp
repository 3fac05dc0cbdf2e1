// The pieces of one molecule's search, each on a run started as the
// searcher starts it: auto's choice, the systematic search with its
// fallback, the stochastic search from ring shapes and the mirror images.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AutoChoice.h"
#include "EmbeddedMolecule.h"
#include "MirrorImageStage.h"
#include "MoleculeConversion.h"
#include "MoleculeRun.h"
#include "MoleculeShapes.h"
#include "SearchObjects.h"
#include "StochasticFromShapes.h"
#include "SystematicWithFallBack.h"
#include <velkor/CException.h>

namespace {

using VelkorHost::SearchMethod;
using VelkorHost::SearchSettings;

// A run of `smiles` (hydrogens added, one ETKDG geometry) with its input
// minimised, ready for any stage.
class StartedRun {
public:
    // The members are initialised in the order of their declaration, and `searches` is built from
    // the member `settings`, not from the parameter, which has been moved from by then.
    StartedRun(const std::string& smiles, SearchSettings settings_)
        : settings(std::move(settings_)), progress(VelkorHost::SearchProgress::Style::Silent), searches(settings) {
        outcome.molecule = Embedded(smiles);
        outcome.method = settings.method;
        // The outcome needs its molecule before this call, which converts it to a structure. The
        // run writes its results into `outcome`, where the tests read them.
        run = std::make_unique<VelkorHost::MoleculeRun>(settings, progress, nullptr, searches, outcome,
                                                        VelkorHost::ToStructure(*outcome.molecule),
                                                        VelkorHost::MoleculeRun::Clock::now());
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed start
        // is recorded and the test goes on.
        EXPECT_TRUE(run->Start()) << smiles;
    }
    // The run works on the members beside it, so a copy would leave it tied to the old object.
    // Declaring these also rules out moves.
    StartedRun(const StartedRun&) = delete;
    StartedRun& operator=(const StartedRun&) = delete;
    // The body of the destructor runs before any member is destroyed, so the clients are released
    // while the run and the search objects still exist.
    ~StartedRun() { searches.ReleaseClients(); }

    // Both operators lead to the MoleculeRun: `run->ensemble` is the run's own state, while
    // `run.outcome` is the member of this class.
    VelkorHost::MoleculeRun& operator*() { return *run; }
    VelkorHost::MoleculeRun* operator->() { return run.get(); }

    // The order of the members matters: `settings` comes before `searches`, which is built from
    // it, and `run` comes last, so it is destroyed before what it uses.
    const SearchSettings settings;
    VelkorHost::SearchProgress progress;
    VelkorHost::SearchObjects searches;
    VelkorHost::MoleculeOutcome outcome;

private:
    std::unique_ptr<VelkorHost::MoleculeRun> run;
};

// A count of 0 or less leaves the default number of conformers of the method in place.
SearchSettings Settings(SearchMethod method, int conformers = 0) {
    SearchSettings settings = VelkorHost::DefaultSearchSettings(method);
    if (conformers > 0) {
        settings.conformers = conformers;
    }
    return settings;
}

// Looks for a part of a warning, so the text around it may change without breaking the caller.
bool Warns(const VelkorHost::MoleculeOutcome& outcome, const std::string& text) {
    for (const std::string& warning : outcome.warnings) {
        if (warning.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Pentane: two torsions outside rings; neopentane: none (its methyls are
// terminal); propylcyclohexane: two beside a ring that flexes.
const char* const pentane = "CCCCC";
const char* const neopentane = "CC(C)(C)C";
const char* const propylcyclohexane = "CCCC1CCCCC1";

// ---------------------------------------------------------------------------
// Auto's choice

TEST(AutoChoice, ExpectsTheChainCombinationsOncePerRingShape) {
    StartedRun run(pentane, Settings(SearchMethod::Auto));
    const double one = VelkorHost::ExpectedSystematicConformers(*run, 1);
    EXPECT_GT(one, 1.0);
    // No ring shapes count as one shape; multiplying by 0 would expect no conformers even for an
    // open chain.
    EXPECT_EQ(VelkorHost::ExpectedSystematicConformers(*run, 0), one);
    EXPECT_EQ(VelkorHost::ExpectedSystematicConformers(*run, 3), 3.0 * one);
    StartedRun rigid(neopentane, Settings(SearchMethod::Auto));
    // With no torsion to turn, one conformer remains, the input itself.
    EXPECT_EQ(VelkorHost::ExpectedSystematicConformers(*rigid, 1), 1.0);
}

TEST(AutoChoice, TheSystematicSearchWhenItsConformersFitTheBudget) {
    // Pentane's count first, from a run whose budget does not matter.
    const int expected = [] {
        StartedRun probe(pentane, Settings(SearchMethod::Auto));
        return static_cast<int>(VelkorHost::ExpectedSystematicConformers(*probe, 1));
    }();
    const struct {
        const char* smiles;
        int budget;
        SearchMethod method;
    } cases[] = {
        {pentane, expected, SearchMethod::Systematic},
        {pentane, expected - 1, SearchMethod::Random},
        {neopentane, 1, SearchMethod::Systematic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.smiles) + " budget " + std::to_string(c.budget));
        StartedRun run(c.smiles, Settings(SearchMethod::Auto, c.budget));
        // Settings ignores a count of 0, so this confirms that the budget of the case really
        // reached the run.
        EXPECT_EQ(run->budget, c.budget);
        // Neither molecule has a ring, so empty ring shapes describe both.
        EXPECT_EQ(VelkorHost::AutoChoosesSystematic(*run, VelkorHost::RingShapes{}),
                  c.method == SearchMethod::Systematic);
        VelkorHost::RunAuto(*run);
        // The run started with the method Auto; the outcome must name the method that was chosen
        // instead.
        EXPECT_EQ(run.outcome.method, c.method);
        EXPECT_FALSE(run->ensemble.Empty());
    }
}

// ---------------------------------------------------------------------------
// The systematic search and its fallback

TEST(SystematicWithFallBack, RigidMoleculesKeepTheInputAlone) {
    StartedRun run(neopentane, Settings(SearchMethod::Systematic));
    VelkorHost::RunSystematicOrFallBack(*run);
    EXPECT_EQ(run.outcome.method, SearchMethod::Systematic);
    EXPECT_EQ(run.outcome.torsions, 0);
    EXPECT_TRUE(run->keptStart);
    // The whole list is compared, so a second warning would fail the test as well.
    EXPECT_EQ(run.outcome.warnings, std::vector<std::string>{"no rotatable torsions: the input is the only conformer"});
    EXPECT_EQ(run->ensemble.Conformers().size(), 1u);
}

TEST(SystematicWithFallBack, AnAnchorBeyondTheAtomsIsAnError) {
    SearchSettings settings = Settings(SearchMethod::Systematic);
    settings.anchorAtom = 99;
    StartedRun run(pentane, settings);
    try {
        VelkorHost::RunSystematicOrFallBack(*run);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        // Pentane has 5 carbons and 12 hydrogens: the hydrogens count among the 17 atoms an anchor
        // may name.
        EXPECT_EQ(std::string(error.what()), "the anchor atom 99 names no atom: the molecule has 17");
    }
}

// One-degree steps on decane's seven torsions: far more combinations than
// the library counts. The count comes before any conformer.
TEST(SystematicWithFallBack, TooManyCombinationsFailWithoutCoarseningBeforeAnyConformer) {
    SearchSettings settings = Settings(SearchMethod::Systematic);
    // At one degree a torsion has 360 values, and seven of them give 360^7, about 7.8e17
    // combinations.
    settings.steps.chain = 1.0;
    // With coarsening on, wider steps could bring the count down and the error might not occur.
    settings.coarsen = false;
    StartedRun run("CCCCCCCCCC", settings);
    try {
        VelkorHost::RunSystematicOrFallBack(*run);
        ADD_FAILURE() << "no error";
    } catch (const Properties::CException& error) {
        EXPECT_NE(error.Message().find("This exceeds the maximum possible for a conformer search"), std::string::npos)
            << error.Message();
    }
    // Nothing generated and an empty ensemble show that the error came before the first conformer.
    EXPECT_EQ(run.outcome.generated, 0);
    EXPECT_TRUE(run->ensemble.Empty());
}

// A screen that every combination fails: the search runs again with half the
// measured factors, which pentane passes.
TEST(SystematicWithFallBack, NothingThroughTheScreenSearchesAgainWithALighterOne) {
    SearchSettings settings = Settings(SearchMethod::Systematic);
    settings.vdwScale = 50.0;
    settings.vicinalScale = 50.0;
    StartedRun run(pentane, settings);
    VelkorHost::RunSystematicOrFallBack(*run);
    EXPECT_TRUE(Warns(run.outcome,
                      "the systematic search kept nothing (no combination passed the search's tests); searched "
                      "again with a lighter steric screen"))
        << ::testing::PrintToString(run.outcome.warnings);
    // The second attempt is still a systematic search with a lighter screen, not a change to
    // another method.
    EXPECT_EQ(run.outcome.method, SearchMethod::Systematic);
    EXPECT_FALSE(run->ensemble.Empty());
    EXPECT_GT(run.outcome.generated, 0);
}

// ---------------------------------------------------------------------------
// The stochastic search from ring shapes

TEST(StochasticFromShapes, TheShapesShareTheBudget) {
    // A budget of 1 is smaller than the number of shapes, which is asserted to exceed 1, so some
    // shapes must go without a jump for the total to hold.
    for (const int conformers : {1, 7}) {
        SCOPED_TRACE(conformers);
        StartedRun run(propylcyclohexane, Settings(SearchMethod::Random, conformers));
        const VelkorHost::RingShapes rings = VelkorHost::FindShapes(*run);
        ASSERT_TRUE(rings.flexible);
        ASSERT_GT(rings.shapes.size(), 1u);
        // Earlier steps may already have counted conformers, so the test compares the difference
        // and not the total.
        const int before = run.outcome.generated;
        VelkorHost::RunStochastic(*run, SearchMethod::MonteCarlo, rings, conformers);
        // Monte Carlo makes one conformer per jump, the runs of the shapes
        // together as many as the budget.
        EXPECT_EQ(run.outcome.generated - before, conformers);
        EXPECT_EQ(run.outcome.method, SearchMethod::MonteCarlo);
        EXPECT_EQ(run.outcome.torsions, 2);
        EXPECT_FALSE(run->keptStart);
    }
}

TEST(StochasticFromShapes, WithoutTorsionsTheInputStaysUnlessRingsFlex) {
    for (const bool flexible : {false, true}) {
        SCOPED_TRACE(flexible);
        StartedRun run(neopentane, Settings(SearchMethod::Random));
        VelkorHost::RingShapes rings;
        // Neopentane has no ring, so the flag is set by hand and `shapes` stays empty: the flag
        // alone decides whether the input is kept.
        rings.flexible = flexible;
        VelkorHost::RunStochastic(*run, SearchMethod::Random, rings, 10);
        EXPECT_EQ(run->keptStart, !flexible);
        // With rigid rings the input is the answer, one conformer counted as generated. With
        // flexible rings both numbers stay 0 and the input is not kept.
        EXPECT_EQ(run->ensemble.Conformers().size(), flexible ? 0u : 1u);
        EXPECT_EQ(run.outcome.generated, flexible ? 0 : 1);
    }
}

// ---------------------------------------------------------------------------
// The mirror images

// Hexane's embedded geometry is twisted, so its image is another conformer
// of the same (achiral) molecule; it joins unless the run rules it out.
TEST(MirrorImageStage, TheImageJoinsUnlessTheRunRulesItOut) {
    const struct {
        const char* name;
        bool rigidRings;
        bool keptStart;
        VelkorHost::EnsembleClient::Stop stop;
        // The expected size includes the input: 2 means that the image joined it, 1 that the input
        // stayed alone.
        std::size_t conformers;
    } cases[] = {
        {"plain", false, false, VelkorHost::EnsembleClient::Stop::None, 2},
        {"after the time limit", false, false, VelkorHost::EnsembleClient::Stop::TimeLimit, 2},
        {"after an interrupt", false, false, VelkorHost::EnsembleClient::Stop::Interrupt, 1},
        {"the input as last resort", false, true, VelkorHost::EnsembleClient::Stop::None, 1},
        {"rigid rings asked for", true, false, VelkorHost::EnsembleClient::Stop::None, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchSettings settings = Settings(SearchMethod::Random);
        // Has to be set before the run is built, since StartedRun keeps its settings const.
        settings.rigidRings = c.rigidRings;
        StartedRun run("CCCCCC", settings);
        // No search runs in this test: the input is added with its energy so that there is a
        // conformer to mirror, and `keptStart` and `stop` are set to what a search would have
        // left.
        run->ensemble.Add(run->input, run->field.Energy(run->input));
        run->keptStart = c.keptStart;
        run.outcome.stop = c.stop;
        VelkorHost::OfferMirrorImages(*run);
        EXPECT_EQ(run->ensemble.Conformers().size(), c.conformers);
        // Leaving the image out is no reason to warn, so the list stays empty in all five cases.
        EXPECT_TRUE(run.outcome.warnings.empty());
    }
}

}  // namespace
