// A quick look at an MDL V2000 record, without parsing it into a molecule:
// its connection table as text, and its coordinates. Records of one
// molecule's conformers differ in their coordinates (and header) only, so
// equal connection tables mean that a record needs no parsing or matching
// of its own.
#pragma once

#include <string>
#include <vector>

namespace VelkorHost {

class MdlRecordScan {
public:
    // Scans a record (the text of one SD record). False when the record is
    // not one this scan reads exactly as RDKit would: not V2000, no 3D
    // coordinates, a line cut short or a coordinate that is no number. Then
    // the record has to be parsed in full. Reuses its storage: after the
    // first records it allocates nothing.
    bool Scan(const std::string& text);

    // Everything of the record but its header block and its coordinates:
    // the counts line, the atom lines from the element symbol on, the bond
    // lines and the property lines up to "M  END".
    const std::string& ConnectionTable() const { return connectionTable; }
    // x, y, z of each atom in the record's order.
    const std::vector<double>& Positions() const { return positions; }
    std::size_t AtomCount() const { return positions.size() / 3; }

private:
    std::string connectionTable;
    std::vector<double> positions;
};

}  // namespace VelkorHost
