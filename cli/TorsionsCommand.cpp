// velkor torsions: the rotatable torsions of every molecule, with their
// current angles.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "GeometryChecks.h"
#include "InputOptions.h"
#include "MoleculeConversion.h"
#include "ResultLines.h"
#include "TextUtilities.h"
#include <velkor/CFindTorsions.h>

namespace VelkorCli {
using namespace VelkorHost;

namespace {

// Filled by the flags of AddTorsionsCommand and read by RunTorsions. The three kinds of bonds
// start as false, so a run without flags leaves them out.
struct TorsionsOptions {
    InputOptions input;
    bool rings = false;
    bool doubleBonds = false;
    bool terminalHydrogens = false;
    bool json = false;
};

// Builds the whole record as one string and prints it with a single call, so its lines stay
// together. CalculateTorsionAngles must have run before.
void PrintText(const RecordLocation& location, const Miravel::ConformerStructure& structure) {
    std::string text = RecordLabel(location) + ": " +
                       CountOf(static_cast<long long>(structure.Atoms().size()), "atom", "atoms") + ", " +
                       CountOf(static_cast<long long>(structure.Torsions().size()), "torsion", "torsions");
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        char angle[32];
        // The angle is padded to nine characters, so -60 degrees gets three spaces before -60.00,
        // which also part it from the atom numbers.
        std::snprintf(angle, sizeof angle, "%9.2f", torsion.CurrentTorsion());
        text += "\n  " + std::to_string(torsion.Atom1()) + '-' + std::to_string(torsion.Atom2()) + '-' +
                std::to_string(torsion.Atom3()) + '-' + std::to_string(torsion.Atom4()) + angle;
    }
    PrintResultLine(text);
}

void PrintJson(const RecordLocation& location, const Miravel::ConformerStructure& structure) {
    // Starts as an empty array rather than a null value, so a molecule without torsions prints [].
    // ordered_json keeps the keys in the order written here.
    nlohmann::ordered_json torsions = nlohmann::ordered_json::array();
    for (const Miravel::ConformerTorsion& torsion : structure.Torsions()) {
        torsions.push_back({{"atoms", {torsion.Atom1(), torsion.Atom2(), torsion.Atom3(), torsion.Atom4()}},
                            {"angle", torsion.CurrentTorsion()}});
    }
    const nlohmann::ordered_json molecule = {{"title", location.title},
                                             {"record", location.index},
                                             {"atoms", structure.Atoms().size()},
                                             {"torsions", torsions}};
    PrintResultLine(JsonLine(molecule));
}

// One finder serves for the whole file: its properties are set once, before the first record is
// read, and hold for the molecules that follow.
int RunTorsions(const TorsionsOptions& options) {
    Velkor::CFindTorsions finder;
    Properties::IProperties& properties = *finder.GetProperties();
    properties.SetBoolean(Velkor::CFindTorsions::PropIncludeBondsInRings, options.rings);
    properties.SetBoolean(Velkor::CFindTorsions::PropIncludeDoubleBonds, options.doubleBonds);
    properties.SetBoolean(Velkor::CFindTorsions::PropIncludeTerminalHydrogens, options.terminalHydrogens);

    const std::unique_ptr<MoleculeReader> reader = OpenInput(options.input);
    if (!reader) {
        return 1;
    }
    RunStatus status;
    ForEachMolecule(*reader, status, [&](MoleculeRecord& record) {
        // Comes before the torsions are looked at, because a torsion angle is undefined where two
        // bonded atoms of it share a position.
        CheckDistinctPositions(*record.molecule);
        Miravel::ConformerStructure structure = ToStructure(*record.molecule);
        finder.FindTorsions(structure);
        // Must follow FindTorsions, which fills the list of torsions, and precede printing: both
        // printers read the result through CurrentTorsion().
        structure.CalculateTorsionAngles();
        if (options.json) {
            PrintJson(record.location, structure);
        } else {
            PrintText(record.location, structure);
        }
    });
    return status.ExitCode();
}

}  // namespace

void AddTorsionsCommand(CLI::App& app, int& exitStatus) {
    CLI::App* command = app.add_subcommand(
        "torsions", "Find the rotatable torsions of each molecule and print them with their current angles");
    auto options = std::make_shared<TorsionsOptions>();
    AddInputOptions(*command, options->input);
    command->add_flag("--rings", options->rings, "Also bonds in rings");
    command->add_flag("--double-bonds", options->doubleBonds, "Also double, triple and aromatic bonds");
    command->add_flag("--terminal-hydrogens", options->terminalHydrogens,
                      "Also bonds whose end atom has only hydrogens beside it (methyl, hydroxyl)");
    command->add_flag("--json", options->json,
                      "One JSON object per molecule: title, record, atoms, torsions [{atoms, angle}]");
    // The shared_ptr captured by value keeps the options alive until CLI11 runs this callback
    // during the parse; exitStatus refers to the caller's variable.
    command->callback([options, &exitStatus] { exitStatus = RunTorsions(*options); });
}

}  // namespace VelkorCli
