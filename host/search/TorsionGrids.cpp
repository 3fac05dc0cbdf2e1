#include "TorsionGrids.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <GraphMol/Atom.h>

namespace VelkorHost {

namespace {

bool Contains(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Steps that divide the circle, finest first.
const double rungs[] = {15.0, 20.0, 30.0, 45.0, 60.0, 90.0, 120.0, 180.0, 360.0};

}  // namespace

double DefaultStep(const RDKit::ROMol& molecule, const Miravel::ConformerTorsion& torsion, bool inRing) {
    if (inRing) {
        return 30.0;
    }
    const RDKit::Atom::HybridizationType b =
        molecule.getAtomWithIdx(static_cast<unsigned int>(torsion.Atom2() - 1))->getHybridization();
    const RDKit::Atom::HybridizationType c =
        molecule.getAtomWithIdx(static_cast<unsigned int>(torsion.Atom3() - 1))->getHybridization();
    const auto sp3 = [](RDKit::Atom::HybridizationType h) { return h == RDKit::Atom::SP3; };
    const auto sp2 = [](RDKit::Atom::HybridizationType h) { return h == RDKit::Atom::SP2; };
    if (sp3(b) && sp3(c)) {
        return 120.0;
    }
    if ((sp3(b) && sp2(c)) || (sp2(b) && sp3(c))) {
        return 60.0;
    }
    return 90.0;
}

void AssignGrids(const RDKit::ROMol& molecule, Miravel::ConformerStructure& structure,
                 const std::vector<int>& ringTorsions, const GridSteps& steps) {
    for (Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        const bool inRing = Contains(ringTorsions, torsion.Id());
        const double chosen = inRing ? steps.ring : steps.chain;
        const double step = chosen > 0.0 ? chosen : DefaultStep(molecule, torsion, inRing);
        // Ring torsions on multiples of the step, where chairs, boats and
        // envelopes lie whatever shape the input ring has.
        const double start = inRing ? 0.0 : torsion.CurrentTorsion();
        torsion.MinTorsion(start);
        torsion.MaxTorsion(start + 360.0);
        torsion.StepTorsion(step);
    }
}

int GridSize(double step) {
    // As the search counts a whole circle: the value at +360 is left out.
    return 1 + static_cast<int>(359.999999 / step);
}

double CombinationCount(const Miravel::ConformerStructure& structure, const std::vector<int>& dependent) {
    double count = 1.0;
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        if (!Contains(dependent, torsion.Id())) {
            count *= GridSize(torsion.StepTorsion());
        }
    }
    return count;
}

bool CoarsenGrids(Miravel::ConformerStructure& structure, const std::vector<int>& dependent, double target) {
    while (CombinationCount(structure, dependent) >= target) {
        Miravel::ConformerTorsion* finest = nullptr;
        for (Miravel::ConformerTorsion& torsion : structure.Torsions()) {
            if (!Contains(dependent, torsion.Id()) && torsion.StepTorsion() < 360.0 &&
                (finest == nullptr || torsion.StepTorsion() < finest->StepTorsion())) {
                finest = &torsion;
            }
        }
        if (finest == nullptr) {
            return false;
        }
        const double* next = std::upper_bound(std::begin(rungs), std::end(rungs), finest->StepTorsion());
        finest->StepTorsion(next == std::end(rungs) ? 360.0 : *next);
    }
    return true;
}

std::string DescribeSteps(const Miravel::ConformerStructure& structure, const std::vector<int>& dependent) {
    double finest = 0.0;
    double coarsest = 0.0;
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        if (Contains(dependent, torsion.Id())) {
            continue;
        }
        const double step = torsion.StepTorsion();
        finest = finest == 0.0 ? step : std::min(finest, step);
        coarsest = std::max(coarsest, step);
    }
    std::ostringstream text;
    text << finest;
    if (coarsest != finest) {
        text << " to " << coarsest;
    }
    return text.str();
}

}  // namespace VelkorHost
