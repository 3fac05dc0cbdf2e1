// Systematic search on a drug-like molecule of 41 atoms with 6 rotatable
// torsions at 30 degree steps (12^6 = 2,985,984 combinations):
// grid values visited per second without screening and with a van der Waals
// factor of 0.5, and the cost of one screened pair test.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "CSystematicRingClosure.h"
#include "CSystematicScreening.h"
#include "CSystematicTorsion.h"
#include "CountingAllocator.h"
#include "ZMatrix.h"
#include <velkor/CSearchSystematic.h>

namespace {

// 1-(4-chlorophenyl)-2-[2-(pivaloylamino)ethoxy]ethane:
// Cl-C6H4-CH2-CH2-O-CH2-CH2-NH-C(=O)-C(CH3)3, with the torsions about the
// six single bonds from the ring to the amide nitrogen.
Miravel::ConformerStructure DrugLike() {
    // Each Add places an atom by internal coordinates: element, bonded atom and distance, then an
    // atom and an angle, then an atom and a dihedral. An atom can only refer to atoms added before
    // it, so the order runs from the ring outwards.
    VelkorTest::ZMatrix m;
    const int c1 = m.First(6);
    const int c2 = m.Add(6, c1, 1.39);
    const int c3 = m.Add(6, c2, 1.39, c1, 120.0);
    const int c4 = m.Add(6, c3, 1.39, c2, 120.0, c1, 0.0);
    const int c5 = m.Add(6, c4, 1.39, c3, 120.0, c2, 0.0);
    const int c6 = m.Add(6, c5, 1.39, c4, 120.0, c3, 0.0);
    // The chain c1 to c6 bonds each carbon only to the one before it, so the sixth ring bond has
    // to be added by itself.
    m.Bond(c6, c1);
    m.Add(17, c4, 1.74, c3, 120.0, c2, 180.0);
    m.Add(1, c2, 1.08, c3, 120.0, c4, 180.0);
    m.Add(1, c3, 1.08, c2, 120.0, c1, 180.0);
    m.Add(1, c5, 1.08, c4, 120.0, c3, 180.0);
    m.Add(1, c6, 1.08, c5, 120.0, c4, 180.0);
    const int ca = m.Add(6, c1, 1.51, c2, 120.0, c3, 180.0);
    const int cb = m.Add(6, ca, 1.53, c1, 112.0, c2, 90.0);
    const int o = m.Add(8, cb, 1.43, ca, 109.5, c1, 180.0);
    const int cc = m.Add(6, o, 1.43, cb, 112.0, ca, 180.0);
    const int cd = m.Add(6, cc, 1.53, o, 109.5, cb, 180.0);
    const int n = m.Add(7, cd, 1.46, cc, 110.0, o, 180.0);
    const int amide = m.Add(6, n, 1.34, cd, 122.0, cc, 180.0);
    m.Add(8, amide, 1.23, n, 123.0, cd, 0.0);
    const int ct = m.Add(6, amide, 1.53, n, 116.0, cd, 180.0);
    int methyls[3];
    for (int k = 0; k < 3; ++k) methyls[k] = m.Add(6, ct, 1.53, amide, 109.5, n, 60.0 + 120.0 * k);
    for (int carbon : {ca, cb, cc, cd}) {
        const int next = carbon == ca ? cb : carbon == cb ? o : carbon == cc ? cd : n;
        const int previous = carbon == ca ? c1 : carbon == cb ? ca : carbon == cc ? o : cc;
        // The dihedral is measured about the axis from carbon to next, with previous at 0, so +120
        // and -120 spread the two hydrogens evenly around it. For ca, next is cb and previous is
        // c1.
        for (double side : {120.0, -120.0}) m.Add(1, carbon, 1.09, next, 109.5, previous, side);
    }
    m.Add(1, n, 1.01, amide, 118.0, cd, 180.0);
    for (int methyl : methyls) {
        for (double side : {60.0, 180.0, -60.0}) m.Add(1, methyl, 1.09, ct, 109.5, amide, side);
    }
    m.Torsion(c2, c1, ca, cb);
    m.Torsion(c1, ca, cb, o);
    m.Torsion(ca, cb, o, cc);
    m.Torsion(cb, o, cc, cd);
    m.Torsion(o, cc, cd, n);
    m.Torsion(cc, cd, n, amide);
    return m.Structure();
}

// Reaches the prepared state of the search.
class BenchSearch : public Velkor::CSearchSystematic {
public:
    // The factor and the structure must be set before Search, which works with both. The object
    // has therefore already reported conformers once when a benchmark gets it.
    explicit BenchSearch(double vdw) {
        GetProperties()->SetDouble(PropScaleVdw, vdw);
        SetReferenceStructure(DrugLike());
        Search();  // prepares
    }
    // Grid values one run visits: each entered level tries its whole grid.
    long long VisitsBelow(unsigned level) {
        // Walks the levels depth first: the grid size of this level, plus the visits below each
        // value that passes. With six levels of 12 values and nothing rejected this gives 12 + 144
        // + 1,728 + 20,736 + 248,832 + 2,985,984 = 3,257,436. The level must be below
        // levels.size().
        Velkor::SearchLevel& current = levels[level];
        const std::vector<double>& grid = Velkor::GridOf(current.link.torsion)->Values();
        long long visits = static_cast<long long>(grid.size());
        for (double value : grid) {
            // The rotation comes before the test, which has to judge the geometry at this value.
            // Nothing turns the link back, so the tree stays at the last value tried.
            fragmentTree.RotateTo(current.link, value);
            // The size test ends the recursion. The last level is still checked value by value,
            // though its result adds no visits.
            if (IsGoodConfiguration(level) && level + 1 < levels.size()) visits += VisitsBelow(level + 1);
        }
        return visits;
    }
    Velkor::CSystematicScreening& Screening() { return *screening; }
    std::size_t LevelCount() const { return levels.size(); }
    int Estimate() const { return estimatedConformers; }
    int Reported() const { return reportedConformers; }
};

void Enumerate(benchmark::State& state, double vdw) {
    BenchSearch search(vdw);
    // The visits and the conformers of one run are counted before the timed loop, so the counting
    // costs no measured time.
    const long long visits = search.VisitsBelow(0);
    const int before = search.Reported();
    search.Search();
    // The constructor's search has already raised the count, so one run's yield is a difference.
    const long long conformers = search.Reported() - before;
    long long allocated = 0;
    for (auto _ : state) {
        const long long start = VelkorTest::Allocations();
        search.Search();
        allocated += VelkorTest::Allocations() - start;
    }
    const double runs = static_cast<double>(state.iterations());
    // The count of one run times the number of runs, which kIsRate divides by the elapsed time: 10
    // runs of 3,257,436 visits in 2 s give about 16.3 million per second.
    state.counters["grid_values/s"] =
        benchmark::Counter(static_cast<double>(visits) * runs, benchmark::Counter::kIsRate);
    state.counters["conformers/s"] =
        benchmark::Counter(static_cast<double>(conformers) * runs, benchmark::Counter::kIsRate);
    state.counters["grid_values"] = static_cast<double>(visits);
    state.counters["conformers"] = static_cast<double>(conformers);
    state.counters["estimate"] = search.Estimate();
    state.counters["allocations/run"] = static_cast<double>(allocated) / runs;
}

void BM_EnumerateUnscreened(benchmark::State& state) { Enumerate(state, 0.0); }
void BM_EnumerateVdw05(benchmark::State& state) { Enumerate(state, 0.5); }

// One walk over the longest level list in a geometry where every pair is
// allowed, so that every pair is tested.
void BM_PairTest(benchmark::State& state) {
    BenchSearch search(0.5);
    Velkor::CSystematicScreening& screening = search.Screening();
    unsigned longest = 0;
    // The strict comparison keeps the lowest level among lists of equal length.
    for (unsigned level = 0; level < search.LevelCount(); ++level) {
        if (screening.LevelPairs()[level].size() > screening.LevelPairs()[longest].size()) longest = level;
    }
    if (!screening.IsStericallyAllowed(longest)) {
        state.SkipWithError("the reference geometry clashes");
        return;
    }
    const double pairs = static_cast<double>(screening.LevelPairs()[longest].size());
    for (auto _ : state) benchmark::DoNotOptimize(screening.IsStericallyAllowed(longest));
    state.counters["pairs"] = pairs;
    state.counters["pair_tests/s"] =
        benchmark::Counter(pairs * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Inverting the rate gives seconds per pair: 1e9 pairs per second become 1e-9.
    state.counters["ns/pair"] = benchmark::Counter(pairs * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_EnumerateUnscreened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnumerateVdw05)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PairTest);
