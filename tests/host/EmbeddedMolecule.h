// Test molecules for the host layer: a SMILES with hydrogens added and one
// fixed 3D geometry (ETKDG, seed 7).
#pragma once

#include <memory>
#include <string>

#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <gtest/gtest.h>

inline std::unique_ptr<RDKit::RWMol> Embedded(const std::string& smiles) {
    std::unique_ptr<RDKit::RWMol> molecule(RDKit::SmilesToMol(smiles));
    RDKit::MolOps::addHs(*molecule);
    RDKit::DGeomHelpers::EmbedParameters parameters = RDKit::DGeomHelpers::ETKDGv3;
    parameters.randomSeed = 7;
    EXPECT_GE(RDKit::DGeomHelpers::EmbedMolecule(*molecule, parameters), 0) << smiles;
    return molecule;
}
