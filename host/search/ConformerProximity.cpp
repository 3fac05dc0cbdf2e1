/*
 * Decides closeness in two stages: sorted centroid distances give a lower bound, and the RMS is
 * computed only when that bound is below the threshold. A caller makes one profile per conformer
 * with Profile and passes it to Closer beside its structure, so a profile must be made anew when
 * the coordinates change.
 */
#include "ConformerProximity.h"

#include <algorithm>
#include <cmath>

namespace VelkorHost {

ConformerProximity::ConformerProximity(const Miravel::ConformerStructure& molecule) : rms(molecule) {
    // The bound holds only over the same atoms as the RMS, so this choice must follow that of
    // ConformerRms.
    for (const Miravel::ConformerAtom& atom : molecule.Atoms()) {
        if (atom.AtomicNumber() > 1) {
            compared.push_back(atom.Id());
        }
    }
    // ConformerRms compares every atom when fewer than three are heavy.
    if (compared.size() < 3) {
        compared.clear();
        for (const Miravel::ConformerAtom& atom : molecule.Atoms()) {
            compared.push_back(atom.Id());
        }
    }
}

void ConformerProximity::Profile(const Miravel::ConformerStructure& structure, RadialProfile& profile) const {
    profile.clear();
    Miravel::CPoint3d centroid(0.0, 0.0, 0.0);
    for (int id : compared) {
        const Miravel::CPoint3d& point = structure.GetAtom(id)->Coord();
        centroid.x += point.x;
        centroid.y += point.y;
        centroid.z += point.z;
    }
    const double count = static_cast<double>(compared.size());
    centroid.x /= count;
    centroid.y /= count;
    centroid.z /= count;
    for (int id : compared) {
        const Miravel::CPoint3d& point = structure.GetAtom(id)->Coord();
        const double dx = point.x - centroid.x;
        const double dy = point.y - centroid.y;
        const double dz = point.z - centroid.z;
        profile.push_back(std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    std::sort(profile.begin(), profile.end());
}

double ConformerProximity::ProfileBound(const RadialProfile& first, const RadialProfile& second) {
    // Profiles that cannot be paired give 0, which excludes nothing: for a positive threshold
    // Closer goes on to the RMS.
    if (first.size() != second.size() || first.empty()) {
        return 0.0;
    }
    // {1, 2} against {1, 4} gives sqrt((0 + 4) / 2), about 1.41, enough to rule the pair out at a
    // threshold of 0.5.
    double sum = 0.0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const double d = first[i] - second[i];
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(first.size()));
}

bool ConformerProximity::Closer(const Miravel::ConformerStructure& first, const RadialProfile& firstProfile,
                                const Miravel::ConformerStructure& second, const RadialProfile& secondProfile,
                                double threshold) {
    if (ProfileBound(firstProfile, secondProfile) >= threshold) {
        return false;
    }
    return rms.Rms(first, second) < threshold;
}

}  // namespace VelkorHost
