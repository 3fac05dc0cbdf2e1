// The lowest-RMS superposition over every matching of the compared atoms
// that the topological symmetry of the reference allows.
//
// One handle per analysed reference view, kept in a registry that belongs to
// the calling thread. A handle splits the reference into units, decides per
// unit which alternatives matter for the compared atoms, and caches one
// least-squares accumulator per unit choice.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Topsym.h"
#include "TopsymRmsBound.h"
#include "TopsymRmsOrientation.h"
#include <velkor/CKabschFit.h>
#include <velkor/ConformerAccess.h>

namespace Velkor {

enum TOPSYM_RMS_STATUS : std::uint8_t {
    TOPSYM_RMS_OTHER = 0,
    TOPSYM_RMS_COMPARED = 1,
    TOPSYM_RMS_PARTNER = 4,  // symmetric to a compared atom, not compared itself
};

// A choice of reference side d and structure side b for a unit, with the
// bound it gives to the combinations that contain it.
struct TOPSYM_RMS_CHOICE {
    double bound = 0.0;
    std::int32_t d = 0;
    std::int32_t b = 0;
    const TOPSYM_RMS_MOMENTS* pairs = nullptr;  // the choice's pairs
};

// A branch of the search inside a mapping set: the alternatives in
// [first, last) of the unit's sorted order, which agree on every position
// decided so far.
struct TOPSYM_RMS_BRANCH {
    double bound = 0.0;
    std::int32_t first = 0;
    std::int32_t last = 0;
};

struct TOPSYM_RMS_UNIT {
    bool present = false;  // false for units without a compared atom
    const TOPSYM_NODE* node = nullptr;
    std::int32_t item = 0;
    std::int32_t width = 0;                       // the node's width: alternatives that exist
    std::int32_t targetSets = 1;                  // D
    std::int32_t b = 0;                           // alternative on the structure side
    std::int32_t d = 0;                           // target set on the reference side
    std::vector<std::int32_t> comparedPositions;  // positions of alternative 0 holding compared atoms
    // The compared positions and those of parents of factored terminal
    // units in use: alternatives that agree on these are interchangeable.
    std::vector<std::int32_t> keyPositions;
    // A factored terminal unit: its parent's unit and the parent's position
    // in that unit's alternatives, whose images on both sides say whose
    // terminal atoms the unit's orders pair. Parents list their units.
    bool terminal = false;
    std::int32_t rank = 0;
    const TOPSYM_RMS_UNIT* parentUnit = nullptr;
    std::int32_t parentPosition = 0;
    std::vector<TOPSYM_RMS_UNIT*> children;
    // For bounds: the children's atoms at the centroids of their classes,
    // while this unit is undecided (one target set on both sides only); and
    // a terminal unit's atoms at their centroid once its parent is decided.
    TOPSYM_RMS_MOMENTS childCentroids;
    TOPSYM_RMS_MOMENTS liveCentroid;
    // The parent's images that a terminal unit's cached slots were summed
    // for (-1: none).
    std::int32_t cachedReferenceParent = -1;
    std::int32_t cachedFitParent = -1;
    std::vector<CKabschAccumulator> cache;    // slot d * width + b
    std::vector<TOPSYM_RMS_MOMENTS> moments;  // the same pairs, for bounds
    std::vector<char> computed;               // moments summed
    std::vector<char> fitted;                 // accumulator summed
    // Slots that pair exactly the same atoms, in the same order, as a slot
    // that the walk meets earlier: they can never be the first best.
    std::vector<char> redundant;
    std::vector<TOPSYM_RMS_CHOICE> choices;  // search storage, one per slot
    TOPSYM_RMS_CHOICE best;
    // With one target set every choice pairs the same two atom sets: each
    // compared atom replaced by its set's centroid, for bounds.
    TOPSYM_RMS_MOMENTS centroids;
    double spread = 0.0;  // of the reference atoms about their centroid
    // Mapping sets of one target set are searched position by position:
    // the compared positions, heavy atoms first; the image of each in every
    // alternative; the alternatives sorted by those images; and storage for
    // the decided pairs and the branches.
    std::vector<std::int32_t> positionOrder;
    std::vector<char> levelCompared;   // per level: a compared position, not only a parent's
    std::vector<std::int32_t> images;  // alternative * positions + level
    std::vector<std::int32_t> sortedAlternatives;
    std::vector<TOPSYM_RMS_MOMENTS> decidedPairs;
    // Positions map within their symmetry class, so the open positions of
    // each class stand at the centroids of that class's open atoms: per
    // level and class, the sums of the open atoms on both sides and their
    // number.
    std::vector<std::int32_t> positionClass;  // per level, dense from 0
    std::int32_t classCount = 0;
    std::vector<Miravel::CPoint3d> openReference;  // level * classCount + class
    std::vector<Miravel::CPoint3d> openFit;
    std::vector<std::int32_t> openCount;
    std::vector<TOPSYM_RMS_BRANCH> branches;
    // A small unit that pairs its own atoms whichever alternative: while it
    // is undecided, bounds charge its spread by orientation.
    bool orientable = false;
    TOPSYM_RMS_ORIENTED oriented;

    // Back to a unit without a compared atom, keeping the storage.
    void Reset();
};

struct TOPSYM_RMS_HANDLE {
    const Miravel::ConformerAccess* view = nullptr;  // the registry key; not owned
    std::int32_t atomCount = 0;
    std::vector<std::uint8_t> status;
    std::vector<std::int32_t> atomMap;  // atom index of each compared atom
    std::int32_t comparedCount = 0;
    // Three doubles per atom, by atom index; empty until the caller fills them.
    std::vector<double> fitCoordinates;
    std::vector<double> referenceCoordinates;
    TOPSYM_RESULT_PTR analysis;
    bool factored = false;  // the analysis took terminal atoms out of the mapping search
    // Set by an owner that knows its view still holds the analysed graph;
    // the next Open then skips comparing them (once).
    bool graphKnown = false;
    bool setUp = false;             // units match the current map
    std::int64_t combinations = 1;  // P, the product of the target-set counts
    std::int32_t unitCount = 0;
    // The first unitCount units are the analysis's; any beyond them stay
    // reset with their storage, for a later analysis with more units.
    std::vector<TOPSYM_RMS_UNIT> units;
    std::size_t unitsInUse = 0;             // units that may hold an earlier set-up
    std::vector<TOPSYM_RMS_UNIT*> present;  // the units with a compared atom, ascending
    // Search storage: the order of the units, the pairs chosen down to each
    // depth, and the centroids of the units from each depth on.
    std::vector<TOPSYM_RMS_UNIT*> searchOrder;  // unit 0 first, then the widest spread first
    std::vector<TOPSYM_RMS_MOMENTS> chosenPairs;
    std::vector<TOPSYM_RMS_MOMENTS> centroidSuffix;
    // Per depth: the centroids of the terminal units whose parents are
    // decided and which are not yet.
    std::vector<TOPSYM_RMS_MOMENTS> pendingTerminals;
    // The orientable units in search order, and per depth the first of them
    // that lies deeper.
    std::vector<const TOPSYM_RMS_ORIENTED*> orientedUnits;
    std::vector<std::size_t> orientedFrom;
    Miravel::CPoint3d referenceOrigin;  // bounds take coordinates relative to these
    Miravel::CPoint3d fitOrigin;
    // Working storage of the set-up.
    std::vector<char> selectedUnits;
    std::vector<char> keyParents;
    std::vector<std::int64_t> carried;
    std::vector<std::int32_t> closure;
    std::vector<std::int32_t> positionOf;
    std::vector<std::int32_t> slotAtoms;
    std::vector<std::int32_t> slotOrder;
    std::vector<std::int32_t> denseMarks;
    std::unique_ptr<TOPSYM_RMS_HANDLE> next;

    TOPSYM_RMS_HANDLE() = default;
    TOPSYM_RMS_HANDLE(TOPSYM_RMS_HANDLE&&) = default;
    TOPSYM_RMS_HANDLE& operator=(TOPSYM_RMS_HANDLE&&) = default;
    TOPSYM_RMS_HANDLE(const TOPSYM_RMS_HANDLE&) = delete;
    TOPSYM_RMS_HANDLE& operator=(const TOPSYM_RMS_HANDLE&) = delete;
};

// Gets or creates the handle of the view and sets it up for the compared
// atoms of the map (atom indices of the view). A registered handle is reused
// only while the view still holds the graph it analysed; its units are kept
// when the map is the one they were set up for (setting up again would give
// the same units). Null on failure, with the handle closed; exceptions of
// the analysis pass through.
// With factorTerminals the analysis takes terminal atoms on symmetric atoms
// out of the mapping search (TOPSYM); a handle serves one setting.
TOPSYM_RMS_HANDLE* TOPSYM_RMS_Open(const Miravel::ConformerAccess* view, std::int32_t comparedCount,
                                   std::vector<std::int32_t> atomMap, bool factorTerminals = false);
// 1 if a compared atom lies in a symmetric unit, 0 if none does, -1 if the
// unit of a compared atom cannot be determined.
std::int32_t TOPSYM_RMS_HasSymmetry(const TOPSYM_RMS_HANDLE* handle);
// The best combination on the coordinates put into the handle; nonzero on
// success, zero when an alternative is missing.
std::int32_t TOPSYM_RMS_Fit(TOPSYM_RMS_HANDLE* handle, Miravel::CMatrix3x3& rotation, Miravel::CPoint3d& translation,
                            double& rms);
// Every combination in turn, without pruning: the reference behaviour that
// TOPSYM_RMS_Fit reproduces, kept for checking it.
std::int32_t TOPSYM_RMS_FitExhaustive(TOPSYM_RMS_HANDLE* handle, Miravel::CMatrix3x3& rotation,
                                      Miravel::CPoint3d& translation, double& rms);
// The lowest RMS deviation over the combinations with both sides left where
// they stand; nonzero on success, zero when an alternative is missing.
std::int32_t TOPSYM_RMS_Difference(TOPSYM_RMS_HANDLE* handle, double& rms);
// As TOPSYM_RMS_Open, but the map is copied into the handle's own storage,
// so that neither side allocates once both have grown.
TOPSYM_RMS_HANDLE* TOPSYM_RMS_OpenCopying(const Miravel::ConformerAccess* view, std::int32_t comparedCount,
                                          const std::vector<std::int32_t>& atomMap, bool factorTerminals = false);
// Removes the handle from the registry and releases it.
void TOPSYM_RMS_Close(TOPSYM_RMS_HANDLE* handle);
// Releases a handle that is not registered. Its storage serves the next
// handle that this thread creates, so that analysing one reference after
// another does not allocate afresh each time.
void TOPSYM_RMS_Recycle(std::unique_ptr<TOPSYM_RMS_HANDLE> handle);

// The registered handle of a view, or null; and closing it if there is one
// (for owners of a view that now holds another molecule, or goes away).
TOPSYM_RMS_HANDLE* TOPSYM_RMS_Find(const Miravel::ConformerAccess* view);
void TOPSYM_RMS_Forget(const Miravel::ConformerAccess* view);

// Takes a handle out of the registry with everything it holds, so that its
// owner can keep the analysis between alignments; and puts it back (in
// place of any handle registered for the same view).
std::unique_ptr<TOPSYM_RMS_HANDLE> TOPSYM_RMS_Detach(TOPSYM_RMS_HANDLE* handle);
TOPSYM_RMS_HANDLE* TOPSYM_RMS_Attach(std::unique_ptr<TOPSYM_RMS_HANDLE> handle);

}  // namespace Velkor
