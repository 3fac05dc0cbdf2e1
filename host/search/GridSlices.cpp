#include "GridSlices.h"

#include <algorithm>

#include "TorsionGrids.h"

namespace VelkorHost {

namespace {

// A well-mixed 64-bit hash (the finaliser of splitmix64).
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

constexpr int rounds = 4;

}  // namespace

GridSlices::GridSlices(const Miravel::ConformerStructure& structure, const std::vector<int>& dependent,
                       const std::map<int, double>& ringLimits) {
    bool countable = true;
    std::uint64_t combinations = 1;
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        if (std::find(dependent.begin(), dependent.end(), torsion.Id()) != dependent.end() ||
            ringLimits.count(torsion.Id()) != 0) {
            continue;
        }
        const std::uint64_t size = static_cast<std::uint64_t>(GridSize(torsion.StepTorsion()));
        if (size > 1) {
            split.push_back(Split{torsion.Id(), torsion.MinTorsion(), torsion.StepTorsion(), size});
            countable = countable && combinations <= (std::uint64_t{1} << 62) / size;
            combinations *= countable ? size : 1;
        }
    }
    // Grids whose screen leaves a countable share of combinations beyond
    // any count here run as they are.
    if (!countable || combinations < 2) {
        split.clear();
        return;
    }
    count = combinations;
    while ((std::uint64_t{1} << (2 * halfBits)) < count) {
        ++halfBits;
    }
}

std::uint64_t GridSlices::Shuffle(std::uint64_t value) const {
    // A Feistel network: a bijection whatever its round function. The keys
    // are fixed, so the same grids give the same order everywhere.
    const std::uint64_t mask = (std::uint64_t{1} << halfBits) - 1;
    std::uint64_t left = value >> halfBits;
    std::uint64_t right = value & mask;
    for (int round = 0; round < rounds; ++round) {
        const std::uint64_t next =
            left ^ (Mix(right + 0x5851f42d4c957f2dull * static_cast<std::uint64_t>(round + 1)) & mask);
        left = right;
        right = next;
    }
    return (left << halfBits) | right;
}

std::uint64_t GridSlices::Combination(std::uint64_t k) const {
    // Walking the shuffle's cycles until the value falls below count keeps
    // it a bijection of 0 to count - 1; 0 trades places with whatever the
    // walk gives it.
    const auto walk = [this](std::uint64_t value) {
        do {
            value = Shuffle(value);
        } while (value >= count);
        return value;
    };
    if (k == 0) {
        return 0;
    }
    const std::uint64_t value = walk(k);
    return value == 0 ? walk(0) : value;
}

void GridSlices::Apply(std::uint64_t k, Miravel::ConformerStructure& structure) const {
    std::uint64_t combination = Combination(k);
    for (const Split& torsion : split) {
        const double value = torsion.start + static_cast<double>(combination % torsion.size) * torsion.step;
        combination /= torsion.size;
        Miravel::ConformerTorsion& held = *structure.GetTorsion(torsion.id);
        held.MinTorsion(value);
        held.MaxTorsion(value + 360.0);
        held.StepTorsion(360.0);
    }
}

}  // namespace VelkorHost
