// RMS deviation between two conformers of one molecule after superposition,
// over its heavy atoms and its topological symmetry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include <velkor/ConformerStructure.h>
#include <velkor/IAlign.h>

namespace VelkorHost {

class ConformerRms {
public:
    // `molecule` gives the atoms and bonds; conformers are matched to it by
    // atom id. Hydrogens are left out when at least three heavy atoms remain;
    // the symmetry is that of the heavy atoms' graph. `comparedIds`, when
    // given, are the only atoms measured (the symmetry stays that of the
    // whole heavy-atom graph).
    explicit ConformerRms(const Miravel::ConformerStructure& molecule, const std::vector<int>& comparedIds = {});
    ConformerRms(const ConformerRms&) = delete;
    ConformerRms& operator=(const ConformerRms&) = delete;
    ~ConformerRms();

    // Separate objects may align on separate threads at once; one object
    // serves one thread at a time.
    double Rms(const Miravel::ConformerStructure& first, const Miravel::ConformerStructure& second);

    // What went wrong or was printed since the last call, once per kind.
    std::vector<std::string> TakeNotices();

private:
    double Align(const Miravel::ConformerStructure& first, const Miravel::ConformerStructure& second);
    void UseAligner(std::unique_ptr<Miravel::IAlign> next);
    void Notice(const std::string& text);

    Miravel::ConformerStructure compared;
    std::vector<int> comparedIds;
    std::unique_ptr<Miravel::IAlign> aligner;
    bool symmetric = true;
    std::vector<std::string> notices;
    std::vector<std::string> noticed;
};

}  // namespace VelkorHost
