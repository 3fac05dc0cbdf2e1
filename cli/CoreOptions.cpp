/*
 * Declares the options that hold a core in place and that search stereoisomers, then turns the
 * core ones into search settings once the command line is parsed. AddCoreOptions binds each option
 * to a field of a CoreOptions, which must therefore outlive the parse; ApplyCoreOptions checks the
 * parsed core values and copies them over.
 */
#include "CoreOptions.h"

#include <iostream>
#include <stdexcept>

#include "FixedCore.h"
#include "NumberOptions.h"

namespace VelkorCli {

void AddCoreOptions(CLI::App& command, CoreOptions& options) {
    command.add_option("--core", options.smarts,
                       "SMARTS of the atoms every conformer keeps where the template (or, without one, the input) "
                       "has them");
    command.add_option("--template", options.templatePath,
                       "A 3D molecule (SD, MOL2 or PDB; its first record) whose coordinates the core keeps; the "
                       "core is the SMARTS of --core or, without it, the largest substructure it shares with each "
                       "molecule");
    CLI::Option* enumerate =
        command.add_flag("--enumerate-stereo", options.enumerateStereo,
                         "Search each stereoisomer of the stereocentres and double bonds a molecule leaves "
                         "unspecified, as a molecule of its own");
    // Refused without --enumerate-stereo, since a cap alone would have nothing to limit.
    command
        .add_option("--max-stereoisomers", options.maxStereoisomers,
                    "Search at most this many stereoisomers of a molecule")
        ->check(WholeAtLeast(1))
        ->needs(enumerate)
        ->capture_default_str();
}

// The stereoisomer fields are not copied here. After a false return the settings may already hold
// the SMARTS, because it is stored before the template is read.
bool ApplyCoreOptions(const CoreOptions& options, VelkorHost::SearchSettings& settings) {
    try {
        if (!options.smarts.empty()) {
            VelkorHost::CheckCoreSmarts(options.smarts);
            settings.core.smarts = options.smarts;
        }
        if (!options.templatePath.empty()) {
            settings.core.templateMolecule = VelkorHost::ReadCoreTemplate(options.templatePath);
        }
        // Runs last because it judges SMARTS and template together.
        VelkorHost::CheckCoreTemplate(settings.core);
    } catch (const std::runtime_error& error) {
        std::cerr << "velkor: " << error.what() << std::endl;
        return false;
    }
    return true;
}

}  // namespace VelkorCli
