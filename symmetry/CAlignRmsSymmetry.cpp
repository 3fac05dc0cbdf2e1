#include <velkor/CAlignRmsSymmetry.h>

#include <cmath>
#include <limits>

#include "ConformerIndexes.h"
#include "TopsymRms.h"
#include "TopsymRmsData.h"
#include <velkor/CException.h>

namespace Velkor {

namespace {

[[noreturn]] void Fail(const char* message) { throw Properties::CException(message, 0); }

constexpr const char* kCannotInitialize = "Unable to initialize rms alignment with symmetry.";
// As CKabschFit says it: squares of coordinates beyond about 1e154 overflow.
constexpr const char* kNotFinite =
    "The RMS deviation is not a finite number: the coordinates are too large (or not finite).";

}  // namespace

CAlignRmsSymmetry::CAlignRmsSymmetry() = default;

// The copied view must look at this object's own reference, not at the
// source's: the source may go away first.
CAlignRmsSymmetry::CAlignRmsSymmetry(const CAlignRmsSymmetry& other)
    : IAlign(other),
      tolerance(other.tolerance),
      factorTerminalAtoms(other.factorTerminalAtoms),
      maxSearchStates(other.maxSearchStates) {
    if (other.referenceAccess.Structure() != nullptr) referenceAccess.Initialize(&referenceStructure);
}

CAlignRmsSymmetry& CAlignRmsSymmetry::operator=(const CAlignRmsSymmetry& other) {
    if (this != &other) {
        DropAnalysis();
        IAlign::operator=(other);
        referenceAccess.Initialize(other.referenceAccess.Structure() != nullptr ? &referenceStructure : nullptr);
        tolerance = other.tolerance;
        factorTerminalAtoms = other.factorTerminalAtoms;
        maxSearchStates = other.maxSearchStates;
    }
    return *this;
}

// A handle left registered by a failed alignment must not outlive its view.
CAlignRmsSymmetry::~CAlignRmsSymmetry() { DropAnalysis(); }

void CAlignRmsSymmetry::SetReference(const Miravel::ConformerStructure& structure) {
    // The next alignment analyses the molecule the view now holds.
    DropAnalysis();
    IAlign::SetReference(structure);
    referenceAccess.Initialize(&referenceStructure);
}

void CAlignRmsSymmetry::DropAnalysis() {
    TOPSYM_RMS_Recycle(std::move(keptHandle));
    TOPSYM_RMS_Forget(&referenceAccess);
}

// Either setting changes what the analysis does, so a kept one is dropped.
void CAlignRmsSymmetry::SetFactorTerminalAtoms(bool factor) {
    if (factor != factorTerminalAtoms) DropAnalysis();
    factorTerminalAtoms = factor;
}

void CAlignRmsSymmetry::SetMaxSearchStates(std::size_t cap) {
    if (cap != maxSearchStates) DropAnalysis();
    maxSearchStates = cap;
}

TOPSYM_RMS_DATA CAlignRmsSymmetry::Start(const Miravel::ConformerStructure& structure) {
    searchCapExceeded = false;
    if (comparedAtoms.size() < 3) Fail("RMS alignment requires at least three atoms that are to be matched.");
    TOPSYM_RMS_DATA data;
    data.reference = &referenceStructure;
    data.structure = &structure;
    data.compared = &comparedAtoms;
    data.structureAtomCount = static_cast<std::int32_t>(structure.Atoms().size());
    data.access = &referenceAccess;
    data.comparedCount = static_cast<std::int32_t>(comparedAtoms.size());
    // Indices are taken in the reference itself, so the order of the
    // structure's atom list does not matter; the structure only has to hold
    // every compared atom.
    data.atomMap.swap(mapStorage);  // storage of earlier alignments: no allocation
    const std::size_t count = comparedAtoms.size();
    data.atomMap.resize(count);
    const Miravel::RecordIndex::Lookup referencePosition =
        Miravel::ConformerIndexAccess::AtomLookup(referenceStructure);
    const Miravel::RecordIndex::Lookup structurePosition = Miravel::ConformerIndexAccess::AtomLookup(structure);
    std::int32_t* const map = data.atomMap.data();
    Miravel::ConformerAtom* const* const compared = comparedAtoms.data();
    for (std::size_t k = 0; k < count; ++k) {
        const int id = compared[k]->Id();
        map[k] = structurePosition.Find(id) >= 0 ? referencePosition.Find(id) : -1;
    }
    // Caps beyond the counter's reach are as good as none.
    const std::size_t widest = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    TOPSYM_SetMaxMappings(maxSearchStates > widest ? 0 : static_cast<std::int32_t>(maxSearchStates));
    // A kept analysis is offered to the registry, where Open reuses it as
    // long as the view holds the same graph. It serves the same compared
    // atoms only: setting up other atoms reorders alternatives, and a fresh
    // analysis keeps every result exactly as if nothing had been kept.
    if (keptHandle && keptHandle->atomMap == data.atomMap) {
        // Only SetReference changes the kept reference's graph, and it drops
        // the kept analysis.
        keptHandle->graphKnown = true;
        TOPSYM_RMS_Attach(std::move(keptHandle));
    }
    TOPSYM_RMS_Recycle(std::move(keptHandle));
    TOPSYM_TakeCapReached();
    try {
        data.handle = TOPSYM_RMS_OpenCopying(&referenceAccess, data.comparedCount, data.atomMap, factorTerminalAtoms);
    } catch (const Properties::CException&) {
        searchCapExceeded = TOPSYM_TakeCapReached();
        data.atomMap.swap(mapStorage);
        throw;
    }
    data.atomMap.swap(mapStorage);
    if (data.handle == nullptr) Fail(kCannotInitialize);
    data.hasSymmetry = TOPSYM_RMS_HasSymmetry(data.handle);
    if (data.hasSymmetry < 0) Fail("Unable to determine the symmetry of the structure.");
    return data;
}

void CAlignRmsSymmetry::LoadCoordinates(TOPSYM_RMS_HANDLE& h, const Miravel::ConformerStructure& structure) const {
    // Through locals: the loop stores doubles, which the compiler would
    // otherwise let the lists' bounds stand for.
    const Miravel::ConformerAtom* const atoms = referenceStructure.Atoms().data();
    const std::size_t count = referenceStructure.Atoms().size();
    const Miravel::ConformerAtom* const counterparts = structure.Atoms().data();
    const Miravel::RecordIndex::Lookup structurePosition = Miravel::ConformerIndexAccess::AtomLookup(structure);
    const std::uint8_t* const status = h.status.data();
    h.referenceCoordinates.resize(3 * count);
    h.fitCoordinates.assign(3 * count, 0.0);
    double* const reference = h.referenceCoordinates.data();
    double* const fit = h.fitCoordinates.data();
    for (std::size_t i = 0; i < count; ++i) {
        const Miravel::CPoint3d& r = atoms[i].Coord();
        reference[3 * i] = r.x;
        reference[3 * i + 1] = r.y;
        reference[3 * i + 2] = r.z;
        const int counterpart = structurePosition.Find(atoms[i].Id());
        if (counterpart < 0) {
            // Only atoms that take part in no matching may be missing.
            if (status[i] != TOPSYM_RMS_OTHER) Fail(kCannotInitialize);
            continue;
        }
        const Miravel::CPoint3d& m = counterparts[counterpart].Coord();
        fit[3 * i] = m.x;
        fit[3 * i + 1] = m.y;
        fit[3 * i + 2] = m.z;
    }
}

void CAlignRmsSymmetry::Align(const Miravel::ConformerStructure& structure, double& rms, Miravel::CMatrix3x3& rotation,
                              Miravel::CPoint3d& translation) {
    TOPSYM_RMS_DATA data = Start(structure);
    TOPSYM_RMS_HANDLE& h = *data.handle;
    LoadCoordinates(h, structure);
    if (!TOPSYM_RMS_Fit(&h, rotation, translation, rms)) Fail("Unable to find the best fit RMS deviation.");
    if (!std::isfinite(rms)) Fail(kNotFinite);
    // Closing the handle, but keeping its analysis for the next alignment.
    keptHandle = TOPSYM_RMS_Detach(&h);
}

double CAlignRmsSymmetry::CalculateDifference(const Miravel::ConformerStructure& structure) {
    TOPSYM_RMS_DATA data = Start(structure);
    TOPSYM_RMS_HANDLE& h = *data.handle;
    LoadCoordinates(h, structure);
    double rms = 0.0;
    if (!TOPSYM_RMS_Difference(&h, rms)) Fail("Unable to find the best fit RMS deviation.");
    if (!std::isfinite(rms)) Fail(kNotFinite);
    keptHandle = TOPSYM_RMS_Detach(&h);
    return rms;
}

}  // namespace Velkor
