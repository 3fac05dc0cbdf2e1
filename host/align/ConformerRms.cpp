/*
 * Measures the RMS deviation between two conformers of one molecule, over its symmetry where the
 * aligner manages it. The constructor picks the aligner from the number of compared atoms, and
 * UseAligner gives it the reference; Rms then passes pairs of conformers to it. If the symmetric
 * aligner throws, the object changes to atom-by-atom fitting for good and leaves a notice for
 * TakeNotices.
 */
#include "ConformerRms.h"

#include <algorithm>

#include "FewAtomAlign.h"

#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CException.h>
#include <velkor/CKabschFit.h>

namespace VelkorHost {

namespace {

// The atoms compared: the heavy atoms, or all when fewer than three are heavy
// (a superposition needs three points).
Miravel::ConformerStructure ComparedAtoms(const Miravel::ConformerStructure& molecule) {
    Miravel::ConformerStructure heavy;
    for (const Miravel::ConformerAtom& atom : molecule.Atoms()) {
        // Atoms of number 0 are left out along with the hydrogens.
        if (atom.AtomicNumber() > 1) {
            heavy.AddAtom(atom);
        }
    }
    if (heavy.Atoms().size() < 3) {
        heavy.CopyStructure(molecule);
        heavy.DeleteTorsions();
        return heavy;
    }
    for (const Miravel::ConformerBond& bond : molecule.Bonds()) {
        if (heavy.GetAtom(bond.Atom1()) != nullptr && heavy.GetAtom(bond.Atom2()) != nullptr) {
            heavy.AddBond(bond);
        }
    }
    return heavy;
}

}  // namespace

ConformerRms::ConformerRms(const Miravel::ConformerStructure& molecule, const std::vector<int>& comparedIds_)
    : compared(ComparedAtoms(molecule)), comparedIds(comparedIds_) {
    // An empty id list means all atoms of compared, so their number is counted instead.
    if (FewAtomsCompared(comparedIds.empty() ? compared.Atoms().size() : comparedIds.size())) {
        UseAligner(std::make_unique<FewAtomAlign>(true));
        return;
    }
    // The factored analysis, as for velkor rmsd: the same answer, and
    // molecules with many methyl groups are not refused.
    auto symmetryAligner = std::make_unique<Velkor::CAlignRmsSymmetry>();
    symmetryAligner->SetFactorTerminalAtoms(true);
    UseAligner(std::move(symmetryAligner));
}

void ConformerRms::UseAligner(std::unique_ptr<Miravel::IAlign> next) {
    aligner = std::move(next);
    // A replacement aligner starts without the reference or the ids, so both are given here, the
    // reference first.
    aligner->SetReference(compared);
    if (!comparedIds.empty()) {
        aligner->CompareAtoms(comparedIds);
    }
}

ConformerRms::~ConformerRms() = default;

double ConformerRms::Rms(const Miravel::ConformerStructure& first, const Miravel::ConformerStructure& second) {
    if (symmetric) {
        try {
            return Align(first, second);
        } catch (const Properties::CException& error) {
            // Too much symmetry to enumerate (or none that the analysis can
            // handle): judge by the atoms' own correspondence instead.
            Notice("symmetry-aware RMS not available (" + error.Message() + "); conformers are compared atom by atom");
            // Cleared before the new aligner is used, so later calls go straight to it; errors
            // from that one are passed on to the caller.
            symmetric = false;
            UseAligner(std::make_unique<Velkor::CKabschFit>());
        }
    }
    return Align(first, second);
}

double ConformerRms::Align(const Miravel::ConformerStructure& first, const Miravel::ConformerStructure& second) {
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    std::vector<std::string> printed;
    {
        // The inner block ends the capture before printed is read.
        const LibraryDiagnostics diagnostics(printed);
        aligner->SetReferencePositions(first);
        aligner->Align(second, rms, rotation, translation);
    }
    for (const std::string& line : printed) {
        Notice(line);
    }
    return rms;
}

void ConformerRms::Notice(const std::string& text) {
    // noticed keeps its texts when notices is emptied, so a text already taken is not reported
    // again.
    if (std::find(noticed.begin(), noticed.end(), text) == noticed.end()) {
        noticed.push_back(text);
        notices.push_back(text);
    }
}

std::vector<std::string> ConformerRms::TakeNotices() {
    std::vector<std::string> taken;
    taken.swap(notices);
    return taken;
}

}  // namespace VelkorHost
