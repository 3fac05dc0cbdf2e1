// Exhaustive systematic conformer search: every combination of torsion grid
// values that closes its rings and passes the steric screen, visited depth
// first over a rigid-fragment tree.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <velkor/CProperties.h>
#include <velkor/ConformerAccess.h>
#include <velkor/ConformerFragmentTree.h>
#include <velkor/ConformerStructure.h>
#include <velkor/FragmentLink.h>
#include <velkor/IConformerSearch.h>
#include <velkor/VelkorExport.h>

namespace Velkor {

class CSystematicRingClosure;
class CSystematicScreening;
class CSystematicTorsion;

// One level of the enumeration: the link it rotates, the ring closure tested
// there (-1: none), and the index and count of its grid values.
struct SearchLevel {
    SearchLevel() = default;
    explicit SearchLevel(const Miravel::FragmentLink& link_) : link(link_) {}

    Miravel::FragmentLink link;
    int ringClosure = -1;
    int valueIndex = 0;
    int valueCount = 0;
};

// Life of a search: SetReferenceStructure (copies the structure and hangs a
// grid on every torsion), optionally AddRingClosure, then Search. The first
// Search of a reference structure prepares it (fragment tree, levels, ring
// closure levels, grid pruning, pair lists, the estimate of sterically
// allowed conformers); every Search then enumerates from the first grid
// value of every level.
//
// Copies: a copy owns its own structure, fragment tree, grids, ring closures
// and screening, all mirroring the source's, prepared exactly when the source
// is; run on its own it reports the conformers the source would report.
class VELKOR_API CSearchSystematic : public Miravel::IConformerSearch {
public:
    // Property names, in the order they are published.
    static const std::string PropScaleVdw;
    static const std::string PropScaleVicinal;
    static const std::string PropScaleHBond;
    static const std::string PropPerturb;
    static const std::string PropAnchorAtom;

    // Values of "perturb from": what each combination is built on.
    enum PerturbFrom {
        PerturbReference = 1,           // "perturb reference"
        PerturbOptimizedConformer = 2,  // "perturb optimized conformer"
    };

    // Preparation refuses an estimate of sterically allowed conformers of
    // this or more: the progress count of a run is a 32-bit signed integer.
    static constexpr double MaximumConformerEstimate = 2147483647.0;

    CSearchSystematic();
    CSearchSystematic(const CSearchSystematic& other);
    CSearchSystematic& operator=(const CSearchSystematic& other);
    ~CSearchSystematic() override;

    const Properties::IProperties* GetProperties() const override;
    Properties::IProperties* GetProperties() override;

    // Throws Properties::CException when a torsion's step is below 1e-6;
    // the search then has no complete grids and Search refuses to run until
    // a structure is accepted.
    void SetReferenceStructure(const Miravel::ConformerStructure& structure) override;
    void Search() override;

    // Declares the bond at which a ring is opened and the two ring torsions
    // that follow from the others; the bounds are taken from the present
    // geometry with the given tolerances (distance unit, degrees). Belongs
    // between SetReferenceStructure and the first Search. Throws
    // Properties::CException, adding nothing, when an id names no bond or
    // torsion of the reference structure.
    void AddRingClosure(int bond, int torsion1, int torsion2, double distanceTolerance, double angleTolerance);

    // The estimate of sterically allowed conformers (the product of the
    // pruned grid sizes) of the present reference structure, once the first
    // Search has prepared it; also when the estimate reached
    // MaximumConformerEstimate and Search threw. Empty before that and again
    // after SetReferenceStructure.
    std::optional<double> StericallyAllowedConformers() const { return conformerEstimate; }

protected:
    void CreateProperties();
    void UpdateFromProperties();

    void ClearReferenceStructure();
    void ValidateStructure();
    void Prepare();

    void BuildFragmentTree();
    void OrderFragments();
    bool IsImplicitTorsion(const Miravel::TorsionRef* torsion) const;
    bool IsRingClosureBond(const Miravel::BondRef* bond) const;

    void CreateCustomTorsions(Miravel::ConformerAccess& access);
    void DeleteCustomTorsions(Miravel::ConformerAccess& access);

    void SearchRecursive(unsigned level);
    bool IsGoodConfiguration(unsigned level);
    void ReportConformer();
    void ReportProgress();
    double EstimateStericallyAllowedConformers() const;

    void DeleteAllRingClosures();
    void OrderRingClosures();
    void SetRingClosureFragments();

    Miravel::ConformerStructure structure;
    Miravel::ConformerFragmentTree fragmentTree;
    std::vector<std::unique_ptr<CSystematicRingClosure>> ringClosures;
    bool needsPreparation = true;
    bool stopRequested = false;
    std::map<const Miravel::AtomRef*, Miravel::ConformerFragment*> atomFragments;
    Properties::CProperties properties;
    int perturbMode = PerturbReference;
    std::unique_ptr<CSystematicScreening> screening;
    std::vector<SearchLevel> levels;
    int estimatedConformers = 0;
    int reportedConformers = 0;

private:
    std::optional<double> conformerEstimate;
    // Owner of the grids that the torsion records' customTorsion fields point to.
    std::vector<std::unique_ptr<CSystematicTorsion>> grids;
    // Per level k: the torsions with an atom that rotating level k or a
    // deeper one moves. Depth first, the levels rotated between two reports
    // are always some k and all deeper ones, so a report re-measures only
    // these; the other torsions' atoms have not moved, and their angles
    // stand as CalculateTorsionAngles would compute them again.
    std::vector<std::vector<Miravel::TorsionRef*>> movedTorsions;
    std::size_t rotatedFrom = 0;        // lowest level rotated since the last report
    bool torsionAnglesCurrent = false;  // false: the next report measures every torsion

    void FindMovedTorsions();
    void UpdateTorsionAngles();

    // Brings this search (freshly cleared) to the state of `other`, on its own
    // copy of the structure: tree, grids, ring closures, levels, pair lists.
    void CopyReferenceFrom(const CSearchSystematic& other);
    // Throws when a torsion of the analysis carries no grid.
    void RequireGrids() const;
};

}  // namespace Velkor
