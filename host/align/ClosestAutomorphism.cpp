/*
 * Finds the relabelling of a molecular graph onto itself with the lowest total pairing cost, by
 * depth-first branch and bound. GraphOf turns the selected atoms into elements and neighbour
 * lists; the search object then fixes a placing order and a lower bound for the atoms still to
 * come, and Place assigns images one atom at a time, undoing each on return. The identity is the
 * first answer, so a valid permutation exists before the search starts.
 */
#include "ClosestAutomorphism.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace VelkorHost {

ComparedGraph GraphOf(const RDKit::ROMol& molecule, const AtomSelection& atoms) {
    ComparedGraph graph;
    // Maps molecule indices to places in the selection; -1 marks atoms left out, whose bonds are
    // dropped below. With atoms 0, 2 and 5 selected, a bond 2-5 becomes the edge 1-2.
    std::vector<int> position(molecule.getNumAtoms(), -1);
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        position[atoms[k].index] = static_cast<int>(k);
        graph.elements.push_back(molecule.getAtomWithIdx(atoms[k].index)->getAtomicNum());
    }
    graph.neighbours.resize(atoms.size());
    for (const RDKit::Bond* bond : molecule.bonds()) {
        const int begin = position[bond->getBeginAtomIdx()];
        const int end = position[bond->getEndAtomIdx()];
        if (begin >= 0 && end >= 0) {
            graph.neighbours[static_cast<std::size_t>(begin)].push_back(static_cast<unsigned int>(end));
            graph.neighbours[static_cast<std::size_t>(end)].push_back(static_cast<unsigned int>(begin));
        }
    }
    return graph;
}

namespace {

constexpr unsigned int kNone = std::numeric_limits<unsigned int>::max();

class AutomorphismSearch {
public:
    AutomorphismSearch(const ComparedGraph& graph_, const std::vector<double>& cost_, std::size_t maxSteps_)
        : graph(graph_), cost(cost_), n(graph_.elements.size()), maxSteps(maxSteps_) {
        bonded.assign(n * n, 0);
        for (std::size_t k = 0; k < n; ++k) {
            for (const unsigned int other : graph.neighbours[k]) {
                bonded[k * n + other] = 1;
            }
        }
        Order();
        // The lowest each atom can cost, for the bound of the atoms not yet
        // placed.
        std::vector<double> lowest(n, std::numeric_limits<double>::infinity());
        // Each atom is alike to itself, so its lowest cost never exceeds its identity cost and no
        // infinity is left when the costs are finite.
        for (std::size_t k = 0; k < n; ++k) {
            for (std::size_t j = 0; j < n; ++j) {
                if (Alike(k, j)) {
                    lowest[k] = std::min(lowest[k], cost[k * n + j]);
                }
            }
        }
        // rest[p] bounds the cost of the atoms from place p on: lowest costs 2, 0.5 and 1 in
        // placing order give 3.5, 1.5, 1 and 0. The extra zero lets the last atom read rest[p +
        // 1].
        rest.assign(n + 1, 0.0);
        for (std::size_t p = n; p-- > 0;) {
            rest[p] = rest[p + 1] + lowest[order[p]];
        }
        image.assign(n, kNone);
        preimage.assign(n, kNone);
        best.resize(n);
        std::iota(best.begin(), best.end(), 0u);
        bestCost = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            bestCost += cost[k * n + k];
        }
    }

    std::vector<unsigned int> Run() {
        Place(0, 0.0);
        return best;
    }

private:
    bool Alike(std::size_t k, std::size_t j) const {
        return graph.elements[k] == graph.elements[j] && graph.neighbours[k].size() == graph.neighbours[j].size();
    }

    // Breadth first through each component, so that every atom after the
    // first of its component has a placed neighbour whose image narrows its
    // candidates to that image's neighbours.
    void Order() {
        std::vector<char> seen(n, 0);
        parent.assign(n, kNone);
        for (std::size_t start = 0; start < n; ++start) {
            if (seen[start] != 0) {
                continue;
            }
            seen[start] = 1;
            std::size_t head = order.size();
            order.push_back(static_cast<unsigned int>(start));
            while (head < order.size()) {
                const unsigned int k = order[head++];
                for (const unsigned int other : graph.neighbours[k]) {
                    if (seen[other] == 0) {
                        seen[other] = 1;
                        parent[other] = k;
                        order.push_back(other);
                    }
                }
            }
        }
    }

    // Whether atom k may go to atom j with the atoms placed so far: every
    // placed neighbour of k goes to a neighbour of j and the other way round.
    bool Fits(unsigned int k, unsigned int j) const {
        if (preimage[j] != kNone || !Alike(k, j)) {
            return false;
        }
        std::size_t placedNeighbours = 0;
        for (const unsigned int other : graph.neighbours[k]) {
            if (image[other] != kNone) {
                if (bonded[j * n + image[other]] == 0) {
                    return false;
                }
                ++placedNeighbours;
            }
        }
        // The loop above has shown that the images of k's placed neighbours are neighbours of j.
        // Equal counts then rule out a further placed neighbour of j, which would be a bond in the
        // image with none behind it.
        std::size_t placedOfImage = 0;
        for (const unsigned int other : graph.neighbours[j]) {
            placedOfImage += preimage[other] != kNone ? 1 : 0;
        }
        return placedNeighbours == placedOfImage;
    }

    void Place(std::size_t p, double sum) {
        // Once the steps run out, each further call returns at once, so the open loops unwind with
        // the best complete assignment so far.
        if (steps++ >= maxSteps) {
            return;
        }
        if (p == n) {
            if (sum < bestCost) {
                bestCost = sum;
                best = image;
            }
            return;
        }
        const unsigned int k = order[p];
        std::vector<unsigned int> candidates;
        // The parent comes earlier in the placing order, so its image is already set here.
        if (parent[k] != kNone) {
            for (const unsigned int j : graph.neighbours[image[parent[k]]]) {
                if (Fits(k, j)) {
                    candidates.push_back(j);
                }
            }
        } else {
            for (unsigned int j = 0; j < n; ++j) {
                if (Fits(k, j)) {
                    candidates.push_back(j);
                }
            }
        }
        // The order by cost finds good assignments early and lets the break below drop the
        // remaining candidates too: their sums can only be as high or higher.
        std::sort(candidates.begin(), candidates.end(),
                  [&](unsigned int a, unsigned int b) { return cost[k * n + a] < cost[k * n + b]; });
        for (const unsigned int j : candidates) {
            const double next = sum + cost[k * n + j];
            // Only a strictly lower sum replaces the best: the identity wins
            // ties.
            if (next + rest[p + 1] >= bestCost) {
                break;
            }
            image[k] = j;
            preimage[j] = k;
            Place(p + 1, next);
            // Both maps are cleared together, since Fits reads them as the state of the atoms
            // placed so far.
            image[k] = kNone;
            preimage[j] = kNone;
        }
    }

    const ComparedGraph& graph;
    const std::vector<double>& cost;
    const std::size_t n;
    const std::size_t maxSteps;
    std::size_t steps = 0;
    std::vector<char> bonded;
    std::vector<unsigned int> order;
    std::vector<unsigned int> parent;
    std::vector<double> rest;
    std::vector<unsigned int> image;
    std::vector<unsigned int> preimage;
    std::vector<unsigned int> best;
    double bestCost = 0.0;
};

}  // namespace

std::vector<unsigned int> ClosestAutomorphism(const ComparedGraph& graph, const std::vector<double>& cost,
                                              std::size_t maxSteps) {
    return AutomorphismSearch(graph, cost, maxSteps).Run();
}

}  // namespace VelkorHost
