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
    // The records as read, one conformer each, with their data items; null
    // for the records taken from their text alone (AddScanned).
    std::vector<std::unique_ptr<RDKit::RWMol>> records;
    // The SD text of each record when the collector keeps them; empty
    // otherwise.
    std::vector<std::string> texts;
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

    // Takes the record's molecule. `table` is the record's connection table
    // (MdlRecordScan) when it was scanned, otherwise empty; `text`, when
    // given, is kept as the record's SD text.
    void Add(MoleculeRecord& record, const std::string& table = std::string(), const std::string* text = nullptr);
    // A record of the ensemble being collected, from its scan alone: true
    // when its connection table is that of the ensemble's first record (the
    // next conformer of the same molecule); then its positions and text are
    // taken. False otherwise: the record is to be read in full.
    bool AddScanned(const std::string& table, const std::vector<double>& positions, const std::string& text,
                    const RecordLocation& location);
    void Finish();

private:
    void AddEnergy(bool found, double energy);

    Emit emit;
    RecordEnsemble current;
    GraphRecord graph;
    std::string currentTable;
    bool allEnergies = true;
};

// The value of the SD record's data item `name` (the line after its header
// line), or false when it has none.
bool DataItemOfText(const std::string& text, const std::string& name, std::string& value);

// The conformer's energy from the data item of its record (`molecule`'s
// property), when it holds a finite number.
bool ReadEnergy(const RDKit::ROMol& molecule, double& energy);

}  // namespace VelkorHost
