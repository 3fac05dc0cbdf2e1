/*
 * Declares how a subcommand is given its molecules and builds the reader for them. The options
 * write into an InputOptions that must live until parsing is over, after which OpenInput picks the
 * SMILES literal or the file.
 */
#include "InputOptions.h"

#include <sstream>

namespace VelkorCli {
using namespace VelkorHost;

const char* const smilesSourceName = "--smiles";

void AddHydrogenOption(CLI::App& command, ReadOptions& options) {
    command.add_flag("--add-hydrogens", options.addHydrogens,
                     "Add the hydrogens the molecules lack, with coordinates (they get the next atom ids)");
}

namespace {

void AddKeepHydrogensOption(CLI::App& command, ReadOptions& options) {
    // Set when the option is declared, before parsing, so that only --keep-hydrogens can turn it
    // off.
    options.addHydrogens = true;
    // The callback keeps a reference to the options, so they must not move or die before the
    // parse.
    command.add_flag(
        "--keep-hydrogens", [&options](std::int64_t) { options.addHydrogens = false; },
        "Take each record's hydrogens as given; by default the hydrogens a record lacks are added, with "
        "coordinates (they get the next atom ids), and SMILES and 2D records are embedded with them");
    // The flag from before hydrogens were added by default: accepted, changes nothing.
    command.add_flag("--add-hydrogens")->group("");
}

}  // namespace

void AddInputOptions(CLI::App& command, InputOptions& options, Hydrogens hydrogens) {
    CLI::Option* file = command.add_option(
        "IN", options.path, "Molecule file: .sdf .sd .mol .mol2 .pdb .ent .pdbqt .smi .smiles, each also .gz");
    // Giving both inputs is refused while parsing; giving neither is only noticed in OpenInput.
    command.add_option("--smiles", options.smiles, "A SMILES string instead of a file (embedded in 3D, seed 42)")
        ->excludes(file);
    if (hydrogens == Hydrogens::AddUnlessKept) {
        AddKeepHydrogensOption(command, options.read);
    } else {
        AddHydrogenOption(command, options.read);
    }
}

std::unique_ptr<MoleculeReader> OpenInput(const InputOptions& options) {
    if (!options.smiles.empty()) {
        return std::make_unique<MoleculeReader>(std::make_unique<std::istringstream>(options.smiles),
                                                MoleculeFormat::Smiles, smilesSourceName, options.read);
    }
    if (options.path.empty()) {
        // Thrown as a CLI11 parse error, so a missing input can be treated like other wrong
        // command lines.
        throw CLI::RequiredError("IN or --smiles");
    }
    return OpenFile(options.path, options.read);
}

}  // namespace VelkorCli
