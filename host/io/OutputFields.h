// What the output formats can hold: coordinates in their fixed-width
// fields, titles and data items that read back as written. A value wider
// than its field runs into the next one, and a line that reads as a
// record's end splits the record, so both are caught before writing.
#pragma once

#include <string>

#include <GraphMol/ROMol.h>

namespace VelkorHost {

// True when every coordinate fits the 10-column fields of an MDL V2000 atom
// line ("%10.4f": -9999.9999 to 99999.9999).
bool FitsMdlV2000Fields(const RDKit::Conformer& conformer);

// True when every coordinate fits the 8-column fields of a PDB atom record
// ("%8.3f": -999.999 to 9999.999).
bool FitsPdbFields(const RDKit::Conformer& conformer);

// Why the title or a data item of the molecule would not read back from an
// SD file (a line break in the title or a data item's name, a title or a
// value line that reads as the record's end, "$$$$", a blank line that ends
// the value early), or empty when they all do.
std::string SdTextProblem(const RDKit::ROMol& molecule);

}  // namespace VelkorHost
