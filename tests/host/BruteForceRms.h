// RMS deviations computed without the library, for checking it: every
// automorphism of a small molecule found by a plain search over atom
// assignments, each superposed by RDKit.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <GraphMol/Conformer.h>
#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/ROMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <Numerics/Alignment/AlignPoints.h>
#include <gtest/gtest.h>

namespace BruteForce {

// `count` ETKDG conformers of `smiles` with hydrogens (ids 0, 1, ...).
inline std::unique_ptr<RDKit::RWMol> Conformers(const std::string& smiles, unsigned int count, int seed = 11) {
    std::unique_ptr<RDKit::RWMol> molecule(RDKit::SmilesToMol(smiles));
    RDKit::MolOps::addHs(*molecule);
    RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
    parameters.randomSeed = seed;
    const std::vector<int> ids = RDKit::DGeomHelpers::EmbedMultipleConfs(*molecule, count, parameters);
    EXPECT_EQ(ids.size(), count) << smiles;
    return molecule;
}

inline bool Compared(const RDKit::Atom& atom, bool heavyOnly) { return !heavyOnly || atom.getAtomicNum() != 1; }

// Every permutation of the compared atoms (indices in the molecule) that
// keeps elements and the bonds between compared atoms: the automorphisms of
// their own graph; image[k] is the image of compared atom k.
inline std::vector<std::vector<unsigned int>> Automorphisms(const RDKit::ROMol& molecule, bool heavyOnly) {
    std::vector<unsigned int> atoms;
    for (const RDKit::Atom* atom : molecule.atoms()) {
        if (Compared(*atom, heavyOnly)) atoms.push_back(atom->getIdx());
    }
    auto same = [&](unsigned int a, unsigned int b) {
        return molecule.getAtomWithIdx(a)->getAtomicNum() == molecule.getAtomWithIdx(b)->getAtomicNum();
    };
    auto bonded = [&](unsigned int a, unsigned int b) { return molecule.getBondBetweenAtoms(a, b) != nullptr; };
    std::vector<std::vector<unsigned int>> found;
    std::vector<unsigned int> image;
    std::vector<bool> used(atoms.size(), false);
    // Assigns compared atom image.size() to every free atom that fits.
    auto extend = [&](auto& self) -> void {
        const std::size_t k = image.size();
        if (k == atoms.size()) {
            found.push_back(image);
            return;
        }
        for (std::size_t j = 0; j < atoms.size(); ++j) {
            if (used[j] || !same(atoms[k], atoms[j])) continue;
            bool fits = true;
            for (std::size_t i = 0; i < k && fits; ++i) {
                fits = bonded(atoms[i], atoms[k]) == bonded(image[i], atoms[j]);
            }
            if (!fits) continue;
            used[j] = true;
            image.push_back(atoms[j]);
            self(self);
            image.pop_back();
            used[j] = false;
        }
    };
    extend(extend);
    return found;
}

// The compared atoms of the molecule, in index order.
inline std::vector<unsigned int> ComparedAtoms(const RDKit::ROMol& molecule, bool heavyOnly) {
    std::vector<unsigned int> atoms;
    for (const RDKit::Atom* atom : molecule.atoms()) {
        if (Compared(*atom, heavyOnly)) atoms.push_back(atom->getIdx());
    }
    return atoms;
}

// RMS of `probe`'s conformer against `reference`'s, probe atom probeAtoms[k]
// paired with reference atom referenceAtoms[k]: superposed by RDKit
// (`fit`), or where they stand.
inline double PairedRms(const RDKit::ROMol& reference, int referenceId, const std::vector<unsigned int>& referenceAtoms,
                        const RDKit::ROMol& probe, int probeId, const std::vector<unsigned int>& probeAtoms, bool fit) {
    const RDKit::Conformer& r = reference.getConformer(referenceId);
    const RDKit::Conformer& p = probe.getConformer(probeId);
    RDGeom::Point3DConstPtrVect fixed, moving;
    for (std::size_t k = 0; k < referenceAtoms.size(); ++k) {
        fixed.push_back(&r.getAtomPos(referenceAtoms[k]));
        moving.push_back(&p.getAtomPos(probeAtoms[k]));
    }
    if (fit && fixed.size() == 1) {
        return 0.0;
    }
    if (!fit) {
        double sum = 0.0;
        for (std::size_t k = 0; k < fixed.size(); ++k) {
            sum += (*fixed[k] - *moving[k]).lengthSq();
        }
        return std::sqrt(sum / static_cast<double>(fixed.size()));
    }
    RDGeom::Transform3D transform;
    const double ssr = RDNumeric::Alignments::AlignPoints(fixed, moving, transform);
    return std::sqrt(ssr / static_cast<double>(fixed.size()));
}

// The smallest RMS over the molecule's automorphisms between two of its
// conformers (or two molecules with the same atom order).
inline double BestRms(const RDKit::ROMol& reference, int referenceId, const RDKit::ROMol& probe, int probeId,
                      bool heavyOnly, bool symmetry, bool fit) {
    const std::vector<unsigned int> atoms = ComparedAtoms(reference, heavyOnly);
    if (!symmetry) {
        return PairedRms(reference, referenceId, atoms, probe, probeId, atoms, fit);
    }
    double best = std::numeric_limits<double>::infinity();
    for (const std::vector<unsigned int>& image : Automorphisms(reference, heavyOnly)) {
        best = std::min(best, PairedRms(reference, referenceId, atoms, probe, probeId, image, fit));
    }
    return best;
}

}  // namespace BruteForce
