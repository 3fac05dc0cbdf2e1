// The host's guards for what reaches the user: text made safe for a
// terminal, file line numbers in messages, degenerate geometry found before
// the force field, write errors with their reason, temporary files a signal
// handler removes, and a minimisation that sees a stop between its slices.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <GraphMol/Conformer.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <gtest/gtest.h>

#include "DescriptorBuffer.h"
#include "GeometryChecks.h"
#include "MmffForceField.h"
#include "MoleculeConversion.h"
#include "PendingFiles.h"
#include "TextUtilities.h"

namespace {

using VelkorHost::EscapeForTerminal;

// Printable text and well-formed UTF-8 pass unchanged, while a control character or a byte outside
// a valid sequence becomes \x and two upper-case hex digits. The escape works byte by byte: the C1
// control C2 9B is valid UTF-8 but still gives two escapes, and so does the truncated E2 82.
TEST(TerminalText, EscapesControlCharactersAndBytesThatAreNotUtf8) {
    const struct {
        // A std::string rather than a C string, because the NUL case passes its length of 3
        // explicitly; a plain literal would end at the NUL and lose the b.
        std::string raw;
        std::string shown;
    } cases[] = {
        {"aspirin", "aspirin"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},           // UTF-8 stays
        {std::string("a\0b", 3), "a\\x00b"},                                // NUL
        {"bell\a esc\x1B[31m del\x7F", "bell\\x07 esc\\x1B[31m del\\x7F"},  // C0 and DEL
        {"csi\xC2\x9B", "csi\\xC2\\x9B"},                                   // C1 control, as UTF-8
        {"latin1 caf\xE9", "latin1 caf\\xE9"},                              // not UTF-8
        {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeForTerminal(c.raw), c.shown);
    }
}

TEST(TerminalText, LineNumbersOfARecordBecomeLinesOfTheFile) {
    const struct {
        std::string message;
        // The line of the file, counted from 1, on which the record starts; with 1 the message
        // stays unchanged.
        int firstLine;
        std::string expected;
    } cases[] = {
        {"Cannot process coordinates on line 5", 115, "Cannot process coordinates on line 119"},
        {"line 2 and line 10", 11, "line 12 and line 20"},
        {"line 5", 1, "line 5"},
        {"no number on this line ", 40, "no number on this line "},
        {"baseline 3", 10, "baseline 3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VelkorHost::WithFileLineNumbers(c.message, c.firstLine), c.expected) << c.message;
    }
}

// ---------------------------------------------------------------------------
// Degenerate geometry

std::unique_ptr<RDKit::RWMol> WithPositions(const std::vector<RDGeom::Point3D>& points) {
    // The molecule is carbons without bonds, so a check on it can depend only on the positions.
    auto molecule = std::make_unique<RDKit::RWMol>();
    auto* conformer = new RDKit::Conformer(static_cast<unsigned int>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The last argument hands the new atom to the molecule, which then deletes it.
        molecule->addAtom(new RDKit::Atom(6), false, true);
        conformer->setAtomPos(static_cast<unsigned int>(i), points[i]);
    }
    // The molecule takes ownership of the conformer here; until this call it is held by a raw
    // pointer only.
    molecule->addConformer(conformer, true);
    return molecule;
}

// Brute force: the first pair (by the lower index, then the higher) that is
// closer than the limit, or {0, 0}.
std::pair<unsigned int, unsigned int> CoincidentPair(const std::vector<RDGeom::Point3D>& points) {
    for (unsigned int i = 0; i < points.size(); ++i) {
        for (unsigned int j = i + 1; j < points.size(); ++j) {
            if ((points[i] - points[j]).length() < VelkorHost::coincidenceDistance) {
                // Atoms are counted from 1, as in the message that the test parses, which leaves
                // {0, 0} free to mean that no pair was found.
                return {i + 1, j + 1};
            }
        }
    }
    return {0, 0};
}

TEST(GeometryChecks, FindsAtomsAtOnePlaceAsBruteForceDoes) {
    // The fixed seed gives the same engine sequence on each run, so the trial number in a failure
    // message leads back to the same points.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<RDGeom::Point3D> points;
        for (int i = 0; i < 30; ++i) {
            points.emplace_back(coordinate(random), coordinate(random), coordinate(random));
        }
        // Planar sets (every x the same) too, and copies a hair apart.
        if (trial % 3 == 0) {
            for (RDGeom::Point3D& p : points) p.x = 1.0;
        }
        // Every second trial gets a near copy and every third is planar, so trials divisible by 6
        // combine both and the odd ones not divisible by 3 have neither.
        if (trial % 2 == 0) {
            const std::size_t from = random() % points.size();
            const std::size_t to = random() % points.size();
            // The offset is 0.005 long. If from and to are the same index, the point merely moves
            // by that much and no copy arises, which is why the expected result comes from the
            // brute-force search and not from the trial number.
            points[to] = points[from] + RDGeom::Point3D(0.004, -0.003, 0.0);
        }
        const auto expected = CoincidentPair(points);
        const auto molecule = WithPositions(points);
        if (expected.first == 0) {
            EXPECT_NO_THROW(VelkorHost::CheckDistinctPositions(*molecule));
            continue;
        }
        // A try block in place of EXPECT_THROW, because the message of the exception is needed to
        // see which atoms it names.
        try {
            VelkorHost::CheckDistinctPositions(*molecule);
            ADD_FAILURE() << "no pair found in trial " << trial;
        } catch (const std::runtime_error& error) {
            // Either pair of a set may be named; this one is closer than the limit.
            const std::string text = error.what();
            unsigned int a = 0;
            unsigned int b = 0;
            // This has to stop the test on a mismatch: a and b would still be 0, and a - 1 would
            // wrap round to an index far outside points.
            ASSERT_EQ(std::sscanf(text.c_str(), "atoms %u and %u", &a, &b), 2) << text;
            EXPECT_LT(a, b);
            EXPECT_LT((points[a - 1] - points[b - 1]).length(), VelkorHost::coincidenceDistance) << text;
        }
    }
}

// Eight identical positions have no extent along any axis, and all 28 pairs are at distance zero.
TEST(GeometryChecks, EveryAtomAtOnePoint) {
    const auto molecule = WithPositions(std::vector<RDGeom::Point3D>(8, RDGeom::Point3D(1.0, 2.0, 3.0)));
    EXPECT_THROW(VelkorHost::CheckDistinctPositions(*molecule), std::runtime_error);
}

// ---------------------------------------------------------------------------
// Writing

TEST(DescriptorBuffer, AFullDeviceGivesItsReason) {
    // On Linux this device opens normally, but each write to it fails with ENOSPC, which gives a
    // full disk without filling one.
    const int descriptor = open("/dev/full", O_WRONLY);
    if (descriptor < 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    VelkorHost::DescriptorBuffer buffer(descriptor);
    std::ostream stream(&buffer);
    stream << std::string(100000, 'x');  // more than the buffer holds
    // Checked before Close, so the error must already have come from the write that the
    // overflowing buffer forced.
    EXPECT_EQ(buffer.Error(), ENOSPC);
    EXPECT_FALSE(buffer.Close());
    // Closing keeps the reason, so a caller can still report it after Close has returned false.
    EXPECT_EQ(buffer.Error(), ENOSPC);
}

TEST(PendingFiles, TheHandlerRemovesWhatIsNotedAndOnlyThat) {
    // A writable array, because mkdtemp replaces the six X characters in place with the name it
    // chose.
    char folder[] = "/tmp/velkor-pending-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string kept = std::string(folder) + "/kept";
    const std::string removed = std::string(folder) + "/removed";
    for (const std::string& path : {kept, removed}) {
        // Only the existence of the files matters, so each is created empty and its descriptor
        // closed at once.
        close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
    }
    const int forgotten = VelkorHost::RememberPendingFile(kept);
    const int noted = VelkorHost::RememberPendingFile(removed);
    ASSERT_GE(forgotten, 0);
    ASSERT_GE(noted, 0);
    // Forgetting by handle has to come before the removal; otherwise both files would still be
    // noted and kept would go as well.
    VelkorHost::ForgetPendingFile(forgotten);
    // Called directly as an ordinary function, so the test needs no signal.
    VelkorHost::RemovePendingFiles();
    EXPECT_EQ(access(kept.c_str(), F_OK), 0);
    EXPECT_NE(access(removed.c_str(), F_OK), 0);
    VelkorHost::ForgetPendingFile(noted);
    // rmdir succeeds only on an empty folder, so the surviving file has to go first.
    unlink(kept.c_str());
    rmdir(folder);
}

// ---------------------------------------------------------------------------
// Minimisation in slices

// A chain of `carbons` with hydrogens at rough positions: far from a
// minimum, so that minimising it takes many iterations.
std::unique_ptr<RDKit::RWMol> RoughChain(unsigned int carbons) {
    std::unique_ptr<RDKit::RWMol> molecule(RDKit::SmilesToMol(std::string(carbons, 'C')));
    // addHs appends the hydrogens after the existing atoms, so the carbons keep the indices 0 to
    // carbons - 1 and their index doubles as the place in the chain.
    RDKit::MolOps::addHs(*molecule);
    std::mt19937 random(3);
    std::normal_distribution<double> jitter(0.0, 0.35);
    auto* conformer = new RDKit::Conformer(molecule->getNumAtoms());
    for (const RDKit::Atom* atom : molecule->atoms()) {
        const unsigned int index = atom->getIdx();
        RDGeom::Point3D point;
        if (atom->getAtomicNum() == 6) {
            // The carbons form a flat zigzag along x: before the jitter, carbon 2 lies at (2.5, 0,
            // 0) and carbon 3 at (3.75, 0.9, 0).
            point = RDGeom::Point3D(1.25 * index, index % 2 == 0 ? 0.0 : 0.9, 0.0);
        } else {
            // A hydrogen here has exactly one neighbour, the carbon it was added to, so the first
            // one is enough.
            const RDKit::Atom* carbon = *molecule->atomNeighbors(atom).begin();
            // Hydrogens go 0.6 outwards from the zigzag, below even carbons and above odd ones.
            // The two of a CH2 have consecutive indices, so the parity puts them on opposite sides
            // in z.
            point = RDGeom::Point3D(1.25 * carbon->getIdx(), carbon->getIdx() % 2 == 0 ? -0.6 : 1.5,
                                    index % 2 == 0 ? 0.9 : -0.9);
        }
        // The jitter also parts the hydrogens of the end groups: of three on one carbon, two have
        // the same parity and would otherwise share one position.
        point += RDGeom::Point3D(jitter(random), jitter(random), jitter(random));
        conformer->setAtomPos(index, point);
    }
    conformer->set3D(true);
    molecule->addConformer(conformer, true);
    return molecule;
}

TEST(SlicedMinimization, ASmallMoleculeMinimisesInOneSliceAsBefore) {
    const auto molecule = RoughChain(6);
    VelkorHost::MmffForceField field(*molecule);
    EXPECT_EQ(field.SliceIterations(), VelkorHost::MmffForceField::maxIterations);
    Miravel::ConformerStructure whole = VelkorHost::ToStructure(*molecule);
    // Copied before the first minimisation, which moves the atoms of the structure it is given;
    // both runs have to start from the same geometry.
    Miravel::ConformerStructure sliced = whole;
    const double energy = field.Minimize(whole);
    int calls = 0;
    // The callback receives the iterations done so far and the limit, and returns true to stop. It
    // is asked before the first slice too, hence one call with 0 even when a single slice is
    // enough.
    const auto minimum = field.Minimize(sliced, [&calls](unsigned int done, unsigned int) {
        EXPECT_EQ(done, 0u);
        ++calls;
        return false;
    });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(minimum.stopped);
    EXPECT_TRUE(minimum.converged);
    // Exact equality is meant: a single slice has to perform the same arithmetic as the plain
    // overload, not just reach a similar minimum.
    EXPECT_EQ(minimum.energy, energy);
    for (std::size_t i = 0; i < whole.Atoms().size(); ++i) {
        EXPECT_EQ(whole.Atoms()[i].Coord().x, sliced.Atoms()[i].Coord().x);
    }
}

TEST(SlicedMinimization, ALargeMoleculeSeesTheStopBetweenSlices) {
    const auto molecule = RoughChain(60);  // 182 atoms
    VelkorHost::MmffForceField field(*molecule);
    const unsigned int slice = field.SliceIterations();
    // The slice must be clearly shorter than the whole minimisation, or the run could converge in
    // the first slice and the second question would not come.
    ASSERT_LT(slice, 1000u);
    Miravel::ConformerStructure structure = VelkorHost::ToStructure(*molecule);
    // Taken now, because Minimize overwrites the coordinates.
    const double start = field.Energy(structure);
    std::vector<unsigned int> asked;
    const auto minimum = field.Minimize(structure, [&asked](unsigned int done, unsigned int most) {
        EXPECT_EQ(most, VelkorHost::MmffForceField::maxIterations);
        asked.push_back(done);
        // The first question lets one slice run and the second stops it, so asked ends as {0,
        // slice}.
        return asked.size() == 2;
    });
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], 0u);
    EXPECT_EQ(asked[1], slice);
    EXPECT_TRUE(minimum.stopped);
    EXPECT_FALSE(minimum.converged);
    // The atoms are where the minimiser got to: lower, and the energy is theirs.
    EXPECT_LT(minimum.energy, start);
    // Recomputing the energy from the returned coordinates shows that the two belong together. The
    // tolerance is relative, with a small absolute part for energies near zero.
    EXPECT_NEAR(field.Energy(structure), minimum.energy, 1e-6 * std::abs(minimum.energy) + 1e-9);
}

}  // namespace
