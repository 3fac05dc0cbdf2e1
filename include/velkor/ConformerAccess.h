// The analysed view of a structure: one record per atom, bond and torsion,
// linked to each other, and ring membership of the bonds.
#pragma once

#include <vector>

#include <velkor/ConformerRecords.h>
#include <velkor/ConformerStructure.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

/// The analysed view of a structure: one record per atom, bond and torsion,
/// linked to each other, and ring membership of the bonds.
///
/// Initialize builds the records (atoms with their bond lists, bonds with
/// their atoms, torsions with their atoms and central bond). Analyze
/// completes them: BondRef::torsion and BondRef::inRing. Records keep their
/// addresses until the next Initialize. The structure must outlive the view
/// and must not gain atoms, bonds or torsions while the view is used.
class VELKOR_API ConformerAccess {
public:
    /// A view of no structure.
    ConformerAccess();
    /// A copy views the same structure with records of its own (analysed
    /// when the source was); customTorsion fields start null.
    ///@{
    ConformerAccess(const ConformerAccess&);
    ConformerAccess& operator=(const ConformerAccess&);
    ///@}
    virtual ~ConformerAccess();

    /// Attaches the view to a structure (null detaches) and builds the records.
    void Initialize(ConformerStructure* structure);
    /// Sets torsion and inRing of every bond. A bond is in a ring exactly when
    /// it is not a bridge of the bond graph; linear time.
    void Analyze();
    /// Whether Analyze has run since the last Initialize.
    bool IsAnalyzed() const { return analyzed; }

    /// The viewed structure, or null.
    ///@{
    ConformerStructure* Structure() { return structure; }
    const ConformerStructure* Structure() const { return structure; }
    ///@}

    /// The records, in the order of the structure's lists.
    ///@{
    std::vector<AtomRef>& Atoms() { return atoms; }
    const std::vector<AtomRef>& Atoms() const { return atoms; }
    std::vector<BondRef>& Bonds() { return bonds; }
    const std::vector<BondRef>& Bonds() const { return bonds; }
    std::vector<TorsionRef>& Torsions() { return torsions; }
    const std::vector<TorsionRef>& Torsions() const { return torsions; }
    ///@}

    /// The record for an id, or null when no such atom, bond or torsion.
    ///@{
    AtomRef* GetAtom(int id);
    const AtomRef* GetAtom(int id) const;
    BondRef* GetBond(int id);
    const BondRef* GetBond(int id) const;
    TorsionRef* GetTorsion(int id);
    const TorsionRef* GetTorsion(int id) const;
    ///@}
    /// The bond record joining two atom records, or null.
    BondRef* FindBond(const AtomRef* a, const AtomRef* b);

    /// Position of a record in Atoms() (the same as in the structure).
    int IndexOf(const AtomRef* atom) const { return static_cast<int>(atom - atoms.data()); }

private:
    ConformerStructure* structure = nullptr;
    std::vector<AtomRef> atoms;
    std::vector<BondRef> bonds;
    std::vector<TorsionRef> torsions;
    /// The atoms' bond lists, one slice per atom in atom order.
    std::vector<BondRef*> atomBonds;
    std::vector<std::size_t> bondOffsets;  ///< storage of Initialize
    bool analyzed = false;
};

}  // namespace Miravel
