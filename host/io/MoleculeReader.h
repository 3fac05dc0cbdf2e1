// Reads molecule files record by record into RDKit molecules with 3D
// coordinates: SDF/MOL (V2000, V3000), MOL2, PDB and SMILES, each also
// gzip-compressed.
#pragma once

#include <istream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <GraphMol/RWMol.h>

#include "Diagnostics.h"
#include "MoleculeFormat.h"
#include "RecordSplitter.h"

namespace VelkorHost {

struct ReadOptions {
    // Adds the hydrogens a molecule lacks, with coordinates.
    bool addHydrogens = false;
    // Seed of the embedding that gives SMILES (and 2D records) a 3D geometry.
    int embeddingSeed = 42;
    // Seconds the embedding of one record may take (0: no limit), and the
    // request that stops it; a record stopped so fails.
    double embeddingSeconds = 0.0;
    bool (*stopRequested)() = nullptr;
    // RDKit's chemistry checks and perception (valences, aromaticity, ring
    // bonds). Without them a record is taken as the file writes it: elements,
    // bonds, charges and coordinates. SMILES, records that need an embedded
    // geometry and molecules that get hydrogens added are checked always.
    bool sanitize = true;
};

// One record. `molecule` is null when the record failed, and `error` says why.
// A molecule keeps the file's atom order (added hydrogens come last) and has
// exactly one conformer.
struct MoleculeRecord {
    RecordLocation location;
    std::unique_ptr<RDKit::RWMol> molecule;
    std::string error;
    // Notices met while reading the record (RDKit's warnings, embedding).
    std::vector<std::string> warnings;
};

// A file that cannot be opened or read on (not a record's fault).
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MoleculeReader {
public:
    // Opens a file; the format comes from its name. Throws InputError.
    static std::unique_ptr<MoleculeReader> Open(const std::string& path, const ReadOptions& options);
    // Reads from a stream; `sourceName` names it in messages.
    MoleculeReader(std::unique_ptr<std::istream> input, MoleculeFormat format, std::string sourceName,
                   const ReadOptions& options);
    MoleculeReader(const MoleculeReader&) = delete;
    MoleculeReader& operator=(const MoleculeReader&) = delete;
    ~MoleculeReader();

    // The next record, or false at the end. Throws InputError when the
    // input breaks off unreadably (a damaged gzip stream).
    bool Next(MoleculeRecord& record);

    // Next in two steps, for callers that can use some records without
    // parsing them: the record's text and where it stands (reusing the
    // storage of both), then, where wanted, the record read from that text.
    bool NextText(RecordText& text, RecordLocation& location);
    void Read(const RecordText& text, const RecordLocation& location, MoleculeRecord& record) const;

    MoleculeFormat Format() const { return format; }
    const ReadOptions& Options() const { return options; }

    const std::string& SourceName() const { return sourceName; }
    // Records returned so far.
    int RecordCount() const { return recordCount; }

private:
    std::unique_ptr<RDKit::RWMol> Parse(const RecordText& text) const;

    std::unique_ptr<std::istream> input;
    RecordSplitter splitter;
    RecordText pendingText;
    MoleculeFormat format;
    std::string sourceName;
    ReadOptions options;
    int recordCount = 0;
};

}  // namespace VelkorHost
