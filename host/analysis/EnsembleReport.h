// A self-contained HTML page about conformer ensembles: per molecule a 3D
// viewer of its conformers, the energy ladder, the RMS heatmap in cluster
// order, the distribution of each rotatable torsion and a table of the data
// items; an index of the molecules. The viewer library is in the page, so
// it opens without a network.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include <GraphMol/ROMol.h>

#include "ConformerClusters.h"

namespace VelkorHost {

struct ReportEnsemble {
    std::string title;
    // The molecule with its conformers, in the report's order.
    const RDKit::ROMol* molecule = nullptr;
    // Per conformer (kcal/mol); empty when not every conformer has one.
    std::vector<double> energies;
    // The data items of the table: their names, and per conformer a value
    // for each name ("" when it has none).
    std::vector<std::string> itemNames;
    std::vector<std::vector<std::string>> items;
};

struct ReportSettings {
    // The clusters that order the heatmap and colour the plots.
    double threshold = 1.0;
    Linkage linkage = Linkage::Butina;
    // Threads of the RMS matrix (0: one per core).
    unsigned int threads = 0;
};

// Writes the page as molecules come: the head (with the viewer library)
// at once, each molecule's section on Add, the index on Finish.
class ReportWriter {
public:
    ReportWriter(std::ostream& out, const std::string& heading, const ReportSettings& settings);

    // Throws (Properties::CException, std::runtime_error) for a molecule
    // that cannot be aligned, before anything of it is written; what the
    // library printed goes into `printed`.
    void Add(const ReportEnsemble& ensemble, std::vector<std::string>& printed);
    void Finish();

    std::size_t MoleculeCount() const { return index.size(); }

private:
    struct IndexEntry {
        std::string anchor;
        std::string title;
        std::size_t conformers;
    };

    std::ostream& out;
    ReportSettings settings;
    std::vector<IndexEntry> index;
};

}  // namespace VelkorHost
