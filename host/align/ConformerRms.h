// RMS deviation between two conformers of one molecule after superposition,
// over its heavy atoms and its topological symmetry.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include <velkor/ConformerStructure.h>
#include <velkor/IAlign.h>

namespace VelkorHost {

// The symmetry-aware alignment keeps process-wide state and prints its
// diagnostics on the process's standard output, which ConformerRms captures
// for a moment. Both call for one thread at a time: every alignment holds
// this lock, and so must every write to standard output while searches run
// on other threads.
std::mutex& LibraryOutputMutex();

class ConformerRms {
public:
    // `molecule` gives the atoms and bonds; conformers are matched to it by
    // atom id. Hydrogens are left out when at least three heavy atoms remain.
    explicit ConformerRms(const Miravel::ConformerStructure& molecule);
    ConformerRms(const ConformerRms&) = delete;
    ConformerRms& operator=(const ConformerRms&) = delete;
    ~ConformerRms();

    // Thread-safe across objects, not for one object.
    double Rms(const Miravel::ConformerStructure& first, const Miravel::ConformerStructure& second);

    // What went wrong or was printed since the last call, once per kind.
    std::vector<std::string> TakeNotices();

private:
    double Align(const Miravel::ConformerStructure& first, const Miravel::ConformerStructure& second);
    void Notice(const std::string& text);

    Miravel::ConformerStructure compared;
    std::unique_ptr<Miravel::IAlign> aligner;
    bool symmetric = true;
    LibraryOutputCapture capture;
    std::vector<std::string> notices;
    std::vector<std::string> noticed;
};

}  // namespace VelkorHost
