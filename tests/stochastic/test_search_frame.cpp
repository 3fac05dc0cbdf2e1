// What both stochastic searches share, run against each of them: validation,
// reference handling, copying, reproducibility and rigid rings.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "RecordingClient.h"
#include "StochasticFixtures.h"
#include <velkor/CException.h>
#include <velkor/CSearchBoltzmannJump.h>
#include <velkor/CSearchRandomSampling.h>

using Velkor::CSearchBoltzmannJump;
using Velkor::CSearchRandomSampling;
using namespace VelkorTest;

namespace {

// How a test configures each search: `conformers` reports with random
// offsets up to `window` degrees, the given seed, and (Boltzmann jump) three
// steps per jump at a fixed window.
template <class Search>
void Configure(Search& search, int conformers, int seed, double window);

// The primary template has no body, so a search type added to `Searches` needs its own
// specialization here, or the suite will not build.
template <>
void Configure(CSearchRandomSampling& search, int conformers, int seed, double window) {
    Properties::IProperties* p = search.GetProperties();
    p->SetInteger(CSearchRandomSampling::PropNumConformers, conformers);
    p->SetInteger(CSearchRandomSampling::PropRandomSeed, seed);
    p->SetDouble(CSearchRandomSampling::PropTorsionAngleWindow, window);
}

template <>
void Configure(CSearchBoltzmannJump& search, int conformers, int seed, double window) {
    Properties::IProperties* p = search.GetProperties();
    p->SetInteger(CSearchBoltzmannJump::PropNumConformers, conformers);
    p->SetInteger(CSearchBoltzmannJump::PropRandomSeed, seed);
    p->SetDouble(CSearchBoltzmannJump::PropTorsionAngleWindow, window);
    p->SetInteger(CSearchBoltzmannJump::PropPerturbationsPerJump, 3);
    p->SetBoolean(CSearchBoltzmannJump::PropAdjustTAW, false);
}

// Turns a property into "name=value" text so that whole property sets compare with == and a
// mismatch prints readably. std::to_string keeps six decimals, so 60.0 becomes "60.000000" and two
// doubles that differ only beyond the sixth decimal look equal.
std::string Describe(const Properties::CProperty& p) {
    std::string value;
    switch (p.Type()) {
        case Properties::PropertyType::Integer:
            value = std::to_string(p.Integer());
            break;
        case Properties::PropertyType::Double:
            value = std::to_string(p.Double());
            break;
        case Properties::PropertyType::Boolean:
            value = p.Boolean() ? "true" : "false";
            break;
        case Properties::PropertyType::Enumeration:
            value = std::to_string(p.Enum());
            break;
        // Types without a case above collapse to "?", so for them a comparison covers the name but
        // not the value.
        default:
            value = "?";
            break;
    }
    return p.Name() + "=" + value;
}

// Lists the properties in index order, which makes their number and order part of a comparison as
// well as their names and values.
std::vector<std::string> Published(const Miravel::IConformerSearch& search) {
    std::vector<std::string> out;
    const Properties::IProperties* p = search.GetProperties();
    for (int i = 0; i < p->Count(); ++i) out.push_back(Describe(p->GetPropertyAt(i)));
    return out;
}

// Runs the search and maps its outcome to text: empty when Search() returns normally. Anything
// other than a CException passes through and fails the calling test.
std::string ErrorOf(Miravel::IConformerSearch& search) {
    try {
        search.Search();
    } catch (const Properties::CException& e) {
        // The message is returned only for code 0, so a test that expects a message also pins the
        // code: the same message thrown with code 7 would come back as "code 7".
        return e.Code() == 0 ? e.Message() : "code " + std::to_string(e.Code());
    }
    return "";
}

// Every one of `n` reported conformers has the positions of `s`.
void ExpectAllAt(const RecordingClient& client, const ConformerStructure& s, int n) {
    // A failed ASSERT returns from this helper alone, and the calling test carries on. The count
    // comes first because the loop would pass on an empty list.
    ASSERT_EQ(client.Count(ClientCall::AddConformer), n);
    for (const auto& positions : client.ConformerPositions()) EXPECT_LT(MaxDistance(positions, PositionsOf(s)), 1e-12);
}

template <class Search>
class StochasticFrame : public ::testing::Test {};

using Searches = ::testing::Types<CSearchRandomSampling, CSearchBoltzmannJump>;

// Supplies the type suffix of the suite name, giving StochasticFrame/RandomSampling rather than
// StochasticFrame/0. Any type but the first is labelled BoltzmannJump, so a third search needs a
// branch of its own.
struct SearchName {
    template <class Search>
    static std::string GetName(int) {
        return std::is_same<Search, CSearchRandomSampling>::value ? "RandomSampling" : "BoltzmannJump";
    }
};
TYPED_TEST_SUITE(StochasticFrame, Searches, SearchName);

}  // namespace

TYPED_TEST(StochasticFrame, ValidatesBeforeAnyClientCall) {
    const std::string rings =
        "Structure contains only torsions in rings.   This algorithm cannot generate conformations of rings.";
    const struct {
        const char* name;
        bool set;
        ConformerStructure structure;
        std::string message;
    } cases[] = {
        {"no structure", false, {}, "No structure has been provided."},
        {"empty structure", true, {}, "Structure contains no atoms."},
        {"no torsions", true, WithoutTorsions(Alkane(5)), "Structure contains no variable torsions."},
        {"ring torsions only", true, WithTorsions(Cyclohexane(), true), rings},
    };
    for (const auto& c : cases) {
        TypeParam search;
        RecordingClient client;
        search.SetClient(&client);
        Configure(search, 5, 1, 30.0);
        // Skipping the call keeps "no structure" distinct from "empty structure"; both rows hold a
        // default-constructed structure and differ only in this flag.
        if (c.set) search.SetReferenceStructure(c.structure);
        EXPECT_EQ(ErrorOf(search), c.message) << c.name;
        // The client is new for each case, so an empty trace also rules out calls made while the
        // client, properties or structure were being set.
        EXPECT_EQ(client.Trace(), "") << c.name;
    }
}

// NaN compares false with everything, so a plain range check could let it through; both infinities
// are tried as well. The structure is one the other tests search successfully, which leaves the
// window as the reason for refusal.
TYPED_TEST(StochasticFrame, AWindowThatIsNotANumberIsRefusedBeforeAnyClientCall) {
    for (const double window : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        TypeParam search;
        RecordingClient client;
        search.SetClient(&client);
        Configure(search, 5, 1, window);
        search.SetReferenceStructure(Alkane(6));
        EXPECT_EQ(ErrorOf(search), "The torsion angle window is not a finite number.") << window;
        EXPECT_EQ(client.Trace(), "") << window;
    }
}

TYPED_TEST(StochasticFrame, ZeroOrFewerConformersReportNothing) {
    for (int n : {0, -3}) {
        TypeParam search;
        RecordingClient client;
        search.SetClient(&client);
        Configure(search, n, 1, 30.0);
        search.SetReferenceStructure(Alkane(6));
        // Called directly rather than through ErrorOf: a count of 0 or -3 is not an error, and an
        // exception here fails the test.
        search.Search();
        EXPECT_EQ(client.Count(ClientCall::AddConformer), 0) << n;
        EXPECT_EQ(client.Count(ClientCall::UpdateProgress), 0) << n;
        EXPECT_EQ(client.Count(ClientCall::StopRequested), 0) << n;
    }
}

// Each run builds a new search and client, so nothing but the seed can link two runs. Both the
// order of client calls and the exact coordinates must repeat.
TYPED_TEST(StochasticFrame, SameSeedSameConformers) {
    auto run = [](int seed) {
        TypeParam search;
        RecordingClient client;
        search.SetClient(&client);
        Configure(search, 6, seed, 90.0);
        search.SetReferenceStructure(Alkane(7));
        search.Search();
        return std::make_pair(client.Trace(), client.ConformerPositions());
    };
    const auto first = run(42);
    // Without this check, two runs that reported nothing would count as equal.
    EXPECT_EQ(first.second.size(), 6u);
    EXPECT_EQ(run(42), first);
    EXPECT_NE(run(43).second, first.second);
}

TYPED_TEST(StochasticFrame, CopiesReportToTheSameClientFromTheirOwnStructure) {
    RecordingClient client;
    auto source = std::make_unique<TypeParam>();
    source->SetClient(&client);
    Configure(*source, 4, 5, 60.0);
    source->SetReferenceStructure(Alkane(7));
    // Both copies are made before the source runs, so each must start from the same seed and
    // settings and repeat the source's four conformers exactly.
    TypeParam copy(*source);
    TypeParam assigned;
    assigned = *source;
    EXPECT_EQ(Published(copy), Published(*source));
    EXPECT_EQ(Published(assigned), Published(*source));

    source->Search();
    const auto expected = client.ConformerPositions();
    ASSERT_EQ(expected.size(), 4u);
    const std::vector<RecordedCall> sourceCalls = client.CallsOf(ClientCall::AddConformer);
    source.reset();  // the copies must not lean on anything the source freed

    // The copies never get a SetClient call of their own; conformers arriving at `client` show
    // that copying carried the client over.
    for (TypeParam* search : {&copy, &assigned}) {
        client.Clear();
        search->Search();
        EXPECT_EQ(client.ConformerPositions(), expected);
        for (const RecordedCall& call : client.CallsOf(ClientCall::AddConformer))
            EXPECT_NE(call.structure, sourceCalls.front().structure);
    }
}

TYPED_TEST(StochasticFrame, AConformerOfTheSameMoleculeOnlyMovesPositions) {
    const ConformerStructure first = Alkane(6);
    // The same molecule in another conformation: one chain end moved.
    ConformerStructure second = first;
    // The 0.3 shift is far above the 1e-12 tolerance of ExpectAllAt, so coordinates left over from
    // `first` would be noticed.
    second.Atoms()[5].Coord() += CPoint3d(0.0, 0.3, 0.0);

    TypeParam search;
    RecordingClient client;
    search.SetClient(&client);
    // A window of 0 leaves no random offset, so the reported positions must be those of the
    // reference and reveal which structure the search is using.
    Configure(search, 2, 1, 0.0);
    search.SetReferenceStructure(first);
    search.Search();
    ExpectAllAt(client, first, 2);

    // ExpectAllAt wants exactly two conformers; without clearing, the second check would count
    // four.
    client.Clear();
    search.SetReferenceStructure(second);
    search.Search();
    ExpectAllAt(client, second, 2);

    // Another molecule replaces everything.
    client.Clear();
    const ConformerStructure other = Alkane(8);
    search.SetReferenceStructure(other);
    search.Search();
    ExpectAllAt(client, other, 2);
}

TYPED_TEST(StochasticFrame, NewTorsionsOnTheSameMoleculeAreTakenUp) {
    // The host hands the molecule over before perceiving its torsions, then
    // again after: the second hand-over must not keep the torsion-less tree.
    TypeParam search;
    RecordingClient client;
    search.SetClient(&client);
    Configure(search, 2, 1, 90.0);
    ConformerStructure s = WithoutTorsions(Alkane(6));
    search.SetReferenceStructure(s);
    EXPECT_EQ(ErrorOf(search), "Structure contains no variable torsions.");
    s = WithTorsions(s);
    search.SetReferenceStructure(s);
    EXPECT_EQ(ErrorOf(search), "");
    // The client was not cleared, so a total of 2 also shows that the refused first search
    // reported no conformer.
    EXPECT_EQ(client.Count(ClientCall::AddConformer), 2);
    // And back: with the torsions deleted there is nothing to vary.
    s.DeleteTorsions();
    search.SetReferenceStructure(s);
    EXPECT_EQ(ErrorOf(search), "Structure contains no variable torsions.");
}

TYPED_TEST(StochasticFrame, RingBondsNeverMove) {
    const ConformerStructure s = WithTorsions(CyclohexylChain(4), true);
    // The loops below split the torsions by index, 0 to 5 for the ring and 6 to 8 for the chain,
    // so the total is checked before anything is indexed.
    ASSERT_EQ(s.Torsions().size(), 9u);  // six in the ring, three in the chain
    TypeParam search;
    RecordingClient client;
    search.SetClient(&client);
    Configure(search, 20, 3, 120.0);
    search.SetReferenceStructure(s);
    search.Search();

    const std::vector<CPoint3d> start = PositionsOf(s);
    const std::vector<double> startAngles = Dihedrals(start, s);
    bool chainMoved = false;
    for (const auto& positions : client.ConformerPositions()) {
        const std::vector<double> angles = Dihedrals(positions, s);
        for (std::size_t t = 0; t < 6; ++t) EXPECT_NEAR(AngleChange(startAngles[t], angles[t]), 0.0, 1e-7);
        // The ring keeps its shape: all distances between ring atoms.
        for (std::size_t i = 0; i < 6; ++i)
            for (std::size_t j = i + 1; j < 6; ++j)
                EXPECT_NEAR(positions[i].Distance(positions[j]), start[i].Distance(start[j]), 1e-9);
        // One chain torsion changing by more than 1.0 in one conformer is enough. This keeps the
        // ring checks meaningful: a search that moved nothing, or reported nothing, would satisfy
        // them too.
        for (std::size_t t = 6; t < 9; ++t)
            chainMoved = chainMoved || std::fabs(AngleChange(startAngles[t], angles[t])) > 1.0;
    }
    EXPECT_TRUE(chainMoved);
}
