// Writes molecules to a file (SDF or PDB, chosen by its name). The data go to
// a temporary file beside it that Commit renames, so that no run leaves a
// truncated file under the asked name.
#pragma once

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <GraphMol/ROMol.h>

namespace RDKit {
class MolWriter;
}

namespace VelkorHost {

class OutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MoleculeWriter {
public:
    // .sdf, .sd or .mol: SDF with the molecules' data items; .pdb: PDB
    // models. Throws OutputError for another name or when the temporary
    // file cannot be created.
    explicit MoleculeWriter(const std::string& path);
    MoleculeWriter(const MoleculeWriter&) = delete;
    MoleculeWriter& operator=(const MoleculeWriter&) = delete;
    // Removes the temporary file unless committed.
    ~MoleculeWriter();

    void Write(const RDKit::ROMol& molecule);
    // Completes the file and gives it its name. Throws OutputError.
    void Commit();

    const std::string& Path() const { return path; }

private:
    std::string path;
    std::string temporaryPath;
    std::ofstream stream;
    std::unique_ptr<RDKit::MolWriter> writer;
    bool committed = false;
};

}  // namespace VelkorHost
