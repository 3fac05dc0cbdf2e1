/*
 * Gives a molecule one 3D conformer, either by embedding or by keeping the first one it has, and
 * adds hydrogens on request. Embed works on a copy, so the caller's molecule stays unchanged when
 * EmbedGeometry throws.
 */
#include "InputPreparation.h"

#include <GraphMol/MolOps.h>

#include "Embedding.h"
#include "MoleculeReader.h"

namespace VelkorHost {

namespace {

// The geometry is embedded with every hydrogen for a sound shape; they are
// dropped again unless asked for.
void Embed(RDKit::RWMol& molecule, const ReadOptions& options) {
    // Taken before addHs, which appends hydrogens after the existing atoms: indices below this
    // count mean the same atom in both molecules.
    const unsigned int atomCount = molecule.getNumAtoms();
    RDKit::RWMol embedded(molecule);
    embedded.clearConformers();
    RDKit::MolOps::addHs(embedded);
    EmbedGeometry(embedded, EmbeddingBudget{options.embeddingSeed, options.embeddingSeconds, options.stopRequested});
    if (options.addHydrogens) {
        molecule = embedded;
        return;
    }
    auto positions = new RDKit::Conformer(atomCount);
    const RDKit::Conformer& source = embedded.getConformer();
    for (unsigned int i = 0; i < atomCount; ++i) {
        positions->setAtomPos(i, source.getAtomPos(i));
    }
    positions->set3D(true);
    molecule.clearConformers();
    // The molecule takes ownership of the conformer.
    molecule.addConformer(positions, true);
}

}  // namespace

void PrepareGeometry(RDKit::RWMol& molecule, const ReadOptions& options, bool withoutGeometry,
                     std::vector<std::string>& warnings) {
    if (molecule.getNumAtoms() == 0) {
        throw std::runtime_error("the molecule has no atoms");
    }
    // The count is tested first because getConformer throws when there is no conformer.
    const bool flat = molecule.getNumConformers() == 0 || !molecule.getConformer().is3D();
    // A 3D record that needs no hydrogens stays unsanitized, as the options ask.
    if (!options.sanitize && !withoutGeometry && (flat || options.addHydrogens)) {
        // Embedding and added hydrogens need the chemistry perceived.
        RDKit::MolOps::sanitizeMol(molecule);
    }
    if (withoutGeometry || flat) {
        if (!withoutGeometry) {
            warnings.push_back("the record has no 3D coordinates; embedded a 3D geometry (seed " +
                               std::to_string(options.embeddingSeed) + ")");
        }
        // Embed has already dealt with the hydrogens, so the steps below are skipped.
        Embed(molecule, options);
        return;
    }
    if (molecule.getNumConformers() > 1) {
        // Only the first conformer counts; keep the molecule to that one.
        const RDKit::Conformer first = molecule.getConformer();
        // This destroys the stored conformers, hence the copy taken above rather than a reference.
        molecule.clearConformers();
        molecule.addConformer(new RDKit::Conformer(first), true);
    }
    if (options.addHydrogens) {
        // The arguments ask for implicit hydrogens as well as explicit ones, and for coordinates
        // worked out from the present geometry.
        RDKit::MolOps::addHs(molecule, false, true);
    }
}

}  // namespace VelkorHost
