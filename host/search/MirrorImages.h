// The mirror images of a molecule's conformers. Where a reflection keeps
// every stereo element (a molecule without stereocentres), the mirror image
// of a conformer is a conformer of the same molecule with the same MMFF94
// energy, which the searches may or may not have come across: a nearly flat
// molecule turns one way or the other, and a tie of energies decided which
// of the two an ensemble kept. A chiral pocket tells them apart.
#pragma once

#include <velkor/ConformerStructure.h>

#include "ConformerEnsemble.h"
#include "ConformerRms.h"
#include "StereoSignature.h"

namespace VelkorHost {

// The structure reflected through the plane x = (its atoms' mean x).
Miravel::ConformerStructure MirrorImage(const Miravel::ConformerStructure& structure);

// Offers the ensemble the mirror image of each of its conformers, at the
// same energy, where `stereo` accepts it and the image is not the conformer
// itself (a flat one) as `rms` measures it; the ensemble's rules decide
// which stay (an image closer than its threshold to a conformer as low does
// not).
void AddMirrorImages(ConformerEnsemble& ensemble, const StereoSignature& stereo, ConformerRms& rms);

}  // namespace VelkorHost
