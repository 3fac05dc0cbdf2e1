/*
 * Writes one molecule as a MOL2 record: a header, a row per atom, a row per bond and a closing
 * substructure row. Atom types come from the element, aromaticity, hybridization and neighbours,
 * bond types from the bond's order and its two atoms; one amide test serves both. Aromaticity and
 * hybridization are read and not computed here, so the molecule must arrive with them perceived.
 */
#include "Mol2Writer.h"

#include <cstdio>

#include <GraphMol/Conformer.h>
#include <GraphMol/RWMol.h>

namespace VelkorHost {

namespace {

// Element 0 accepts any partner. Only bonds typed DOUBLE count, so a ring held in aromatic form
// adds nothing.
int DoubleBondsTo(const RDKit::Atom& atom, int element) {
    int count = 0;
    for (const RDKit::Bond* bond : atom.getOwningMol().atomBonds(&atom)) {
        if (bond->getBondType() == RDKit::Bond::DOUBLE &&
            (element == 0 || bond->getOtherAtom(&atom)->getAtomicNum() == element)) {
            ++count;
        }
    }
    return count;
}

// A carbon with a double bond to oxygen or sulfur: the C of an amide's C-N.
bool IsCarbonyl(const RDKit::Atom& atom) {
    return atom.getAtomicNum() == 6 && (DoubleBondsTo(atom, 8) > 0 || DoubleBondsTo(atom, 16) > 0);
}

bool IsAmideBond(const RDKit::Bond& bond) {
    if (bond.getBondType() != RDKit::Bond::SINGLE) {
        return false;
    }
    const RDKit::Atom* a = bond.getBeginAtom();
    const RDKit::Atom* b = bond.getEndAtom();
    return (a->getAtomicNum() == 7 && IsCarbonyl(*b)) || (b->getAtomicNum() == 7 && IsCarbonyl(*a));
}

bool IsAmideNitrogen(const RDKit::Atom& atom) {
    for (const RDKit::Bond* bond : atom.getOwningMol().atomBonds(&atom)) {
        if (IsAmideBond(*bond)) {
            return true;
        }
    }
    return false;
}

// An oxygen of a carboxylate or carboxylic acid group: terminal, on a
// carbon that holds two terminal oxygens.
bool IsCarboxylOxygen(const RDKit::Atom& atom) {
    // getDegree counts only neighbours that are atoms of the graph: an acid's OH passes while its
    // hydrogen is implicit, but has degree 2 once the hydrogen is explicit.
    if (atom.getDegree() != 1) {
        return false;
    }
    const RDKit::ROMol& molecule = atom.getOwningMol();
    for (const RDKit::Atom* carbon : molecule.atomNeighbors(&atom)) {
        if (carbon->getAtomicNum() != 6 || carbon->getIsAromatic()) {
            return false;
        }
        int terminalOxygens = 0;
        for (const RDKit::Atom* other : molecule.atomNeighbors(carbon)) {
            terminalOxygens += other->getAtomicNum() == 8 && other->getDegree() == 1 ? 1 : 0;
        }
        return terminalOxygens == 2;
    }
    return false;
}

// The first match wins, so the order matters: an amide nitrogen is usually SP2 through conjugation
// and would end as N.pl3 without the earlier amide test. The N.4 test takes the total degree,
// which includes implicit hydrogens, so R-NH3+ reaches 4 either way.
std::string NitrogenType(const RDKit::Atom& atom) {
    if (atom.getIsAromatic()) {
        return "N.ar";
    }
    if (atom.getTotalDegree() == 4 && atom.getFormalCharge() == 1) {
        return "N.4";
    }
    if (atom.getHybridization() == RDKit::Atom::SP) {
        return "N.1";
    }
    if (IsAmideNitrogen(atom)) {
        return "N.am";
    }
    if (DoubleBondsTo(atom, 0) > 0) {
        return "N.2";
    }
    return atom.getHybridization() == RDKit::Atom::SP2 ? "N.pl3" : "N.3";
}

std::string SulfurType(const RDKit::Atom& atom) {
    const int oxo = DoubleBondsTo(atom, 8);
    if (oxo >= 2) {
        return "S.O2";
    }
    if (oxo == 1) {
        return "S.O";
    }
    return DoubleBondsTo(atom, 0) > 0 ? "S.2" : "S.3";
}

// Aromaticity goes first because a ring in Kekulé form can keep its flags while its bonds are
// typed SINGLE and DOUBLE. The amide test must precede the switch, where a SINGLE bond becomes 1,
// as do kinds without a case.
std::string BondType(const RDKit::Bond& bond) {
    if (bond.getIsAromatic() || bond.getBondType() == RDKit::Bond::AROMATIC) {
        return "ar";
    }
    if (IsAmideBond(bond)) {
        return "am";
    }
    switch (bond.getBondType()) {
        case RDKit::Bond::DOUBLE:
            return "2";
        case RDKit::Bond::TRIPLE:
            return "3";
        default:
            return "1";
    }
}

// Data items hold no line breaks in the one comment line.
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

std::string SybylType(const RDKit::Atom& atom) {
    switch (atom.getAtomicNum()) {
        case 6:
            if (atom.getIsAromatic()) {
                return "C.ar";
            }
            if (atom.getHybridization() == RDKit::Atom::SP) {
                return "C.1";
            }
            return atom.getHybridization() == RDKit::Atom::SP2 ? "C.2" : "C.3";
        case 7:
            return NitrogenType(atom);
        case 8:
            // Must run before the double-bond test, which would split a carboxylate into one O.2
            // and one O.3.
            if (IsCarboxylOxygen(atom)) {
                return "O.co2";
            }
            return DoubleBondsTo(atom, 0) > 0 ? "O.2" : "O.3";
        case 15:
            return "P.3";
        case 16:
            return SulfurType(atom);
        default:
            return atom.getSymbol();
    }
}

void WriteMol2(std::ostream& out, const RDKit::ROMol& molecule) {
    std::string name;
    molecule.getPropIfPresent(RDKit::common_properties::_Name, name);
    std::string comment;
    // Private and computed properties are left out, so the name, held under a private key, is not
    // repeated here.
    for (const std::string& key : molecule.getPropList(false, false)) {
        std::string value;
        if (molecule.getPropIfPresent(key, value)) {
            comment += (comment.empty() ? "" : "; ") + OneLine(key) + "=" + OneLine(value);
        }
    }
    out << "@<TRIPOS>MOLECULE\n"
        << (name.empty() ? "*****" : OneLine(name)) << '\n'
        << molecule.getNumAtoms() << ' ' << molecule.getNumBonds() << " 1 0 0\n"
        << "SMALL\nFORMAL_CHARGES\n****\n"
        << comment << '\n'
        << "@<TRIPOS>ATOM\n";
    const RDKit::Conformer& conformer = molecule.getConformer();
    // An atom row at its minimum widths takes 78 characters with the line break; snprintf cuts a
    // longer one at the buffer's end.
    char line[160];
    for (const RDKit::Atom* atom : molecule.atoms()) {
        const RDGeom::Point3D& p = conformer.getAtomPos(atom->getIdx());
        const std::string atomName = atom->getSymbol() + std::to_string(atom->getIdx() + 1);
        // Ids are index + 1, and the bond rows name atoms by the same sum, so both must change
        // together. Carbon at index 4 gets id 5 and the name C5.
        std::snprintf(line, sizeof line, "%7u %-6s %10.4f %10.4f %10.4f %-6s %4d %-8s %8.4f\n", atom->getIdx() + 1,
                      atomName.c_str(), p.x, p.y, p.z, SybylType(*atom).c_str(), 1, "UNL1",
                      static_cast<double>(atom->getFormalCharge()));
        out << line;
    }
    out << "@<TRIPOS>BOND\n";
    for (const RDKit::Bond* bond : molecule.bonds()) {
        std::snprintf(line, sizeof line, "%6u %5u %5u %s\n", bond->getIdx() + 1, bond->getBeginAtomIdx() + 1,
                      bond->getEndAtomIdx() + 1, BondType(*bond).c_str());
        out << line;
    }
    // The one substructure announced by the counts line; its id 1 and name UNL1 are those in every
    // atom row.
    out << "@<TRIPOS>SUBSTRUCTURE\n     1 UNL1        1 GROUP             0 ****  ****    0\n";
}

}  // namespace VelkorHost
