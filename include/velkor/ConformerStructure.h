// A molecule: atoms, bonds and torsions, each with its own integer id.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <velkor/CMatrix3x3.h>
#include <velkor/ConformerAtom.h>
#include <velkor/ConformerBond.h>
#include <velkor/ConformerTorsion.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

/// A molecule: atoms, bonds and torsions, each with its own integer id.
///
/// Ids are unique within each kind (atoms, bonds, torsions). Adding atoms or
/// bonds invalidates the analyses and fragment trees built over a structure
/// (and references to its atoms); moving atoms does not. Building errors
/// (a duplicate id, a bond to an unknown atom, ...) throw
/// Properties::CException with a message that names the record, such as
/// "Atom id 3 is already in use." or "Bond 5 names an atom that is not in
/// the structure.". Building and lookups by id take constant time per
/// record (the atoms' bond lists make the bonded-pair checks cost the atoms'
/// degree). The lists that Atoms(), Bonds() and Torsions() give are for
/// reading and editing records in place: records added or removed through
/// them are not indexed.
class VELKOR_API ConformerStructure {
public:
    /// An empty structure.
    ConformerStructure();
    /// Full copies; a moved-from structure is empty.
    ///@{
    ConformerStructure(const ConformerStructure&);
    ConformerStructure& operator=(const ConformerStructure&);
    ConformerStructure(ConformerStructure&&) noexcept;
    ConformerStructure& operator=(ConformerStructure&&) noexcept;
    ///@}
    virtual ~ConformerStructure();

    // --- building ---------------------------------------------------------
    /// Adds an atom; throws when its id is in use.
    ///@{
    void AddAtom(int id, int atomicNumber, const CPoint3d& position);
    void AddAtom(const ConformerAtom& atom);
    ///@}
    /// Adds a bond with a fresh id (GetNextId) and returns that id.
    int AddBond(int atom1, int atom2, int bondOrder = 1, bool aromatic = false);
    /// Adds a bond between two existing, not yet bonded, distinct atoms;
    /// throws otherwise or when its id is in use.
    void AddBond(const ConformerBond& bond);
    /// Adds a torsion. Its four atoms must exist and its two central atoms
    /// must be bonded.
    void AddTorsion(const ConformerTorsion& torsion);
    /// Convenience: a torsion with a fresh id (GetNextId); returns that id.
    int AddTorsion(int a1, int a2, int a3, int a4);
    /// Removes every torsion.
    void DeleteTorsions();
    /// Removes everything.
    void Clear();
    /// Room for that many atoms and bonds, so that building allocates once.
    void Reserve(std::size_t atomCount, std::size_t bondCount);
    /// Indexes the records put straight into Atoms(), Bonds() and Torsions()
    /// (after Clear, for instance), checking them all in one pass: the same
    /// structure, or the same error, as adding them one by one in list order
    /// with AddAtom, AddBond and AddTorsion; after an error the structure holds
    /// the records before the faulty one. Quicker for many records known to
    /// be sound, and allocates nothing when the structure has held as many.
    void IndexRecords();

    // --- copying ----------------------------------------------------------
    /// Replaces this structure by a full copy of s.
    void CopyStructure(const ConformerStructure& s);
    /// Copies the position of every atom of s onto the atom of this structure
    /// that has the same id; atoms without a counterpart keep theirs.
    void CopyAtomPositions(const ConformerStructure& s);
    /// Replaces the atoms of this structure by those of s, with their
    /// positions; bonds and torsions of this structure are removed.
    void CopyAtoms(const ConformerStructure& s);
    /// True when s has the same atoms (ids and atomic numbers, in order) and
    /// the same bonds (atoms, order and aromaticity, in order).
    bool IsConformer(const ConformerStructure& s) const;

    // --- access -----------------------------------------------------------
    /// The records in the order they were added.
    ///@{
    std::vector<ConformerAtom>& Atoms() { return atoms; }
    const std::vector<ConformerAtom>& Atoms() const { return atoms; }
    std::vector<ConformerBond>& Bonds() { return bonds; }
    const std::vector<ConformerBond>& Bonds() const { return bonds; }
    std::vector<ConformerTorsion>& Torsions() { return torsions; }
    const std::vector<ConformerTorsion>& Torsions() const { return torsions; }
    ///@}

    /// The record with that id, or null.
    ///@{
    ConformerAtom* GetAtom(int id);
    const ConformerAtom* GetAtom(int id) const;
    ConformerBond* GetBond(int id);
    const ConformerBond* GetBond(int id) const;
    ConformerTorsion* GetTorsion(int id);
    const ConformerTorsion* GetTorsion(int id) const;
    ///@}
    /// Position of the atom with that id in Atoms(), or -1.
    int AtomIndex(int id) const;

    /// An id that no atom, bond or torsion uses (one above the largest).
    int GetNextId() const;

    /// Measures every torsion and stores it as its CurrentTorsion.
    void CalculateTorsionAngles();

    /// Moves every atom x to U * (x + t), the transform of an alignment.
    void Transform(const CMatrix3x3& rotation, const CPoint3d& translation);

private:
    /// The positions of the records by id, private to the library
    /// (ConformerIndexes.h); a moved-from structure has none until it needs
    /// them again.
    struct Indexes;
    friend struct ConformerIndexAccess;
    Indexes& Index();
    const Indexes& Index() const;

    /// Rebuilds the atom index over the atom list; no bonds or torsions.
    void IndexAtomsOnly();
    /// Position of the bond between the atoms at these positions, or -1.
    int BondBetween(int position1, int position2) const;
    /// IndexRecords without an error: false, with the index incomplete, at
    /// the first record that AddAtom, AddBond or AddTorsion would refuse.
    bool IndexSoundRecords();

    std::vector<ConformerAtom> atoms;
    std::vector<ConformerBond> bonds;
    std::vector<ConformerTorsion> torsions;
    std::unique_ptr<Indexes> indexes;
    /// Each atom's bonds as a list through the bond positions: the first
    /// bond of the atom at each position (-1: none), and per bond the next
    /// bond of its first atom and of its second atom.
    std::vector<int> firstBond;
    std::vector<int> nextBond;
    int maxId = 0;
};

}  // namespace Miravel
