// The library's search objects of a searcher, one per method, made when
// first needed and kept for every molecule it searches.
#pragma once

#include <memory>

#include "MoleculeSearch.h"
#include <velkor/CSearchSystematic.h>
#include <velkor/IConformerSearch.h>

namespace VelkorHost {

class SearchObjects {
public:
    // The stochastic searches take their fixed properties from `settings`,
    // which must outlive this.
    explicit SearchObjects(const SearchSettings& settings);

    Miravel::IConformerSearch& Of(SearchMethod method);
    Velkor::CSearchSystematic& Systematic();
    // Sets the conformer count and seed of the next run of a stochastic
    // method's search.
    void SetStochasticRun(SearchMethod method, int conformers, int seed);
    // Leaves no search pointing at a client that is gone.
    void ReleaseClients();

private:
    const SearchSettings& settings;
    std::unique_ptr<Miravel::IConformerSearch> searches[3];
};

}  // namespace VelkorHost
