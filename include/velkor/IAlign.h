// Base of the superpositions: a kept reference and the atoms to compare.
#pragma once

#include <vector>

#include <velkor/CMatrix3x3.h>
#include <velkor/CPoint3d.h>
#include <velkor/ConformerStructure.h>
#include <velkor/VelkorExport.h>

namespace Miravel {

/// Base of the superpositions: a kept reference and the atoms to compare.
/// Atoms of an aligned structure are matched to the reference by id. The
/// transform returned by Align maps a point x of the aligned structure to
/// rotation * (x + translation) (see ConformerStructure::Transform).
class VELKOR_API IAlign {
public:
    virtual ~IAlign();

    /// Keeps a copy of the structure and compares all its atoms.
    virtual void SetReference(const ConformerStructure& structure);
    /// Copies positions onto the kept reference (by atom id).
    virtual void SetReferencePositions(const ConformerStructure& structure);
    /// Compares the atoms with these ids, in this order. Throws CException
    /// "Atom <id> is not in the reference structure." for an id that names
    /// no atom of the reference; then nothing changes.
    virtual void CompareAtoms(const std::vector<int>& atomIds);
    /// Compares every atom of the reference, in its order.
    virtual void CompareAllAtoms();

    /// Superposes the structure onto the reference: the rotation and the
    /// translation that map it onto the reference with the least squared
    /// deviation of the compared atoms, and the RMS deviation that remains
    /// (coordinate unit). The structure itself is not moved.
    virtual void Align(const ConformerStructure& structure, double& rms, CMatrix3x3& rotation,
                       CPoint3d& translation) = 0;
    /// RMS deviation of the compared atoms without moving the structure.
    virtual double CalculateDifference(const ConformerStructure& structure) = 0;

    /// The kept copy of the reference.
    const ConformerStructure& ReferenceStructure() const { return referenceStructure; }
    /// The compared atoms, pointing into the kept reference.
    const std::vector<ConformerAtom*>& ComparedAtoms() const { return comparedAtoms; }

protected:
    /// No reference and no compared atoms.
    IAlign();
    /// Copies point the compared atoms into their own reference copy.
    ///@{
    IAlign(const IAlign&);
    IAlign& operator=(const IAlign&);
    ///@}

    ConformerStructure referenceStructure;      ///< the kept copy of the reference
    std::vector<ConformerAtom*> comparedAtoms;  ///< atoms of referenceStructure, in comparison order
};

}  // namespace Miravel
