// The conformer ensembles of a molecule file: consecutive records of one
// molecule (the same atoms, elements, charges and bonds in the same order)
// form one ensemble, as velkor search writes them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <GraphMol/RWMol.h>

#include "GraphRecord.h"
#include "MoleculeReader.h"

namespace VelkorHost {

// Name of the SD data item that carries a conformer's energy (kcal/mol).
extern const char* const energyDataItem;

struct RecordEnsemble {
    // Where the first record stands.
    RecordLocation location;
    // The first record's molecule with every record's conformer, ids 0, 1, ...
    // in file order.
    std::unique_ptr<RDKit::RWMol> molecule;
    // The records as read, one conformer each, with their data items.
    std::vector<std::unique_ptr<RDKit::RWMol>> records;
    std::vector<RecordLocation> locations;
    // The energy of each conformer when every record carries one; empty
    // otherwise.
    std::vector<double> energies;
};

// Collects records into ensembles and hands each over once the next
// molecule starts (Add) or the file ends (Finish).
class EnsembleCollector {
public:
    using Emit = std::function<void(RecordEnsemble&)>;

    explicit EnsembleCollector(Emit emit_) : emit(std::move(emit_)) {}

    // Takes the record's molecule.
    void Add(MoleculeRecord& record);
    void Finish();

private:
    Emit emit;
    RecordEnsemble current;
    GraphRecord graph;
    bool allEnergies = true;
};

// The conformer's energy from the data item of its record (`molecule`'s
// property), when it holds a finite number.
bool ReadEnergy(const RDKit::ROMol& molecule, double& energy);

}  // namespace VelkorHost
