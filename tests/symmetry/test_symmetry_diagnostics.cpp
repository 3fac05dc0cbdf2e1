// The warning before the mapping cap's exception reaches the handler of the
// thread that aligned, while other threads align at the same time.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "SymmetryMolecules.h"
#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CException.h>
#include <velkor/DiagnosticSink.h>

using namespace symmetry_fixtures;
using Velkor::CAlignRmsSymmetry;
using Velkor::ScopedDiagnosticHandler;

namespace {

// Aligns `molecule` onto itself `rounds` times with the thread's diagnostics
// collected in `lines`; counts the CExceptions.
void AlignCollecting(const MoleculeData& molecule, int rounds, std::vector<std::string>& lines, int& failures) {
    const ScopedDiagnosticHandler scope([&lines](const std::string& line) { lines.push_back(line); });
    const Miravel::ConformerStructure structure = Build(molecule);
    for (int round = 0; round < rounds; ++round) {
        CAlignRmsSymmetry align;
        align.SetReference(structure);
        double rms = 0.0;
        Miravel::CMatrix3x3 rotation;
        Miravel::CPoint3d translation;
        try {
            align.Align(structure, rms, rotation, translation);
        } catch (const Properties::CException&) {
            ++failures;
        }
    }
}

TEST(SymmetryDiagnostics, TheCapWarningGoesToTheAligningThreadsHandler) {
    constexpr int rounds = 3;
    std::vector<std::string> capped, plain;
    int cappedFailures = 0, plainFailures = 0;
    testing::internal::CaptureStdout();
    std::thread neopentane([&] { AlignCollecting(Neopentane(), rounds, capped, cappedFailures); });
    std::thread benzene([&] { AlignCollecting(Benzene(), 20 * rounds, plain, plainFailures); });
    neopentane.join();
    benzene.join();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(cappedFailures, rounds);
    EXPECT_EQ(capped, std::vector<std::string>(
                          rounds, "WARNING: Maximum number of TOPSYM mappings (10000) exceeded - TOPSYM aborted."));
    EXPECT_EQ(plainFailures, 0);
    EXPECT_TRUE(plain.empty());
}

}  // namespace
