// The input options that every subcommand reading molecules shares.
#pragma once

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "RecordLoop.h"

namespace VelkorCli {

struct InputOptions {
    std::string path;
    std::string smiles;
    VelkorHost::ReadOptions read;
};

// Whether a subcommand adds the hydrogens a record lacks unless asked not to
// (--keep-hydrogens), or only when asked (--add-hydrogens).
enum class Hydrogens { AddUnlessKept, AddWhenAsked };

// IN (a molecule file) or --smiles, and the hydrogen option. Exactly one of
// the two inputs must be given (checked by OpenInput).
void AddInputOptions(CLI::App& command, InputOptions& options, Hydrogens hydrogens = Hydrogens::AddWhenAsked);
// --add-hydrogens alone, for subcommands with their own file arguments.
void AddHydrogenOption(CLI::App& command, VelkorHost::ReadOptions& options);

// The reader of the file or of the SMILES literal; null, after an error
// line, when the file cannot be opened.
std::unique_ptr<VelkorHost::MoleculeReader> OpenInput(const InputOptions& options);

// Name under which a SMILES literal appears in messages.
extern const char* const smilesSourceName;

}  // namespace VelkorCli
