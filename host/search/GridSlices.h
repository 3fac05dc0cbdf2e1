// The order in which a systematic search visits the combinations of its
// grids. The library enumerates depth first, its first level slowest: a
// search stopped early (time limit, Ctrl-C) would have turned only the
// torsions of its last levels. Here each combination of the torsions outside
// rings is a slice of its own, those torsions held at one value of their
// grids, and the slices come in a shuffled order: a search stopped after any
// number of them has sampled every such torsion's grid about evenly. Ring
// torsions keep their grids in every slice: few of their combinations close,
// and the library's enumeration passes over the others at little cost.
// Together the slices hold every combination once; the first is the one of
// the first grid values (the input's chain).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <velkor/ConformerStructure.h>

namespace VelkorHost {

class GridSlices {
public:
    // Slices over the torsions of `structure` outside rings (not in
    // `ringLimits`) that the search varies (not in `dependent`). Torsions
    // that hold one value each, as when only ring shapes are searched, make
    // one slice: the grids as they are.
    GridSlices(const Miravel::ConformerStructure& structure, const std::vector<int>& dependent,
               const std::map<int, double>& ringLimits);

    std::uint64_t Count() const { return count; }
    // Gives the split torsions of `structure` their one value of slice
    // `k` (below Count); with one slice, leaves the grids as they are.
    void Apply(std::uint64_t k, Miravel::ConformerStructure& structure) const;

private:
    struct Split {
        int id = 0;
        double start = 0.0;
        double step = 0.0;
        std::uint64_t size = 1;
    };
    // The combination of slice `k`: a permutation of 0 to count - 1 that
    // keeps 0 first.
    std::uint64_t Combination(std::uint64_t k) const;
    // A bijection of the numbers below 2^(2 * halfBits).
    std::uint64_t Shuffle(std::uint64_t value) const;

    std::vector<Split> split;
    std::uint64_t count = 1;
    unsigned int halfBits = 1;
};

}  // namespace VelkorHost
