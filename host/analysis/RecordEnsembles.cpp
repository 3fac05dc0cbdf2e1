#include "RecordEnsembles.h"

#include <cmath>
#include <cstdlib>

#include <GraphMol/Conformer.h>

namespace VelkorHost {

const char* const energyDataItem = "velkor_energy";

bool ReadEnergy(const RDKit::ROMol& molecule, double& energy) {
    std::string text;
    if (!molecule.getPropIfPresent(energyDataItem, text)) {
        return false;
    }
    const char* begin = text.c_str();
    char* end = nullptr;
    energy = std::strtod(begin, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
    return end != begin && *end == '\0' && std::isfinite(energy);
}

void EnsembleCollector::Add(MoleculeRecord& record) {
    if (current.molecule && !graph.Matches(*record.molecule)) {
        Finish();
    }
    if (!current.molecule) {
        current.location = record.location;
        current.molecule = std::make_unique<RDKit::RWMol>(*record.molecule);
        current.molecule->clearConformers();
        graph.Record(*record.molecule);
        allEnergies = true;
    }
    auto* conformer = new RDKit::Conformer(record.molecule->getConformer());
    conformer->setId(current.molecule->getNumConformers());
    current.molecule->addConformer(conformer, false);
    double energy = 0.0;
    allEnergies = allEnergies && ReadEnergy(*record.molecule, energy);
    if (allEnergies) {
        current.energies.push_back(energy);
    }
    current.records.push_back(std::move(record.molecule));
    current.locations.push_back(record.location);
}

void EnsembleCollector::Finish() {
    if (!current.molecule) {
        return;
    }
    if (!allEnergies) {
        current.energies.clear();
    }
    RecordEnsemble done = std::move(current);
    current = RecordEnsemble();
    emit(done);
}

}  // namespace VelkorHost
