// The automorphism of a molecule's compared atoms (elements and connections)
// that pairs each reference atom with the nearest probe atom in all: given
// one superposition, which probe atom stands in for which reference atom.
#pragma once

#include <cstddef>
#include <vector>

#include <GraphMol/ROMol.h>

#include "MoleculeConversion.h"

namespace VelkorHost {

// The compared atoms of a molecule as a graph: element and neighbours of
// each, by position in the selection.
struct ComparedGraph {
    std::vector<int> elements;
    std::vector<std::vector<unsigned int>> neighbours;
};

ComparedGraph GraphOf(const RDKit::ROMol& molecule, const AtomSelection& atoms);

// The permutation p of the graph's atoms, an automorphism (elements and
// bonds kept), with the lowest sum of cost[k * n + p[k]] over k, n atoms:
// cost[k * n + j] is what pairing atom k with atom j costs (a squared
// distance). A branch and bound from the identity; after `maxSteps` steps it
// gives the best found so far.
std::vector<unsigned int> ClosestAutomorphism(const ComparedGraph& graph, const std::vector<double>& cost,
                                              std::size_t maxSteps = 2000000);

}  // namespace VelkorHost
