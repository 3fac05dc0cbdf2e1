// Independent checks for the symmetry-aware alignment: graph automorphisms
// by backtracking, the least-squares RMS of the shared reference fit, and
// reproducible perturbations of fixtures.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ReferenceSuperposition.h"
#include "SymmetryMolecules.h"

namespace symmetry_fixtures {

using Permutation = std::vector<int>;  // atom position -> image position

inline std::vector<int> AllPositions(const MoleculeData& m) {
    std::vector<int> all(m.atoms.size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
    return all;
}

// The fixture ids of atom positions.
inline std::vector<int> Ids(const std::vector<int>& positions) {
    std::vector<int> ids;
    for (int p : positions) ids.push_back(FixtureId(p));
    return ids;
}

inline std::vector<std::vector<char>> Adjacency(const MoleculeData& m) {
    std::vector<std::vector<char>> adj(m.atoms.size(), std::vector<char>(m.atoms.size(), 0));
    for (const auto& b : m.bonds) {
        adj[static_cast<std::size_t>(b.first)][static_cast<std::size_t>(b.second)] = 1;
        adj[static_cast<std::size_t>(b.second)][static_cast<std::size_t>(b.first)] = 1;
    }
    return adj;
}

// Every permutation of the atoms that preserves elements and bonds.
inline std::vector<Permutation> Automorphisms(const MoleculeData& m) {
    const std::size_t n = m.atoms.size();
    const auto adj = Adjacency(m);
    std::vector<Permutation> all;
    Permutation image(n, -1);
    std::vector<char> used(n, 0);
    auto extend = [&](auto&& self, std::size_t a) -> void {
        if (a == n) {
            all.push_back(image);
            return;
        }
        for (std::size_t c = 0; c < n; ++c) {
            if (used[c] || m.atoms[c].element != m.atoms[a].element) continue;
            bool fits = true;
            for (std::size_t p = 0; p < a && fits; ++p) fits = adj[a][p] == adj[c][static_cast<std::size_t>(image[p])];
            if (!fits) continue;
            image[a] = static_cast<int>(c);
            used[c] = 1;
            self(self, a + 1);
            used[c] = 0;
        }
    };
    extend(extend, 0);
    return all;
}

// The matchings the alignment may use: every automorphism, three-atom items
// in all six orders included.
inline std::vector<Permutation> AllowedMatchings(const MoleculeData& m) { return Automorphisms(m); }

struct Vec {
    double x, y, z;
};

// Least-squares RMS over proper rotations, by the shared reference fit.
inline double QuaternionRms(const std::vector<Vec>& a, const std::vector<Vec>& b) {
    std::vector<Miravel::CPoint3d> reference, moving;
    for (std::size_t i = 0; i < a.size(); ++i) {
        reference.emplace_back(a[i].x, a[i].y, a[i].z);
        moving.emplace_back(b[i].x, b[i].y, b[i].z);
    }
    return std::sqrt(static_cast<double>(VelkorTest::FitReference(reference, moving).msd));
}

// A reproducible generator, the same on every standard library.
class Lcg {
public:
    explicit Lcg(std::uint64_t seed) : state(seed) {}
    double Uniform() {  // in [-1, 1)
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 4503599627370496.0 - 1.0;
    }

private:
    std::uint64_t state;
};

// A copy of the fixture whose atom at each position takes the position of
// the atom it is matched with, with noise, and unless turn is false, turned
// and moved.
inline MoleculeData Perturbed(const MoleculeData& m, const Permutation& matching, double noise, Lcg& rng,
                              bool turn = true) {
    MoleculeData out = m;
    const double ax = rng.Uniform() * 3, ay = rng.Uniform() * 3, az = rng.Uniform() * 3;
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                 sz = std::sin(az);
    for (std::size_t i = 0; i < m.atoms.size(); ++i) {
        const FixtureAtom& src = m.atoms[static_cast<std::size_t>(matching[i])];
        double x = src.x + noise * rng.Uniform(), y = src.y + noise * rng.Uniform(), z = src.z + noise * rng.Uniform();
        if (!turn) {
            out.atoms[i].x = x;
            out.atoms[i].y = y;
            out.atoms[i].z = z;
            continue;
        }
        double t = cy * x + sy * z;
        z = -sy * x + cy * z;
        x = t;
        t = cx * y - sx * z;
        z = sx * y + cx * z;
        y = t;
        t = cz * x - sz * y;
        y = sz * x + cz * y;
        x = t;
        out.atoms[i].x = x + 4;
        out.atoms[i].y = y - 2;
        out.atoms[i].z = z + 1;
    }
    return out;
}

inline double InPlaceRms(const std::vector<Vec>& a, const std::vector<Vec>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double dx = a[i].x - b[i].x, dy = a[i].y - b[i].y, dz = a[i].z - b[i].z;
        sum += dx * dx + dy * dy + dz * dz;
    }
    return std::sqrt(sum / static_cast<double>(a.size()));
}

// The lowest RMS over every pair of matchings: sigma picks the reference
// atoms that stand for the compared ones, tau the structure's. When the
// compared atoms are a union of symmetry classes, sigma adds nothing. The
// RMS is the fitted one, or with inPlace the one without superposition.
// Matchings that agree on the compared atoms are tried once.
inline double BruteForceRms(const MoleculeData& reference, const MoleculeData& moved, const std::vector<int>& compared,
                            const std::vector<Permutation>& matchings, bool inPlace = false) {
    std::vector<char> isCompared(reference.atoms.size(), 0);
    for (int c : compared) isCompared[static_cast<std::size_t>(c)] = 1;
    bool closed = true;
    for (const Permutation& p : matchings) {
        for (int c : compared) closed = closed && isCompared[static_cast<std::size_t>(p[static_cast<std::size_t>(c)])];
    }
    std::vector<std::vector<int>> images;
    for (const Permutation& p : matchings) {
        std::vector<int> image;
        for (int c : compared) image.push_back(p[static_cast<std::size_t>(c)]);
        images.push_back(std::move(image));
    }
    std::sort(images.begin(), images.end());
    images.erase(std::unique(images.begin(), images.end()), images.end());
    const std::vector<std::vector<int>> sigmas = closed ? std::vector<std::vector<int>>{compared} : images;
    double best = 1e300;
    std::vector<Vec> a(compared.size()), b(compared.size());
    for (const std::vector<int>& sigma : sigmas) {
        for (const std::vector<int>& tau : images) {
            for (std::size_t i = 0; i < compared.size(); ++i) {
                const FixtureAtom& r = reference.atoms[static_cast<std::size_t>(sigma[i])];
                const FixtureAtom& m = moved.atoms[static_cast<std::size_t>(tau[i])];
                a[i] = {r.x, r.y, r.z};
                b[i] = {m.x, m.y, m.z};
            }
            best = std::min(best, inPlace ? InPlaceRms(a, b) : QuaternionRms(a, b));
        }
    }
    return best;
}

inline double BruteForceRms(const MoleculeData& reference, const MoleculeData& moved, const std::vector<int>& compared,
                            bool inPlace = false) {
    return BruteForceRms(reference, moved, compared, AllowedMatchings(reference), inPlace);
}

}  // namespace symmetry_fixtures
