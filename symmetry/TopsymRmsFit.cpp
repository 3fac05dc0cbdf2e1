// The combination search of the RMS search: one cached accumulator per unit
// choice, merged per combination.
//
// TOPSYM_RMS_FitExhaustive walks every combination in the fixed order
// (target sets, then alternative classes, then class members with the first
// unit fastest) and keeps the first with the lowest RMS. TOPSYM_RMS_Fit
// finds the same combination without visiting them all: a fit over the
// units chosen so far can only be better than a fit over all units, so a
// partial choice whose fit is already worse than the best combination found
// cannot lead to a better one. Every combination that survives is evaluated
// exactly as the exhaustive walk evaluates it, and ties go to the one that
// walk meets first.
#include <algorithm>
#include <cmath>
#include <limits>

#include "TopsymRms.h"

namespace Velkor {

using Miravel::CMatrix3x3;
using Miravel::CPoint3d;

namespace {

CPoint3d Point(const std::vector<double>& coordinates, std::int32_t atom) {
    const std::size_t i = 3 * static_cast<std::size_t>(atom);
    return {coordinates[i], coordinates[i + 1], coordinates[i + 2]};
}

// Calls pair(reference atom, structure atom) for every compared position of
// a unit with reference side d and structure side b. A factored terminal
// unit's orders are orders of its own atoms; they pair the terminal atoms of
// the images that its parent's current choice gives the parent on each side.
// The images of a terminal unit's parent under its unit's current choice,
// on the reference side and on the structure side.
bool ParentImages(const TOPSYM_RMS_UNIT& unit, std::int32_t& referenceParent, std::int32_t& fitParent) {
    const TOPSYM_RMS_UNIT& parent = *unit.parentUnit;
    TOPSYM_TUPLE pd;
    TOPSYM_TUPLE pb;
    if (!TOPSYM_Alternative(parent.node, parent.item, parent.d, pd) ||
        !TOPSYM_Alternative(parent.node, parent.item, parent.b, pb)) {
        return false;
    }
    referenceParent = pd.atoms[unit.parentPosition];
    fitParent = pb.atoms[unit.parentPosition];
    return true;
}

template <class Pair>
bool ForEachPair(const TOPSYM_RMS_HANDLE& h, const TOPSYM_RMS_UNIT& unit, std::int32_t d, std::int32_t b, Pair&& pair) {
    TOPSYM_TUPLE td;
    TOPSYM_TUPLE tb;
    if (!TOPSYM_Alternative(unit.node, unit.item, d, td) || !TOPSYM_Alternative(unit.node, unit.item, b, tb)) {
        return false;
    }
    if (!unit.terminal) {
        for (std::int32_t k : unit.comparedPositions) pair(td.atoms[k], tb.atoms[k]);
        return true;
    }
    std::int32_t referenceParent = 0;
    std::int32_t fitParent = 0;
    if (!ParentImages(unit, referenceParent, fitParent)) return false;
    const TOPSYM_RESULT* r = h.analysis.get();
    const std::int32_t* referenceAtoms = TOPSYM_TerminalAtoms(r, referenceParent, unit.rank);
    const std::int32_t* fitAtoms = TOPSYM_TerminalAtoms(r, fitParent, unit.rank);
    if (referenceAtoms == nullptr || fitAtoms == nullptr) return false;
    const std::int32_t* own = unit.node->List(0);
    const std::int32_t count = unit.node->count;
    auto local = [&](std::int32_t atom) { return static_cast<std::int32_t>(std::find(own, own + count, atom) - own); };
    for (std::int32_t k : unit.comparedPositions)
        pair(referenceAtoms[local(td.atoms[k])], fitAtoms[local(tb.atoms[k])]);
    return true;
}

// A terminal unit's pairs follow its parent's choice: its caches hold them
// for one pair of parent images at a time.
bool FollowParent(TOPSYM_RMS_UNIT& unit) {
    if (!unit.terminal) return true;
    std::int32_t referenceParent = 0;
    std::int32_t fitParent = 0;
    if (!ParentImages(unit, referenceParent, fitParent)) return false;
    if (referenceParent != unit.cachedReferenceParent || fitParent != unit.cachedFitParent) {
        std::fill(unit.computed.begin(), unit.computed.end(), 0);
        std::fill(unit.fitted.begin(), unit.fitted.end(), 0);
        unit.cachedReferenceParent = referenceParent;
        unit.cachedFitParent = fitParent;
    }
    return true;
}

std::size_t SlotIndex(const TOPSYM_RMS_UNIT& unit, std::int32_t d, std::int32_t b) {
    return static_cast<std::size_t>(d) * static_cast<std::size_t>(unit.width) + static_cast<std::size_t>(b);
}

// The accumulator of reference side d and structure side b of a unit,
// summed on first use: only combinations that are fitted need it.
const CKabschAccumulator* Slot(TOPSYM_RMS_HANDLE& h, TOPSYM_RMS_UNIT& unit, std::int32_t d, std::int32_t b) {
    if (!FollowParent(unit)) return nullptr;
    const std::size_t slot = SlotIndex(unit, d, b);
    CKabschAccumulator& fit = unit.cache[slot];
    if (unit.fitted[slot]) return &fit;
    fit.ResetCalculation();
    const bool ok = ForEachPair(h, unit, d, b, [&](std::int32_t referenceAtom, std::int32_t fitAtom) {
        fit.SumAtomAlign(Point(h.referenceCoordinates, referenceAtom), Point(h.fitCoordinates, fitAtom));
    });
    if (!ok) return nullptr;
    unit.fitted[slot] = 1;
    return &fit;
}

// The same pairs as moments for the bounds, summed on first use.
// The unit's caches must follow its parent's current choice.
const TOPSYM_RMS_MOMENTS* FollowedSlotMoments(TOPSYM_RMS_HANDLE& h, TOPSYM_RMS_UNIT& unit, std::int32_t d,
                                              std::int32_t b) {
    const std::size_t slot = SlotIndex(unit, d, b);
    TOPSYM_RMS_MOMENTS& moments = unit.moments[slot];
    if (unit.computed[slot]) return &moments;
    moments.Reset();
    const bool ok = ForEachPair(h, unit, d, b, [&](std::int32_t referenceAtom, std::int32_t fitAtom) {
        moments.Add(Point(h.referenceCoordinates, referenceAtom) - h.referenceOrigin,
                    Point(h.fitCoordinates, fitAtom) - h.fitOrigin);
    });
    if (!ok) return nullptr;
    unit.computed[slot] = 1;
    return &moments;
}

const TOPSYM_RMS_MOMENTS* SlotMoments(TOPSYM_RMS_HANDLE& h, TOPSYM_RMS_UNIT& unit, std::int32_t d, std::int32_t b) {
    return FollowParent(unit) ? FollowedSlotMoments(h, unit, d, b) : nullptr;
}

bool Usable(const TOPSYM_RMS_HANDLE& h) {
    const std::size_t size = 3 * static_cast<std::size_t>(h.atomCount);
    return h.fitCoordinates.size() == size && h.referenceCoordinates.size() == size;
}

// Clears the caches: the coordinates may have changed.
void ClearCaches(TOPSYM_RMS_HANDLE& h) {
    for (TOPSYM_RMS_UNIT* unit : h.present) {
        std::fill(unit->computed.begin(), unit->computed.end(), 0);
        std::fill(unit->fitted.begin(), unit->fitted.end(), 0);
        unit->cachedReferenceParent = -1;
        unit->cachedFitParent = -1;
    }
}

// Picks the origins of the bounds: the centroids of the atoms that take part
// in matchings. Only the pruned search bounds.
void PlaceOrigins(TOPSYM_RMS_HANDLE& h) {
    CPoint3d r, m;
    double n = 0.0;
    for (std::int32_t a = 0; a < h.atomCount; ++a) {
        if (h.status[static_cast<std::size_t>(a)] == TOPSYM_RMS_OTHER) continue;
        r += Point(h.referenceCoordinates, a);
        m += Point(h.fitCoordinates, a);
        n += 1.0;
    }
    h.referenceOrigin = n > 0.0 ? r / n : CPoint3d();
    h.fitOrigin = n > 0.0 ? m / n : CPoint3d();
}

// The combination's fit: every unit's slot merged into an empty fit in
// ascending unit order, as both searches do it.
bool Evaluate(TOPSYM_RMS_HANDLE& h, double& rms, CMatrix3x3& rotation, CPoint3d& translation) {
    CKabschAccumulator k;
    for (TOPSYM_RMS_UNIT* unit : h.present) {
        const CKabschAccumulator* slot = Slot(h, *unit, unit->d, unit->b);
        if (slot == nullptr) return false;
        k += *slot;
    }
    rms = 0.0;
    k.Calculate(rms, rotation, translation);
    return true;
}

void SetDigits(TOPSYM_RMS_HANDLE& h, std::int64_t v, bool referenceSide) {
    for (std::size_t u = h.present.size(); u-- > 0;) {
        TOPSYM_RMS_UNIT& unit = *h.present[u];
        const std::int32_t digit = static_cast<std::int32_t>(v % unit.targetSets);
        v /= unit.targetSets;
        (referenceSide ? unit.d : unit.b) = digit;
    }
}

// Depth-first search over the units, and inside a mapping set over its
// positions, with fits that bound every completion from below. A unit's
// pairs cost at least what the centroids of its two atom sets cost under
// the same transform (the rest is the spread about the centroids), so the
// pairs chosen so far, with every undecided part standing at its centroids,
// fitted together, bound all completions. Bounds are solved from pair
// moments; only complete combinations are fitted with the cached
// accumulators, as the walk fits them. The storage lives in the handle: a
// fit allocates nothing once the handle is set up.
// Orientable units below a depth from which their bound is worth taking:
// fewer rarely pay for the decomposition.
constexpr std::size_t kOrientedUnits = 5;
// After this many orientation bounds, they are kept only while at least one
// in kOrientedYield prunes.
constexpr std::int64_t kOrientedTrial = 16;
constexpr std::int64_t kOrientedYield = 8;

class PrunedSearch {
public:
    explicit PrunedSearch(TOPSYM_RMS_HANDLE& h_) : h(h_), order(h_.searchOrder), partial(h_.chosenPairs) {
        // Rounding of the closed-form solve grows with the coordinates'
        // magnitude; bounds within this margin of the best are not trusted
        // to prune.
        double sum = 0.0;
        for (std::int32_t a = 0; a < h.atomCount; ++a) {
            if (h.status[static_cast<std::size_t>(a)] == TOPSYM_RMS_OTHER) continue;
            sum += (Point(h.referenceCoordinates, a) - h.referenceOrigin).SumSquares() +
                   (Point(h.fitCoordinates, a) - h.fitOrigin).SumSquares();
        }
        std::size_t compared = 0;
        for (const TOPSYM_RMS_UNIT* unit : order) compared += unit->comparedPositions.size();
        total = static_cast<double>(compared);
        // Near a perfect fit the square root magnifies rounding of the sums.
        const double n = std::max(1.0, total);
        margin = 1e-5 * (1.0 + std::sqrt(sum / (2.0 * n))) + std::sqrt(2.0 * 1e-9 * sum / n);
    }

    bool Run(CMatrix3x3& rotation, CPoint3d& translation, double& rms) {
        partial[0].Reset();
        h.pendingTerminals[0].Reset();
        if (!PrepareCentroids()) return false;
        if (!Descend(0)) return false;
        rms = bestRms;
        rotation = bestRotation;
        translation = bestTranslation;
        return true;
    }

private:
    bool Prunable(double bound) const { return found && bound > bestRms + margin; }

    // Centroids of each unit's compared atoms on both sides, per symmetry
    // class where the unit is searched position by position (its positions
    // map within their class); the search takes unit 0 first, then the
    // units that lose most by standing at their centroids.
    bool PrepareCentroids() {
        for (TOPSYM_RMS_UNIT* unit : order) {
            unit->centroids.Reset();
            unit->childCentroids.Reset();
            unit->spread = 0.0;
            if (unit->terminal) {
                TerminalSpread(*unit);
                continue;
            }
            if (unit->targetSets != 1) continue;
            PrepareChildCentroids(*unit);
            unit->centroids = unit->childCentroids;
            if (unit->comparedPositions.empty()) continue;
            TOPSYM_TUPLE t0;
            if (!TOPSYM_Alternative(unit->node, unit->item, 0, t0)) return false;
            CPoint3d r, m;
            for (std::int32_t p : unit->comparedPositions) {
                r += Point(h.referenceCoordinates, t0.atoms[p]);
                m += Point(h.fitCoordinates, t0.atoms[p]);
            }
            const std::size_t n = unit->comparedPositions.size();
            r /= static_cast<double>(n);
            m /= static_cast<double>(n);
            for (std::int32_t p : unit->comparedPositions) {
                unit->spread += Point(h.referenceCoordinates, t0.atoms[p]).Distance2(r);
            }
            if (unit->positionOrder.empty()) {
                unit->centroids.Add(r - h.referenceOrigin, m - h.fitOrigin, static_cast<double>(n));
                continue;
            }
            for (std::int32_t c = 0; c < unit->classCount; ++c) {
                CPoint3d rc, mc;
                double nc = 0.0;
                for (std::size_t j = 0; j < unit->positionOrder.size(); ++j) {
                    if (unit->positionClass[j] != c) continue;  // other classes, and parents only
                    rc += Point(h.referenceCoordinates, t0.atoms[unit->positionOrder[j]]) - h.referenceOrigin;
                    mc += Point(h.fitCoordinates, t0.atoms[unit->positionOrder[j]]) - h.fitOrigin;
                    nc += 1.0;
                }
                unit->centroids.Add(rc / nc, mc / nc, nc);
            }
        }
        // (A plain sort with unit order breaking ties: a stable sort would
        // allocate.)
        std::sort(order.begin(), order.end(), [](const TOPSYM_RMS_UNIT* x, const TOPSYM_RMS_UNIT* y) {
            if ((x->node->kind == TOPSYM_UNSYMMETRIC) != (y->node->kind == TOPSYM_UNSYMMETRIC)) {
                return x->node->kind == TOPSYM_UNSYMMETRIC;
            }
            // Terminal units after every parent.
            if (x->terminal != y->terminal) return y->terminal;
            if (x->spread != y->spread) return x->spread > y->spread;
            return x < y;  // units live in one array, in unit order
        });
        std::vector<TOPSYM_RMS_MOMENTS>& suffix = h.centroidSuffix;
        suffix[order.size()].Reset();
        for (std::size_t k = order.size(); k-- > 0;) {
            suffix[k] = suffix[k + 1];
            suffix[k] += order[k]->centroids;
        }
        return PrepareOrientation();
    }

    // Pairs and triples of atoms, all compared, whose every alternative
    // pairs the unit's own atoms.
    static bool Orientable(const TOPSYM_RMS_UNIT& unit) {
        return !unit.terminal && unit.children.empty() && unit.targetSets == 1 && unit.positionOrder.empty() &&
               !unit.comparedPositions.empty() && (unit.node->kind == TOPSYM_SBP || unit.node->kind == TOPSYM_SBT);
    }

    // Which units are orientable, and which of them lie deeper than each
    // depth. Their key matrices are worked out when a bound first needs
    // them.
    bool PrepareOrientation() {
        h.orientedUnits.clear();
        for (std::size_t k = 0; k < order.size(); ++k) {
            TOPSYM_RMS_UNIT& unit = *order[k];
            unit.orientable = Orientable(unit);
            if (unit.orientable) {
                unit.oriented.Clear();
                if (!BothSpreads(unit)) return false;
                h.orientedUnits.push_back(&unit.oriented);
            }
            h.orientedFrom[k] = h.orientedUnits.size();
        }
        h.orientedFrom[order.size()] = h.orientedUnits.size();
        orientedKeys = false;
        return true;
    }

    // The spread of a unit's atoms about their centroids on both sides,
    // the same for every alternative, before the keys give it.
    bool BothSpreads(TOPSYM_RMS_UNIT& unit) {
        TOPSYM_TUPLE t0;
        if (!TOPSYM_Alternative(unit.node, unit.item, 0, t0)) return false;
        CPoint3d m;
        for (std::int32_t p : unit.comparedPositions) m += Point(h.fitCoordinates, t0.atoms[p]);
        m /= static_cast<double>(unit.comparedPositions.size());
        double fitSpread = 0.0;
        for (std::int32_t p : unit.comparedPositions) fitSpread += Point(h.fitCoordinates, t0.atoms[p]).Distance2(m);
        unit.oriented.spread = unit.spread + fitSpread;
        return true;
    }

    // The key matrices of the orientable units' alternatives.
    bool OrientedKeys() {
        for (TOPSYM_RMS_UNIT* unit : order) {
            if (!unit->orientable) continue;
            unit->oriented.Clear();
            for (std::int32_t b = 0; b < unit->width; ++b) {
                scratch.Reset();
                const bool ok = ForEachPair(h, *unit, 0, b, [&](std::int32_t referenceAtom, std::int32_t fitAtom) {
                    scratch.Add(Point(h.referenceCoordinates, referenceAtom) - h.referenceOrigin,
                                Point(h.fitCoordinates, fitAtom) - h.fitOrigin);
                });
                if (!ok) return false;
                unit->oriented.AddAlternative(scratch);
            }
        }
        orientedKeys = true;
        return true;
    }

    // The centroid bound of the choice comes as an RMS: the orientation
    // bound exceeds it by at most the spread of the units it charges, so
    // when that cannot reach the pruning level it is not taken.
    bool OrientationPrunes(std::size_t depth, const TOPSYM_RMS_MOMENTS& part, double centroidBound) {
        if (!found) return false;
        const std::size_t from = h.orientedFrom[depth];
        const std::size_t count = h.orientedUnits.size() - from;
        if (count < kOrientedUnits) return false;
        double spread = 0.0;
        for (std::size_t u = from; u < h.orientedUnits.size(); ++u) spread += h.orientedUnits[u]->spread;
        if (centroidBound * centroidBound * total + spread <= PruningSquares()) return false;
        // Where it rarely prunes (the molecule's parts move together), it is
        // given up for the rest of the fit.
        if (orientedTries >= kOrientedTrial && orientedPrunes * kOrientedYield < orientedTries) return false;
        ++orientedTries;
        if (!orientedKeys && !OrientedKeys()) return false;
        SetBase(depth);  // deeper levels have used the base since
        scratch = base;
        scratch += part;
        const double squares = TOPSYM_RMS_OrientedLeastSquares(scratch, h.orientedUnits.data() + from, count);
        const bool prunes = Prunable(std::sqrt(squares / total));
        orientedPrunes += prunes;
        return prunes;
    }

    // A terminal unit's spread orders it among the terminal units.
    void TerminalSpread(TOPSYM_RMS_UNIT& unit) {
        const std::int32_t* own = unit.node->List(0);
        CPoint3d r;
        for (std::int32_t k = 0; k < unit.node->count; ++k) r += Point(h.referenceCoordinates, own[k]);
        r /= static_cast<double>(unit.node->count);
        for (std::int32_t k = 0; k < unit.node->count; ++k)
            unit.spread += Point(h.referenceCoordinates, own[k]).Distance2(r);
    }

    // While the parents are undecided, the terminal atoms of each class
    // meet atoms of the same class: with one target set on both sides, the
    // class's atoms on the structure side are the same as on the reference
    // side, and cost at least what their centroids cost.
    void PrepareChildCentroids(TOPSYM_RMS_UNIT& unit) {
        const std::vector<TOPSYM_ATOM>& atoms = h.analysis->graph.atoms;
        for (std::size_t i = 0; i < unit.children.size(); ++i) {
            const TOPSYM_RMS_UNIT* child = unit.children[i];
            if (child->targetSets != 1) continue;
            const std::int32_t cls = atoms[static_cast<std::size_t>(child->node->List(0)[0])].mark;
            bool seen = false;
            for (std::size_t j = 0; j < i && !seen; ++j) {
                const TOPSYM_RMS_UNIT* other = unit.children[j];
                seen = other->targetSets == 1 && atoms[static_cast<std::size_t>(other->node->List(0)[0])].mark == cls;
            }
            if (seen) continue;
            CPoint3d rc, mc;
            double nc = 0.0;
            for (const TOPSYM_RMS_UNIT* member : unit.children) {
                const std::int32_t* own = member->node->List(0);
                if (member->targetSets != 1 || atoms[static_cast<std::size_t>(own[0])].mark != cls) continue;
                for (std::int32_t k = 0; k < member->node->count; ++k) {
                    rc += Point(h.referenceCoordinates, own[k]) - h.referenceOrigin;
                    mc += Point(h.fitCoordinates, own[k]) - h.fitOrigin;
                    nc += 1.0;
                }
            }
            unit.childCentroids.Add(rc / nc, mc / nc, nc);
        }
    }

    // A terminal unit with every atom compared, once its parent's choice is
    // made: its atoms on each side stand at their centroid.
    void LiveCentroid(TOPSYM_RMS_UNIT& child) {
        child.liveCentroid.Reset();
        CPoint3d r, m;
        double n = 0.0;
        ForEachPair(h, child, 0, 0, [&](std::int32_t referenceAtom, std::int32_t fitAtom) {
            r += Point(h.referenceCoordinates, referenceAtom) - h.referenceOrigin;
            m += Point(h.fitCoordinates, fitAtom) - h.fitOrigin;
            n += 1.0;
        });
        if (n > 0.0) child.liveCentroid.Add(r / n, m / n, n);
    }

    // The chosen units with the centroids of the later ones: what every
    // bound at this depth starts from. Terminal units of decided parents
    // stand at their own centroids; those of the unit being decided at the
    // centroids of their classes.
    void SetBase(std::size_t depth) {
        base = partial[depth];
        base += h.centroidSuffix[depth + 1];
        base += h.pendingTerminals[depth];
        const TOPSYM_RMS_UNIT& unit = *order[depth];
        if (unit.terminal && unit.targetSets == 1) base -= unit.liveCentroid;
        base += unit.childCentroids;
    }

    // The least squares beyond which a bound prunes: a bound needs to be
    // solved no further than that.
    double PruningSquares() const {
        if (!found) return std::numeric_limits<double>::infinity();
        const double rms = bestRms + margin;
        return rms * rms * total * (1.0 + 1e-12);
    }

    // The base with a unit's part, as an RMS over all pairs.
    double Bound(const TOPSYM_RMS_MOMENTS& part) {
        scratch = base;
        scratch += part;
        return std::sqrt(scratch.LeastSquares(PruningSquares()) / total);
    }

    // The unit's pairs come as moments when the caller has summed them.
    bool Choose(std::size_t depth, TOPSYM_RMS_UNIT& unit, std::int32_t d, std::int32_t b,
                const TOPSYM_RMS_MOMENTS* pairs = nullptr) {
        unit.d = d;
        unit.b = b;
        partial[depth + 1] = partial[depth];
        partial[depth + 1] += pairs != nullptr ? *pairs : *SlotMoments(h, unit, d, b);
        TOPSYM_RMS_MOMENTS& pending = h.pendingTerminals[depth + 1];
        pending = h.pendingTerminals[depth];
        if (unit.terminal && unit.targetSets == 1) pending -= unit.liveCentroid;
        for (TOPSYM_RMS_UNIT* child : unit.children) {
            if (child->targetSets != 1) continue;
            LiveCentroid(*child);
            pending += child->liveCentroid;
        }
        return Descend(depth + 1);
    }

    bool Descend(std::size_t depth) {
        if (depth == order.size()) return Leaf();
        TOPSYM_RMS_UNIT& unit = *order[depth];
        if (!unit.positionOrder.empty()) return Branch(depth, unit);
        std::vector<TOPSYM_RMS_CHOICE>& list = unit.choices;
        if (!FollowParent(unit)) return false;
        std::size_t c = 0;
        for (std::int32_t d = 0; d < unit.targetSets; ++d) {
            for (std::int32_t b = 0; b < unit.width; ++b) {
                if (unit.redundant[static_cast<std::size_t>(d * unit.width + b)]) continue;
                const TOPSYM_RMS_MOMENTS* pairs = FollowedSlotMoments(h, unit, d, b);
                if (pairs == nullptr) return false;
                list[c++] = {0.0, d, b, pairs};
            }
        }
        // A single choice needs no bound: the next depth bounds it anyway.
        if (c == 1) return Choose(depth, unit, list[0].d, list[0].b, list[0].pairs);
        SetBase(depth);
        for (std::size_t k = 0; k < c; ++k) list[k].bound = Bound(*list[k].pairs);
        // The most promising choice first finds a good best early.
        std::sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(c),
                  [](const TOPSYM_RMS_CHOICE& x, const TOPSYM_RMS_CHOICE& y) {
                      return x.bound != y.bound ? x.bound < y.bound : (x.d != y.d ? x.d < y.d : x.b < y.b);
                  });
        for (std::size_t k = 0; k < c; ++k) {
            if (Prunable(list[k].bound)) break;  // sorted: the rest are worse
            if (OrientationPrunes(depth, *list[k].pairs, list[k].bound)) continue;
            if (!Choose(depth, unit, list[k].d, list[k].b, list[k].pairs)) return false;
        }
        return true;
    }

    // A mapping set of one target set, decided position by position: the
    // alternatives that agree on the positions decided so far form a branch;
    // the undecided positions of each symmetry class stand at the centroids
    // of that class's atoms still open on either side (the same atoms for
    // every alternative of the branch).
    bool Branch(std::size_t depth, TOPSYM_RMS_UNIT& unit) {
        TOPSYM_TUPLE t0;
        if (!TOPSYM_Alternative(unit.node, unit.item, 0, t0)) return false;
        std::fill(unit.openReference.begin(), unit.openReference.begin() + unit.classCount, CPoint3d());
        std::fill(unit.openFit.begin(), unit.openFit.begin() + unit.classCount, CPoint3d());
        std::fill(unit.openCount.begin(), unit.openCount.begin() + unit.classCount, 0);
        for (std::size_t j = 0; j < unit.positionOrder.size(); ++j) {
            if (!unit.levelCompared[j]) continue;
            const std::int32_t atom = t0.atoms[unit.positionOrder[j]];
            const std::size_t c = static_cast<std::size_t>(unit.positionClass[j]);
            unit.openReference[c] += Point(h.referenceCoordinates, atom) - h.referenceOrigin;
            unit.openFit[c] += Point(h.fitCoordinates, atom) - h.fitOrigin;
            ++unit.openCount[c];
        }
        unit.decidedPairs[0].Reset();
        return BranchLevel(depth, unit, t0, 0, unit.width, 0, 0);
    }

    bool BranchLevel(std::size_t depth, TOPSYM_RMS_UNIT& unit, const TOPSYM_TUPLE& t0, std::int32_t first,
                     std::int32_t last, std::size_t level, std::size_t stack) {
        const std::size_t levels = unit.positionOrder.size();
        const std::int32_t* sorted = unit.sortedAlternatives.data();
        if (level == levels) {
            // Alternatives left agree on every compared position: the walk
            // meets the smallest first.
            std::int32_t b = sorted[first];
            for (std::int32_t k = first + 1; k < last; ++k) b = std::min(b, sorted[k]);
            // Its pairs are the ones decided on the way down.
            return Choose(depth, unit, 0, b, &unit.decidedPairs[level]);
        }
        const std::int32_t refAtom = t0.atoms[unit.positionOrder[level]];
        const CPoint3d ref = Point(h.referenceCoordinates, refAtom) - h.referenceOrigin;
        const std::size_t classes = static_cast<std::size_t>(unit.classCount);
        const std::size_t cell = level * classes;
        // A parent's position that is not compared splits the alternatives
        // by its image but adds no pair.
        const bool paired = unit.levelCompared[level] != 0;
        const std::size_t own = paired ? static_cast<std::size_t>(unit.positionClass[level]) : classes;
        // Split the range by the image at this level.
        std::size_t count = 0;
        for (std::int32_t k = first; k < last;) {
            const std::int32_t image = unit.images[static_cast<std::size_t>(sorted[k]) * levels + level];
            std::int32_t end = k + 1;
            while (end < last && unit.images[static_cast<std::size_t>(sorted[end]) * levels + level] == image) ++end;
            unit.branches[stack + count++] = {0.0, k, end};
            k = end;
        }
        TOPSYM_RMS_BRANCH* branches = unit.branches.data() + stack;
        if (count > 1 && paired) {
            SetBase(depth);
            base += unit.decidedPairs[level];
            // The other classes' open atoms are the same for every branch.
            for (std::size_t k = 0; k < classes; ++k) {
                const std::int32_t n = unit.openCount[cell + k];
                if (k != own && n > 0) base.Add(unit.openReference[cell + k] / n, unit.openFit[cell + k] / n, n);
            }
            const std::int32_t ownOpen = unit.openCount[cell + own] - 1;
            for (std::size_t c = 0; c < count; ++c) {
                const std::int32_t image =
                    unit.images[static_cast<std::size_t>(sorted[branches[c].first]) * levels + level];
                const CPoint3d fit = Point(h.fitCoordinates, image) - h.fitOrigin;
                scratch = base;
                scratch.Add(ref, fit);
                if (ownOpen > 0) {
                    scratch.Add((unit.openReference[cell + own] - ref) / ownOpen,
                                (unit.openFit[cell + own] - fit) / ownOpen, ownOpen);
                }
                branches[c].bound = std::sqrt(scratch.LeastSquares(PruningSquares()) / total);
            }
            std::sort(branches, branches + count, [](const TOPSYM_RMS_BRANCH& x, const TOPSYM_RMS_BRANCH& y) {
                return x.bound != y.bound ? x.bound < y.bound : x.first < y.first;
            });
        }
        for (std::size_t c = 0; c < count; ++c) {
            if (count > 1 && paired && Prunable(branches[c].bound)) break;
            const std::int32_t image =
                unit.images[static_cast<std::size_t>(sorted[branches[c].first]) * levels + level];
            const CPoint3d fit = Point(h.fitCoordinates, image) - h.fitOrigin;
            unit.decidedPairs[level + 1] = unit.decidedPairs[level];
            if (paired) unit.decidedPairs[level + 1].Add(ref, fit);
            const std::size_t next = cell + classes;
            std::copy_n(unit.openReference.begin() + static_cast<std::ptrdiff_t>(cell), classes,
                        unit.openReference.begin() + static_cast<std::ptrdiff_t>(next));
            std::copy_n(unit.openFit.begin() + static_cast<std::ptrdiff_t>(cell), classes,
                        unit.openFit.begin() + static_cast<std::ptrdiff_t>(next));
            std::copy_n(unit.openCount.begin() + static_cast<std::ptrdiff_t>(cell), classes,
                        unit.openCount.begin() + static_cast<std::ptrdiff_t>(next));
            if (paired) {
                unit.openReference[next + own] -= ref;
                unit.openFit[next + own] -= fit;
                --unit.openCount[next + own];
            }
            if (!BranchLevel(depth, unit, t0, branches[c].first, branches[c].last, level + 1, stack + count)) {
                return false;
            }
        }
        return true;
    }

    bool Leaf() {
        double rms = 0.0;
        CMatrix3x3 rotation;
        CPoint3d translation;
        if (!Evaluate(h, rms, rotation, translation)) return false;
        if (!found || rms < bestRms || (rms == bestRms && WalkedBefore())) {
            found = true;
            bestRms = rms;
            bestRotation = rotation;
            bestTranslation = translation;
            for (TOPSYM_RMS_UNIT* unit : h.present) {
                unit->best.d = unit->d;
                unit->best.b = unit->b;
            }
        }
        return true;
    }

    // Whether the exhaustive walk meets the current choice before the best:
    // target sets first (the first unit most significant), then classes of
    // alternatives likewise, then class members with the last unit most
    // significant.
    bool WalkedBefore() const {
        const std::vector<TOPSYM_RMS_UNIT*>& units = h.present;
        for (const TOPSYM_RMS_UNIT* u : units) {
            if (u->d != u->best.d) return u->d < u->best.d;
        }
        for (const TOPSYM_RMS_UNIT* u : units) {
            const std::int32_t cls = u->b % u->targetSets;
            const std::int32_t bestCls = u->best.b % u->targetSets;
            if (cls != bestCls) return cls < bestCls;
        }
        for (std::size_t k = units.size(); k-- > 0;) {
            const TOPSYM_RMS_UNIT* u = units[k];
            const std::int32_t member = u->b / u->targetSets;
            const std::int32_t bestMember = u->best.b / u->targetSets;
            if (member != bestMember) return member < bestMember;
        }
        return false;
    }

    TOPSYM_RMS_HANDLE& h;
    std::vector<TOPSYM_RMS_UNIT*>& order;
    std::vector<TOPSYM_RMS_MOMENTS>& partial;
    TOPSYM_RMS_MOMENTS base;
    TOPSYM_RMS_MOMENTS scratch;
    double total = 0.0;
    double margin = 0.0;
    bool found = false;
    bool orientedKeys = false;
    std::int64_t orientedTries = 0;
    std::int64_t orientedPrunes = 0;
    double bestRms = std::numeric_limits<double>::infinity();
    CMatrix3x3 bestRotation;
    CPoint3d bestTranslation;
};

}  // namespace

std::int32_t TOPSYM_RMS_FitExhaustive(TOPSYM_RMS_HANDLE* handle, CMatrix3x3& rotation, CPoint3d& translation,
                                      double& rms) {
    TOPSYM_RMS_HANDLE& h = *handle;
    if (!Usable(h)) return 0;
    ClearCaches(h);
    bool found = false;
    double bestRms = 0.0;
    const std::int64_t p = h.combinations;
    for (std::int64_t i = 0; i < p; ++i) {
        SetDigits(h, i, true);
        for (std::int64_t j = 0; j < p; ++j) {
            SetDigits(h, j, false);
            for (;;) {
                double value = 0.0;
                CMatrix3x3 u;
                CPoint3d t;
                if (!Evaluate(h, value, u, t)) return 0;
                if (!found || value < bestRms) {
                    found = true;
                    bestRms = value;
                    rotation = u;
                    translation = t;
                }
                bool wrapped = true;
                for (TOPSYM_RMS_UNIT* unit : h.present) {
                    unit->b += unit->targetSets;
                    if (unit->b < unit->width) {
                        wrapped = false;
                        break;
                    }
                    unit->b %= unit->targetSets;
                }
                if (wrapped) break;
            }
        }
    }
    rms = bestRms;
    return 1;
}

namespace {

// A walk of at most this many combinations costs less than bounding it: a
// molecule with one ring flip or none, for example.
constexpr std::int64_t kShortWalk = 6;

// Whether the exhaustive walk meets at most kShortWalk combinations.
bool ShortWalk(const TOPSYM_RMS_HANDLE& h) {
    if (h.combinations > kShortWalk) return false;
    std::int64_t walk = h.combinations * h.combinations;
    for (const TOPSYM_RMS_UNIT* unit : h.present) {
        walk *= (unit->width + unit->targetSets - 1) / unit->targetSets;
        if (walk > kShortWalk) return false;
    }
    return true;
}

}  // namespace

std::int32_t TOPSYM_RMS_Fit(TOPSYM_RMS_HANDLE* handle, CMatrix3x3& rotation, CPoint3d& translation, double& rms) {
    TOPSYM_RMS_HANDLE& h = *handle;
    if (!Usable(h)) return 0;
    // Both walks find the same combination.
    if (ShortWalk(h)) return TOPSYM_RMS_FitExhaustive(handle, rotation, translation, rms);
    ClearCaches(h);
    PlaceOrigins(h);
    return PrunedSearch(h).Run(rotation, translation, rms) ? 1 : 0;
}

namespace {

// The sum of squared distances of a unit's pairs for reference side d and
// structure side b, where they stand; false when an alternative is missing.
bool InPlaceSquares(const TOPSYM_RMS_HANDLE& h, const TOPSYM_RMS_UNIT& unit, std::int32_t d, std::int32_t b,
                    double& sum) {
    sum = 0.0;
    return ForEachPair(h, unit, d, b, [&](std::int32_t referenceAtom, std::int32_t fitAtom) {
        sum += Point(h.referenceCoordinates, referenceAtom).Distance2(Point(h.fitCoordinates, fitAtom));
    });
}

// The lowest sum of a unit with its terminal units, each of which takes its
// own lowest choice once the unit's choice has fixed the parents' images.
bool LowestSquares(const TOPSYM_RMS_HANDLE& h, TOPSYM_RMS_UNIT& unit, double& best) {
    best = std::numeric_limits<double>::infinity();
    for (std::int32_t d = 0; d < unit.targetSets; ++d) {
        for (std::int32_t b = 0; b < unit.width; ++b) {
            if (unit.redundant[static_cast<std::size_t>(d * unit.width + b)]) continue;
            unit.d = d;
            unit.b = b;
            double sum = 0.0;
            if (!InPlaceSquares(h, unit, d, b, sum)) return false;
            for (TOPSYM_RMS_UNIT* child : unit.children) {
                double lowest = 0.0;
                if (!LowestSquares(h, *child, lowest)) return false;
                sum += lowest;
            }
            best = std::min(best, sum);
        }
    }
    return true;
}

}  // namespace

// Without a transform the units do not interact: the sum of squares is
// lowest when every unit takes its own lowest choice (a terminal unit given
// its parent's).
std::int32_t TOPSYM_RMS_Difference(TOPSYM_RMS_HANDLE* handle, double& rms) {
    TOPSYM_RMS_HANDLE& h = *handle;
    if (!Usable(h) || h.comparedCount <= 0) return 0;
    double total = 0.0;
    for (TOPSYM_RMS_UNIT* unit : h.present) {
        if (unit->terminal) continue;  // with its parent
        double best = 0.0;
        if (!LowestSquares(h, *unit, best)) return 0;
        total += best;
    }
    rms = std::sqrt(total / h.comparedCount);
    return 1;
}

}  // namespace Velkor
