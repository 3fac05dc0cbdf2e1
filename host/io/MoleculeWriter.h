// Writes molecules to a file (SDF or PDB, chosen by its name). The data go to
// a temporary file beside it that Commit renames, so that no run leaves a
// truncated file under the asked name; the temporary file is removed when the
// writer goes away uncommitted, and also when the process is ended at once
// by a signal (see PendingFiles).
#pragma once

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include <GraphMol/ROMol.h>

#include "DescriptorBuffer.h"
#include "OutputError.h"
#include "TemporaryFile.h"

namespace RDKit {
class MolWriter;
class SDWriter;
}  // namespace RDKit

namespace VelkorHost {

class GzipBuffer;

// The output path that names standard output.
extern const char* const standardOutputPath;

// True when both paths name one existing file (through links, other
// spellings or hard links alike).
bool SameFile(const std::string& a, const std::string& b);

class MoleculeWriter {
public:
    enum class Format { Sdf, Pdb, Mol2 };

    // .sdf, .sd or .mol: SDF with the molecules' data items; .pdb: PDB
    // models; .mol2: Tripos MOL2; each also gzip-compressed (.sdf.gz).
    // "-" writes SDF to standard output, each molecule as soon as it is
    // written. Throws OutputError for another name, for a path that is a
    // directory or an existing file that cannot be written, and when the
    // temporary file cannot be created, so that such outputs fail before
    // any work is done.
    explicit MoleculeWriter(const std::string& path);
    MoleculeWriter(const MoleculeWriter&) = delete;
    MoleculeWriter& operator=(const MoleculeWriter&) = delete;
    // Removes the temporary file unless committed.
    ~MoleculeWriter();

    // Why the molecule cannot be written to this file, or empty: a
    // coordinate that is not finite or does not fit the format's fields (SD
    // records whose coordinates V2000 cannot hold are written as V3000), a
    // title or data item that would not read back as written.
    std::string Refusal(const RDKit::ROMol& molecule) const;
    // Throws std::invalid_argument with the Refusal (nothing of the molecule
    // is written then: the record's fault), OutputError when writing failed
    // (the output's), with the system's reason.
    void Write(const RDKit::ROMol& molecule);
    // An SD record as text (without its "$$$$" line), for records passed on
    // unchanged but for their data items. Throws OutputError for a PDB
    // output or when writing failed.
    void WriteRecordText(const std::string& text);
    // Completes the file and gives it its name. Throws OutputError.
    void Commit();

    const std::string& Path() const { return path; }
    bool ToStandardOutput() const;

private:
    // The stream and the writer of the format, over `buffer`.
    void Open();

    std::string path;
    Format format;
    // Null when writing to standard output; declared before the buffers,
    // so that they close the file before it is removed.
    std::unique_ptr<TemporaryFile> file;
    std::unique_ptr<DescriptorBuffer> buffer;
    // Compresses into `buffer` for a .gz name, else null.
    std::unique_ptr<GzipBuffer> gzip;
    // Over `gzip` or `buffer`.
    std::unique_ptr<std::ostream> stream;
    std::unique_ptr<RDKit::MolWriter> writer;  // null for MOL2
    // The writer when it writes SD records, else null.
    RDKit::SDWriter* sdWriter = nullptr;
    bool committed = false;
};

// False when an atom of the molecule's conformer has a coordinate that is
// not a finite number.
bool HasFiniteCoordinates(const RDKit::ROMol& molecule);

}  // namespace VelkorHost
