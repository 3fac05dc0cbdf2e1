// The loop over the records of a molecule file that every front end shares:
// records that fail get one error line, the others go on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "MoleculeReader.h"

namespace VelkorHost {

// The reader of a file; null, after an error line, when it cannot be opened.
std::unique_ptr<MoleculeReader> OpenFile(const std::string& path, const ReadOptions& options);

// Tallies what went wrong in a run; the exit status follows from it.
class RunStatus {
public:
    void Fail() { ++failures; }
    int Failures() const { return failures; }
    int ExitCode() const { return failures == 0 ? 0 : 1; }

private:
    int failures = 0;
};

// Hands every molecule of the reader to `handle`, in file order. Records that
// do not read, and records for which `handle` throws, get an error line and
// count as failed; RDKit's notices on a record become warning lines. A file
// without any molecule, or one that breaks off, also fails. Returns the
// number of records handled without failure.
int ForEachMolecule(MoleculeReader& reader, RunStatus& status,
                    const std::function<void(MoleculeRecord& record)>& handle);
// The same, but every record's text goes to `quick` first; a record that it
// takes (returns true for) is not parsed, and `handle` does not see it.
// `quick` fails a record as `handle` does, by throwing.
int ForEachMolecule(MoleculeReader& reader, RunStatus& status,
                    const std::function<bool(const RecordText& text, const RecordLocation& location)>& quick,
                    const std::function<void(MoleculeRecord& record)>& handle);

// Reads the first molecule of a file. Reports and returns false when there is
// none or it does not read.
bool ReadFirstMolecule(MoleculeReader& reader, MoleculeRecord& record);

// The label of a record in results: its title (control characters escaped),
// or "record N" without one.
std::string RecordLabel(const RecordLocation& location);

}  // namespace VelkorHost
