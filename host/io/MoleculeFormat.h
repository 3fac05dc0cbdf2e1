// The molecule file formats the command reads, chosen by file name.
#pragma once

#include <optional>
#include <string>

namespace VelkorHost {

enum class MoleculeFormat { Sdf, Mol2, Pdb, Pdbqt, Smiles };

struct FileFormat {
    MoleculeFormat format = MoleculeFormat::Sdf;
    bool gzipped = false;
};

// From the extension (case-insensitive), after an optional ".gz":
// .sdf .sd .mol (MDL, V2000 or V3000), .mol2, .pdb .ent, .pdbqt (AutoDock),
// .smi .smiles.
std::optional<FileFormat> FormatFromFileName(const std::string& path);

// "SDF", "MOL2", ... for messages.
const char* FormatName(MoleculeFormat format);

}  // namespace VelkorHost
