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

/// One level of the enumeration: the link it rotates, the ring closure tested
/// there (-1: none), and the index and count of its grid values.
struct SearchLevel {
    /// A level with no link.
    SearchLevel() = default;
    /// The level that rotates this link.
    explicit SearchLevel(const Miravel::FragmentLink& link_) : link(link_) {}

    Miravel::FragmentLink link;  ///< the link rotated at this level
    int ringClosure = -1;        ///< index of the ring closure tested here, or -1
    int valueIndex = 0;          ///< the grid value in use
    int valueCount = 0;          ///< the number of grid values
};

/// Exhaustive systematic conformer search: every combination of torsion grid
/// values that closes its rings and passes the steric screen, visited depth
/// first over a rigid-fragment tree. Each torsion's grid runs from its
/// MinTorsion to its MaxTorsion in steps of StepTorsion (degrees).
///
/// Life of a search: SetReferenceStructure (copies the structure and hangs a
/// grid on every torsion), optionally AddRingClosure, then Search. The first
/// Search of a reference structure prepares it (fragment tree, levels, ring
/// closure levels, grid pruning, pair lists, the estimate of sterically
/// allowed conformers); every Search then enumerates from the first grid
/// value of every level.
///
/// Copies: a copy owns its own structure, fragment tree, grids, ring closures
/// and screening, all mirroring the source's, prepared exactly when the source
/// is; run on its own it reports the conformers the source would report.
class VELKOR_API CSearchSystematic : public Miravel::IConformerSearch {
public:
    /// Property names, in the order they are published.
    ///@{
    static const std::string PropScaleVdw;      ///< "vdW radii scale factor", double, default 0 (no screen)
    static const std::string PropScaleVicinal;  ///< "vicinal radii scale factor", double, default 0
    static const std::string PropScaleHBond;    ///< "H-bond scale factor", double, default 0
    static const std::string PropPerturb;       ///< "perturb from", enumeration PerturbFrom, default 1
    static const std::string PropAnchorAtom;    ///< "anchor atom ID", integer, -1: the tree's own anchor
    ///@}

    /// Values of "perturb from": what each combination is built on.
    enum PerturbFrom {
        PerturbReference = 1,           ///< "perturb reference"
        PerturbOptimizedConformer = 2,  ///< "perturb optimized conformer"
    };

    /// Preparation refuses an estimate of sterically allowed conformers of
    /// this or more: the progress count of a run is a 32-bit signed integer.
    static constexpr double MaximumConformerEstimate = 2147483647.0;

    /// Publishes the properties with their defaults.
    CSearchSystematic();
    /// See the copies above.
    ///@{
    CSearchSystematic(const CSearchSystematic& other);
    CSearchSystematic& operator=(const CSearchSystematic& other);
    ///@}
    ~CSearchSystematic() override;

    /// The five properties above. Scale factors multiply the sums of atomic
    /// radii that two atoms may not come closer than (1 is contact); negative
    /// factors make Search throw "Negative van der Waals radius scale
    /// factor." (and likewise for the vicinal and hydrogen bond factors).
    ///@{
    const Properties::IProperties* GetProperties() const override;
    Properties::IProperties* GetProperties() override;
    ///@}

    /// Throws Properties::CException "Torsion step size must be greater than
    /// zero." when a torsion's step is below 1e-6 degrees, or "Torsion range
    /// must be given by finite angles.";
    /// the search then has no complete grids and Search refuses to run until
    /// a structure is accepted.
    void SetReferenceStructure(const Miravel::ConformerStructure& structure) override;
    /// One enumeration; the first one of a reference also prepares it.
    /// Throws Properties::CException "No structure has been provided.",
    /// "Structure contains no atoms.", "Structure contains no variable
    /// torsions.", "Structure contains ring torsions but no ring closure
    /// bonds.   Ring closure bonds are required to generate conformations of
    /// rings.", "There are no usable torsions defined on the reference
    /// structure.", "Torsion grids are incomplete because the reference
    /// structure was rejected." or, when the estimate reaches
    /// MaximumConformerEstimate, a message that gives the estimate.
    void Search() override;

    /// Declares the bond at which a ring is opened and the two ring torsions
    /// that follow from the others; the bounds are taken from the present
    /// geometry with the given tolerances (distance unit, degrees). Belongs
    /// between SetReferenceStructure and the first Search. Throws
    /// Properties::CException, adding nothing, when an id names no bond or
    /// torsion of the reference structure.
    void AddRingClosure(int bond, int torsion1, int torsion2, double distanceTolerance, double angleTolerance);

    /// The estimate of sterically allowed conformers (the product of the
    /// pruned grid sizes) of the present reference structure, once the first
    /// Search has prepared it; also when the estimate reached
    /// MaximumConformerEstimate and Search threw. Empty before that and again
    /// after SetReferenceStructure.
    std::optional<double> StericallyAllowedConformers() const { return conformerEstimate; }

protected:
    /// Publishes the properties with the present settings.
    void CreateProperties();
    /// Reads the properties back into the settings and the screening.
    void UpdateFromProperties();

    /// Drops the reference with its grids, ring closures and tree.
    void ClearReferenceStructure();
    /// Throws as Search does for an unusable reference.
    void ValidateStructure();
    /// The one-time preparation of a reference (see the class comment).
    void Prepare();

    /// Cuts the structure into fragments at its non-implicit torsions,
    /// never crossing a ring-closure bond.
    void BuildFragmentTree();
    /// Sets the anchor ("anchor atom ID") and makes one level per link.
    void OrderFragments();
    /// Whether the torsion is one of a ring closure's two implicit torsions.
    bool IsImplicitTorsion(const Miravel::TorsionRef* torsion) const;
    /// Whether the bond is the bond of a ring closure.
    bool IsRingClosureBond(const Miravel::BondRef* bond) const;

    /// Hangs a grid on every torsion of the analysis; throws for a step
    /// below 1e-6 degrees.
    void CreateCustomTorsions(Miravel::ConformerAccess& access);
    /// Removes the grids from the analysis.
    void DeleteCustomTorsions(Miravel::ConformerAccess& access);

    /// Sets each grid value of this level in turn and descends; reports
    /// every full combination that passes.
    void SearchRecursive(unsigned level);
    /// Whether the level's ring closure closes and its atom pairs pass.
    bool IsGoodConfiguration(unsigned level);
    /// Hands the present combination to the client.
    void ReportConformer();
    /// Reports progress and asks the client whether to stop.
    void ReportProgress();
    /// The product of the pruned grid sizes; throws before preparation.
    double EstimateStericallyAllowedConformers() const;

    /// Forgets every ring closure.
    void DeleteAllRingClosures();
    /// Tests each ring closure at the deepest level that moves its bond.
    void OrderRingClosures();
    /// Tells each ring closure the fragments of its bond's atoms.
    void SetRingClosureFragments();

    /// State of the search, shared with the preparation and the run.
    ///@{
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
    ///@}

private:
    std::optional<double> conformerEstimate;
    /// Owner of the grids that the torsion records' customTorsion fields point to.
    std::vector<std::unique_ptr<CSystematicTorsion>> grids;
    /// Per level k: the torsions with an atom that rotating level k or a
    /// deeper one moves. Depth first, the levels rotated between two reports
    /// are always some k and all deeper ones, so a report re-measures only
    /// these; the other torsions' atoms have not moved, and their angles
    /// stand as CalculateTorsionAngles would compute them again.
    std::vector<std::vector<Miravel::TorsionRef*>> movedTorsions;
    std::size_t rotatedFrom = 0;        ///< lowest level rotated since the last report
    bool torsionAnglesCurrent = false;  ///< false: the next report measures every torsion

    void FindMovedTorsions();
    void UpdateTorsionAngles();

    /// Brings this search (freshly cleared) to the state of `other`, on its own
    /// copy of the structure: tree, grids, ring closures, levels, pair lists.
    void CopyReferenceFrom(const CSearchSystematic& other);
    /// Throws when a torsion of the analysis carries no grid.
    void RequireGrids() const;
};

}  // namespace Velkor
