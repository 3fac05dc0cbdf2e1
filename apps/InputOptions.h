// The options and the record loop that every subcommand reading molecules
// shares.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "MoleculeReader.h"

namespace VelkorApp {

struct InputOptions {
    std::string path;
    std::string smiles;
    ReadOptions read;
};

// IN (a molecule file) or --smiles, and --add-hydrogens. Exactly one of the
// two inputs must be given (checked by OpenInput).
void AddInputOptions(CLI::App& command, InputOptions& options);
// --add-hydrogens alone, for subcommands with their own file arguments.
void AddHydrogenOption(CLI::App& command, ReadOptions& options);

// The reader of the file or of the SMILES literal; null, after an error
// line, when the file cannot be opened.
std::unique_ptr<MoleculeReader> OpenInput(const InputOptions& options);
std::unique_ptr<MoleculeReader> OpenFile(const std::string& path, const ReadOptions& options);

// Name under which a SMILES literal appears in messages.
extern const char* const smilesSourceName;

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

// Reads the first molecule of a file. Reports and returns false when there is
// none or it does not read.
bool ReadFirstMolecule(MoleculeReader& reader, MoleculeRecord& record);

// The label of a record in results: its title, or "record N" without one.
std::string RecordLabel(const RecordLocation& location);

}  // namespace VelkorApp
