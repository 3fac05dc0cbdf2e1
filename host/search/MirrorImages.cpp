#include "MirrorImages.h"

#include <vector>

namespace VelkorHost {

Miravel::ConformerStructure MirrorImage(const Miravel::ConformerStructure& structure) {
    Miravel::ConformerStructure mirror = structure;
    for (Miravel::ConformerAtom& atom : mirror.Atoms()) {
        Miravel::CPoint3d p = atom.Coord();
        p.x = -p.x;
        atom.Coord(p);
    }
    return mirror;
}

namespace {

// Below this an image is its own conformer turned over (Angstrom).
constexpr double sameConformer = 0.01;

}  // namespace

int AddMirrorImages(ConformerEnsemble& ensemble, const StereoSignature& stereo, ConformerRms& rms) {
    // The conformers as they stand before the first image joins.
    const std::vector<KeptConformer> found = ensemble.Conformers();
    int offered = 0;
    for (const KeptConformer& conformer : found) {
        Miravel::ConformerStructure mirror = MirrorImage(conformer.structure);
        if (!stereo.Matches(mirror)) {
            // An element turned over: it does in every conformer's image.
            return offered;
        }
        if (rms.Rms(conformer.structure, mirror) < sameConformer) {
            continue;
        }
        mirror.CalculateTorsionAngles();
        ensemble.Add(mirror, conformer.energy);
        ++offered;
    }
    return offered;
}

}  // namespace VelkorHost
