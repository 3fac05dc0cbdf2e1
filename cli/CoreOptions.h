// The options of every search method that hold a core at a template's
// place and that search each stereoisomer of a molecule.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "MoleculeSearch.h"

namespace VelkorCli {

struct CoreOptions {
    std::string smarts;
    std::string templatePath;
    bool enumerateStereo = false;
    unsigned int maxStereoisomers = 16;
};

// --core, --template, --enumerate-stereo and --max-stereoisomers.
void AddCoreOptions(CLI::App& command, CoreOptions& options);

// Puts the core into the settings, reading the template. Returns false after
// one error line when the template or the SMARTS is not usable.
bool ApplyCoreOptions(const CoreOptions& options, VelkorHost::SearchSettings& settings);

}  // namespace VelkorCli
