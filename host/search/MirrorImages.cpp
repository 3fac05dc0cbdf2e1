#include "MirrorImages.h"

#include <algorithm>
#include <vector>

namespace VelkorHost {

Miravel::ConformerStructure MirrorImage(const Miravel::ConformerStructure& structure) {
    Miravel::ConformerStructure mirror = structure;
    // Through the plane at the atoms' mean x, so that the image stays where
    // the conformer is (far from the origin, too).
    double meanX = 0.0;
    for (const Miravel::ConformerAtom& atom : mirror.Atoms()) {
        meanX += atom.Coord().x;
    }
    meanX /= std::max<std::size_t>(mirror.Atoms().size(), 1);
    for (Miravel::ConformerAtom& atom : mirror.Atoms()) {
        Miravel::CPoint3d p = atom.Coord();
        p.x = 2.0 * meanX - p.x;
        atom.Coord(p);
    }
    return mirror;
}

namespace {

// Below this an image is its own conformer turned over (Angstrom).
constexpr double sameConformer = 0.01;

}  // namespace

void AddMirrorImages(ConformerEnsemble& ensemble, const StereoSignature& stereo, ConformerRms& rms) {
    // The conformers as they stand before the first image joins.
    const std::vector<KeptConformer> found = ensemble.Conformers();
    for (const KeptConformer& conformer : found) {
        Miravel::ConformerStructure mirror = MirrorImage(conformer.structure);
        if (!stereo.Matches(mirror)) {
            // An element turned over: it does in every conformer's image.
            return;
        }
        if (rms.Rms(conformer.structure, mirror) < sameConformer) {
            continue;
        }
        mirror.CalculateTorsionAngles();
        ensemble.Add(mirror, conformer.energy);
    }
}

}  // namespace VelkorHost
