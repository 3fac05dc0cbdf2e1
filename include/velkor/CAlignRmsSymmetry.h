// Superposition with the lowest RMS deviation over the topological symmetry
// of the reference: equivalent atoms may be matched to each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <velkor/ConformerAccess.h>
#include <velkor/IAlign.h>
#include <velkor/VelkorExport.h>

namespace Velkor {

struct TOPSYM_RMS_DATA;
struct TOPSYM_RMS_HANDLE;

/// Superposition with the lowest RMS deviation over the topological symmetry
/// of the reference: atoms that the bond graph cannot tell apart may be
/// matched to each other. Only one Align or CalculateDifference may run at a
/// time in a process.
class VELKOR_API CAlignRmsSymmetry : public Miravel::IAlign {
public:
    /// No reference; tolerance 1000000, terminal atoms not factored, cap 10000.
    CAlignRmsSymmetry();
    /// Copies the reference, the compared atoms and the settings; the copy
    /// analyses its reference again when it first aligns.
    ///@{
    CAlignRmsSymmetry(const CAlignRmsSymmetry&);
    CAlignRmsSymmetry& operator=(const CAlignRmsSymmetry&);
    ///@}
    ~CAlignRmsSymmetry() override;

    /// A stored tolerance (default 1000000); no result depends on it.
    ///@{
    void Tolerance(double value) { tolerance = value; }
    double Tolerance() const { return tolerance; }
    ///@}

    /// Terminal atoms (hydrogens above all) on symmetric atoms are matched per
    /// parent once the parent's match is known, instead of being enumerated
    /// with the rest of their symmetry: the answer is the same, but molecules
    /// such as neopentane no longer exceed the cap. Off by default.
    ///@{
    void SetFactorTerminalAtoms(bool factor);
    bool GetFactorTerminalAtoms() const { return factorTerminalAtoms; }
    ///@}
    /// Cap on the states of the mapping search of one analysis (0: none);
    /// beyond it Align throws "Maximum number of symmetry mappings
    /// exceeded.". Default 10000.
    ///@{
    void SetMaxSearchStates(std::size_t cap);
    std::size_t GetMaxSearchStates() const { return maxSearchStates; }
    ///@}
    /// Whether the last Align or CalculateDifference stopped because the
    /// analysis reached the cap, so that a host can tell that failure from
    /// the others without reading the message.
    bool SearchCapExceeded() const { return searchCapExceeded; }

    /// Keeps the reference as IAlign does and drops the analysis of the old one.
    void SetReference(const Miravel::ConformerStructure& structure) override;
    /// The superposition with the lowest RMS deviation over every matching
    /// of the compared atoms that the reference's symmetry allows. Throws
    /// Properties::CException "RMS alignment requires at least three atoms
    /// that are to be matched.", "No atom may have more than 9 bonds.",
    /// "Unable to initialize rms alignment with symmetry.", "Unable to
    /// determine the symmetry of the structure.", "Maximum number of symmetry
    /// mappings exceeded." or "Unable to find the best fit RMS deviation."
    void Align(const Miravel::ConformerStructure& structure, double& rms, Miravel::CMatrix3x3& rotation,
               Miravel::CPoint3d& translation) override;
    /// Our extension: the lowest RMS deviation over the reference's symmetry
    /// with both structures left where they stand (no superposition), as
    /// docking poses are judged against a crystal ligand. Each symmetric unit
    /// takes its best matching on its own. Throws as Align does.
    double CalculateDifference(const Miravel::ConformerStructure& structure) override;

protected:
    /// The input of the mapping search for this structure; throws when fewer
    /// than three atoms are compared.
    TOPSYM_RMS_DATA Start(const Miravel::ConformerStructure& structure);

    /// The analysed view of the kept reference.
    Miravel::ConformerAccess referenceAccess;

private:
    /// Puts both structures' coordinates into the opened handle.
    void LoadCoordinates(TOPSYM_RMS_HANDLE& handle, const Miravel::ConformerStructure& structure) const;
    /// Drops the analysis kept for this object's reference.
    void DropAnalysis();

    double tolerance = 1000000.0;
    bool factorTerminalAtoms = false;
    std::size_t maxSearchStates = 10000;
    bool searchCapExceeded = false;
    /// The analysis of the reference, kept between alignments; dropped when
    /// the reference changes.
    std::unique_ptr<TOPSYM_RMS_HANDLE> keptHandle;
    /// Kept between alignments for the compared-atom map.
    std::vector<std::int32_t> mapStorage;
};

}  // namespace Velkor
