// The per-probe work of velkor rmsd on an ensemble file: an SD record of a
// conformer scanned, its connection table compared with the learned one and
// its positions aligned onto the reference, against reading the same record
// in full (RDKit's parser, graph matching, alignment). Reports the time and
// the heap allocations per probe.
#include <memory>
#include <string>
#include <vector>

#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <benchmark/benchmark.h>

#include "CountingAllocator.h"
#include "MdlRecordScan.h"
#include "MoleculeAligner.h"

namespace {

// An amino alcohol of RDKit's NCI sample: 41 atoms with hydrogens, three
// methyl groups.
const char* const ligand = "CCCC(O)CNCc1ccc(N(C)C)cc1";
const int conformerCount = 64;

struct Ensemble {
    std::unique_ptr<RDKit::RWMol> molecule;
    std::vector<std::string> records;
};

const Ensemble& Conformers() {
    static const Ensemble ensemble = [] {
        Ensemble e;
        e.molecule.reset(RDKit::SmilesToMol(ligand));
        RDKit::MolOps::addHs(*e.molecule);
        RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
        parameters.randomSeed = 7;
        const std::vector<int> ids = RDKit::DGeomHelpers::EmbedMultipleConfs(*e.molecule, conformerCount, parameters);
        for (int id : ids) {
            e.records.push_back(RDKit::MolToMolBlock(*e.molecule, true, id));
        }
        return e;
    }();
    return ensemble;
}

// Heavy atoms only or all; terminal atoms factored (the front ends'
// default) or enumerated with the rest of the symmetry (the library's).
VelkorHost::AlignOptions Options(const benchmark::State& state) {
    VelkorHost::AlignOptions options;
    options.heavyOnly = state.range(0) != 0;
    options.factorTerminalAtoms = state.range(1) != 0;
    return options;
}

void Report(benchmark::State& state, long long allocations) {
    state.counters["allocs/probe"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["probes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The quick path: scan, compare, align from the positions.
void BM_ScannedRecord(benchmark::State& state) {
    const Ensemble& e = Conformers();
    std::vector<std::string> printed;
    VelkorHost::MoleculeAligner aligner(*e.molecule, Options(state), 0, printed);
    VelkorHost::MdlRecordScan scan;
    scan.Scan(e.records.front());
    const std::string learned = scan.ConnectionTable();
    const VelkorHost::AtomSelection match = aligner.MatchProbe(*e.molecule);
    std::size_t next = 0;
    // One round first, so that every buffer has its size.
    for (const std::string& record : e.records) {
        scan.Scan(record);
        aligner.AlignPositions(match, scan.Positions().data(), scan.AtomCount(), printed);
    }
    const long long before = VelkorTest::Allocations();
    for (auto _ : state) {
        const std::string& record = e.records[next];
        next = (next + 1) % e.records.size();
        if (!scan.Scan(record) || scan.ConnectionTable() != learned) {
            state.SkipWithError("a conformer's record did not scan");
            break;
        }
        printed.clear();
        benchmark::DoNotOptimize(aligner.AlignPositions(match, scan.Positions().data(), scan.AtomCount(), printed).rms);
    }
    Report(state, VelkorTest::Allocations() - before);
}
BENCHMARK(BM_ScannedRecord)->ArgNames({"heavy", "factored"})->ArgsProduct({{1, 0}, {1, 0}});

// The full path: RDKit's parser, the graph match, the alignment.
void BM_ParsedRecord(benchmark::State& state) {
    const Ensemble& e = Conformers();
    std::vector<std::string> printed;
    VelkorHost::MoleculeAligner aligner(*e.molecule, Options(state), 0, printed);
    std::size_t next = 0;
    const long long before = VelkorTest::Allocations();
    for (auto _ : state) {
        const std::string& record = e.records[next];
        next = (next + 1) % e.records.size();
        std::unique_ptr<RDKit::RWMol> probe(RDKit::MolBlockToMol(record, false, false));
        const VelkorHost::ProbeMatch match = aligner.Match(*probe);
        printed.clear();
        benchmark::DoNotOptimize(aligner.AlignMatched(*probe, match.atoms, -1, false, printed).rms);
    }
    Report(state, VelkorTest::Allocations() - before);
}
BENCHMARK(BM_ParsedRecord)->ArgNames({"heavy", "factored"})->Args({1, 1})->Args({0, 1});

}  // namespace
