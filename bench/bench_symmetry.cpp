// Symmetry-aware alignment of drug-like ligands: the whole Align and the
// in-place RMS with all atoms and with heavy atoms only, each with the
// terminal atoms factored out of the mapping search and without; the
// analysis alone and the fit alone (pruned, and the exhaustive walk for
// comparison). One benchmark per ligand; the time is per alignment, and
// "allocations" counts the heap allocations of one call once the analysis
// is kept. On the ligands of an SD file (VELKOR_BENCH_SDF, by default the
// CDK2 ligands that RDKit ships), with and without their hydrogens, the
// first alignment on a new reference (a fresh aligner, as a host makes for
// every reference), one aligner given each reference in turn, and
// alignments on the same reference.
// bench/symmetry_summary.py gives the medians over the ligands.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CountingAllocator.h"
#include "SdfLigands.h"
#include "SymmetryLigands.h"
#include "Topsym.h"
#include "TopsymRms.h"
#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CException.h>
#include <velkor/ConformerAccess.h>
#include <velkor/DiagnosticSink.h>

using namespace Velkor;
using bench_ligands::Ligand;

namespace {

Miravel::ConformerStructure Build(const Ligand& l, bool second) {
    Miravel::ConformerStructure s;
    for (std::size_t k = 0; k < l.atoms.size(); ++k) {
        const auto& a = l.atoms[k];
        s.AddAtom(static_cast<int>(k) + 1, a.element,
                  second ? Miravel::CPoint3d(a.x2, a.y2, a.z2) : Miravel::CPoint3d(a.x, a.y, a.z));
    }
    for (const auto& b : l.bonds) s.AddBond(b.first + 1, b.second + 1);
    return s;
}

// The allocations of one call, then the time per call; the rms of the last.
template <typename Call>
void TimeCalls(benchmark::State& state, const Call& once, const double& rms) {
    const long long before = VelkorTest::Allocations();
    once();
    state.counters["allocations"] = static_cast<double>(VelkorTest::Allocations() - before);
    for (auto _ : state) {
        once();
        benchmark::DoNotOptimize(rms);
    }
    state.counters["rms"] = rms;
}

struct Setting {
    bool heavyOnly = false;
    bool factor = false;
    bool inPlace = false;
};

void AlignLigand(benchmark::State& state, const Ligand* l, Setting setting) {
    const Miravel::ConformerStructure reference = Build(*l, false);
    const Miravel::ConformerStructure moved = Build(*l, true);
    CAlignRmsSymmetry align;
    align.SetFactorTerminalAtoms(setting.factor);
    align.SetReference(reference);
    if (setting.heavyOnly) {
        std::vector<int> heavy;
        for (const auto& a : reference.Atoms()) {
            if (a.AtomicNumber() > 1) heavy.push_back(a.Id());
        }
        align.CompareAtoms(heavy);
    }
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    auto once = [&] {
        if (setting.inPlace) {
            rms = align.CalculateDifference(moved);
        } else {
            align.Align(moved, rms, rotation, translation);
        }
    };
    try {
        // The cap's warning would break the JSON output.
        const ScopedDiagnosticHandler quiet([](const std::string&) {});
        once();
    } catch (const Properties::CException& e) {
        state.SkipWithError(e.what());  // more mappings than the cap allows
        return;
    }
    TimeCalls(state, once, rms);
}

void Analysis(benchmark::State& state, const Ligand* l, bool factor) {
    Miravel::ConformerStructure reference = Build(*l, false);
    Miravel::ConformerAccess view;
    view.Initialize(&reference);
    TOPSYM_SetMaxMappings(10000);
    try {
        const ScopedDiagnosticHandler quiet([](const std::string&) {});
        TOPSYM(TOPSYM_Input(view), factor);
    } catch (const Properties::CException& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        TOPSYM_RESULT_PTR result = TOPSYM(TOPSYM_Input(view), factor);
        benchmark::DoNotOptimize(result.get());
    }
}

// The fit on a handle that stays open: combination search only.
void Fit(benchmark::State& state, const Ligand* l, bool exhaustive) {
    Miravel::ConformerStructure reference = Build(*l, false);
    Miravel::ConformerAccess view;
    view.Initialize(&reference);
    TOPSYM_SetMaxMappings(10000);
    std::vector<std::int32_t> all(l->atoms.size());
    for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<std::int32_t>(k);
    TOPSYM_RMS_HANDLE* h = nullptr;
    try {
        const ScopedDiagnosticHandler quiet([](const std::string&) {});
        h = TOPSYM_RMS_Open(&view, static_cast<std::int32_t>(all.size()), all);
    } catch (const Properties::CException& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (const auto& a : l->atoms) {
        h->referenceCoordinates.insert(h->referenceCoordinates.end(), {a.x, a.y, a.z});
        h->fitCoordinates.insert(h->fitCoordinates.end(), {a.x2, a.y2, a.z2});
    }
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    for (auto _ : state) {
        if (exhaustive) {
            TOPSYM_RMS_FitExhaustive(h, rotation, translation, rms);
        } else {
            TOPSYM_RMS_Fit(h, rotation, translation, rms);
        }
        benchmark::DoNotOptimize(rms);
    }
    state.counters["combinations"] = [&] {
        double n = 1;
        for (const TOPSYM_RMS_UNIT* u : h->present) n *= u->width;
        return n;
    }();
    TOPSYM_RMS_Close(h);
}

// The settings of the host's aligner: terminal atoms factored, a cap of a
// million states.
void ConfigureAsHost(CAlignRmsSymmetry& align) {
    align.SetFactorTerminalAtoms(true);
    align.SetMaxSearchStates(1000000);
}

enum class ReferenceUse { New, Reset, Same };

// New: a fresh aligner per call; Reset: one aligner given the reference
// again before every call (the analysis is dropped, the storage kept);
// Same: one aligner, one reference.
void ReferenceCall(benchmark::State& state, const Ligand* l, ReferenceUse use) {
    const Miravel::ConformerStructure reference = Build(*l, false);
    const Miravel::ConformerStructure moved = Build(*l, true);
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    CAlignRmsSymmetry kept;
    ConfigureAsHost(kept);
    kept.SetReference(reference);
    try {
        const ScopedDiagnosticHandler quiet([](const std::string&) {});
        kept.Align(moved, rms, rotation, translation);
    } catch (const Properties::CException& e) {
        state.SkipWithError(e.what());
        return;
    }
    auto once = [&] {
        if (use != ReferenceUse::New) {
            if (use == ReferenceUse::Reset) kept.SetReference(reference);
            kept.Align(moved, rms, rotation, translation);
            return;
        }
        CAlignRmsSymmetry align;
        ConfigureAsHost(align);
        align.SetReference(reference);
        align.Align(moved, rms, rotation, translation);
    };
    TimeCalls(state, once, rms);
}

const std::vector<Ligand>& SdfLigands() {
    static const std::vector<Ligand> ligands = [] {
        const char* path = std::getenv("VELKOR_BENCH_SDF");
        return bench_ligands::ReadSdf(path != nullptr ? path
                                                      : "/usr/share/RDKit/Contrib/Fastcluster/testdata/cdk2.sdf");
    }();
    return ligands;
}

const std::vector<Ligand>& SdfHeavyLigands() {
    static const std::vector<Ligand> ligands = [] {
        std::vector<Ligand> heavy;
        for (const Ligand& l : SdfLigands()) heavy.push_back(bench_ligands::HeavyAtoms(l));
        return heavy;
    }();
    return ligands;
}

const int registered = [] {
    for (bool heavyOnly : {true, false}) {
        for (const Ligand& l : heavyOnly ? SdfHeavyLigands() : SdfLigands()) {
            for (ReferenceUse use : {ReferenceUse::New, ReferenceUse::Reset, ReferenceUse::Same}) {
                const char* kind = use == ReferenceUse::New ? "new/" : use == ReferenceUse::Reset ? "reset/" : "same/";
                const std::string label = std::string("Reference/") + kind + (heavyOnly ? "heavy/" : "all/") + l.name;
                benchmark::RegisterBenchmark(label.c_str(), ReferenceCall, &l, use)->Unit(benchmark::kMicrosecond);
            }
        }
    }
    for (const Ligand& l : bench_ligands::Ligands()) {
        const std::string name = l.name;
        for (bool inPlace : {false, true}) {
            for (bool heavyOnly : {false, true}) {
                for (bool factor : {false, true}) {
                    const std::string label = std::string(inPlace ? "InPlace/" : "Align/") +
                                              (heavyOnly ? "heavy/" : "all/") + (factor ? "factored/" : "plain/") +
                                              name;
                    benchmark::RegisterBenchmark(label.c_str(), AlignLigand, &l, Setting{heavyOnly, factor, inPlace})
                        ->Unit(benchmark::kMicrosecond);
                }
            }
        }
        benchmark::RegisterBenchmark(("Analysis/plain/" + name).c_str(), Analysis, &l, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Analysis/factored/" + name).c_str(), Analysis, &l, true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Fit/pruned/" + name).c_str(), Fit, &l, false)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Fit/exhaustive/" + name).c_str(), Fit, &l, true)->Unit(benchmark::kMicrosecond);
    }
    return 0;
}();

}  // namespace
