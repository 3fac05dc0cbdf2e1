// Rotation of fragment-tree links and the random-number generator.
#include <benchmark/benchmark.h>

#include <vector>

#include "FragmentIterator.h"
#include "Molecules.h"
#include <velkor/CRandom.h>
#include <velkor/ConformerFragmentTree.h>

namespace {

double MovedAtoms(const Miravel::FragmentLink& link) {
    std::size_t count = link.fragment->Atoms().size();
    Miravel::FragmentIterator beyond(link);
    while (const Miravel::FragmentLink* next = beyond.GetNext()) count += next->fragment->Atoms().size();
    return static_cast<double>(count);
}

// Hexadecane (50 atoms, 13 links): every link is turned in turn, so the
// moved atoms per call average over short and long branches.
void BM_RotateTo(benchmark::State& state) {
    Miravel::ConformerStructure chain = VelkorTest::Alkane(16);
    Miravel::ConformerFragmentTree tree;
    tree.Build(chain);
    const std::vector<Miravel::FragmentLink> links = tree.GetOrderedLinks();
    // Atoms moved by one turn of each link: its fragment and all beyond.
    std::vector<double> moved;
    for (const Miravel::FragmentLink& link : links) moved.push_back(MovedAtoms(link));
    std::size_t i = 0;
    double angle = -180.0;
    double movedTotal = 0.0;
    for (auto _ : state) {
        tree.RotateTo(links[i], angle);
        movedTotal += moved[i];
        if (++i == links.size()) i = 0;
        angle += 7.0;
        if (angle > 180.0) angle -= 360.0;
        benchmark::ClobberMemory();
    }
    state.counters["moved_atoms"] = benchmark::Counter(movedTotal / static_cast<double>(state.iterations()));
    // Seconds per moved atom, shown as time per atom.
    state.counters["per_moved_atom"] =
        benchmark::Counter(movedTotal, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RotateTo);

// The most atoms one link of hexadecane moves with the default anchor.
void BM_RotateToLargestBranch(benchmark::State& state) {
    Miravel::ConformerStructure chain = VelkorTest::Alkane(16);
    Miravel::ConformerFragmentTree tree;
    tree.Build(chain);
    tree.SetAnchor(const_cast<Miravel::ConformerFragment*>(&tree.Fragments().back()));
    const Miravel::FragmentLink link = tree.GetOrderedLinks().front();
    double angle = -180.0;
    for (auto _ : state) {
        tree.RotateTo(link, angle);
        angle = angle > 170.0 ? -180.0 : angle + 7.0;
        benchmark::ClobberMemory();
    }
    const double moved = MovedAtoms(link);
    state.counters["per_moved_atom"] = benchmark::Counter(moved * static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RotateToLargestBranch);

void BM_RandomNext(benchmark::State& state) {
    Velkor::CRandom random;
    random.SetSeed(1);
    for (auto _ : state) benchmark::DoNotOptimize(random.Next());
}
BENCHMARK(BM_RandomNext);

}  // namespace
