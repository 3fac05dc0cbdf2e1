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

// The accumulator of reference side d and structure side b of a unit,
// summed on first use.
const CKabschFit* Slot(TOPSYM_RMS_HANDLE& h, TOPSYM_RMS_UNIT& unit, std::int32_t d, std::int32_t b) {
    const std::size_t slot = static_cast<std::size_t>(d) * static_cast<std::size_t>(unit.width) + static_cast<std::size_t>(b);
    CKabschFit& fit = unit.cache[slot];
    if (unit.computed[slot]) return &fit;
    TOPSYM_TUPLE t0;
    TOPSYM_TUPLE td;
    TOPSYM_TUPLE tb;
    if (!TOPSYM_Alternative(unit.node, unit.item, 0, t0) || !TOPSYM_Alternative(unit.node, unit.item, d, td) ||
        !TOPSYM_Alternative(unit.node, unit.item, b, tb)) {
        return nullptr;
    }
    fit.ResetCalculation();
    for (std::int32_t k : unit.comparedPositions) {
        fit.SumAtomAlign(Point(h.referenceCoordinates, td.atoms[k]), Point(h.fitCoordinates, tb.atoms[k]));
    }
    unit.computed[slot] = 1;
    return &fit;
}

bool Usable(const TOPSYM_RMS_HANDLE& h) {
    const std::size_t size = 3 * static_cast<std::size_t>(h.atomCount);
    return h.fitCoordinates.size() == size && h.referenceCoordinates.size() == size;
}

void ClearCaches(TOPSYM_RMS_HANDLE& h) {
    for (TOPSYM_RMS_UNIT& unit : h.units) std::fill(unit.computed.begin(), unit.computed.end(), 0);
}

// The combination's fit: every unit's slot merged into an empty fit in
// ascending unit order, as both searches do it.
bool Evaluate(TOPSYM_RMS_HANDLE& h, double& rms, CMatrix3x3& rotation, CPoint3d& translation) {
    CKabschFit k;
    for (TOPSYM_RMS_UNIT& unit : h.units) {
        if (!unit.present) continue;
        const CKabschFit* slot = Slot(h, unit, unit.d, unit.b);
        if (slot == nullptr) return false;
        k += *slot;
    }
    rms = 0.0;
    k.Calculate(rms, rotation, translation);
    return true;
}

void SetDigits(TOPSYM_RMS_HANDLE& h, std::int64_t v, bool referenceSide) {
    for (std::size_t u = h.units.size(); u-- > 0;) {
        TOPSYM_RMS_UNIT& unit = h.units[u];
        if (!unit.present) continue;
        const std::int32_t digit = static_cast<std::int32_t>(v % unit.targetSets);
        v /= unit.targetSets;
        (referenceSide ? unit.d : unit.b) = digit;
    }
}

// Depth-first search over the units with the partial fits as bounds. Its
// storage lives in the handle, so a fit allocates nothing.
class PrunedSearch {
public:
    explicit PrunedSearch(TOPSYM_RMS_HANDLE& h_) : h(h_), order(h_.present), partial(h_.partialFits) {
        // Rounding of the closed-form solve grows with the coordinates'
        // magnitude; bounds within this margin of the best are not trusted
        // to prune.
        double sum = 0.0;
        for (std::int32_t a = 0; a < h.atomCount; ++a) {
            if (h.status[static_cast<std::size_t>(a)] == TOPSYM_RMS_OTHER) continue;
            sum += Point(h.referenceCoordinates, a).SumSquares() + Point(h.fitCoordinates, a).SumSquares();
        }
        std::size_t compared = 0;
        for (const TOPSYM_RMS_UNIT* unit : order) compared += unit->comparedPositions.size();
        total = static_cast<double>(compared);
        margin = 1e-5 * (1.0 + std::sqrt(sum / (2.0 * std::max(1.0, total))));
    }

    bool Run(CMatrix3x3& rotation, CPoint3d& translation, double& rms) {
        partial[0].ResetCalculation();
        if (!PrepareCentroids()) return false;
        if (!Descend(0, 0)) return false;
        rms = bestRms;
        rotation = bestRotation;
        translation = bestTranslation;
        return true;
    }

private:
    bool Prunable(double bound) const { return found && bound > bestRms + margin; }

    bool Descend(std::size_t depth, std::size_t pairs) {
        if (depth == order.size()) return Leaf();
        TOPSYM_RMS_UNIT& unit = *order[depth];
        const std::size_t unitPairs = pairs + unit.comparedPositions.size();
        std::vector<TOPSYM_RMS_CHOICE>& list = unit.choices;
        std::size_t c = 0;
        for (std::int32_t d = 0; d < unit.targetSets; ++d) {
            for (std::int32_t b = 0; b < unit.width; ++b) {
                if (unit.redundant[static_cast<std::size_t>(d * unit.width + b)]) continue;
                const CKabschFit* slot = Slot(h, unit, d, b);
                if (slot == nullptr) return false;
                list[c++] = {Bound(depth, *slot, unitPairs), d, b};
            }
        }
        // The most promising choice first finds a good best early.
        std::sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(c), [](const TOPSYM_RMS_CHOICE& x, const TOPSYM_RMS_CHOICE& y) {
            return x.bound != y.bound ? x.bound < y.bound : (x.d != y.d ? x.d < y.d : x.b < y.b);
        });
        for (std::size_t k = 0; k < c; ++k) {
            const TOPSYM_RMS_CHOICE& choice = list[k];
            if (Prunable(choice.bound)) break;  // sorted: the rest are worse
            unit.d = choice.d;
            unit.b = choice.b;
            partial[depth + 1].ResetCalculation();
            partial[depth + 1] += partial[depth];
            partial[depth + 1] += *Slot(h, unit, choice.d, choice.b);
            if (!Descend(depth + 1, unitPairs)) return false;
        }
        return true;
    }

    // A unit's pairs cost at least what its centroids cost under the same
    // transform (the rest is the spread about the centroids), whatever the
    // choice. So the pairs chosen so far, with every later unit of one
    // target set standing at its centroids, bound every completion from
    // below. Later units of several target sets count with nothing.
    bool PrepareCentroids() {
        std::vector<CKabschFit>& suffix = h.centroidSuffix;
        suffix[order.size()].ResetCalculation();
        suffixPairs.assign(order.size() + 1, 0);
        for (std::size_t k = order.size(); k-- > 0;) {
            TOPSYM_RMS_UNIT& unit = *order[k];
            unit.centroids.ResetCalculation();
            suffixPairs[k] = suffixPairs[k + 1];
            if (unit.targetSets == 1 && !unit.comparedPositions.empty()) {
                TOPSYM_TUPLE t0;
                if (!TOPSYM_Alternative(unit.node, unit.item, 0, t0)) return false;
                CPoint3d r, m;
                for (std::int32_t p : unit.comparedPositions) {
                    r += Point(h.referenceCoordinates, t0.atoms[p]);
                    m += Point(h.fitCoordinates, t0.atoms[p]);
                }
                const double n = static_cast<double>(unit.comparedPositions.size());
                r /= n;
                m /= n;
                for (std::size_t p = 0; p < unit.comparedPositions.size(); ++p) unit.centroids.SumAtomAlign(r, m);
                suffixPairs[k] += unit.comparedPositions.size();
            }
            suffix[k].ResetCalculation();
            suffix[k] += suffix[k + 1];
            suffix[k] += unit.centroids;
        }
        return true;
    }

    // The RMS over all pairs can be no lower than that of the pairs chosen
    // so far and the later centroids, fitted together, counted over all
    // pairs.
    double Bound(std::size_t depth, const CKabschFit& slot, std::size_t pairs) {
        const std::size_t counted = pairs + suffixPairs[depth + 1];
        if (counted < 2) return 0.0;
        scratch.ResetCalculation();
        scratch += partial[depth];
        scratch += slot;
        scratch += h.centroidSuffix[depth + 1];
        double rms = 0.0;
        scratch.Calculate(rms);
        return rms * std::sqrt(static_cast<double>(counted) / total);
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
            for (TOPSYM_RMS_UNIT* unit : order) unit->best = {0.0, unit->d, unit->b};
        }
        return true;
    }

    // Whether the exhaustive walk meets the current choice before the best:
    // target sets first (the first unit most significant), then classes of
    // alternatives likewise, then class members with the last unit most
    // significant.
    bool WalkedBefore() const {
        for (const TOPSYM_RMS_UNIT* u : order) {
            if (u->d != u->best.d) return u->d < u->best.d;
        }
        for (const TOPSYM_RMS_UNIT* u : order) {
            const std::int32_t cls = u->b % u->targetSets;
            const std::int32_t bestCls = u->best.b % u->targetSets;
            if (cls != bestCls) return cls < bestCls;
        }
        for (std::size_t k = order.size(); k-- > 0;) {
            const TOPSYM_RMS_UNIT* u = order[k];
            const std::int32_t member = u->b / u->targetSets;
            const std::int32_t bestMember = u->best.b / u->targetSets;
            if (member != bestMember) return member < bestMember;
        }
        return false;
    }

    TOPSYM_RMS_HANDLE& h;
    const std::vector<TOPSYM_RMS_UNIT*>& order;
    std::vector<CKabschFit>& partial;
    CKabschFit scratch;
    std::vector<std::size_t> suffixPairs;
    double total = 0.0;
    double margin = 0.0;
    bool found = false;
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
                for (TOPSYM_RMS_UNIT& unit : h.units) {
                    if (!unit.present) continue;
                    unit.b += unit.targetSets;
                    if (unit.b < unit.width) {
                        wrapped = false;
                        break;
                    }
                    unit.b %= unit.targetSets;
                }
                if (wrapped) break;
            }
        }
    }
    rms = bestRms;
    return 1;
}

std::int32_t TOPSYM_RMS_Fit(TOPSYM_RMS_HANDLE* handle, CMatrix3x3& rotation, CPoint3d& translation, double& rms) {
    TOPSYM_RMS_HANDLE& h = *handle;
    if (!Usable(h)) return 0;
    ClearCaches(h);
    return PrunedSearch(h).Run(rotation, translation, rms) ? 1 : 0;
}

}  // namespace Velkor
