#include "MoleculeAligner.h"

#include <stdexcept>

#include <GraphMol/Conformer.h>

#include "MoleculeMatching.h"
#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CKabschFit.h>

namespace VelkorHost {

MoleculeAligner::MoleculeAligner(const RDKit::ROMol& reference_, const AlignOptions& options_, int conformerId,
                                 std::vector<std::string>& printed)
    : reference(reference_), options(options_) {
    atoms = options.heavyOnly ? HeavyAtoms(reference) : AllAtoms(reference);
    if (atoms.empty()) {
        throw std::runtime_error("the reference has no heavy atoms to align");
    }
    if (options.symmetry) {
        aligner = std::make_unique<Velkor::CAlignRmsSymmetry>();
    } else {
        aligner = std::make_unique<Velkor::CKabschFit>();
    }
    const Miravel::ConformerStructure structure = ToStructure(reference, atoms, conformerId);
    aligner->SetReference(structure);
    // The reference onto itself: what the library rejects in the reference
    // (too few atoms, an atom with too many bonds, too much symmetry) shows
    // here once instead of again for every probe.
    AlignStructure(structure, printed);
}

MoleculeAligner::~MoleculeAligner() = default;

AtomSelection MoleculeAligner::MatchProbe(const RDKit::ROMol& probe) const {
    return MatchToReference(reference, probe, !options.heavyOnly);
}

AlignResult MoleculeAligner::Align(RDKit::ROMol& probe, int conformerId, bool move, std::vector<std::string>& printed) {
    const AlignResult result = AlignStructure(ToStructure(probe, MatchProbe(probe), conformerId), printed);
    if (move) {
        RDKit::Conformer& conformer = FindConformer(probe, conformerId);
        Miravel::ConformerStructure whole = ToStructure(probe, conformerId);
        whole.Transform(result.rotation, result.translation);
        CopyPositions(whole, conformer);
    }
    return result;
}

double MoleculeAligner::Difference(const RDKit::ROMol& probe, int conformerId, std::vector<std::string>& printed) {
    return DifferenceOfStructure(ToStructure(probe, MatchProbe(probe), conformerId), printed);
}

AlignResult MoleculeAligner::AlignStructure(const Miravel::ConformerStructure& moving,
                                            std::vector<std::string>& printed) {
    AlignResult result;
    const LibraryDiagnostics diagnostics(printed);
    aligner->Align(moving, result.rms, result.rotation, result.translation);
    return result;
}

double MoleculeAligner::DifferenceOfStructure(const Miravel::ConformerStructure& moving,
                                              std::vector<std::string>& printed) {
    const LibraryDiagnostics diagnostics(printed);
    return aligner->CalculateDifference(moving);
}

void MoleculeAligner::SetReferencePositions(const Miravel::ConformerStructure& positions) {
    aligner->SetReferencePositions(positions);
}

}  // namespace VelkorHost
