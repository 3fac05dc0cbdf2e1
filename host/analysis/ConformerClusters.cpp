/*
 * Groups conformers by their pairwise RMS deviations and picks spread-out subsets, working on
 * matrix indices throughout. ClusterConformers hands the matrix to one of two algorithms, and both
 * return non-empty clusters with the representative in front. PutLowestEnergyFirst may then change
 * the representatives and relies on no cluster being empty. DiverseSelection stands apart and uses
 * no clusters. The matrix is only read: complete linkage does its merging in a copy.
 */
#include "ConformerClusters.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace VelkorHost {

Clusters ButinaClusters(const RmsMatrix& matrix, double threshold) {
    const std::size_t n = matrix.Size();
    std::vector<std::vector<std::size_t>> neighbours(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (matrix.At(i, j) <= threshold) {
                neighbours[i].push_back(j);
                neighbours[j].push_back(i);
            }
        }
    }
    // Rows are filled in increasing order: every list is sorted already.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // The index breaks ties, so no two entries compare equal and the unstable sort still gives one
    // fixed order. With 0-1 and 1-2 as the only close pairs, the counts are 1, 2, 1, the order is
    // 1, 2, 0 and the single cluster is {1, 0, 2}.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return neighbours[a].size() != neighbours[b].size() ? neighbours[a].size() > neighbours[b].size() : a > b;
    });
    std::vector<char> assigned(n, 0);
    Clusters clusters;
    for (const std::size_t leader : order) {
        if (assigned[leader]) {
            continue;
        }
        assigned[leader] = 1;
        std::vector<std::size_t> cluster{leader};
        for (const std::size_t neighbour : neighbours[leader]) {
            if (!assigned[neighbour]) {
                assigned[neighbour] = 1;
                cluster.push_back(neighbour);
            }
        }
        clusters.push_back(std::move(cluster));
    }
    return clusters;
}

Clusters CompleteLinkageClusters(const RmsMatrix& matrix, double threshold) {
    const std::size_t n = matrix.Size();
    // Nearest-neighbour chain over a working copy of the square matrix; the
    // merges at heights up to the threshold give the flat clusters, since
    // complete linkage never merges below an earlier merge.
    std::vector<double> distance(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            distance[i * n + j] = matrix.At(i, j);
        }
    }
    std::vector<std::size_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    // Finds the representative of a union-find set, halving the path on the way so that later
    // lookups are shorter.
    auto root = [&](std::size_t k) {
        while (parent[k] != k) {
            parent[k] = parent[parent[k]];
            k = parent[k];
        }
        return k;
    };
    std::vector<char> active(n, 1);
    std::vector<std::size_t> chain;
    std::size_t remaining = n;
    while (remaining > 1) {
        if (chain.empty()) {
            chain.push_back(static_cast<std::size_t>(std::find(active.begin(), active.end(), 1) - active.begin()));
        }
        const std::size_t a = chain.back();
        // The value n means that the chain has no previous element; real indices are below n.
        const std::size_t previous = chain.size() > 1 ? chain[chain.size() - 2] : n;
        std::size_t nearest = previous;
        // Starting from the previous element's distance, with a strict comparison below, lets it
        // win ties. Otherwise equal distances could send the chain round in a circle instead of
        // ending in a merge.
        double best = previous < n ? distance[a * n + previous] : std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < n; ++k) {
            if (active[k] && k != a && distance[a * n + k] < best) {
                best = distance[a * n + k];
                nearest = k;
            }
        }
        if (nearest != previous) {
            chain.push_back(nearest);
            continue;
        }
        // a and previous are each other's nearest: merge them into a.
        chain.pop_back();
        chain.pop_back();
        // Above the threshold the pair is still merged in the working matrix, so that the loop can
        // run down to one entry, but the sets stay apart.
        if (best <= threshold) {
            parent[root(previous)] = root(a);
        }
        // Row a now stands for the merged pair. Complete linkage takes the larger of the two
        // distances, written on both sides to keep the matrix symmetric.
        for (std::size_t k = 0; k < n; ++k) {
            if (active[k] && k != a && k != previous) {
                const double merged = std::max(distance[a * n + k], distance[previous * n + k]);
                distance[a * n + k] = merged;
                distance[k * n + a] = merged;
            }
        }
        active[previous] = 0;
        --remaining;
    }

    std::vector<std::vector<std::size_t>> byRoot(n);
    for (std::size_t k = 0; k < n; ++k) {
        byRoot[root(k)].push_back(k);
    }
    Clusters clusters;
    for (std::vector<std::size_t>& members : byRoot) {
        if (members.empty()) {
            continue;
        }
        std::size_t medoid = members.front();
        double lowest = std::numeric_limits<double>::infinity();
        for (const std::size_t member : members) {
            double sum = 0.0;
            for (const std::size_t other : members) sum += matrix.At(member, other);
            // The strict comparison leaves a tie with the lower index, as the members are in
            // increasing order here.
            if (sum < lowest) {
                lowest = sum;
                medoid = member;
            }
        }
        // Brings the medoid to the front without disturbing the order of the rest: {2, 5, 7, 9}
        // with medoid 7 becomes {7, 2, 5, 9}.
        std::rotate(members.begin(), std::find(members.begin(), members.end(), medoid),
                    std::find(members.begin(), members.end(), medoid) + 1);
        clusters.push_back(std::move(members));
    }
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return clusters;
}

Clusters ClusterConformers(const RmsMatrix& matrix, double threshold, Linkage linkage) {
    return linkage == Linkage::Butina ? ButinaClusters(matrix, threshold) : CompleteLinkageClusters(matrix, threshold);
}

void PutLowestEnergyFirst(Clusters& clusters, const std::vector<double>& energies) {
    for (std::vector<std::size_t>& cluster : clusters) {
        const auto lowest = std::min_element(cluster.begin(), cluster.end(), [&](std::size_t a, std::size_t b) {
            return energies[a] != energies[b] ? energies[a] < energies[b] : a < b;
        });
        const std::size_t representative = *lowest;
        cluster.erase(lowest);
        // The former representative stood in front regardless of its index, so the remainder has
        // to be sorted again.
        std::sort(cluster.begin(), cluster.end());
        cluster.insert(cluster.begin(), representative);
    }
}

// When anything is to be chosen, `first` must be a valid matrix index; it is used unchecked.
std::vector<std::size_t> DiverseSelection(const RmsMatrix& matrix, std::size_t count, std::size_t first) {
    const std::size_t n = matrix.Size();
    std::vector<std::size_t> chosen;
    if (n == 0 || count == 0) {
        return chosen;
    }
    count = std::min(count, n);
    std::vector<double> nearest(n, std::numeric_limits<double>::infinity());
    std::vector<char> taken(n, 0);
    std::size_t next = first;
    for (;;) {
        chosen.push_back(next);
        taken[next] = 1;
        if (chosen.size() == count) {
            return chosen;
        }
        // Starts below zero so that a conformer at RMS 0 from a chosen one can still be picked.
        double farthest = -1.0;
        const std::size_t added = next;
        for (std::size_t k = 0; k < n; ++k) {
            if (taken[k]) continue;
            // Only the newest choice can lower a nearest distance, so one comparison per conformer
            // is enough in each round.
            nearest[k] = std::min(nearest[k], matrix.At(k, added));
            if (nearest[k] > farthest) {
                farthest = nearest[k];
                next = k;
            }
        }
    }
}

}  // namespace VelkorHost
