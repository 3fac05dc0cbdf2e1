/*
 * Admits a conformer after two energy tests and a search for duplicates by RMS, then trims the
 * list to the window and the cap. The energy tests rely on the sort order, with the lowest energy
 * at the front and the highest at the back, and come first because they spare the RMS comparisons.
 */
#include "ConformerEnsemble.h"

#include <algorithm>

namespace VelkorHost {

ConformerEnsemble::ConformerEnsemble(const EnsembleLimits& limits_, ConformerRms& rms_) : limits(limits_), rms(rms_) {}

bool ConformerEnsemble::Add(const Miravel::ConformerStructure& structure, double energy) {
    if (!kept.empty() && energy > kept.front().energy + limits.energyWindow) {
        return false;
    }
    if (limits.maxConformers > 0 && kept.size() >= limits.maxConformers && energy >= kept.back().energy) {
        return false;
    }
    // Lower conformers first: a duplicate below the new one rejects it, the
    // duplicates above it give way to it.
    std::vector<std::size_t> replaced;
    const std::size_t compared = limits.rmsThreshold > 0.0 ? kept.size() : 0;  // a threshold of 0 finds none
    for (std::size_t i = 0; i < compared; ++i) {
        if (rms.Rms(kept[i].structure, structure) >= limits.rmsThreshold) {
            continue;
        }
        if (kept[i].energy <= energy) {
            return false;
        }
        replaced.push_back(i);
    }
    // From the back, since an erase shifts the later indices: for 2 and 5, removing 5 first leaves
    // 2 valid.
    for (auto index = replaced.rbegin(); index != replaced.rend(); ++index) {
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(*index));
    }
    const auto position = std::upper_bound(kept.begin(), kept.end(), energy,
                                           [](double value, const KeptConformer& k) { return value < k.energy; });
    kept.insert(position, KeptConformer{structure, energy});

    // A new lowest energy lowers the ceiling: -12 with a window of 10 drops all above -2. The
    // conformer just added survives both trims, as it passed the window test and, at a full cap,
    // beat the last one.
    const double ceiling = kept.front().energy + limits.energyWindow;
    while (kept.back().energy > ceiling) {
        kept.pop_back();
    }
    if (limits.maxConformers > 0 && kept.size() > limits.maxConformers) {
        kept.resize(limits.maxConformers);
    }
    return true;
}

}  // namespace VelkorHost
