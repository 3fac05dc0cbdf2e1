/*
 * Rejects a molecule whose default conformer puts two atoms at almost the same point. It sorts
 * atom indices by x and sweeps forward, measuring distances only inside a narrow x window, and
 * throws at the first close pair met. A molecule without conformers passes.
 */
#include "GeometryChecks.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <GraphMol/Conformer.h>

namespace VelkorHost {

void CheckDistinctPositions(const RDKit::ROMol& molecule) {
    if (molecule.getNumConformers() == 0) {
        return;
    }
    const RDGeom::POINT3D_VECT& points = molecule.getConformer().getPositions();
    // Sorted along x, a pair closer than the distance is also closer along
    // x: each atom is compared only with the few that follow it there.
    std::vector<unsigned int> order(points.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&points](unsigned int a, unsigned int b) {
        // Equal x falls back to the index, which keeps the order, and so the pair reported,
        // repeatable.
        return points[a].x < points[b].x || (points[a].x == points[b].x && a < b);
    });
    const double limit = coincidenceDistance * coincidenceDistance;
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const RDGeom::Point3D& p = points[order[i]];
            const RDGeom::Point3D& q = points[order[j]];
            // With x at 0, 0.004 and 0.02, the first atom is measured against the second only: the
            // gap of 0.02 ends its loop.
            if (q.x - p.x >= coincidenceDistance) {
                break;
            }
            if ((p - q).lengthSq() < limit) {
                // The sweep runs by x, so indices 4 and 1 may come in that order; the message
                // still says atoms 2 and 5.
                const unsigned int first = std::min(order[i], order[j]) + 1;
                const unsigned int second = std::max(order[i], order[j]) + 1;
                throw std::runtime_error("atoms " + std::to_string(first) + " and " + std::to_string(second) +
                                         " are at one place (closer than 0.01 Angstrom): the geometry is degenerate");
            }
        }
    }
}

}  // namespace VelkorHost
