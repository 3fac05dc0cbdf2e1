#include "PdbqtConversion.h"

#include <cctype>
#include <set>
#include <sstream>
#include <stdexcept>

#include <GraphMol/PeriodicTable.h>

#include "TextUtilities.h"

namespace VelkorHost {

namespace {

bool IsElementSymbol(const std::string& symbol) {
    static const std::set<std::string> symbols = [] {
        std::set<std::string> all;
        const RDKit::PeriodicTable* table = RDKit::PeriodicTable::getTable();
        for (unsigned int z = 1; z <= 118; ++z) {
            all.insert(table->getElementSymbol(z));
        }
        return all;
    }();
    return symbols.count(symbol) != 0;
}

bool IsDigits(const std::string& text, std::size_t from) {
    if (from >= text.size()) {
        return false;
    }
    for (std::size_t i = from; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

bool IsAtomRecord(const std::string& line) { return line.rfind("ATOM  ", 0) == 0 || line.rfind("HETATM", 0) == 0; }

// The atom type: the last field after the coordinates, occupancy and
// B-factor (columns 67 on hold the partial charge and the type; writers do
// not all keep the columns exactly).
std::string AtomType(const std::string& line) {
    std::istringstream fields(line.size() > 66 ? line.substr(66) : std::string());
    std::string field;
    std::string last;
    int count = 0;
    while (fields >> field) {
        last = field;
        ++count;
    }
    if (count < 2) {
        throw std::runtime_error("a PDBQT atom record without its partial charge and atom type: " +
                                 ShortForMessage(Trim(line)));
    }
    return last;
}

}  // namespace

std::string AutoDockElement(const std::string& type) {
    // AutoDock's own types first: the element with what the docking program
    // needs to know about the atom (aromatic, acceptor, donor hydrogen).
    if (type == "A" || (type.rfind("CG", 0) == 0 && IsDigits(type, 2))) {
        return "C";  // aromatic carbon; ring-closure carbons of flexible macrocycles
    }
    if (type == "NA" || type == "NS") {
        return "N";
    }
    if (type == "OA" || type == "OS") {
        return "O";
    }
    if (type == "SA") {
        return "S";
    }
    if (type == "HD" || type == "HS") {
        return "H";
    }
    if (type.size() >= 2 && type[0] == 'G' && IsDigits(type, 1)) {
        throw std::runtime_error("the PDBQT atom type " + ShortForMessage(type) +
                                 " is a ring-closure dummy atom, not an element; remove such atoms first");
    }
    // Otherwise the type is the element itself, in either case ("Cl", "CL").
    std::string symbol = type;
    for (std::size_t i = 0; i < symbol.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(symbol[i]);
        symbol[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
    }
    if (!IsElementSymbol(symbol)) {
        throw std::runtime_error("unknown PDBQT atom type \"" + ShortForMessage(type) + "\"");
    }
    return symbol;
}

std::string PdbqtToPdb(const std::string& text) {
    std::istringstream lines(text);
    std::string pdb;
    pdb.reserve(text.size());
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (IsAtomRecord(line)) {
            const std::string element = AutoDockElement(AtomType(line));
            std::string record = line.substr(0, 66);
            record.resize(76, ' ');
            if (element.size() == 1) {
                record += ' ';
            }
            record += element;
            pdb += record;
            pdb += '\n';
        } else if (line.rfind("CONECT", 0) == 0 || line.rfind("COMPND", 0) == 0) {
            pdb += line;
            pdb += '\n';
        }
    }
    pdb += "END\n";
    return pdb;
}

}  // namespace VelkorHost
