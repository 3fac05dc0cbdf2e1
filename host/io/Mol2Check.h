// Checks a MOL2 record's atom and bond tables before RDKit reads it: RDKit's
// MOL2 parser trusts the atom numbers in bonds and crashes on a bond to an
// atom that does not exist.
#pragma once

#include <string>

namespace VelkorHost {

// Throws std::runtime_error with a message for the user when the record's
// counts line, atom table or bond table do not fit together.
void CheckMol2Record(const std::string& text);

}  // namespace VelkorHost
