// Reading probes for the RMS deviation: AutoDock PDBQT poses, and the quick
// look at SD records that lets conformers skip parsing and matching.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GraphMol/Conformer.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <gtest/gtest.h>

#include "MdlRecordScan.h"
#include "MoleculeReader.h"
#include "PdbqtConversion.h"

namespace {

using VelkorHost::MoleculeFormat;

// ---------------------------------------------------------------------------
// PDBQT

TEST(Pdbqt, AtomTypesGiveTheirElements) {
    // Case and the whole type count here: NA is a nitrogen and not sodium, CG0 and CG3 are
    // carbons, and CL, BR and MG must come back in the element's own spelling, as Cl, Br and Mg.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A", "C"},   {"C", "C"},   {"CG0", "C"}, {"CG3", "C"}, {"N", "N"},   {"NA", "N"},  {"NS", "N"},  {"OA", "O"},
        {"OS", "O"},  {"S", "S"},   {"SA", "S"},  {"H", "H"},   {"HD", "H"},  {"HS", "H"},  {"F", "F"},   {"Cl", "Cl"},
        {"CL", "Cl"}, {"BR", "Br"}, {"I", "I"},   {"P", "P"},   {"Zn", "Zn"}, {"MG", "Mg"}, {"Fe", "Fe"},
    };
    for (const auto& [type, element] : cases) {
        EXPECT_EQ(VelkorHost::AutoDockElement(type), element) << type;
    }
    // G0 and G1 must throw although CG0 and CG3 above are carbons, and the empty type must throw
    // too instead of passing as an element.
    for (const std::string type : {"G0", "G1", "Xx", "Q", ""}) {
        EXPECT_THROW(VelkorHost::AutoDockElement(type), std::runtime_error) << type;
    }
}

// Two poses of methanol (in 3D: not flat) as a docking program writes them (torsion tree,
// remarks, polar hydrogen only), then a pose with an atom type that names
// no element.
const char* const methanolPoses =
    "MODEL 1\n"
    "REMARK VINA RESULT:      -2.1      0.000      0.000\n"
    "ROOT\n"
    "ATOM      1  C   UNL     1       0.000   0.000   0.500  0.00  0.00    +0.145 C \n"
    "ENDROOT\n"
    "BRANCH   1   2\n"
    "ATOM      2  O   UNL     1       1.420   0.000   0.500  0.00  0.00    -0.393 OA\n"
    "ATOM      3  H   UNL     1       1.740   0.900   0.500  0.00  0.00    +0.210 HD\n"
    "ENDBRANCH   1   2\n"
    "TORSDOF 1\n"
    "ENDMDL\n"
    "MODEL 2\n"
    "ROOT\n"
    "ATOM      1  C   UNL     1      10.000   0.000  -0.500  0.00  0.00    +0.145 C \n"
    "ATOM      2  O   UNL     1      10.000   1.420  -0.500  0.00  0.00    -0.393 OA\n"
    "ATOM      3  H   UNL     1      10.900   1.740  -0.500  0.00  0.00    +0.210 HD\n"
    "ENDROOT\n"
    "ENDMDL\n"
    "MODEL 3\n"
    "ATOM      1  C   UNL     1       0.000   0.000   0.000  0.00  0.00    +0.145 G0\n"
    "ENDMDL\n";

TEST(Pdbqt, EveryModelIsAPoseWithElementsAndProximityBonds) {
    VelkorHost::MoleculeReader reader(std::make_unique<std::istringstream>(methanolPoses), MoleculeFormat::Pdbqt,
                                      "poses.pdbqt", VelkorHost::ReadOptions());
    VelkorHost::MoleculeRecord record;
    for (int model = 1; model <= 2; ++model) {
        // One record object takes the models in turn, so nothing of one pose may be left over in
        // the next.
        ASSERT_TRUE(reader.Next(record));
        ASSERT_TRUE(record.molecule) << record.error;
        const RDKit::RWMol& pose = *record.molecule;
        EXPECT_EQ(record.location.index, model);
        ASSERT_EQ(pose.getNumAtoms(), 3u);
        EXPECT_EQ(pose.getAtomWithIdx(0)->getAtomicNum(), 6);
        EXPECT_EQ(pose.getAtomWithIdx(1)->getAtomicNum(), 8);
        EXPECT_EQ(pose.getAtomWithIdx(2)->getAtomicNum(), 1);
        // The text has no bond lines, so the bonds must come from distances: C-O is 1.42 and O-H
        // about 0.96, while C and H, about 1.96 apart, must stay unbonded.
        EXPECT_EQ(pose.getNumBonds(), 2u);
        EXPECT_TRUE(pose.getBondBetweenAtoms(0, 1));
        EXPECT_TRUE(pose.getBondBetweenAtoms(1, 2));
        EXPECT_DOUBLE_EQ(pose.getConformer().getAtomPos(0).x, model == 1 ? 0.0 : 10.0);
    }
    // A model that cannot be read still counts as a record: Next returns true, the molecule is
    // null and the error names the type. The record held the pose of model 2 before this call, so
    // the null also shows that it was replaced.
    ASSERT_TRUE(reader.Next(record));
    EXPECT_FALSE(record.molecule);
    EXPECT_NE(record.error.find("G0"), std::string::npos) << record.error;
    EXPECT_FALSE(reader.Next(record));
}

// ---------------------------------------------------------------------------
// SD records scanned without parsing

// An SD record of the molecule (RDKit's writer) with atom i at
// (i + shift, i^2 / 7, 1 - i / 3).
std::string Record(const std::string& smiles, double shift, const std::string& title = "probe") {
    // Hydrogens written as atoms stay, so atom i is the i-th atom of the SMILES.
    RDKit::SmilesParserParams parameters;
    parameters.removeHs = false;
    std::unique_ptr<RDKit::RWMol> molecule(RDKit::SmilesToMol(smiles, parameters));
    // The molecule owns the conformer once addConformer has taken it, so it is not deleted here.
    // With shift 0, atom 0 lies at (0, 0, 1); the edits in the last test rely on its x being the
    // first "    0.0000" of the record.
    auto conformer = new RDKit::Conformer(molecule->getNumAtoms());
    for (unsigned int i = 0; i < molecule->getNumAtoms(); ++i) {
        conformer->setAtomPos(i, RDGeom::Point3D(i + shift, i * i / 7.0, 1.0 - i / 3.0));
    }
    // This makes the writer put "3D" in the header line, which the refusal test checks before it
    // changes the tag.
    conformer->set3D(true);
    molecule->addConformer(conformer, true);
    molecule->setProp("_Name", title);
    return RDKit::MolToMolBlock(*molecule);
}

TEST(MdlRecordScan, ReadsThePositionsRDKitReads) {
    const std::string text = Record("[O-]C(=O)c1ccc(C)cc1", 0.25);
    VelkorHost::MdlRecordScan scan;
    ASSERT_TRUE(scan.Scan(text));
    // Neither sanitized nor stripped of hydrogens, so atom i is still the i-th atom line, as in
    // the scan.
    std::unique_ptr<RDKit::RWMol> parsed(RDKit::MolBlockToMol(text, false, false));
    ASSERT_EQ(scan.AtomCount(), parsed->getNumAtoms());
    for (unsigned int i = 0; i < parsed->getNumAtoms(); ++i) {
        const RDGeom::Point3D& p = parsed->getConformer().getAtomPos(i);
        // Compared exactly, without a tolerance: the scan must turn the same digits into the same
        // double as RDKit. Positions is flat with three values per atom, so those of atom 2 are at
        // 6, 7 and 8.
        EXPECT_EQ(scan.Positions()[3 * i], p.x);
        EXPECT_EQ(scan.Positions()[3 * i + 1], p.y);
        EXPECT_EQ(scan.Positions()[3 * i + 2], p.z);
    }
}

TEST(MdlRecordScan, ConnectionTablesAgreeForConformersOnly) {
    VelkorHost::MdlRecordScan scan;
    ASSERT_TRUE(scan.Scan(Record("[O-]C(=O)c1ccc(C)cc1", 0.0, "first")));
    // Kept as a copy, since the same scan object reads the next records.
    const std::string table = scan.ConnectionTable();
    // Another title and every x moved by 3.5: neither may show in the connection table.
    ASSERT_TRUE(scan.Scan(Record("[O-]C(=O)c1ccc(C)cc1", 3.5, "another title")));
    EXPECT_EQ(scan.ConnectionTable(), table);
    const std::vector<std::pair<std::string, std::string>> others = {
        {"OC(=O)c1ccc(C)cc1", "no charge"},
        {"[O-]C(=O)c1ccc([13CH3])cc1", "an isotope"},
        {"[O-]C(=O)C1CCC(C)CC1", "other bond orders"},
        {"O=C([O-])c1ccc(C)cc1", "another atom order"},
    };
    for (const auto& [smiles, what] : others) {
        // Title and shift are those of the first record, so a difference in the table can come
        // from the chemistry or the atom order alone. The last case is the same ion with its
        // oxygens swapped, which would pair the wrong atoms if it passed as a conformer.
        ASSERT_TRUE(scan.Scan(Record(smiles, 0.0, "first"))) << what;
        EXPECT_NE(scan.ConnectionTable(), table) << what;
    }
}

TEST(MdlRecordScan, LeavesRecordsItCannotReadExactlyToTheParser) {
    const std::string good = Record("CCO", 0.0);
    // Changes the first occurrence in a copy of the good record. A piece that is not found fails
    // the test, since the unchanged text would otherwise be scanned as if it had been edited.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // The second line of RDKit's header: program name, date, "3D".
    const std::size_t line2 = good.find('\n') + 1;
    const std::string header = good.substr(line2, good.find('\n', line2) - line2);
    // The dimension tag stands in columns 21 and 22, so the first 20 characters plus "2D" give the
    // same header with another tag.
    ASSERT_EQ(header.substr(20, 2), "3D");
    std::string untaggedFlat = good;
    {
        // No dimension tag and every z zero: RDKit embeds such a record.
        std::istringstream lines(good);
        std::string line;
        untaggedFlat.clear();
        int number = 0;
        while (std::getline(lines, line)) {
            if (number == 1) {
                line = "  untagged";
            } else if (number >= 4 && number < 7) {
                // x, y and z take ten columns each, so z starts at offset 20.
                line.replace(20, 10, "    0.0000");
            }
            untaggedFlat += line + "\n";
            ++number;
        }
    }
    VelkorHost::MdlRecordScan scan;
    // The unedited record must pass, so that each refusal below is due to its edit.
    EXPECT_TRUE(scan.Scan(good));
    // The coordinate edits are ten characters wide like the field they replace, the x of atom 0,
    // so no later column moves.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {replaced(header, header.substr(0, 20) + "2D"), "tagged 2D"},
        {untaggedFlat, "untagged and flat"},
        {replaced("V2000", "V3000"), "V3000"},
        {replaced("M  END", "M  XYZ"), "no M  END"},
        {replaced("    0.0000", "    0.0x00"), "a coordinate that is no number"},
        {replaced("    0.0000", "       nan"), "a coordinate that is not finite"},
        {replaced("    0.0000", "     1.5e1"), "a coordinate with an exponent"},
        {replaced("    0.0000", "    1e-320"), "a coordinate below the doubles' normal range"},
        {replaced("    0.0000", "\t   0.0000"), "a tab in a coordinate field"},
        {good.substr(0, good.find(" C ") + 2), "cut short in the atom block"},
        {"", "empty"},
    };
    for (const auto& [text, what] : cases) {
        EXPECT_FALSE(scan.Scan(text)) << what;
    }
    // The fast path may only take what the full parse reads.
    for (const std::string field : {"     1.5e1", "    1e-320", "\t   0.0000"}) {
        const std::string text = replaced("    0.0000", field);
        std::unique_ptr<RDKit::RWMol> parsed;
        // RDKit may refuse by throwing or by returning null; both leave parsed empty.
        try {
            parsed.reset(RDKit::MolBlockToMol(text, false, false));
        } catch (const std::exception&) {}
        EXPECT_FALSE(parsed) << "RDKit now reads " << field << ": the scan may take it too";
    }
}

}  // namespace
