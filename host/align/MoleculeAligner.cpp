#include "MoleculeAligner.h"

#include <stdexcept>

#include <GraphMol/Conformer.h>

#include "MoleculeMatching.h"
#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CKabschFit.h>

namespace VelkorHost {

MoleculeAligner::MoleculeAligner(const RDKit::ROMol& reference_, const AlignOptions& options_, int conformerId)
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
    // Only the symmetry needs the reference's bonds.
    referenceStructure =
        options.symmetry ? ToStructure(reference, atoms, conformerId) : ToAtoms(reference, atoms, conformerId);
    aligner->SetReference(referenceStructure);
}

void MoleculeAligner::CheckReference(std::vector<std::string>& printed) { AlignStructure(referenceStructure, printed); }

MoleculeAligner::~MoleculeAligner() = default;

AtomSelection MoleculeAligner::MatchProbe(const RDKit::ROMol& probe) const {
    return MatchToReference(reference, probe, !options.heavyOnly);
}

AlignResult MoleculeAligner::Align(RDKit::ROMol& probe, int conformerId, bool move, std::vector<std::string>& printed) {
    const AlignResult result = AlignStructure(ToAtoms(probe, MatchProbe(probe), conformerId), printed);
    if (move) {
        // Every atom, compared or not, by the transform x -> U (x + t).
        for (RDGeom::Point3D& position : FindConformer(probe, conformerId).getPositions()) {
            const Miravel::CPoint3d moved = result.rotation * Miravel::CPoint3d(position.x + result.translation.x,
                                                                                position.y + result.translation.y,
                                                                                position.z + result.translation.z);
            position = RDGeom::Point3D(moved.x, moved.y, moved.z);
        }
    }
    return result;
}

double MoleculeAligner::Difference(const RDKit::ROMol& probe, int conformerId, std::vector<std::string>& printed) {
    return DifferenceOfStructure(ToAtoms(probe, MatchProbe(probe), conformerId), printed);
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
