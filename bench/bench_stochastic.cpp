// The step of the stochastic searches: one random perturbation of every
// torsion and one AddConformer round trip to a client that does nothing,
// on hexadecane (50 atoms) with 8 torsions. Reported as conformers (or Monte
// Carlo steps) per second, with the heap allocations per conformer, which
// must be 0 in the step itself.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "CountingAllocator.h"
#include "Molecules.h"
#include "PerturbTorsions.h"
#include <velkor/CRandom.h>
#include <velkor/CSearchBoltzmannJump.h>
#include <velkor/CSearchRandomSampling.h>
#include <velkor/ConformerFragmentTree.h>
#include <velkor/IConformerClient.h>

namespace {

using Miravel::ConformerStructure;

class IdleClient final : public Miravel::IConformerClient {
public:
    double CalculateEnergy(const ConformerStructure&) override { return 0.0; }
    double OptimizeStructure(ConformerStructure&) override { return 0.0; }
    void AddConformer(const ConformerStructure& s, const ConformerStructure** optimized, const double*, int) override {
        benchmark::DoNotOptimize(s.Atoms().data());
        benchmark::DoNotOptimize(optimized);
    }
    bool StopRequested() override { return false; }
    void UpdateProgress(int, int) override {}
    void ReportMessage(const std::string&) override {}
};

// Hexadecane C16H34 with torsions about its 8 central carbon-carbon bonds.
ConformerStructure Hexadecane() {
    ConformerStructure s = VelkorTest::Alkane(16);
    s.DeleteTorsions();
    for (int i = 4; i < 12; ++i) s.AddTorsion(i - 1, i, i + 1, i + 2);
    return s;
}

void BM_PerturbAndReport(benchmark::State& state) {
    ConformerStructure molecule = Hexadecane();
    Miravel::ConformerFragmentTree tree;
    tree.Build(molecule);
    const std::vector<Miravel::FragmentLink> links = tree.GetOrderedLinks();
    Velkor::CRandom generator;
    generator.SetSeed(1);
    IdleClient idle;
    Miravel::IConformerClient* client = &idle;
    const ConformerStructure& working = *tree.GetStructure().Structure();
    int count = 0;

    const long long before = VelkorTest::Allocations();
    for (auto _ : state) {
        Velkor::PerturbTorsions(tree, links, generator, 50.0);
        const ConformerStructure* optimized = nullptr;
        client->AddConformer(working, &optimized, nullptr, 0);
        client->UpdateProgress(++count, 0);
    }
    const long long made = VelkorTest::Allocations() - before;
    state.SetItemsProcessed(state.iterations());
    state.counters["atoms"] = static_cast<double>(molecule.Atoms().size());
    state.counters["links"] = static_cast<double>(links.size());
    state.counters["allocs/conformer"] = static_cast<double>(made) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PerturbAndReport);

// Whole runs: the per-run setup (links, generator, Boltzmann's accepted
// copy) is spread over the conformers of a run.
template <class Search>
void RunSearch(benchmark::State& state, Search& search, int conformers) {
    IdleClient idle;
    search.SetClient(&idle);
    search.SetReferenceStructure(Hexadecane());
    search.GetProperties()->SetInteger(Search::PropRandomSeed, 1);
    search.GetProperties()->SetInteger(Search::PropNumConformers, conformers);
    const long long before = VelkorTest::Allocations();
    for (auto _ : state) search.Search();
    const long long made = VelkorTest::Allocations() - before;
    const double per = static_cast<double>(state.iterations()) * conformers;
    state.SetItemsProcessed(state.iterations() * conformers);
    state.counters["allocs/conformer"] = static_cast<double>(made) / per;
}

void BM_RandomSampling(benchmark::State& state) {
    Velkor::CSearchRandomSampling search;
    search.GetProperties()->SetEnum(Velkor::CSearchRandomSampling::PropPerturb, static_cast<int>(state.range(0)));
    RunSearch(state, search, 10000);
}
BENCHMARK(BM_RandomSampling)->Arg(1)->Arg(2)->ArgName("perturb from");

// Items are Monte Carlo steps (50 per reported conformer).
void BM_BoltzmannJumpSteps(benchmark::State& state) {
    Velkor::CSearchBoltzmannJump search;
    RunSearch(state, search, 200);
    state.SetItemsProcessed(state.iterations() * 200 * 50);
}
BENCHMARK(BM_BoltzmannJumpSteps);

}  // namespace
