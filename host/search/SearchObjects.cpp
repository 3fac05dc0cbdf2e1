/*
 * Makes one library search object per method on demand and hands out the same one on later calls.
 * The fixed settings of the stochastic searches are copied into an object once, when it is made;
 * the conformer count and seed go in separately through SetStochasticRun, and the systematic
 * search gets no properties here. ReleaseClients clears the client pointers, so that the kept
 * objects can outlive the clients they were given.
 */
#include "SearchObjects.h"

#include <stdexcept>

#include <velkor/CSearchBoltzmannJump.h>
#include <velkor/CSearchRandomSampling.h>

namespace VelkorHost {

namespace {

// One field, perturbFrom, feeds the enumerations of both libraries' searches, so the build stops
// here if their values for the reference ever differ.
static_assert(int{Velkor::CSearchSystematic::PerturbReference} == int{Velkor::CSearchRandomSampling::PerturbReference},
              "SearchSettings::perturbFrom starts from the reference for every method");

std::unique_ptr<Miravel::IConformerSearch> CreateSearch(SearchMethod method, const SearchSettings& s) {
    switch (method) {
        case SearchMethod::Random: {
            auto search = std::make_unique<Velkor::CSearchRandomSampling>();
            Properties::IProperties& p = *search->GetProperties();
            // The window is read only at creation; changing the settings later does not reach an
            // object already made.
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
        // Auto stands for a choice among the other methods and has no object of its own, so it
        // ends at the throw.
        case SearchMethod::Auto:
            break;
    }
    throw std::logic_error("no search object for this method");
}

}  // namespace

SearchObjects::SearchObjects(const SearchSettings& settings_) : settings(settings_) {}

Miravel::IConformerSearch& SearchObjects::Of(SearchMethod method) {
    // A reference to the slot, so that the assignment below fills the array and the next call
    // finds the object.
    std::unique_ptr<Miravel::IConformerSearch>& search = searches[static_cast<int>(method)];
    if (!search) {
        search = CreateSearch(method, settings);
    }
    return *search;
}

Velkor::CSearchSystematic& SearchObjects::Systematic() {
    // The cast holds because CreateSearch makes exactly this type for Systematic.
    return static_cast<Velkor::CSearchSystematic&>(Of(SearchMethod::Systematic));
}

// Every method but Random is taken for Monte Carlo here, so pass only those two. The object is
// made first if this is its first use.
void SearchObjects::SetStochasticRun(SearchMethod method, int conformers, int seed) {
    Properties::IProperties& p = *Of(method).GetProperties();
    if (method == SearchMethod::Random) {
        p.SetInteger(Velkor::CSearchRandomSampling::PropNumConformers, conformers);
        p.SetInteger(Velkor::CSearchRandomSampling::PropRandomSeed, seed);
    } else {
        p.SetInteger(Velkor::CSearchBoltzmannJump::PropNumConformers, conformers);
        p.SetInteger(Velkor::CSearchBoltzmannJump::PropRandomSeed, seed);
    }
}

void SearchObjects::ReleaseClients() {
    for (std::unique_ptr<Miravel::IConformerSearch>& search : searches) {
        // Slots of methods not used yet are null.
        if (search) {
            search->SetClient(nullptr);
        }
    }
}

}  // namespace VelkorHost
