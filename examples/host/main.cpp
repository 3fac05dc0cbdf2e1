// A minimal host of the Velkor library: builds butane and cyclohexane by
// hand, checks which bonds lie in rings, turns a torsion with a fragment
// tree, runs a systematic search with a small client, aligns over the
// molecule's symmetry and draws the generator's first numbers for seed 1.
// Exits non-zero when anything differs from what is expected.
#include <velkor/AngleUtilities.h>
#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CConformerClient.h>
#include <velkor/CException.h>
#include <velkor/CKabschFit.h>
#include <velkor/CRandom.h>
#include <velkor/CSearchSystematic.h>
#include <velkor/ConformerAccess.h>
#include <velkor/ConformerFragmentTree.h>
#include <velkor/ConformerStructure.h>

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

using Miravel::ConformerStructure;

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

struct Atom {
    int id;
    int element;
    Miravel::CPoint3d position;
};

ConformerStructure Molecule(const std::vector<Atom>& atoms, const std::vector<std::pair<int, int>>& bonds) {
    ConformerStructure s;
    for (const Atom& a : atoms) s.AddAtom(a.id, a.element, a.position);
    for (const auto& [a, b] : bonds) s.AddBond(a, b);  // single, not aromatic
    return s;
}

// Anti butane, C1-C4 then the hydrogens (Angstrom).
ConformerStructure Butane() {
    ConformerStructure s = Molecule(
        {{1, 6, {0.000, 0.000, 0.000}},
         {2, 6, {1.530, 0.000, 0.000}},
         {3, 6, {2.078, -1.428, 0.000}},
         {4, 6, {3.608, -1.428, 0.000}},
         {5, 1, {-0.363, 1.028, 0.000}},
         {6, 1, {-0.363, -0.514, -0.890}},
         {7, 1, {-0.363, -0.514, 0.890}},
         {8, 1, {1.886, 0.519, 0.890}},
         {9, 1, {1.886, 0.519, -0.890}},
         {10, 1, {1.722, -1.947, -0.890}},
         {11, 1, {1.722, -1.947, 0.890}},
         {12, 1, {3.972, -2.456, 0.000}},
         {13, 1, {3.972, -0.915, -0.890}},
         {14, 1, {3.972, -0.915, 0.890}}},
        {{1, 2}, {2, 3}, {3, 4}, {1, 5}, {1, 6}, {1, 7}, {2, 8}, {2, 9}, {3, 10}, {3, 11}, {4, 12}, {4, 13}, {4, 14}});
    s.AddTorsion(1, 2, 3, 4);  // the torsion a search may turn
    return s;
}

// Chair cyclohexane: ring C1-C6, then two hydrogens per carbon.
ConformerStructure Cyclohexane() {
    return Molecule({{1, 6, {1.456, 0.000, 0.235}},
                     {2, 6, {0.728, 1.261, -0.235}},
                     {3, 6, {-0.728, 1.261, 0.235}},
                     {4, 6, {-1.456, 0.000, -0.235}},
                     {5, 6, {-0.728, -1.261, 0.235}},
                     {6, 6, {0.728, -1.261, -0.235}},
                     {7, 1, {1.502, 0.000, 1.324}},
                     {8, 1, {2.467, 0.000, -0.171}},
                     {9, 1, {0.751, 1.301, -1.324}},
                     {10, 1, {1.234, 2.137, 0.171}},
                     {11, 1, {-1.234, 2.137, -0.171}},
                     {12, 1, {-0.751, 1.301, 1.324}},
                     {13, 1, {-1.502, 0.000, -1.324}},
                     {14, 1, {-2.467, 0.000, 0.171}},
                     {15, 1, {-1.234, -2.137, -0.171}},
                     {16, 1, {-0.751, -1.301, 1.324}},
                     {17, 1, {0.751, -1.301, -1.324}},
                     {18, 1, {1.234, -2.137, 0.171}}},
                    {{1, 2},
                     {2, 3},
                     {3, 4},
                     {4, 5},
                     {5, 6},
                     {6, 1},
                     {1, 7},
                     {1, 8},
                     {2, 9},
                     {2, 10},
                     {3, 11},
                     {3, 12},
                     {4, 13},
                     {4, 14},
                     {5, 15},
                     {5, 16},
                     {6, 17},
                     {6, 18}});
}

// True when exactly the bonds between two of the first `ringAtoms` atoms
// are in a ring.
bool RingBondsAre(ConformerStructure& s, int ringAtoms) {
    Miravel::ConformerAccess access;
    access.Initialize(&s);
    access.Analyze();
    bool ok = true;
    for (const Miravel::BondRef& b : access.Bonds()) {
        const bool ringBond = b.bond->Atom1() <= ringAtoms && b.bond->Atom2() <= ringAtoms;
        ok = ok && b.inRing == ringBond;
    }
    return ok;
}

// Keeps the torsion angle of every conformer the search reports; the base
// class answers progress, messages and stop requests.
class TorsionCollector : public Miravel::CConformerClient {
public:
    double CalculateEnergy(const ConformerStructure&) override { return 0.0; }
    void AddConformer(const ConformerStructure& structure, const ConformerStructure**, const double*, int) override {
        angles.push_back(structure.Torsions()[0].CurrentTorsion());
    }

    std::vector<double> angles;
};

// Butane's one torsion every 120 degrees from 60: gauche, anti, gauche.
void SearchButane() {
    ConformerStructure butane = Butane();
    butane.Torsions()[0].MinTorsion(60.0);
    butane.Torsions()[0].StepTorsion(120.0);
    Velkor::CSearchSystematic search;
    search.GetProperties()->SetEnum(Velkor::CSearchSystematic::PropPerturb,
                                    Velkor::CSearchSystematic::PerturbReference);
    TorsionCollector collector;
    search.SetClient(&collector);
    search.SetReferenceStructure(butane);
    search.Search();
    const double expected[] = {60.0, 180.0, -60.0};
    bool same = collector.angles.size() == 3;
    for (std::size_t k = 0; same && k < 3; ++k) {
        std::printf("     conformer %zu: torsion %.6f\n", k + 1, collector.angles[k]);
        same = std::fabs(Miravel::NormalizeAngle(collector.angles[k] - expected[k])) < 1e-6;
    }
    Check(same, "the systematic search reports the torsion at 60, 180 and -60 degrees");
}

double Rms(Miravel::IAlign& align, const ConformerStructure& reference, const ConformerStructure& probe) {
    align.SetReference(reference);
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    align.Align(probe, rms, rotation, translation);
    return rms;
}

// The same butane with the hydrogens of one methyl group numbered round by
// one: atom for atom the structures differ, over the symmetry they do not.
void AlignOverSymmetry() {
    const ConformerStructure butane = Butane();
    ConformerStructure turned = Butane();
    const int methyl[] = {5, 6, 7};
    for (int k = 0; k < 3; ++k) {
        turned.GetAtom(methyl[k])->Coord(butane.GetAtom(methyl[(k + 1) % 3])->Coord());
    }
    Velkor::CKabschFit byAtom;
    Velkor::CAlignRmsSymmetry bySymmetry;
    const double atomRms = Rms(byAtom, butane, turned);
    const double symmetricRms = Rms(bySymmetry, butane, turned);
    std::printf("     rms atom by atom %.6f, over the symmetry %.6f\n", atomRms, symmetricRms);
    Check(atomRms > 0.1 && symmetricRms < 1e-6, "the symmetry-aware alignment matches the turned methyl group");
}

}  // namespace

int main() {
    try {
        ConformerStructure butane = Butane();
        ConformerStructure cyclohexane = Cyclohexane();
        Check(RingBondsAre(butane, 0), "no bond of butane is in a ring");
        Check(RingBondsAre(cyclohexane, 6), "the six C-C bonds of cyclohexane, and only they, are in a ring");

        // The tree cuts butane at its torsion into two rigid halves.
        Miravel::ConformerFragmentTree tree;
        tree.Build(butane);
        const std::vector<Miravel::FragmentLink> links = tree.GetOrderedLinks();
        Check(tree.Fragments().size() == 2 && links.size() == 1, "butane is cut into two fragments and one link");
        if (links.size() == 1) {
            tree.RotateTo(links[0], 60.0);
            butane.CalculateTorsionAngles();
            const double measured = butane.Torsions()[0].CurrentTorsion();
            std::printf("     torsion C1-C2-C3-C4 after RotateTo(60): %.9f\n", measured);
            Check(std::fabs(Miravel::NormalizeAngle(measured - 60.0)) < 1e-9, "the torsion measures 60 degrees");
        }

        SearchButane();
        AlignOverSymmetry();

        // The generator's first numbers for seed 1.
        const double sequence[] = {0.792639886, 0.034021543, 0.329039552, 0.999007223, 0.40073819};
        Velkor::CRandom random;
        random.SetSeed(1);
        bool same = true;
        for (double expected : sequence) {
            const double drawn = random.Next();
            std::printf("     %.9f\n", drawn);
            same = same && std::fabs(drawn - expected) < 1e-12;
        }
        Check(same, "CRandom with seed 1 draws its known sequence");
    } catch (const Properties::CException& e) {
        std::printf("FAIL %s\n", e.Message().c_str());
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
