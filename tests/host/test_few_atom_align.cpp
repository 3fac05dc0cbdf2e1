// One or two compared atoms, fitted in closed form: against the library's
// Kabsch fit of the same pairs, with the transform checked by moving the
// structure, and the search's duplicate test giving the same values.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ConformerRms.h"
#include "FewAtomAlign.h"
#include <velkor/CKabschFit.h>

namespace {

using Miravel::CMatrix3x3;
using Miravel::ConformerStructure;
using Miravel::CPoint3d;

// Atom ids start at 1, and the bond refers to those ids, not to vector positions. There must be an
// element for every position.
ConformerStructure Atoms(const std::vector<int>& elements, const std::vector<CPoint3d>& positions) {
    ConformerStructure structure;
    for (std::size_t k = 0; k < positions.size(); ++k) {
        structure.AddAtom(static_cast<int>(k + 1), elements[k], positions[k]);
    }
    if (positions.size() == 2) {
        structure.AddBond(1, 2, 1, false);
    }
    return structure;
}

// The structure is taken by value, so the move leaves the caller's copy alone. Atoms are paired by
// index, and both structures need the same number of them.
double RmsAfterMove(const ConformerStructure& reference, ConformerStructure moving, const CMatrix3x3& rotation,
                    const CPoint3d& translation) {
    moving.Transform(rotation, translation);
    double squares = 0.0;
    for (std::size_t k = 0; k < reference.Atoms().size(); ++k) {
        squares += reference.Atoms()[k].Coord().Distance2(moving.Atoms()[k].Coord());
    }
    return std::sqrt(squares / static_cast<double>(reference.Atoms().size()));
}

// For two atoms the best fit puts the midpoints together and the bonds in line, so each atom
// misses by half the difference in length.
struct FitCase {
    std::string name;
    std::vector<int> elements;
    std::vector<CPoint3d> reference;
    std::vector<CPoint3d> moving;
    double rms;  // the closed form: 0, or half the difference of the lengths
};

// In the turned case the lengths are 0.74 and 0.9, which gives 0.16 / 2 = 0.08. The pair pointing
// apart needs a half turn, for which the cross product of the directions is zero and names no
// axis; the nearly apart pair comes within about 1e-9 of that.
const std::vector<FitCase> fitCases = {
    {"one atom", {6}, {{1.0, 2.0, 3.0}}, {{-4.0, 0.5, 9.0}}, 0.0},
    {"two atoms turned", {1, 1}, {{0.0, 0.0, 0.0}, {0.74, 0.0, 0.0}}, {{5.0, 1.0, 1.0}, {5.0, 1.9, 1.0}}, 0.08},
    {"two atoms pointing apart", {6, 8}, {{0.0, 0.0, 0.0}, {0.0, 0.0, 1.2}}, {{3.0, 3.0, 1.4}, {3.0, 3.0, 0.0}}, 0.1},
    {"two atoms nearly apart", {6, 8}, {{0.0, 0.0, 0.0}, {1.2, 0.0, 0.0}}, {{1.4, 1e-9, 0.0}, {0.0, 0.0, 1e-9}}, 0.1},
    {"two atoms in line", {6, 6}, {{0.0, 0.0, 0.0}, {1.5, 0.0, 0.0}}, {{2.0, 0.0, 0.0}, {3.5, 0.0, 0.0}}, 0.0},
};

TEST(FewAtomAlign, FitsAsKabschDoesAndItsTransformAchievesTheRms) {
    for (const FitCase& c : fitCases) {
        SCOPED_TRACE(c.name);
        const ConformerStructure reference = Atoms(c.elements, c.reference);
        const ConformerStructure moving = Atoms(c.elements, c.moving);
        VelkorHost::FewAtomAlign few(true);
        few.SetReference(reference);
        // No RMS can be negative, so an Align that left this value unset would fail the check.
        double rms = -1.0;
        CMatrix3x3 rotation;
        CPoint3d translation;
        few.Align(moving, rms, rotation, translation);
        EXPECT_NEAR(rms, c.rms, 1e-12);
        // Applies the returned transform and measures again, so a correct RMS with a wrong
        // rotation or translation is caught. This has to come before the Kabsch fit, which
        // overwrites both.
        EXPECT_NEAR(RmsAfterMove(reference, moving, rotation, translation), rms, 1e-9);
        // A single pair of points determines no rotation, so only two-atom cases are compared with
        // Kabsch.
        if (c.elements.size() < 2) {
            continue;
        }
        Velkor::CKabschFit kabsch;
        kabsch.SetReference(reference);
        double kabschRms = -1.0;
        kabsch.Align(moving, kabschRms, rotation, translation);
        EXPECT_NEAR(rms, kabschRms, 1e-6);
    }
}

// Nothing is superposed here. Paired by index, each atom is off by 1 along x and 0.1 along z, a
// square of 1.01 and an RMS of about 1.005. Exchanging the two atoms leaves just the 0.1 along z.
TEST(FewAtomAlign, InPlaceTwoAtomsOfOneElementMayStandInForEachOther) {
    const std::vector<CPoint3d> reference = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
    const std::vector<CPoint3d> swapped = {{1.0, 0.0, 0.1}, {0.0, 0.0, 0.1}};
    struct Case {
        std::vector<int> elements;
        bool symmetric;
        double difference;
    };
    const double apart = std::sqrt((1.01 + 1.01) / 2.0);
    // The exchange needs both the symmetric flag and equal elements: two hydrogens without the
    // flag, or carbon and oxygen with it, keep the larger value.
    for (const Case& c : {Case{{1, 1}, true, 0.1}, Case{{1, 1}, false, apart}, Case{{6, 8}, true, apart}}) {
        VelkorHost::FewAtomAlign few(c.symmetric);
        few.SetReference(Atoms(c.elements, reference));
        EXPECT_NEAR(few.CalculateDifference(Atoms(c.elements, swapped)), c.difference, 1e-12);
    }
}

TEST(FewAtomAlign, TheDuplicateTestOfTheSearchMeasuresTheSame) {
    // Hydrogen has no heavy atom: both atoms are compared.
    for (const FitCase& c : fitCases) {
        SCOPED_TRACE(c.name);
        const ConformerStructure reference = Atoms(c.elements, c.reference);
        VelkorHost::ConformerRms rms(reference);
        // The same closed-form values are expected at the same tolerance as for FewAtomAlign, so
        // the two measures cannot drift apart unnoticed.
        EXPECT_NEAR(rms.Rms(reference, Atoms(c.elements, c.moving)), c.rms, 1e-12);
    }
}

}  // namespace
