/*
 * Copies a reference molecule, selects the atoms to compare and hands them to one library aligner,
 * against which probes are then measured. A probe goes through Match first; Align uses that match
 * to write the probe's coordinates into the shared structure `moving`, and Run passes it to the
 * library under the output mutex. `moving` and the position buffer are filled before the mutex is
 * taken, so one object serves one thread at a time. What the library prints gathers in `notices`
 * until TakeNotices.
 */
#include "ReferenceAlignment.h"

#include <mutex>

#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CException.h>
#include <velkor/CKabschFit.h>

#include "ConformerRms.h"

namespace VelkorHost {

namespace {

// The library's one message for an analysis beyond its cap.
const char* const capMessage = "Maximum number of symmetry mappings exceeded.";

std::unique_ptr<Miravel::IAlign> MakeAligner(const AlignmentSettings& settings) {
    if (!settings.symmetry) {
        return std::make_unique<Velkor::CKabschFit>();
    }
    auto aligner = std::make_unique<Velkor::CAlignRmsSymmetry>();
    // PENDING aligner->SetFactorTerminalAtoms(settings.factorTerminalAtoms);
    // PENDING aligner->SetMaxSearchStates(settings.maxSymmetryStates);
    return aligner;
}

}  // namespace

ReferenceAlignment::ReferenceAlignment(const RDKit::ROMol& reference_, const AlignmentSettings& settings_)
    : settings(settings_), reference(std::make_unique<RDKit::ROMol>(reference_)), aligner(MakeAligner(settings_)) {
    // Align relies on this order later: entry k of a match supplies the position for atom k of
    // `moving`.
    const AtomSelection atoms = settings.hydrogens ? AllAtoms(*reference) : HeavyAtoms(*reference);
    if (atoms.empty()) {
        throw std::runtime_error("the reference has no heavy atoms to align");
    }
    moving = ToStructure(*reference, atoms);
    aligner->SetReference(moving);
    // What the library rejects in the reference itself (too few atoms, an
    // atom with too many bonds, too much symmetry) shows here once, instead
    // of again for every probe.
    try {
        Run(moving);
    } catch (const Properties::CException& error) {
        // Recognised by its text, since the library throws the same type for its other refusals;
        // those go on unchanged through the bare `throw`.
        if (settings.symmetry && error.Message() == capMessage) {
            throw SymmetryCapExceeded(error.Message(), settings.maxSymmetryStates);
        }
        throw;
    }
}

ReferenceAlignment::~ReferenceAlignment() = default;

// Passes the same `hydrogens` setting as the constructor's selection, so that the match has as
// many entries as `moving`, which Align checks.
ProbeMatch ReferenceAlignment::Match(const RDKit::ROMol& probe) const {
    return MatchToReference(*reference, probe, settings.hydrogens);
}

AlignmentResult ReferenceAlignment::Align(const ProbeMatch& match, const double* positions, std::size_t atomCount) {
    std::vector<Miravel::ConformerAtom>& atoms = moving.Atoms();
    if (match.atoms.size() != atoms.size()) {
        throw std::runtime_error("the probe's match does not fit the reference's compared atoms");
    }
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        // An index into the probe's own atom order, zero-based, while the error counts from one:
        // index 4 with four atoms reads "atom 5 of 4". Index 2 takes its x, y, z from positions[6]
        // to positions[8].
        const std::size_t index = match.atoms[k].index;
        if (index >= atomCount) {
            throw std::runtime_error("the probe's match names atom " + std::to_string(index + 1) + " of " +
                                     std::to_string(atomCount));
        }
        atoms[k].Coord(Miravel::CPoint3d(positions[3 * index], positions[3 * index + 1], positions[3 * index + 2]));
    }
    return Run(moving);
}

AlignmentResult ReferenceAlignment::Align(const ProbeMatch& match, const RDKit::Conformer& conformer) {
    const unsigned int count = conformer.getNumAtoms();
    // The buffer is kept between calls, so it allocates only when a conformer has more atoms than
    // it has yet held.
    conformerPositions.resize(3 * static_cast<std::size_t>(count));
    for (unsigned int i = 0; i < count; ++i) {
        const RDGeom::Point3D& p = conformer.getAtomPos(i);
        conformerPositions[3 * i] = p.x;
        conformerPositions[3 * i + 1] = p.y;
        conformerPositions[3 * i + 2] = p.z;
    }
    return Align(match, conformerPositions.data(), count);
}

AlignmentResult ReferenceAlignment::Run(const Miravel::ConformerStructure& probe) {
    AlignmentResult result;
    // Declared before the capture, so the capture ends while the mutex is still held.
    const std::lock_guard<std::mutex> lock(LibraryOutputMutex());
    CapturedLibraryCall call(capture, notices);
    if (settings.superpose) {
        aligner->Align(probe, result.rms, result.rotation, result.translation);
    } else {
        // Rotation and translation keep their defaults here, the identity, so MovePositions leaves
        // the probe in place.
        result.rms = aligner->CalculateDifference(probe);
    }
    return result;
}

std::vector<std::string> ReferenceAlignment::TakeNotices() {
    std::vector<std::string> taken;
    taken.swap(notices);
    return taken;
}

void MovePositions(const AlignmentResult& result, RDKit::Conformer& conformer) {
    for (unsigned int i = 0; i < conformer.getNumAtoms(); ++i) {
        const RDGeom::Point3D& p = conformer.getAtomPos(i);
        // Translation comes before rotation. With a quarter turn about z and translation (1,0,0),
        // the point (1,0,0) goes to (2,0,0) and then (0,2,0); rotating first would give (1,1,0).
        const Miravel::CPoint3d moved = result.rotation * (Miravel::CPoint3d(p.x, p.y, p.z) + result.translation);
        conformer.setAtomPos(i, RDGeom::Point3D(moved.x, moved.y, moved.z));
    }
}

}  // namespace VelkorHost
