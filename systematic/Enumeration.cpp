// The run: every combination of grid values, depth first, level 0 slowest.
#include <algorithm>

#include "CSystematicRingClosure.h"
#include "CSystematicScreening.h"
#include "CSystematicTorsion.h"
#include "FragmentIterator.h"
#include <velkor/CException.h>
#include <velkor/CSearchSystematic.h>

namespace Velkor {

namespace {

constexpr int progressInterval = 100;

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
        if (level < rotatedFrom) rotatedFrom = level;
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
    UpdateTorsionAngles();
    const Miravel::ConformerStructure* optimized = nullptr;
    client->AddConformer(reported, &optimized, nullptr, 0);
    // Counted since construction, so it may wrap: count in unsigned.
    reportedConformers = static_cast<int>(static_cast<unsigned>(reportedConformers) + 1u);
    if (reportedConformers % progressInterval == 0) ReportProgress();
    if (perturbMode == PerturbOptimizedConformer) {
        torsionAnglesCurrent = false;  // any atom may move now
        if (optimized != nullptr) {
            reported.CopyAtomPositions(*optimized);
        } else {
            client->OptimizeStructure(reported);
        }
    }
}

void CSearchSystematic::UpdateTorsionAngles() {
    if (!torsionAnglesCurrent) {
        fragmentTree.GetStructure().Structure()->CalculateTorsionAngles();
        torsionAnglesCurrent = true;
    } else if (rotatedFrom < movedTorsions.size()) {
        // The same measurement as CalculateTorsionAngles, for the torsions
        // whose atoms have moved since the last report.
        for (const Miravel::TorsionRef* torsion : movedTorsions[rotatedFrom]) MeasureTorsion(torsion);
    }
    rotatedFrom = levels.size();
}

void CSearchSystematic::FindMovedTorsions() {
    movedTorsions.assign(levels.size(), {});
    Miravel::ConformerAccess& access = fragmentTree.GetStructure();
    std::vector<bool> affected(access.Torsions().size(), false);
    std::vector<bool> moved(access.Atoms().size(), false);
    // From the deepest level up, so that each list holds its deeper levels' torsions too.
    for (std::size_t k = levels.size(); k-- > 0;) {
        std::fill(moved.begin(), moved.end(), false);
        auto mark = [&](const Miravel::ConformerFragment* fragment) {
            for (const Miravel::AtomRef* atom : fragment->Atoms())
                moved[static_cast<std::size_t>(access.IndexOf(atom))] = true;
        };
        mark(levels[k].link.fragment);
        Miravel::FragmentIterator beyond(levels[k].link);
        while (const Miravel::FragmentLink* link = beyond.GetNext()) mark(link->fragment);
        for (std::size_t t = 0; t < access.Torsions().size(); ++t) {
            const Miravel::TorsionRef& torsion = access.Torsions()[t];
            for (const Miravel::AtomRef* atom : {torsion.atom1, torsion.atom2, torsion.atom3, torsion.atom4}) {
                if (atom != nullptr && moved[static_cast<std::size_t>(access.IndexOf(atom))]) affected[t] = true;
            }
        }
        for (std::size_t t = 0; t < affected.size(); ++t) {
            if (affected[t]) movedTorsions[k].push_back(&access.Torsions()[t]);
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
