// Clusters of conformers from their pairwise RMS deviations, and a diverse
// subset of them.
#pragma once

#include <cstddef>
#include <vector>

#include "RmsMatrix.h"

namespace VelkorHost {

enum class Linkage {
    // Leader clustering: the conformer with the most neighbours within the
    // threshold leads a cluster of its unassigned neighbours, then the next.
    Butina,
    // Agglomerative: every two members of a cluster lie within the threshold.
    Complete,
};

// Each cluster lists matrix indices, its representative first, the others
// in increasing order.
using Clusters = std::vector<std::vector<std::size_t>>;

// Butina's leader clustering as RDKit's rdkit.ML.Cluster.Butina does it:
// neighbours at RMS <= threshold, leaders by neighbour count counted once
// at the start (ties: the higher index first), clusters in the order they
// are formed, the leader first.
Clusters ButinaClusters(const RmsMatrix& matrix, double threshold);

// Complete-linkage clusters cut at the threshold: merged while the largest
// RMS between the members of two clusters is <= threshold. Largest cluster
// first (ties: the one with the lower first member); the representative is
// the member with the smallest sum of RMS deviations to the others.
Clusters CompleteLinkageClusters(const RmsMatrix& matrix, double threshold);

Clusters ClusterConformers(const RmsMatrix& matrix, double threshold, Linkage linkage);

// Makes the lowest-energy member each cluster's representative (ties: the
// earlier one); the others keep their order. `energies` is by matrix index.
void PutLowestEnergyFirst(Clusters& clusters, const std::vector<double>& energies);

// `count` conformers that lie far apart: from `first`, each next one the
// conformer farthest (by its nearest RMS) from those chosen (ties: the lower
// index). All of them, in that order, when there are no more than `count`.
std::vector<std::size_t> DiverseSelection(const RmsMatrix& matrix, std::size_t count, std::size_t first);

}  // namespace VelkorHost
