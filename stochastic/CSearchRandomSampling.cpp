/*
 * Samples conformers by random torsion steps with no energy test: each pass turns all links, gives
 * the result to the client and then sets the geometry from which the next pass starts.
 * SetReferenceStructure has to run before Search, as it builds the fragment tree over the working
 * structure. Search changes only that working copy, while the reference copy keeps the positions
 * to return to. The "perturb from" property decides whether passes are independent of each other
 * or form a walk.
 */
#include <velkor/CSearchRandomSampling.h>

#include <map>
#include <vector>

#include "PerturbTorsions.h"
#include "PropertyBuilders.h"
#include "SearchFrame.h"
#include "StochasticStructures.h"
#include <velkor/CRandom.h>

namespace Velkor {

using Miravel::ConformerStructure;

const std::string CSearchRandomSampling::PropNumConformers = "number of conformers";
const std::string CSearchRandomSampling::PropTorsionAngleWindow = "torsion angle window";
const std::string CSearchRandomSampling::PropPerturb = "perturb from";
const std::string CSearchRandomSampling::PropRandomSeed = "random seed";

namespace {

// The labels of "perturb from", shared by every object.
const std::map<int, std::string>& PerturbFromLabels() {
    // Initialised once, on the first call, even if several threads construct searches at the same
    // time.
    static const std::map<int, std::string> labels = {
        {CSearchRandomSampling::PerturbReference, "perturb reference"},
        {CSearchRandomSampling::PerturbUnoptimizedConformer, "perturb unoptimized conformer"},
        {CSearchRandomSampling::PerturbOptimizedConformer, "perturb optimized conformer"},
    };
    return labels;
}

}  // namespace

CSearchRandomSampling::CSearchRandomSampling() { CreateProperties(); }

CSearchRandomSampling::CSearchRandomSampling(const CSearchRandomSampling& other) : IConformerSearch(other) {
    *this = other;
}

CSearchRandomSampling& CSearchRandomSampling::operator=(const CSearchRandomSampling& other) {
    if (this != &other) {
        IConformerSearch::operator=(other);
        properties = other.properties;
        referenceStructure = other.referenceStructure;
        workingStructure = other.workingStructure;
        fragmentTree = other.fragmentTree;
        numberOfConformers = other.numberOfConformers;
        perturbFrom = other.perturbFrom;
        torsionAngleWindow = other.torsionAngleWindow;
        // Comes last because it needs this object's own structure and tree to be in place already.
        RebindCopiedTree(fragmentTree, workingStructure);
    }
    return *this;
}

CSearchRandomSampling::~CSearchRandomSampling() = default;

const Properties::IProperties* CSearchRandomSampling::GetProperties() const { return &properties; }
Properties::IProperties* CSearchRandomSampling::GetProperties() { return &properties; }

void CSearchRandomSampling::CreateProperties() {
    properties.AddProperty(IntegerProperty(PropNumConformers, numberOfConformers));
    properties.AddProperty(DoubleProperty(PropTorsionAngleWindow, torsionAngleWindow));
    properties.AddProperty(EnumProperty(PropPerturb, PerturbFromLabels(), perturbFrom));
    properties.AddProperty(IntegerProperty(PropRandomSeed, -1));
}

void CSearchRandomSampling::UpdateFromProperties() {
    numberOfConformers = properties.GetProperty(PropNumConformers).Integer();
    torsionAngleWindow = properties.GetProperty(PropTorsionAngleWindow).Double();
    perturbFrom = properties.GetProperty(PropPerturb).Enum();
}

void CSearchRandomSampling::ValidateStructure() { ValidateStochasticStructure(fragmentTree.GetStructure()); }

void CSearchRandomSampling::SetReferenceStructure(const ConformerStructure& structure) {
    // The reference copy serves for the comparison, which concerns atoms and torsions and not the
    // positions that a search has moved.
    TakeReferenceStructure(structure, referenceStructure, referenceStructure, workingStructure, fragmentTree);
}

// Chooses where the next pass starts. With a window of 60, restarting from the reference keeps
// each link within 30 degrees of its reference setting, while walking on lets offsets add up, to
// as much as 60 degrees after two passes.
void CSearchRandomSampling::ResetStartingStructure(const ConformerStructure* optimized) {
    ConformerStructure& working = *fragmentTree.GetStructure().Structure();
    switch (perturbFrom) {
        case PerturbReference:
            working.CopyAtomPositions(referenceStructure);
            break;
        case PerturbOptimizedConformer:
            if (optimized != nullptr) {
                working.CopyAtomPositions(*optimized);
            } else {
                // The client returned no optimised structure, so the working copy is optimised in
                // place to give the next pass a minimised start.
                GetClient()->OptimizeStructure(working);
            }
            break;
        default:  // an unlisted value walks on like "perturb unoptimized conformer"
            break;
    }
}

void CSearchRandomSampling::Search() {
    UpdateFromProperties();
    Miravel::IConformerClient* client = GetClient();
    CRandom generator;
    generator.SetSeed(properties.GetProperty(PropRandomSeed).Integer());
    ValidateStructure();
    CheckTorsionAngleWindow(torsionAngleWindow);

    ConformerStructure& working = *fragmentTree.GetStructure().Structure();
    const std::vector<Miravel::FragmentLink> links = fragmentTree.GetOrderedLinks();
    for (int count = 0; count < numberOfConformers;) {
        // Polled before the perturbation, so a stop adds no further conformer and leaves the
        // working copy as the last reset set it. A count of zero or less delivers nothing.
        if (client->StopRequested()) break;
        PerturbTorsions(fragmentTree, links, generator, torsionAngleWindow);
        // Starts as null so that ResetStartingStructure can tell when the client has set no
        // result. The pointer is read after UpdateProgress, so its target must live until then.
        const ConformerStructure* optimized = nullptr;
        client->AddConformer(working, &optimized, nullptr, 0);
        ++count;
        client->UpdateProgress(count, numberOfConformers);
        ResetStartingStructure(optimized);
    }
}

}  // namespace Velkor
