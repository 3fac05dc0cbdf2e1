// Superposition of probe molecules onto one reference molecule, over the
// reference's topological symmetry or atom by atom, with the probe's atoms
// matched onto the reference's by elements and connections. Shared by the
// velkor command and the Python module.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <GraphMol/ROMol.h>

#include "Diagnostics.h"
#include "GraphRecord.h"
#include "MoleculeConversion.h"
#include "MoleculeMatching.h"
#include <velkor/CException.h>
#include <velkor/CMatrix3x3.h>
#include <velkor/CPoint3d.h>
#include <velkor/ConformerStructure.h>
#include <velkor/IAlign.h>

namespace VelkorHost {

struct AlignOptions {
    // Over the reference's symmetry (CAlignRmsSymmetry), or one to one (CKabschFit).
    bool symmetry = true;
    // Hydrogens left out of the superposition and the RMS.
    bool heavyOnly = false;
    // Terminal atoms (hydrogens above all) matched per parent once the
    // parent's match is known instead of being enumerated with the rest of
    // the symmetry: the same answer, and molecules with many methyl groups
    // stay within the cap. The library's own default is off.
    bool factorTerminalAtoms = true;
    // Cap on the states of the reference's symmetry analysis; 0: none. High
    // enough for drug-like molecules once terminal atoms are factored.
    std::size_t maxSymmetryStates = 1000000;
    // The reference aligned onto itself when the aligner is made, so that
    // what the library rejects in it shows there, once, before any probe. A
    // host that aligns a single probe leaves it to that probe's alignment,
    // which throws the same errors.
    bool checkReference = true;
    // How the front end names the comparison of heavy atoms alone, in the
    // reason given for a probe whose hydrogens differ.
    std::string heavyOnlyOption = "--heavy-only";
};

// Pairs of RDKit atom indices, (probe atom, reference atom), one per
// compared atom in the reference's order, as RDKit's atom maps pair them.
using AtomMapping = std::vector<std::pair<unsigned int, unsigned int>>;

// The transform of a superposition: maps x to rotation * (x + translation);
// the identity for an RMS deviation without superposition.
struct AlignResult {
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation = Miravel::CMatrix3x3::Identity();
    Miravel::CPoint3d translation;
};

// The reference has more symmetry than the cap on search states lets the
// analysis enumerate: the library's error, with the cap that was in force.
class SymmetryCapExceeded : public Properties::CException {
public:
    SymmetryCapExceeded(const Properties::CException& error, std::size_t cap_)
        : Properties::CException(error), cap(cap_) {}
    std::size_t Cap() const { return cap; }

private:
    std::size_t cap;
};

class MoleculeAligner {
public:
    // Analyses the reference at the positions of its conformer `conformerId`
    // (-1: the first) once. The reference molecule must outlive the aligner.
    // One or two compared atoms are fitted in closed form (FewAtomAlign).
    // Throws SymmetryCapExceeded, Properties::CException for what else the
    // library rejects in the reference (too many bonds on one atom) and std::runtime_error when it has no heavy atoms to align or no
    // such conformer. What the library printed goes into `printed`. Without
    // `checkReference`, the library's errors come from the first alignment.
    MoleculeAligner(const RDKit::ROMol& reference, const AlignOptions& options, int conformerId,
                    std::vector<std::string>& printed);
    MoleculeAligner(const MoleculeAligner&) = delete;
    MoleculeAligner& operator=(const MoleculeAligner&) = delete;
    ~MoleculeAligner();

    // Another reference molecule under the same options, analysed as the
    // constructor does; the aligner's storage is reused. Throws what the
    // constructor throws; after a throw only another call of this may
    // follow.
    void SetReferenceMolecule(const RDKit::ROMol& reference, int conformerId, std::vector<std::string>& printed);

    // Another reference molecule with the same atoms, elements and bonds in
    // the same order as the current one: the analysis stays, and the
    // positions are read by the next SetReferenceConformer.
    void SetSameGraphReference(const RDKit::ROMol& molecule) { reference = &molecule; }

    const AlignOptions& Options() const { return options; }
    // The reference molecule as it was analysed.
    const RDKit::ROMol& Reference() const { return *reference; }
    // The reference's atoms that are compared, with their structure ids.
    const AtomSelection& ReferenceAtoms() const { return atoms; }
    // The graph of the reference molecule as it was analysed.
    const GraphRecord& ReferenceGraph() const { return graph; }
    // True when the probe lists the analysed reference's atoms and bonds in
    // its order (InReferenceOrder): ReferenceAtoms() is then the probe's
    // match. Allocates nothing.
    bool InReferenceOrder(const RDKit::ROMol& probe) const { return graph.SameOrder(probe); }

    // The probe's compared atoms in the reference's order, and whether bond
    // orders or charges differ. Throws std::runtime_error when the probe is
    // not the same molecule.
    ProbeMatch Match(const RDKit::ROMol& probe) const;
    AtomSelection MatchProbe(const RDKit::ROMol& probe) const { return Match(probe).atoms; }

    // Superposes the probe's conformer; moves all its atoms onto the
    // reference when `move` is set.
    AlignResult Align(RDKit::ROMol& probe, int conformerId, bool move, std::vector<std::string>& printed);
    // RMS deviation of the probe's conformer where it stands, without
    // superposition.
    double Difference(const RDKit::ROMol& probe, int conformerId, std::vector<std::string>& printed);
    // Both with a match the caller already has (from Match or MatchProbe).
    AlignResult AlignMatched(RDKit::ROMol& probe, const AtomSelection& match, int conformerId, bool move,
                             std::vector<std::string>& printed);
    double DifferenceMatched(const RDKit::ROMol& probe, const AtomSelection& match, int conformerId,
                             std::vector<std::string>& printed);

    // Both for bare positions: x, y, z of each of the probe's `atomCount`
    // atoms in its own order, with a match for that atom order. Allocates
    // nothing: the path for many conformers of one probe. Throws
    // std::runtime_error for a match that does not fit.
    AlignResult AlignPositions(const AtomSelection& match, const double* positions, std::size_t atomCount,
                               std::vector<std::string>& printed);
    double DifferenceOfPositions(const AtomSelection& match, const double* positions, std::size_t atomCount,
                                 std::vector<std::string>& printed);

    // The same for structures of the compared atoms (ids as ReferenceAtoms).
    // All alignments throw what the constructor's check throws when it was
    // left out.
    AlignResult AlignStructure(const Miravel::ConformerStructure& moving, std::vector<std::string>& printed);
    double DifferenceOfStructure(const Miravel::ConformerStructure& moving, std::vector<std::string>& printed);
    // Which probe atom stands in for which reference atom in the best
    // match: over the reference's symmetry, the matching of the probe's
    // conformer (moved by `transform`, or where it stands when it is null)
    // that lies closest to the reference's positions; without symmetry,
    // `match` itself.
    AtomMapping MappingOf(const RDKit::ROMol& probe, const AtomSelection& match, int conformerId,
                          const AlignResult* transform) const;

    // Moves the reference to other positions of its compared atoms (another
    // conformer of the reference molecule); the analysis stays.
    void SetReferencePositions(const Miravel::ConformerStructure& positions);
    // The same for the positions of the reference molecule's conformer
    // `conformerId` (-1: the first), as they stand now. Throws
    // std::runtime_error when there is no such conformer or a compared atom
    // has no finite coordinates.
    void SetReferenceConformer(int conformerId);

private:
    // Puts the probe's positions into `moving`, compared atom k at the
    // position that `position(index)` gives for probe atom match[k].index.
    template <typename Position>
    void LoadPositions(const AtomSelection& match, std::size_t atomCount, const Position& position);
    // Runs a call of the library's aligner, turning its refusal at the cap
    // into SymmetryCapExceeded.
    template <typename Call>
    auto Library(std::vector<std::string>& printed, const Call& call);

    const RDKit::ROMol* reference = nullptr;
    int referenceConformer = -1;
    AlignOptions options;
    // The reference molecule read once: the structure, its labels and the
    // same-order checks of probes come from it.
    GraphRecord graph;
    AtomSelection atoms;
    std::unique_ptr<Miravel::IAlign> aligner;
    // The compared atoms under the reference's ids, at each probe's positions.
    Miravel::ConformerStructure moving;
};

// Moves every atom of the conformer by the transform.
void MovePositions(const AlignResult& result, RDKit::Conformer& conformer);

}  // namespace VelkorHost
