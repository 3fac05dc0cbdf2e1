/*
 * Gathers consecutive records of the same molecule into one ensemble with many conformers, and
 * reads their energies. Add takes a parsed record and starts a new ensemble when the molecule
 * changes; AddScanned appends a record known only by its table, positions and text. Both feed the
 * energy bookkeeping in AddEnergy. Finish hands the collected ensemble to `emit`, and must also be
 * called after the last record, or that ensemble is never delivered.
 */
#include "RecordEnsembles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <GraphMol/Conformer.h>

namespace VelkorHost {

const char* const energyDataItem = "velkor_energy";

namespace {

bool ParseEnergy(const std::string& text, double& energy) {
    const char* begin = text.c_str();
    char* end = nullptr;
    energy = std::strtod(begin, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
    // Apart from trailing blanks, the number must reach the end of the text: "-12.5 " passes, "12
    // kcal" does not. Infinities and NaN are refused too.
    return end != begin && *end == '\0' && std::isfinite(energy);
}

}  // namespace

bool ReadEnergy(const RDKit::ROMol& molecule, double& energy) {
    std::string text;
    return molecule.getPropIfPresent(energyDataItem, text) && ParseEnergy(text, energy);
}

bool DataItemOfText(const std::string& text, const std::string& name, std::string& value) {
    const std::string tag = "<" + name + ">";
    for (std::size_t line = 0; line < text.size();) {
        // The minimum turns a missing newline into the end of the text, so a last line without one
        // is handled as well.
        const std::size_t end = std::min(text.find('\n', line), text.size());
        if (text[line] == '>' && text.substr(line, end - line).find(tag) != std::string::npos) {
            const std::size_t next = std::min(end + 1, text.size());
            const std::size_t valueEnd = std::min(text.find('\n', next), text.size());
            // Only the first line after the header is taken as the value; it is empty when the
            // header ends the text.
            value = text.substr(next, valueEnd - next);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
            return true;
        }
        line = end + 1;
    }
    return false;
}

void EnsembleCollector::AddEnergy(bool found, double energy) {
    // One missing energy switches collection off for the rest of the ensemble; Finish then
    // discards those gathered before it.
    allEnergies = allEnergies && found;
    if (allEnergies) {
        current.energies.push_back(energy);
    }
}

void EnsembleCollector::Add(MoleculeRecord& record, const std::string& table, const std::string* text) {
    if (current.molecule && !graph.Matches(*record.molecule)) {
        Finish();
    }
    if (!current.molecule) {
        current.location = record.location;
        current.molecule = std::make_unique<RDKit::RWMol>(*record.molecule);
        current.molecule->clearConformers();
        graph.Record(*record.molecule);
        currentTable = table;
        allEnergies = true;
    }
    auto* conformer = new RDKit::Conformer(record.molecule->getConformer());
    // Ids follow the order of arrival from 0. The molecule takes ownership of the conformer, and
    // `false` makes it keep the id set here.
    conformer->setId(current.molecule->getNumConformers());
    current.molecule->addConformer(conformer, false);
    double energy = 0.0;
    AddEnergy(ReadEnergy(*record.molecule, energy), energy);
    // The record gives up its molecule here, so the conformer and energy have to be read first.
    current.records.push_back(std::move(record.molecule));
    current.locations.push_back(record.location);
    if (text != nullptr) {
        current.texts.push_back(*text);
    }
}

bool EnsembleCollector::AddScanned(const std::string& table, const std::vector<double>& positions,
                                   const std::string& text, const RecordLocation& location) {
    // A refusal leaves the ensemble unchanged. The text count must equal the record count, or the
    // text added below would no longer belong to its record. A molecule of 9 atoms needs 27
    // position values.
    if (!current.molecule || currentTable.empty() || table != currentTable ||
        positions.size() != 3 * current.molecule->getNumAtoms() || current.texts.size() != current.records.size()) {
        return false;
    }
    auto* conformer = new RDKit::Conformer(current.molecule->getNumAtoms());
    for (unsigned int atom = 0; atom < current.molecule->getNumAtoms(); ++atom) {
        conformer->setAtomPos(atom,
                              RDGeom::Point3D(positions[3 * atom], positions[3 * atom + 1], positions[3 * atom + 2]));
    }
    conformer->set3D(true);
    conformer->setId(current.molecule->getNumConformers());
    current.molecule->addConformer(conformer, false);
    std::string value;
    double energy = 0.0;
    AddEnergy(DataItemOfText(text, energyDataItem, value) && ParseEnergy(value, energy), energy);
    // An empty entry keeps the records in step with the locations and texts, as there is no parsed
    // molecule to store.
    current.records.emplace_back();
    current.locations.push_back(location);
    current.texts.push_back(text);
    return true;
}

void EnsembleCollector::Finish() {
    if (!current.molecule) {
        return;
    }
    if (!allEnergies) {
        current.energies.clear();
    }
    RecordEnsemble done = std::move(current);
    // Resets the state before `emit` runs. With no molecule set, the next Add starts afresh and a
    // repeated Finish does nothing.
    current = RecordEnsemble();
    emit(done);
}

}  // namespace VelkorHost
