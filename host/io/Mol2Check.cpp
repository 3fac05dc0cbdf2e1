/*
 * Checks that a MOL2 record's declared counts, atom numbers and bonds agree, and throws
 * std::runtime_error at the first problem. One pass over the lines collects the numbers and the
 * comparisons follow it, so the order of the sections does not matter.
 */
#include "Mol2Check.h"

#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "TextUtilities.h"

namespace VelkorHost {

namespace {

std::runtime_error Mol2Error(const std::string& what) { return std::runtime_error("MOL2 " + what); }

}  // namespace

void CheckMol2Record(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    std::string section;
    int lineInSection = 0;
    // Stays -1 until a counts line is read, which tells a missing line from a declared count of 0.
    long declaredAtoms = -1;
    long declaredBonds = 0;
    std::set<long> atomIds;
    std::vector<std::pair<long, long>> bonds;
    while (std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.rfind("@<TRIPOS>", 0) == 0) {
            // Skips the nine characters of the tag, so "@<TRIPOS>ATOM" gives "ATOM".
            section = trimmed.substr(9);
            lineInSection = 0;
            continue;
        }
        // Blank and comment lines count too: the counts are on the second line of the section even
        // when the name on the first is empty or starts with '#'.
        ++lineInSection;
        if (trimmed.empty() || trimmed[0] == '#') continue;
        std::istringstream fields(trimmed);
        if (section == "MOLECULE" && lineInSection == 2) {
            if (!(fields >> declaredAtoms) || declaredAtoms < 0) throw Mol2Error("counts line has no atom count");
            // The bond count is optional, and a line with an atom count alone declares no bonds.
            if (!(fields >> declaredBonds)) declaredBonds = 0;
            if (declaredBonds < 0) throw Mol2Error("counts line has a negative bond count");
        } else if (section == "ATOM") {
            long id = 0;
            if (!(fields >> id)) throw Mol2Error("atom line without an atom number: " + ShortForMessage(trimmed));
            if (!atomIds.insert(id).second) throw Mol2Error("atom number " + std::to_string(id) + " is used twice");
        } else if (section == "BOND") {
            long id = 0, origin = 0, target = 0;
            if (!(fields >> id >> origin >> target))
                throw Mol2Error("bond line without two atom numbers: " + ShortForMessage(trimmed));
            bonds.emplace_back(origin, target);
        }
    }
    if (declaredAtoms < 0) throw Mol2Error("record has no counts line");
    // RDKit reads exactly the declared numbers of atom and bond lines and
    // takes atom numbers as positions in the atom table.
    if (static_cast<long>(atomIds.size()) != declaredAtoms) {
        throw Mol2Error("record declares " + std::to_string(declaredAtoms) + " atoms but lists " +
                        std::to_string(atomIds.size()));
    }
    // Surplus bond lines are accepted, unlike surplus atoms, as the reader stops at the declared
    // number.
    if (static_cast<long>(bonds.size()) < declaredBonds) {
        throw Mol2Error("record declares " + std::to_string(declaredBonds) + " bonds but lists " +
                        std::to_string(bonds.size()));
    }
    // Looks at the declared bonds alone; the size check above keeps the index in range.
    for (long i = 0; i < declaredBonds; ++i) {
        const auto& b = bonds[static_cast<std::size_t>(i)];
        for (long atom : {b.first, b.second}) {
            // Both tests are needed. With three atoms numbered 1, 2 and 4, a bond to 4 is beyond
            // the table's three positions, and a bond to 3 is in range but names no listed atom.
            if (atom < 1 || atom > declaredAtoms || atomIds.count(atom) == 0) {
                throw Mol2Error("bond " + std::to_string(i + 1) + " names atom " + std::to_string(atom) +
                                ", which is not in the atom table");
            }
        }
    }
}

}  // namespace VelkorHost
