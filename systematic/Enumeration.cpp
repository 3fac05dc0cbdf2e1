// The run: every combination of grid values, depth first, level 0 slowest.
#include "CException.h"
#include "CSearchSystematic.h"
#include "CSystematicRingClosure.h"
#include "CSystematicScreening.h"
#include "CSystematicTorsion.h"

namespace Velkor {

namespace {

constexpr int progressInterval = 100;
constexpr int perturbOptimizedConformer = 2;

}  // namespace

void CSearchSystematic::SearchRecursive(unsigned level) {
    SearchLevel& current = levels[level];
    const std::vector<double>& grid = GridOf(current.link.torsion)->Values();
    current.valueCount = static_cast<int>(grid.size());
    const bool deepest = level + 1 >= levels.size();
    for (int i = 0; i < current.valueCount; ++i) {
        if (stopRequested) return;
        current.valueIndex = i;
        fragmentTree.RotateTo(current.link, grid[static_cast<std::size_t>(i)]);
        if (!IsGoodConfiguration(level)) continue;
        if (deepest) {
            ReportConformer();
        } else {
            SearchRecursive(level + 1);
        }
    }
}

bool CSearchSystematic::IsGoodConfiguration(unsigned level) {
    const int closure = levels[level].ringClosure;
    const bool closed = closure < 0 || ringClosures[static_cast<std::size_t>(closure)]->IsClosed();
    // The steric test is made whether or not the ring closed.
    const bool allowed = screening->IsStericallyAllowed(level);
    return allowed && closed;
}

void CSearchSystematic::ReportConformer() {
    Miravel::IConformerClient* client = GetClient();
    Miravel::ConformerStructure& reported = *fragmentTree.GetStructure().Structure();
    reported.CalculateTorsionAngles();
    const Miravel::ConformerStructure* optimized = nullptr;
    client->AddConformer(reported, &optimized, nullptr, 0);
    // Counted since construction, so it may wrap: count in unsigned.
    reportedConformers = static_cast<int>(static_cast<unsigned>(reportedConformers) + 1u);
    if (reportedConformers % progressInterval == 0) ReportProgress();
    if (perturbMode == perturbOptimizedConformer) {
        if (optimized != nullptr) {
            reported.CopyAtomPositions(*optimized);
        } else {
            client->OptimizeStructure(reported);
        }
    }
}

void CSearchSystematic::ReportProgress() {
    // The position of the current combination in enumeration order: a
    // mixed-radix number, level 0 most significant.
    unsigned done = 0;
    for (const SearchLevel& level : levels) {
        done = done * static_cast<unsigned>(level.valueCount) + static_cast<unsigned>(level.valueIndex);
    }
    Miravel::IConformerClient* client = GetClient();
    client->UpdateProgress(static_cast<int>(done + 1u), estimatedConformers);
    stopRequested = client->StopRequested();
}

double CSearchSystematic::EstimateStericallyAllowedConformers() const {
    if (levels.empty()) {
        throw Properties::CException(
            "Cannot estimate sterically allowed conformers until search preparation is complete.", 0);
    }
    double product = 1.0;
    for (const SearchLevel& level : levels) {
        const std::size_t count = GridOf(level.link.torsion)->Values().size();
        // An empty grid allows nothing, even after a product that overflowed
        // to infinity (whose product with zero would not be a number).
        if (count == 0) return 0.0;
        product *= static_cast<double>(count);
    }
    return product;
}

}  // namespace Velkor
