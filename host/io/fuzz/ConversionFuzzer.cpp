// Fuzz target of the host's molecule reading and conversion: arbitrary text is
// read as a molecule file, and every molecule that reads is converted to the
// library's structure, given its torsions, matched onto itself and aligned
// onto itself. Rejections (errors, exceptions) are fine; crashes, leaks and
// undefined behaviour are not.
//
// The first byte picks the format (its value modulo 4: SDF, MOL2, PDB,
// SMILES) and, with bit 2, whether hydrogens are added.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "Diagnostics.h"
#include "MoleculeConversion.h"
#include "MoleculeMatching.h"
#include "MoleculeReader.h"
#include <velkor/CAlignRmsSymmetry.h>
#include <velkor/CFindTorsions.h>

namespace {

// Larger molecules add run time, not coverage.
const std::size_t maxInput = 8192;
const unsigned int maxAlignedAtoms = 60;

void Exercise(RDKit::RWMol& molecule) {
    Miravel::ConformerStructure structure = VelkorHost::ToStructure(molecule);
    Velkor::CFindTorsions finder;
    finder.GetProperties()->SetBoolean(Velkor::CFindTorsions::PropIncludeTerminalHydrogens, true);
    finder.FindTorsions(structure);
    structure.CalculateTorsionAngles();

    const Miravel::ConformerStructure heavy = VelkorHost::ToStructure(molecule, VelkorHost::HeavyAtoms(molecule));
    const VelkorHost::AtomSelection same = VelkorHost::MatchToReference(molecule, molecule, true).atoms;
    const Miravel::ConformerStructure matched = VelkorHost::ToStructure(molecule, same);
    if (molecule.getNumAtoms() >= 3 && molecule.getNumAtoms() <= maxAlignedAtoms) {
        Velkor::CAlignRmsSymmetry aligner;
        aligner.SetReference(structure);
        double rms = 0.0;
        Miravel::CMatrix3x3 rotation;
        Miravel::CPoint3d translation;
        std::vector<std::string> printed;
        const VelkorHost::LibraryDiagnostics diagnostics(printed);
        aligner.Align(matched, rms, rotation, translation);
        structure.Transform(rotation, translation);
    }
    VelkorHost::CopyPositions(structure, molecule.getConformer());
    (void)heavy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > maxInput) {
        return 0;
    }
    static const VelkorHost::MoleculeFormat formats[] = {
        VelkorHost::MoleculeFormat::Sdf, VelkorHost::MoleculeFormat::Mol2, VelkorHost::MoleculeFormat::Pdb,
        VelkorHost::MoleculeFormat::Smiles};
    VelkorHost::ReadOptions options;
    options.addHydrogens = (data[0] & 4) != 0;
    auto text = std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    VelkorHost::MoleculeReader reader(std::move(text), formats[data[0] % 4], "fuzz input", options);
    VelkorHost::MoleculeRecord record;
    try {
        while (reader.Next(record)) {
            if (!record.molecule) {
                continue;
            }
            try {
                Exercise(*record.molecule);
            } catch (const std::exception&) {
                // the library or the conversion refused the molecule
            }
        }
    } catch (const VelkorHost::InputError&) {}
    return 0;
}
