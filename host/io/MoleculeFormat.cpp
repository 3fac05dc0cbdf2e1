/*
 * Picks the format from the file name alone, without opening the file: a lowercased copy loses one
 * trailing ".gz", which is remembered as a flag, and the rest is compared with a fixed table of
 * suffixes.
 */
#include "MoleculeFormat.h"

#include <algorithm>
#include <cctype>

namespace VelkorHost {

namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::optional<FileFormat> FormatFromFileName(const std::string& path) {
    std::string name = path;
    // The lambda takes unsigned char because std::tolower is undefined for the negative values
    // that a plain char can hold.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    FileFormat result;
    if (EndsWith(name, ".gz")) {
        result.gzipped = true;
        // "Ligand.SDF.GZ" goes on as "ligand.sdf" with the flag set; a name with no known suffix
        // left, such as "data.gz", ends in nullopt.
        name.resize(name.size() - 3);
    }
    struct Extension {
        const char* suffix;
        MoleculeFormat format;
    };
    // Row order does not matter: ".mol2" does not end in ".mol".
    static const Extension extensions[] = {
        {".sdf", MoleculeFormat::Sdf},     {".sd", MoleculeFormat::Sdf},     {".mol", MoleculeFormat::Sdf},
        {".mol2", MoleculeFormat::Mol2},   {".pdb", MoleculeFormat::Pdb},    {".ent", MoleculeFormat::Pdb},
        {".pdbqt", MoleculeFormat::Pdbqt}, {".smi", MoleculeFormat::Smiles}, {".smiles", MoleculeFormat::Smiles},
    };
    for (const Extension& extension : extensions) {
        if (EndsWith(name, extension.suffix)) {
            result.format = extension.format;
            return result;
        }
    }
    return std::nullopt;
}

const char* FormatName(MoleculeFormat format) {
    switch (format) {
        case MoleculeFormat::Sdf:
            return "SDF";
        case MoleculeFormat::Mol2:
            return "MOL2";
        case MoleculeFormat::Pdb:
            return "PDB";
        case MoleculeFormat::Pdbqt:
            return "PDBQT";
        case MoleculeFormat::Smiles:
            return "SMILES";
    }
    return "unknown";
}

}  // namespace VelkorHost
