/*
 * Fits probe molecules onto one analysed reference and measures how far they lie from it. Setting
 * a reference records its graph, selects the compared atoms, picks the kind of aligner and hands
 * it the reference; after that the probe calls may come in any order. A probe's positions are
 * written into the shared structure `moving`, in the reference's atom order, and the aligner reads
 * them there, so one object cannot serve two threads at once. Calls of the aligner's fit and
 * difference go through Library, which translates the symmetry analysis's refusal at its cap.
 * MappingOf works apart from the aligner and finds the atom pairing from distances.
 */
#include "MoleculeAligner.h"

#include <algorithm>
#include <stdexcept>

#include <GraphMol/Conformer.h>

#include "ClosestAutomorphism.h"
#include "FewAtomAlign.h"

#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CException.h>
#include <velkor/CKabschFit.h>

namespace VelkorHost {

namespace {

std::unique_ptr<Miravel::IAlign> MakeAligner(const AlignOptions& options) {
    if (!options.symmetry) {
        return std::make_unique<Velkor::CKabschFit>();
    }
    auto aligner = std::make_unique<Velkor::CAlignRmsSymmetry>();
    aligner->SetFactorTerminalAtoms(options.factorTerminalAtoms);
    aligner->SetMaxSearchStates(options.maxSymmetryStates);
    return aligner;
}

}  // namespace

// The aligner made here is provisional: SetReferenceMolecule replaces it when the reference turns
// out to have one or two compared atoms. `options` is declared before `aligner` in the class, so
// it is already filled when MakeAligner reads it.
MoleculeAligner::MoleculeAligner(const RDKit::ROMol& reference_, const AlignOptions& options_, int conformerId,
                                 std::vector<std::string>& printed)
    : options(options_), aligner(MakeAligner(options)) {
    SetReferenceMolecule(reference_, conformerId, printed);
}

void MoleculeAligner::SetReferenceMolecule(const RDKit::ROMol& molecule, int conformerId,
                                           std::vector<std::string>& printed) {
    reference = &molecule;
    referenceConformer = conformerId;
    // Only the symmetry analysis reads the reference's bonds; without them
    // the structure is much quicker to build. The aligner keeps its own copy
    // of the reference, so the positions of the probes can reuse this one.
    graph.Record(molecule);
    // A reference made of hydrogens alone, such as H2, passes unless heavyOnly is set.
    if (graph.Atoms().empty() || (options.heavyOnly && graph.HeavyAtomCount() == 0)) {
        throw std::runtime_error("the reference has no heavy atoms to align");
    }
    SelectAndFill(graph, molecule, options.heavyOnly, conformerId, options.symmetry, atoms, moving);
    const bool few = FewAtomsCompared(atoms.size());
    // The aligner is replaced when the reference crosses between few and many compared atoms,
    // otherwise it is reused. Going from 2 atoms to 5, `few` is false but the cast succeeds, so a
    // general aligner is made; going from 2 to 1, both sides are true and the closed-form one
    // stays.
    if (few != (dynamic_cast<const FewAtomAlign*>(aligner.get()) != nullptr)) {
        aligner = few ? std::make_unique<FewAtomAlign>(options.symmetry) : MakeAligner(options);
    }
    // `moving` still holds the reference's own positions here, which is also what makes the check
    // below an alignment of the reference onto itself.
    aligner->SetReference(moving);
    if (options.checkReference) {
        // The reference onto itself: what the library rejects in the
        // reference (too few atoms, an atom with too many bonds, too much
        // symmetry) shows here once instead of again for every probe.
        AlignStructure(moving, printed);
    }
}

// The return type is deduced from the body, so this definition has to stand above the functions
// that call it.
template <typename Call>
auto MoleculeAligner::Library(std::vector<std::string>& printed, const Call& call) {
    const LibraryDiagnostics diagnostics(printed);
    try {
        return call();
    } catch (const Properties::CException& error) {
        // The cast gives null for the one-to-one and the closed-form aligner, whose errors are
        // passed on as they came. SymmetryCapExceeded derives from CException, so a handler for
        // the library's errors catches it too.
        const auto* symmetric = dynamic_cast<const Velkor::CAlignRmsSymmetry*>(aligner.get());
        if (symmetric != nullptr && symmetric->SearchCapExceeded()) {
            throw SymmetryCapExceeded(error, options.maxSymmetryStates);
        }
        throw;
    }
}

MoleculeAligner::~MoleculeAligner() = default;

ProbeMatch MoleculeAligner::Match(const RDKit::ROMol& probe) const {
    return MatchToReference(*reference, probe, !options.heavyOnly, options.heavyOnlyOption);
}

template <typename Position>
void MoleculeAligner::LoadPositions(const AtomSelection& match, std::size_t atomCount, const Position& position) {
    // Coordinates alone are replaced; the atoms keep the reference's ids. A throw partway leaves a
    // mix of old and new positions, which the next successful load overwrites completely.
    std::vector<Miravel::ConformerAtom>& compared = moving.Atoms();
    if (match.size() != compared.size()) {
        throw std::runtime_error("the probe's match does not fit the reference's compared atoms");
    }
    // Through local pointers: the stores would otherwise make the compiler
    // read the lists' bounds again for every atom.
    const AtomPick* const pick = match.data();
    Miravel::ConformerAtom* const atom = compared.data();
    const std::size_t count = compared.size();
    for (std::size_t k = 0; k < count; ++k) {
        const unsigned int index = pick[k].index;
        // Checked before `position` is called, since the callers' lambdas index raw arrays. Index
        // 7 in a probe of 7 atoms is refused, and reported counting from one, as atom 8.
        if (index >= atomCount) {
            throw std::runtime_error("the probe's match names atom " + std::to_string(index + 1) + " of a probe with " +
                                     std::to_string(atomCount));
        }
        atom[k].Coord(position(index));
    }
}

// Matches the probe anew on each call; for several conformers of one probe, match once and use
// AlignMatched.
AlignResult MoleculeAligner::Align(RDKit::ROMol& probe, int conformerId, bool move, std::vector<std::string>& printed) {
    return AlignMatched(probe, MatchProbe(probe), conformerId, move, printed);
}

double MoleculeAligner::Difference(const RDKit::ROMol& probe, int conformerId, std::vector<std::string>& printed) {
    return DifferenceMatched(probe, MatchProbe(probe), conformerId, printed);
}

AlignResult MoleculeAligner::AlignMatched(RDKit::ROMol& probe, const AtomSelection& match, int conformerId, bool move,
                                          std::vector<std::string>& printed) {
    RDKit::Conformer& conformer = FindConformer(probe, conformerId);
    const RDGeom::POINT3D_VECT& positions = conformer.getPositions();
    const RDGeom::Point3D* const position = positions.data();
    LoadPositions(match, positions.size(),
                  [position](unsigned int index) { return FiniteProbePosition(position[index], index); });
    const AlignResult result = AlignStructure(moving, printed);
    // Reached after a successful fit, so an error leaves the conformer where it was. All atoms
    // move, including hydrogens left out of the comparison.
    if (move) {
        MovePositions(result, conformer);
    }
    return result;
}

double MoleculeAligner::DifferenceMatched(const RDKit::ROMol& probe, const AtomSelection& match, int conformerId,
                                          std::vector<std::string>& printed) {
    const RDGeom::POINT3D_VECT& positions = FindConformer(probe, conformerId).getPositions();
    const RDGeom::Point3D* const position = positions.data();
    LoadPositions(match, positions.size(),
                  [position](unsigned int index) { return FiniteProbePosition(position[index], index); });
    return DifferenceOfStructure(moving, printed);
}

AlignResult MoleculeAligner::AlignPositions(const AtomSelection& match, const double* positions, std::size_t atomCount,
                                            std::vector<std::string>& printed) {
    LoadPositions(match, atomCount, [positions](unsigned int index) {
        // Three consecutive numbers per atom: atom 4 is read from elements 12, 13 and 14.
        return FiniteProbePosition(positions[3 * index], positions[3 * index + 1], positions[3 * index + 2], index);
    });
    return AlignStructure(moving, printed);
}

double MoleculeAligner::DifferenceOfPositions(const AtomSelection& match, const double* positions,
                                              std::size_t atomCount, std::vector<std::string>& printed) {
    LoadPositions(match, atomCount, [positions](unsigned int index) {
        return FiniteProbePosition(positions[3 * index], positions[3 * index + 1], positions[3 * index + 2], index);
    });
    return DifferenceOfStructure(moving, printed);
}

AlignResult MoleculeAligner::AlignStructure(const Miravel::ConformerStructure& structure,
                                            std::vector<std::string>& printed) {
    return Library(printed, [&] {
        AlignResult result;
        aligner->Align(structure, result.rms, result.rotation, result.translation);
        return result;
    });
}

double MoleculeAligner::DifferenceOfStructure(const Miravel::ConformerStructure& structure,
                                              std::vector<std::string>& printed) {
    return Library(printed, [&] { return aligner->CalculateDifference(structure); });
}

void MoleculeAligner::SetReferencePositions(const Miravel::ConformerStructure& positions) {
    aligner->SetReferencePositions(positions);
}

void MoleculeAligner::SetReferenceConformer(int conformerId) {
    // Kept for MappingOf, which reads the reference's positions from the molecule and not from the
    // aligner.
    referenceConformer = conformerId;
    const RDGeom::POINT3D_VECT& positions = FindConformer(*reference, conformerId).getPositions();
    const RDGeom::Point3D* const position = positions.data();
    // The reference is loaded through its own selection `atoms` as if it were a probe; `moving`
    // serves as scratch space until the aligner has taken the positions.
    LoadPositions(atoms, positions.size(),
                  [position](unsigned int index) { return FinitePosition(position[index], index); });
    aligner->SetReferencePositions(moving);
}

AtomMapping MoleculeAligner::MappingOf(const RDKit::ROMol& probe, const AtomSelection& match, int conformerId,
                                       const AlignResult* transform) const {
    const std::size_t n = atoms.size();
    if (match.size() != n) {
        throw std::runtime_error("the probe's match does not fit the reference's compared atoms");
    }
    // `chosen[k]` is the place in `match` of the probe atom paired with reference atom k. It
    // starts as the identity, which is the answer without symmetry.
    std::vector<unsigned int> chosen(n);
    for (unsigned int k = 0; k < n; ++k) {
        chosen[k] = k;
    }
    if (options.symmetry) {
        const RDKit::Conformer& fixed = FindConformer(*reference, referenceConformer);
        const RDKit::Conformer& moving = FindConformer(probe, conformerId);
        // The probe's compared atoms where the fit puts them. The local `moving` is the probe's
        // conformer and hides the member of that name.
        std::vector<Miravel::CPoint3d> placed(n);
        for (std::size_t j = 0; j < n; ++j) {
            const RDGeom::Point3D& p = moving.getAtomPos(match[j].index);
            placed[j] = Miravel::CPoint3d(p.x, p.y, p.z);
            if (transform != nullptr) {
                placed[j] = transform->rotation * (placed[j] + transform->translation);
            }
        }
        // Squared distances, the terms an RMS deviation sums, with reference atoms as rows and
        // probe atoms as columns: for n = 3, reference atom 1 against probe atom 2 is at 1 * 3 + 2
        // = 5. The table grows with the square of the compared atoms.
        std::vector<double> cost(n * n);
        for (std::size_t k = 0; k < n; ++k) {
            const RDGeom::Point3D& r = fixed.getAtomPos(atoms[k].index);
            const Miravel::CPoint3d at(r.x, r.y, r.z);
            for (std::size_t j = 0; j < n; ++j) {
                cost[k * n + j] = at.Distance2(placed[j]);
            }
        }
        chosen = ClosestAutomorphism(GraphOf(*reference, atoms), cost);
    }
    AtomMapping mapping;
    mapping.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        // With chosen = {1, 0}, the first reference atom is paired with the second matched probe
        // atom and the second with the first.
        mapping.emplace_back(match[chosen[k]].index, atoms[k].index);
    }
    return mapping;
}

void MovePositions(const AlignResult& result, RDKit::Conformer& conformer) {
    for (RDGeom::Point3D& p : conformer.getPositions()) {
        // The translation comes before the rotation. With a half turn about z and translation (1,
        // 0, 0), the point (2, 0, 0) goes to (3, 0, 0) and then (-3, 0, 0); rotating first would
        // give (-1, 0, 0).
        const Miravel::CPoint3d moved = result.rotation * (Miravel::CPoint3d(p.x, p.y, p.z) + result.translation);
        p = RDGeom::Point3D(moved.x, moved.y, moved.z);
    }
}

}  // namespace VelkorHost
