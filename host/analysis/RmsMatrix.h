// Pairwise RMS deviations between the conformers of one molecule, each pair
// superposed over the molecule's symmetry, computed on several threads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <GraphMol/ROMol.h>

#include "MoleculeAligner.h"

namespace VelkorHost {

// The lower triangle of a symmetric matrix with a zero diagonal, row by row:
// (1,0), (2,0), (2,1), (3,0), ... - the flat form RDKit's Butina reads.
class RmsMatrix {
public:
    explicit RmsMatrix(std::size_t count = 0) : size(count), values(count < 2 ? 0 : count * (count - 1) / 2) {}

    std::size_t Size() const { return size; }
    double At(std::size_t i, std::size_t j) const {
        if (i == j) return 0.0;
        return i > j ? values[Index(i, j)] : values[Index(j, i)];
    }
    void Set(std::size_t i, std::size_t j, double value) { values[i > j ? Index(i, j) : Index(j, i)] = value; }
    const std::vector<double>& Condensed() const { return values; }
    std::vector<double>& Condensed() { return values; }

private:
    static std::size_t Index(std::size_t row, std::size_t column) { return row * (row - 1) / 2 + column; }

    std::size_t size;
    std::vector<double> values;
};

// Thrown by ConformerRmsMatrix when its `stop` asked it to end early: the
// matrix is not complete.
struct RmsMatrixStopped {};

// The RMS deviation of every pair of the molecule's conformers `conformerIds`
// (RDKit ids, in matrix order). Each of `threads` threads (0: one per core)
// analyses the molecule once and takes rows as they come; every entry is
// computed the same way on any thread, so the matrix does not depend on the
// thread count. One or two compared atoms are fitted as MoleculeAligner fits
// them (one atom: 0). Throws what MoleculeAligner throws; what the
// library printed goes into `printed`, once per line. `stop`, when given, is asked before
// every row (from any thread); once it says so, RmsMatrixStopped is thrown.
RmsMatrix ConformerRmsMatrix(const RDKit::ROMol& molecule, const std::vector<int>& conformerIds,
                             const AlignOptions& options, unsigned int threads, std::vector<std::string>& printed,
                             bool (*stop)() = nullptr);

}  // namespace VelkorHost
