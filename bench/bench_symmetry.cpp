// Symmetry-aware alignment of drug-like ligands: the whole Align with all
// atoms and with heavy atoms only, the analysis alone and the fit alone
// (pruned, and the exhaustive walk for comparison). One benchmark per
// ligand; the time is per alignment.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CAlignRmsSymmetry.h"
#include "CException.h"
#include "ConformerAccess.h"
#include "SymmetryLigands.h"
#include "Topsym.h"
#include "TopsymRms.h"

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

void AlignLigand(benchmark::State& state, const Ligand* l, bool heavyOnly) {
    const Miravel::ConformerStructure reference = Build(*l, false);
    const Miravel::ConformerStructure moved = Build(*l, true);
    CAlignRmsSymmetry align;
    align.SetReference(reference);
    if (heavyOnly) {
        std::vector<int> heavy;
        for (const auto& a : reference.Atoms()) {
            if (a.AtomicNumber() > 1) heavy.push_back(a.Id());
        }
        align.CompareAtoms(heavy);
    }
    double rms = 0.0;
    Miravel::CMatrix3x3 rotation;
    Miravel::CPoint3d translation;
    try {
        align.Align(moved, rms, rotation, translation);
    } catch (const Properties::CException& e) {
        state.SkipWithError(e.what());  // more mappings than the cap allows
        return;
    }
    for (auto _ : state) {
        align.Align(moved, rms, rotation, translation);
        benchmark::DoNotOptimize(rms);
    }
    state.counters["rms"] = rms;
}

void Analysis(benchmark::State& state, const Ligand* l) {
    Miravel::ConformerStructure reference = Build(*l, false);
    Miravel::ConformerAccess view;
    view.Initialize(&reference);
    TOPSYM_SetMaxMappings(10000);
    try {
        TOPSYM(TOPSYM_Input(view));
    } catch (const Properties::CException& e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        TOPSYM_RESULT_PTR result = TOPSYM(TOPSYM_Input(view));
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

const int registered = [] {
    for (const Ligand& l : bench_ligands::Ligands()) {
        const std::string name = l.name;
        benchmark::RegisterBenchmark(("Align/all/" + name).c_str(), AlignLigand, &l, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Align/heavy/" + name).c_str(), AlignLigand, &l, true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Analysis/" + name).c_str(), Analysis, &l)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Fit/pruned/" + name).c_str(), Fit, &l, false)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Fit/exhaustive/" + name).c_str(), Fit, &l, true)->Unit(benchmark::kMicrosecond);
    }
    return 0;
}();

}  // namespace
