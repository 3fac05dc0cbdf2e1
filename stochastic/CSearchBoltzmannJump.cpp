/*
 * Runs a Metropolis walk over the torsions of one structure and hands the client the state reached
 * at the end of each jump, a jump being a set number of random steps. SetReferenceStructure has to
 * come before Search, because it builds the fragment tree through which Search reaches and turns
 * the working structure. Search loads the members from the properties, optimises the start once,
 * then perturbs, asks the client for the energy, and keeps the step or restores the last accepted
 * positions. Between jumps the torsion window can be rescaled towards the wanted acceptance rate.
 */
#include <velkor/CSearchBoltzmannJump.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PerturbTorsions.h"
#include "PropertyBuilders.h"
#include "SearchFrame.h"
#include "StochasticStructures.h"
#include <velkor/CRandom.h>

namespace Velkor {

using Miravel::ConformerStructure;

const std::string CSearchBoltzmannJump::PropNumConformers = "number of conformers";
const std::string CSearchBoltzmannJump::PropAdjustTAW = "adjust torsion angle window";
const std::string CSearchBoltzmannJump::PropTorsionAngleWindow = "torsion angle window";
const std::string CSearchBoltzmannJump::PropTorsionAngleWindowPercent = "torsion angle window acceptance rate";
const std::string CSearchBoltzmannJump::PropPerturbationsPerJump = "perturbations per jump";
const std::string CSearchBoltzmannJump::PropTemperature = "temperature";
const std::string CSearchBoltzmannJump::PropRandomSeed = "random seed";

namespace {

// Bounds for the rescaling only: a window set by the host outside them is used unchanged until the
// first rescale.
constexpr double kMinimumWindow = 0.5;
constexpr double kMaximumWindow = 360.0;
// The host is asked whether to stop after every this many steps of a run.
constexpr long long kStepsPerStopPoll = 100;

}  // namespace

CSearchBoltzmannJump::CSearchBoltzmannJump() { CreateProperties(); }

// CreateProperties is not called here, because the assignment copies the property set together
// with its current values.
CSearchBoltzmannJump::CSearchBoltzmannJump(const CSearchBoltzmannJump& other) : IConformerSearch(other) {
    *this = other;
}

CSearchBoltzmannJump& CSearchBoltzmannJump::operator=(const CSearchBoltzmannJump& other) {
    if (this != &other) {
        IConformerSearch::operator=(other);
        properties = other.properties;
        workingStructure = other.workingStructure;
        fragmentTree = other.fragmentTree;
        referenceStructure = other.referenceStructure;
        numberOfConformers = other.numberOfConformers;
        perturbationsPerJump = other.perturbationsPerJump;
        temperature = other.temperature;
        adjustTorsionAngleWindow = other.adjustTorsionAngleWindow;
        torsionAngleWindow = other.torsionAngleWindow;
        acceptanceRate = other.acceptanceRate;
        // Has to follow the copies of both the structure and the tree. Without it a Search on this
        // object would turn the atoms of the other object's working structure.
        RebindCopiedTree(fragmentTree, workingStructure);
    }
    return *this;
}

CSearchBoltzmannJump::~CSearchBoltzmannJump() = default;

const Properties::IProperties* CSearchBoltzmannJump::GetProperties() const { return &properties; }
Properties::IProperties* CSearchBoltzmannJump::GetProperties() { return &properties; }

// Rescaling changes the member and not the property, so this can differ from the host's setting,
// and the next Search starts from the property again.
double CSearchBoltzmannJump::CurrentTorsionAngleWindow() const { return torsionAngleWindow; }

void CSearchBoltzmannJump::CreateProperties() {
    properties.AddProperty(IntegerProperty(PropNumConformers, numberOfConformers));
    properties.AddProperty(BooleanProperty(PropAdjustTAW, adjustTorsionAngleWindow));
    properties.AddProperty(DoubleProperty(PropTorsionAngleWindow, torsionAngleWindow));
    // The rate is a fraction inside, a percentage for the host.
    properties.AddProperty(DoubleProperty(PropTorsionAngleWindowPercent, acceptanceRate * 100.0));
    properties.AddProperty(IntegerProperty(PropPerturbationsPerJump, perturbationsPerJump));
    properties.AddProperty(DoubleProperty(PropTemperature, temperature));
    properties.AddProperty(IntegerProperty(PropRandomSeed, -1));
}

void CSearchBoltzmannJump::UpdateFromProperties() {
    numberOfConformers = properties.GetProperty(PropNumConformers).Integer();
    adjustTorsionAngleWindow = properties.GetProperty(PropAdjustTAW).Boolean();
    torsionAngleWindow = properties.GetProperty(PropTorsionAngleWindow).Double();
    acceptanceRate = properties.GetProperty(PropTorsionAngleWindowPercent).Double() / 100.0;
    perturbationsPerJump = properties.GetProperty(PropPerturbationsPerJump).Integer();
    temperature = properties.GetProperty(PropTemperature).Double();
}

void CSearchBoltzmannJump::ValidateStructure() { ValidateStochasticStructure(fragmentTree.GetStructure()); }

void CSearchBoltzmannJump::SetReferenceStructure(const ConformerStructure& structure) {
    TakeReferenceStructure(structure, workingStructure, referenceStructure, workingStructure, fragmentTree);
}

// The window grows or shrinks by the square root of accepted / wanted. With 72 of 100 steps
// accepted and a rate of 0.5 the ratio is 1.44, so a window of 30 becomes 36. No accepted step
// counts as one, which gives a ratio of 0.02 and a window of about 4.2 instead of a drop straight
// to the minimum.
void CSearchBoltzmannJump::RescaleTorsionAngleWindow(int accepted, int total) {
    if (total <= 1) return;
    if (accepted < 1) accepted = 1;
    // A target rate of 0 asks for the widest window.
    const double target = static_cast<double>(total) * acceptanceRate;
    const double ratio =
        target != 0.0 ? static_cast<double>(accepted) / target : std::numeric_limits<double>::infinity();
    double w = torsionAngleWindow * std::sqrt(ratio);
    // Written so that a result that is not a number (a window of 0 times an
    // infinite ratio, a negative rate) ends at the lower bound.
    if (!(w >= kMinimumWindow)) {
        w = kMinimumWindow;
    } else if (w > kMaximumWindow) {
        w = kMaximumWindow;
    }
    torsionAngleWindow = w;
}

void CSearchBoltzmannJump::Search() {
    ValidateStructure();
    UpdateFromProperties();
    CheckTorsionAngleWindow(torsionAngleWindow);
    Miravel::IConformerClient* client = GetClient();
    ConformerStructure& working = *fragmentTree.GetStructure().Structure();
    const std::vector<Miravel::FragmentLink> links = fragmentTree.GetOrderedLinks();
    CRandom generator;
    generator.SetSeed(properties.GetProperty(PropRandomSeed).Integer());

    // The client's energies must be in the energy unit of kBoltzmann, since their difference is
    // divided by kT.
    const double kT = temperature * kBoltzmann;
    double energy = client->OptimizeStructure(working);
    // Copied after the optimisation, so that a rejected first step returns to the geometry that
    // the starting energy belongs to.
    ConformerStructure accepted(working);  // always the accepted state

    long long steps = 0;
    bool stop = false;
    // Counted from 0 with < so that a count of INT_MAX cannot overflow.
    for (int jumpsDone = 0; jumpsDone < numberOfConformers && !stop; ++jumpsDone) {
        int downhill = 0;
        int uphill = 0;
        int rejected = 0;
        for (int step = 0; step < perturbationsPerJump && !stop; ++step) {
            PerturbTorsions(fragmentTree, links, generator, torsionAngleWindow);
            const double trial = client->CalculateEnergy(working);
            const double d = trial - energy;
            bool accept = false;
            if (!(d > 0.0)) {
                accept = true;
                ++downhill;
            } else {
                // At 0 K exp(-d/kT) is 0: every uphill step is rejected.
                const double p = kT != 0.0 ? std::exp(-d / kT) : 0.0;
                // An uphill step of exactly kT passes with probability 0.37. A number is drawn
                // only for uphill steps, so the energies influence which random numbers later
                // perturbations get.
                if (generator.Next() < p) {
                    accept = true;
                    ++uphill;
                }
            }
            if (accept) {
                accepted.CopyAtomPositions(working);
                energy = trial;
            } else {
                working.CopyAtomPositions(accepted);
                ++rejected;
            }
            ++steps;
            // The count runs on across jumps: with 30 steps per jump the first poll comes at step
            // 10 of the fourth jump. A stop ends the jump early, but its state is still delivered
            // below.
            if (steps % kStepsPerStopPoll == 0) stop = client->StopRequested();
        }
        if (adjustTorsionAngleWindow) RescaleTorsionAngleWindow(downhill + uphill, downhill + uphill + rejected);
        const ConformerStructure* optimized = nullptr;
        // After a rejection both the positions and the energy are those of the last accepted step,
        // so the two match here. A jump without any accepted step delivers the previous state
        // again.
        client->AddConformer(working, &optimized, &energy, 0);
        client->UpdateProgress(jumpsDone + 1, numberOfConformers);
    }
}

}  // namespace Velkor
