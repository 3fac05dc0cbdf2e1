/*
 * Lists the ring sizes that kept the input's shape through the run and lets that list decide both
 * the warning and whether reflections join the ensemble. It reads the finished run's embedding
 * count and stop reason, so the searches must come first.
 */
#include "MirrorImageStage.h"

#include <algorithm>
#include <string>

#include "MirrorImages.h"

namespace VelkorHost {

namespace {

// One line for every ring that keeps the input's shape.
std::string RigidRings(std::vector<unsigned int> sizes) {
    // Sorting first matters, as unique drops only adjacent repeats: 6, 5, 6 becomes "rings of 5
    // and 6 atoms stay rigid". The caller passes no empty list.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    std::string list;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        list += (k == 0 ? "" : k + 1 == sizes.size() ? " and " : ", ") + std::to_string(sizes[k]);
    }
    return (sizes.size() == 1 ? "a ring of " : "rings of ") + list +
           (sizes.size() == 1 ? " atoms stays rigid" : " atoms stay rigid");
}

}  // namespace

std::vector<unsigned int> RigidRingSizes(const MoleculeRun& run) {
    std::vector<unsigned int> sizes =
        ModelForSystematicSearch(run.molecule, run.base, false, run.settings.steps).plan.rigidRingSizes;
    // The embeddings changed the shapes of the larger rings.
    if (run.embeddingsDrawn > 0) {
        // With embeddings drawn, 5, 6, 7 leaves 5, 6.
        sizes.erase(std::remove_if(sizes.begin(), sizes.end(), [](unsigned int size) { return size >= 7; }),
                    sizes.end());
    }
    return sizes;
}

void OfferMirrorImages(MoleculeRun& run) {
    const bool rigidRings = run.settings.rigidRings;
    const std::vector<unsigned int> rigid = RigidRingSizes(run);
    if (!rigid.empty() && !rigidRings) {
        run.outcome.warnings.push_back(RigidRings(rigid));
    }
    // A set core also rules images out, as does the rigidRings setting even when no ring is
    // listed.
    if (run.outcome.stop != EnsembleClient::Stop::Interrupt && !run.keptStart && !rigidRings && rigid.empty() &&
        !run.core) {
        AddMirrorImages(run.ensemble, run.stereo, run.rms);
    }
}

}  // namespace VelkorHost
