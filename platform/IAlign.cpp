/*
 * Keeps a reference structure and the list of its atoms to compare, as pointers into this object's
 * own structure. Copying therefore looks each atom up again by id instead of copying pointers.
 * SetReference selects all atoms, so a narrower choice through CompareAtoms has to come after it.
 */
#include <velkor/IAlign.h>

#include <string>

#include <velkor/CException.h>

namespace Miravel {

IAlign::IAlign() = default;

IAlign::IAlign(const IAlign& other) : referenceStructure(other.referenceStructure) {
    comparedAtoms.reserve(other.comparedAtoms.size());
    for (const ConformerAtom* atom : other.comparedAtoms) {
        comparedAtoms.push_back(referenceStructure.GetAtom(atom->Id()));
    }
}

IAlign& IAlign::operator=(const IAlign& other) {
    // Without this test, self-assignment would clear the list before the loop reads it.
    if (this != &other) {
        referenceStructure = other.referenceStructure;
        comparedAtoms.clear();
        for (const ConformerAtom* atom : other.comparedAtoms) {
            comparedAtoms.push_back(referenceStructure.GetAtom(atom->Id()));
        }
    }
    return *this;
}

IAlign::~IAlign() = default;

void IAlign::SetReference(const ConformerStructure& structure) {
    referenceStructure.CopyStructure(structure);
    CompareAllAtoms();
}

void IAlign::SetReferencePositions(const ConformerStructure& structure) {
    // Only positions change here, so the chosen atoms stay as they are.
    referenceStructure.CopyAtomPositions(structure);
}

void IAlign::CompareAtoms(const std::vector<int>& atomIds) {
    // Collected aside, so that an unknown id throws with the previous choice intact. Order and
    // repeats are kept: ids 5, 2, 5 give three entries.
    std::vector<ConformerAtom*> chosen;
    chosen.reserve(atomIds.size());
    for (int id : atomIds) {
        ConformerAtom* atom = referenceStructure.GetAtom(id);
        if (atom == nullptr) {
            throw Properties::CException("Atom " + std::to_string(id) + " is not in the reference structure.", 0);
        }
        chosen.push_back(atom);
    }
    comparedAtoms = std::move(chosen);
}

void IAlign::CompareAllAtoms() {
    // Through locals: the loop stores pointers, which the compiler would
    // otherwise let the lists' own bounds stand for.
    ConformerAtom* const atoms = referenceStructure.Atoms().data();
    const std::size_t count = referenceStructure.Atoms().size();
    comparedAtoms.resize(count);
    ConformerAtom** const compared = comparedAtoms.data();
    for (std::size_t i = 0; i < count; ++i) compared[i] = atoms + i;
}

}  // namespace Miravel
