// The host side of the velkor command: files cut into records, molecules
// converted into the library's structures and back, probes matched onto a
// reference.
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <GraphMol/Conformer.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <gtest/gtest.h>

#include "GraphRecord.h"
#include "MoleculeConversion.h"
#include "MoleculeFormat.h"
#include "MoleculeMatching.h"
#include "MoleculeReader.h"
#include "RecordSplitter.h"

namespace {

using VelkorHost::MoleculeFormat;

// A molecule from SMILES (hydrogens as written) with atom i at (i, i^2, -i).
std::unique_ptr<RDKit::RWMol> Molecule(const std::string& smiles) {
    // RDKit would fold plain written hydrogens into their heavy atoms by default. Keeping them
    // makes each atom index equal to its place in the SMILES, which the expected ids rely on: in
    // "[H]OC([H])([H])C" the last carbon is index 5.
    RDKit::SmilesParserParams parameters;
    parameters.removeHs = false;
    std::unique_ptr<RDKit::RWMol> molecule(RDKit::SmilesToMol(smiles, parameters));
    auto conformer = new RDKit::Conformer(molecule->getNumAtoms());
    for (unsigned int i = 0; i < molecule->getNumAtoms(); ++i) {
        // Every atom gets its own position, so a mixed-up atom shows in the coordinates. The
        // values are small whole numbers, exact in a double, which lets the tests compare with ==.
        // The index is unsigned, so the z value is formed with -1.0 * i, because a plain -i would
        // wrap round to a huge number.
        conformer->setAtomPos(i, RDGeom::Point3D(i, i * i, -1.0 * i));
    }
    // The molecule takes ownership of the raw pointer here, so it must not be deleted; `true` has
    // the molecule assign the conformer's id.
    molecule->addConformer(conformer, true);
    return molecule;
}

// ---------------------------------------------------------------------------
// File names and records

TEST(FileFormat, ComesFromTheExtensionAfterAnOptionalGz) {
    // Each entry is a name, its format and whether it is gzipped. "dir.x/A.SDF.GZ" has a dot in
    // the directory and upper-case extensions, and neither may change the answer.
    const std::vector<std::tuple<std::string, MoleculeFormat, bool>> cases = {
        {"a.sdf", MoleculeFormat::Sdf, false},    {"dir.x/A.SDF.GZ", MoleculeFormat::Sdf, true},
        {"b.mol", MoleculeFormat::Sdf, false},    {"b.sd", MoleculeFormat::Sdf, false},
        {"c.mol2", MoleculeFormat::Mol2, false},  {"c.mol2.gz", MoleculeFormat::Mol2, true},
        {"d.pdb", MoleculeFormat::Pdb, false},    {"d.ent.gz", MoleculeFormat::Pdb, true},
        {"e.smi", MoleculeFormat::Smiles, false}, {"e.smiles", MoleculeFormat::Smiles, false},
    };
    for (const auto& [name, format, gzipped] : cases) {
        const auto found = VelkorHost::FormatFromFileName(name);
        // The result is dereferenced below, so a name without a format has to end the test here.
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->format, format) << name;
        EXPECT_EQ(found->gzipped, gzipped) << name;
    }
    // "a.gz" has no extension left once the .gz is taken off, "sdf" has no dot at all, and in
    // "a.sdf.zip" the last extension is not one that may be skipped over.
    for (const std::string name : {"a.xyz", "a.gz", "sdf", "a.sdf.zip"}) {
        EXPECT_FALSE(VelkorHost::FormatFromFileName(name)) << name;
    }
}

// One input and the records expected from it. `titles` has one entry for each expected record, so
// it fixes their number and order as well; `starts` may be left empty when the titles say enough.
struct SplitCase {
    const char* name;
    MoleculeFormat format;
    std::string text;
    std::vector<std::string> titles;
    // A piece of text each record must begin with, or empty.
    std::vector<std::string> starts;
};

TEST(RecordSplitter, CutsEachFormatIntoTitledRecords) {
    // A "$$$$" line is ambiguous in an SDF, since it can also be a title or a comment. The counts
    // line decides: in a real header it is the fourth line. In "$$$$", "  prog", "", counts, the
    // "$$$$" is therefore a title. After an empty record the lines run "$$$$", "two", "  prog",
    // "", counts, which puts the counts line fifth, so that "$$$$" is a delimiter.
    const std::vector<SplitCase> cases = {
        {"SDF with CRLF, a blank title and no final $$$$",
         MoleculeFormat::Sdf,
         "first\r\nbody\r\nM  END\r\n> <a>\r\n1\r\n\r\n$$$$\r\n\nbody\nM  END\n$$$$\nthird\nM  END\n",
         {"first", "", "third"},
         {"first\n", "\nbody", "third\n"}},
        {"SDF with blank stretches only between records",
         MoleculeFormat::Sdf,
         "one\n$$$$\n\n \n$$$$\ntwo\n$$$$\n\n",
         {"one", "two"},
         {}},
        {"SDF header lines that read as a record's end, each before a counts line",
         MoleculeFormat::Sdf,
         "$$$$\n  prog\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n"
         "second\n  prog\n$$$$\n  1  0  0  0  0  0  0  0  0  0999 V3000\nM  END\n",
         {"$$$$", "second"},
         {"$$$$\n  prog\n", "second\n  prog\n$$$$\n"}},
        {"SDF with an empty record (two \"$$$$\" lines) before one",
         MoleculeFormat::Sdf,
         "one\nM  END\n$$$$\n$$$$\ntwo\n  prog\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n",
         {"one", "two"},
         {"one\n", "two\n"}},
        {"MOL2 with a comment header",
         MoleculeFormat::Mol2,
         "# written by hand\n@<TRIPOS>MOLECULE\nalpha\n1 0\n@<TRIPOS>ATOM\n@<TRIPOS>MOLECULE\r\n beta \n",
         {"alpha", "beta"},
         {"@<TRIPOS>MOLECULE\nalpha\n", "@<TRIPOS>MOLECULE\n beta"}},
        {"PDB models, trailing CONECT and END without atoms",
         MoleculeFormat::Pdb,
         "MODEL 1\nCOMPND    first one\nHETATM    1  C\nENDMDL\nMODEL 2\nATOM      1  N\nENDMDL\nCONECT    1\nEND\n",
         {"first one", ""},
         {"MODEL 1\n", "MODEL 2\n"}},
        {"PDB without models", MoleculeFormat::Pdb, "HEADER x\nATOM      1  N\nEND\n", {""}, {"HEADER"}},
        {"SMILES with comments, names and none",
         MoleculeFormat::Smiles,
         "# molecules\n\nCCO ethanol\n  c1ccccc1\tbenzene ring \r\nC#N\n",
         {"ethanol", "benzene ring", "C#N"},
         {"CCO", "c1ccccc1", "C#N"}},
    };
    for (const SplitCase& test : cases) {
        std::istringstream input(test.text);
        VelkorHost::RecordSplitter splitter(input, test.format);
        VelkorHost::RecordText record;
        std::vector<std::string> titles;
        std::vector<std::string> texts;
        // One record is refilled on each pass, so its title and text are copied out before the
        // next call.
        while (splitter.Next(record)) {
            titles.push_back(record.title);
            texts.push_back(record.text);
        }
        // Comparing the whole lists also catches a record too many or too few, such as a blank
        // stretch between delimiters returned as a record.
        EXPECT_EQ(titles, test.titles) << test.name;
        // Both bounds are needed: `starts` may be empty, and a wrong record count above does not
        // stop the test, so `texts` may be the shorter one.
        for (std::size_t i = 0; i < test.starts.size() && i < texts.size(); ++i) {
            // This is a starts-with test. A record shorter than the expected piece compares
            // unequal and fails without throwing.
            EXPECT_EQ(texts[i].compare(0, test.starts[i].size(), test.starts[i]), 0)
                << test.name << ": record " << i + 1 << " is\n"
                << texts[i];
        }
        // Carriage returns must be gone from the first record's text. In the MOL2 case the CRLF
        // comes in the second record, where the expected start "@<TRIPOS>MOLECULE\n beta" matches
        // only if it was dropped.
        EXPECT_EQ(texts.empty() ? std::string::npos : texts.front().find('\r'), std::string::npos) << test.name;
    }
}

// Water as an SD molecule block, up to its "M  END".
std::string WaterBlock() {
    // The columns have fixed widths, so the spacing inside the strings matters. The counts line
    // declares 3 atoms and 2 bonds, with the oxygen first. No "$$$$" is added, so a caller can
    // append data items or let the end of the input close the record.
    return "water\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
           "    0.0000    0.0000    0.1173 O   0  0\n"
           "    0.0000    0.7572   -0.4692 H   0  0\n"
           "    0.0000   -0.7572   -0.4692 H   0  0\n"
           "  1  2  1  0\n  1  3  1  0\nM  END\n";
}

TEST(MoleculeReader, KeepsSdfDataItemsAndNamesFailedRecords) {
    const std::string block = WaterBlock();
    // Three records: water with two data items, one whose only atom line breaks off after "0.0",
    // and water again without a closing "$$$$". The broken one sits in the middle to show that
    // reading goes on after it.
    const std::string text = block + "> <score>\n-7.5\n\n>  <note>  (1)\nfirst line\nsecond line\n\n$$$$\n" +
                             "bad one\n  x\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n    0.0\nM  END\n$$$$\n" + block;
    // The reader takes over the stream through the unique_ptr, so nothing here has to keep it
    // alive.
    VelkorHost::MoleculeReader reader(std::make_unique<std::istringstream>(text), MoleculeFormat::Sdf, "test.sdf",
                                      VelkorHost::ReadOptions());
    VelkorHost::MoleculeRecord record;
    ASSERT_TRUE(reader.Next(record));
    ASSERT_TRUE(record.molecule) << record.error;
    EXPECT_EQ(record.location.index, 1);
    EXPECT_EQ(record.location.title, "water");
    EXPECT_EQ(record.molecule->getNumAtoms(), 3u);  // hydrogens stay as in the file
    // Data items become string properties of the molecule, so a number is read back as the text
    // "-7.5".
    EXPECT_EQ(record.molecule->getProp<std::string>("score"), "-7.5");
    // The "(1)" after the name is not part of it, and the two value lines are joined by one
    // newline with none at the end.
    EXPECT_EQ(record.molecule->getProp<std::string>("note"), "first line\nsecond line");

    // Next answers whether there was a record, not whether it could be read. A failed one still
    // returns true, with no molecule, the reason in `error`, and its index and title filled in so
    // that a message can name it.
    ASSERT_TRUE(reader.Next(record));
    EXPECT_FALSE(record.molecule);
    EXPECT_EQ(record.location.index, 2);
    EXPECT_EQ(record.location.title, "bad one");
    EXPECT_FALSE(record.error.empty());

    ASSERT_TRUE(reader.Next(record));
    EXPECT_TRUE(record.molecule);
    // The index counts from 1 and includes the failed record, so it stays the position in the
    // file.
    EXPECT_EQ(record.location.index, 3);
    EXPECT_FALSE(reader.Next(record));
    // The total counts the failed record as well: two molecules read, three records seen.
    EXPECT_EQ(reader.RecordCount(), 3);
}

TEST(MoleculeReader, ReadsSdfDataItemsAsRDKitDoes) {
    const std::string block = WaterBlock();
    // Each entry's `items` go between the "M  END" of a water block and its "$$$$", which is where
    // an SDF holds its data items.
    const struct {
        const char* what;
        std::string items;
        std::vector<std::pair<std::string, std::string>> properties;
        std::string warning;  // part of a record warning, or empty
        std::string error;    // the record's error, or empty
    } cases[] = {
        {"value lines kept as written", "> <a>\n  padded  \nsecond\n\n", {{"a", "  padded  \nsecond"}}, "", ""},
        {"a field number after the name", ">  <a>  (12)\n1\n\n", {{"a", "1"}}, "", ""},
        {"a value runs to the blank line", "> <a>\n1\n> <b>\n2\n\n", {{"a", "1\n> <b>\n2"}}, "", ""},
        {"text before the first item", "stray text\n> <a>\n1\n\n", {{"a", "1"}}, "Spurious data", ""},
        {"a name without its closing bracket", "> <a\n1\n\n", {}, "", "End of data field name not found"},
    };
    for (const auto& c : cases) {
        VelkorHost::MoleculeReader reader(std::make_unique<std::istringstream>(block + c.items + "$$$$\n"),
                                          MoleculeFormat::Sdf, "test.sdf", VelkorHost::ReadOptions());
        VelkorHost::MoleculeRecord record;
        ASSERT_TRUE(reader.Next(record)) << c.what;
        // Comparing with an empty string also checks that the cases without an expected error
        // raise none.
        EXPECT_EQ(record.error, c.error) << c.what;
        // A record with an error has no molecule to ask for properties, so the rest of the loop is
        // left out for it.
        if (!c.error.empty()) continue;
        ASSERT_TRUE(record.molecule) << c.what;
        for (const auto& [name, value] : c.properties) {
            std::string got;
            // A missing property leaves `got` empty and is reported with the case's name, where
            // getProp would throw and end the whole test.
            EXPECT_TRUE(record.molecule->getPropIfPresent(name, got)) << c.what << ": " << name;
            EXPECT_EQ(got, value) << c.what << ": " << name;
        }
        // A case that names no warning starts out as satisfied, so warnings it does raise are not
        // held against it. Otherwise one warning containing the given text is enough.
        bool warned = c.warning.empty();
        for (const std::string& w : record.warnings) warned = warned || w.find(c.warning) != std::string::npos;
        EXPECT_TRUE(warned) << c.what;
    }
}

TEST(MoleculeReader, EmbedsSmilesReproduciblyAndAddsHydrogensLast) {
    // Every call builds its own reader, so equal coordinates from two calls cannot come from state
    // kept in one reader.
    const auto read = [](bool addHydrogens) {
        VelkorHost::ReadOptions options;
        options.addHydrogens = addHydrogens;
        VelkorHost::MoleculeReader reader(std::make_unique<std::istringstream>("OCC#N cyanohydrin"),
                                          MoleculeFormat::Smiles, "--smiles", options);
        VelkorHost::MoleculeRecord record;
        // GoogleTest's ASSERT macros return without a value, which a lambda that returns the
        // molecule does not allow, hence EXPECT.
        EXPECT_TRUE(reader.Next(record));
        EXPECT_TRUE(record.molecule) << record.error;
        // A member of a local object is not moved implicitly on return, so the move is written
        // out.
        return std::move(record.molecule);
    };
    const auto bare = read(false);
    const auto again = read(false);
    const auto withHydrogens = read(true);
    // OCC#N has 4 heavy atoms. The hydroxyl brings one hydrogen and the CH2 group two, which makes
    // 7 with hydrogens.
    ASSERT_EQ(bare->getNumAtoms(), 4u);
    ASSERT_EQ(withHydrogens->getNumAtoms(), 7u);
    ASSERT_TRUE(bare->getConformer().is3D());
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(withHydrogens->getAtomWithIdx(i)->getAtomicNum(), bare->getAtomWithIdx(i)->getAtomicNum());
        const RDGeom::Point3D difference = bare->getConformer().getAtomPos(i) - again->getConformer().getAtomPos(i);
        // The distance must be exactly zero, not merely small: two runs on the same SMILES have to
        // give identical coordinates.
        EXPECT_EQ(difference.length(), 0.0);
    }
    // Indices 4 to 6 are the added hydrogens. Because they come after the heavy atoms, indices 0
    // to 3 mean the same atom with and without them.
    for (unsigned int i = 4; i < 7; ++i) {
        EXPECT_EQ(withHydrogens->getAtomWithIdx(i)->getAtomicNum(), 1);
    }
}

// ---------------------------------------------------------------------------
// Conversion

struct BondCase {
    // Both ends are atom ids, counted from 1, not indices. An aromatic bond is expected with order
    // 4 and the flag set.
    int atom1;
    int atom2;
    int order;
    bool aromatic;
};

// The direction of a bond counts: 6-1 and 1-6 are different here. The ring closure of c1ccncc1 is
// expected as 6-1, the way RDKit lists it.
bool operator==(const BondCase& a, const BondCase& b) {
    return a.atom1 == b.atom1 && a.atom2 == b.atom2 && a.order == b.order && a.aromatic == b.aromatic;
}

// GoogleTest finds this operator when a list of bonds differs and prints readable bonds in place
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const BondCase& b) {
    return out << b.atom1 << '-' << b.atom2 << " order " << b.order << (b.aromatic ? " aromatic" : "");
}

TEST(MoleculeConversion, KeepsElementsBondsAndFilePositions) {
    struct Case {
        std::string smiles;
        bool heavyOnly;
        std::vector<int> ids;
        std::vector<int> elements;
        std::vector<BondCase> bonds;
    };
    // In the last entry the dummy atom stays, with element 0, and so does the sodium, which has no
    // bond to the rest: neither counts as a hydrogen, and a molecule in several pieces is
    // converted whole.
    const std::vector<Case> cases = {
        {"C=CC#N", false, {1, 2, 3, 4}, {6, 6, 6, 7}, {{1, 2, 2, false}, {2, 3, 1, false}, {3, 4, 3, false}}},
        {"c1ccncc1",
         false,
         {1, 2, 3, 4, 5, 6},
         {6, 6, 6, 7, 6, 6},
         {{1, 2, 4, true}, {2, 3, 4, true}, {3, 4, 4, true}, {4, 5, 4, true}, {5, 6, 4, true}, {6, 1, 4, true}}},
        // Hydrogens (deuterium too) are left out with their bonds; the other
        // atoms keep their file positions as ids.
        {"[2H]C([H])([H])Cl", true, {2, 5}, {6, 17}, {{2, 5, 1, false}}},
        {"[2H]C([H])([H])Cl",
         false,
         {1, 2, 3, 4, 5},
         {1, 6, 1, 1, 17},
         {{1, 2, 1, false}, {2, 3, 1, false}, {2, 4, 1, false}, {2, 5, 1, false}}},
        {"*C.[Na+]", false, {1, 2, 3}, {0, 6, 11}, {{1, 2, 1, false}}},
    };
    for (const Case& test : cases) {
        const auto molecule = Molecule(test.smiles);
        const Miravel::ConformerStructure structure = VelkorHost::ToStructure(
            *molecule, test.heavyOnly ? VelkorHost::HeavyAtoms(*molecule) : VelkorHost::AllAtoms(*molecule));
        std::vector<int> ids;
        std::vector<int> elements;
        for (const Miravel::ConformerAtom& atom : structure.Atoms()) {
            ids.push_back(atom.Id());
            elements.push_back(atom.AtomicNumber());
            // The id leads back to the original index, and with it to the position given by
            // Molecule, even when atoms were left out. The chlorine of "[2H]C([H])([H])Cl" has id
            // 5, so it must be at (4, 16, -4) although it is the second atom of the heavy
            // structure.
            const double i = atom.Id() - 1;
            EXPECT_EQ(atom.Coord().x, i);
            EXPECT_EQ(atom.Coord().y, i * i);
            EXPECT_EQ(atom.Coord().z, -i);
        }
        std::vector<BondCase> bonds;
        for (const Miravel::ConformerBond& bond : structure.Bonds()) {
            bonds.push_back({bond.Atom1(), bond.Atom2(), bond.BondOrder(), bond.IsAromatic()});
        }
        EXPECT_EQ(ids, test.ids) << test.smiles;
        EXPECT_EQ(elements, test.elements) << test.smiles;
        EXPECT_EQ(bonds, test.bonds) << test.smiles;
    }
}

TEST(MoleculeConversion, CopiesMovedPositionsBackById) {
    const auto molecule = Molecule("OCC(=O)[O-]");
    VelkorHost::AtomSelection atoms = VelkorHost::AllAtoms(*molecule);
    // Without it the structure holds ids 1, 3, 4 and 5, so an atom's place in the structure no
    // longer equals its id less one. Copying back by place would then put atoms 3 to 5 on the
    // wrong positions.
    atoms.erase(atoms.begin() + 1);  // atom 2 stays where it is
    Miravel::ConformerStructure structure = VelkorHost::ToStructure(*molecule, atoms);
    Miravel::CMatrix3x3 rotation;
    rotation.SetIdentity();
    // The rotation is the identity and the shift consists of values exact in binary, so the
    // results can be compared without a tolerance.
    structure.Transform(rotation, Miravel::CPoint3d(1.0, -2.0, 0.5));
    RDKit::Conformer& conformer = molecule->getConformer();
    VelkorHost::CopyPositions(structure, conformer);
    for (unsigned int i = 0; i < molecule->getNumAtoms(); ++i) {
        // Index 1 keeps its original (1, 1, -1). The others are shifted by (1, -2, 0.5): index 3
        // goes from (3, 9, -3) to (4, 7, -2.5).
        const RDGeom::Point3D expected =
            i == 1 ? RDGeom::Point3D(1, 1, -1) : RDGeom::Point3D(i + 1.0, i * i - 2.0, 0.5 - i);
        EXPECT_EQ((conformer.getAtomPos(i) - expected).length(), 0.0) << "atom " << i + 1;
    }

    Miravel::ConformerStructure stranger;
    // The molecule has five atoms, so id 9 belongs to none of them. Copying must throw then,
    // because there is no atom to write to.
    stranger.AddAtom(9, 6, Miravel::CPoint3d());
    EXPECT_THROW(VelkorHost::CopyPositions(stranger, conformer), std::runtime_error);
}

// Flattens the atoms into tuples, which can be compared and printed as they are. The order is
// kept, so the same atoms in another order count as a difference.
std::vector<std::tuple<int, int, double, double, double>> AtomRecords(const Miravel::ConformerStructure& s) {
    std::vector<std::tuple<int, int, double, double, double>> records;
    for (const Miravel::ConformerAtom& a : s.Atoms()) {
        records.emplace_back(a.Id(), a.AtomicNumber(), a.Coord().x, a.Coord().y, a.Coord().z);
    }
    return records;
}

// The same for the bonds, with their own ids included, so bonds that are numbered differently are
// told apart too.
std::vector<std::tuple<int, int, int, int, bool>> BondRecords(const Miravel::ConformerStructure& s) {
    std::vector<std::tuple<int, int, int, int, bool>> records;
    for (const Miravel::ConformerBond& b : s.Bonds()) {
        records.emplace_back(b.Id(), b.Atom1(), b.Atom2(), b.BondOrder(), b.IsAromatic());
    }
    return records;
}

TEST(MoleculeConversion, SelectingWhileFillingGivesTheStructureOfTheSelection) {
    // Hydrogens first, between and last; a dummy atom, charges, an aromatic
    // ring. One structure is refilled throughout, as the aligner does.
    Miravel::ConformerStructure together;
    // Like the structure, the selection is kept from one pass to the next. Going from a larger
    // molecule to the two ions would show any entry that a refill leaves behind.
    VelkorHost::AtomSelection selected;
    for (const char* smiles : {"[H]OC([H])([H])C(=O)[O-]", "*c1ccc([H])cc1C#N", "[2H]C([H])([H])Cl", "[Na+].[Cl-]"}) {
        const auto molecule = Molecule(smiles);
        for (const bool heavyOnly : {false, true}) {
            for (const bool bonds : {false, true}) {
                SCOPED_TRACE(std::string(smiles) + (heavyOnly ? " heavy" : " all") + (bonds ? " bonds" : ""));
                VelkorHost::AtomSelection apart;
                // Selecting and filling in two steps, into objects made fresh for each pass, gives
                // the result that the combined call has to reproduce.
                VelkorHost::SelectAtoms(*molecule, heavyOnly, apart);
                Miravel::ConformerStructure separate;
                VelkorHost::FillStructure(*molecule, apart, -1, bonds, separate);
                VelkorHost::SelectAndFill(VelkorHost::GraphRecord(*molecule), *molecule, heavyOnly, -1, bonds, selected,
                                          together);
                // The sizes must agree before the loop indexes both lists, so a difference ends
                // the test.
                ASSERT_EQ(selected.size(), apart.size());
                for (std::size_t k = 0; k < apart.size(); ++k) {
                    EXPECT_EQ(selected[k].index, apart[k].index);
                    EXPECT_EQ(selected[k].id, apart[k].id);
                }
                EXPECT_EQ(AtomRecords(together), AtomRecords(separate));
                EXPECT_EQ(BondRecords(together), BondRecords(separate));
                // The next free id is not visible in the atom and bond lists, but atoms added
                // later depend on it. A refill has to leave it as a new structure would have it.
                EXPECT_EQ(together.GetNextId(), separate.GetNextId());
                for (const Miravel::ConformerAtom& atom : separate.Atoms()) {
                    // The lookup from id to place is checked on its own, since entries left from
                    // the previous molecule would not show in the lists above.
                    EXPECT_EQ(together.AtomIndex(atom.Id()), separate.AtomIndex(atom.Id()));
                }
            }
        }
    }
}

TEST(MoleculeConversion, RejectsMoleculesWithoutUsablePositions) {
    auto molecule = Molecule("CCO");
    for (const double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
        // One bad component is enough, here y of the third atom. The atoms before it are good, so
        // the error comes up partway through the molecule.
        molecule->getConformer().setAtomPos(2, RDGeom::Point3D(0.0, bad, 0.0));
        // The text is checked as well as the type, which EXPECT_THROW cannot do. The message
        // counts from 1, so index 2 is "atom 3".
        try {
            VelkorHost::ToStructure(*molecule);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "atom 3 has no finite coordinates");
        }
    }
    // A structure being refilled is left empty, not half built, and stays
    // usable.
    Miravel::ConformerStructure reused = VelkorHost::ToStructure(*Molecule("CCCC"));
    // The molecule still has the NaN from the loop's last pass, which is what makes this call
    // throw.
    EXPECT_THROW(VelkorHost::FillStructure(*molecule, VelkorHost::AllAtoms(*molecule), -1, true, reused),
                 std::runtime_error);
    EXPECT_TRUE(reused.Atoms().empty());
    EXPECT_TRUE(reused.Bonds().empty());
    // Ids 1 and 2 were in use by the butane held before. Adding them again and bonding them works
    // only if the failed fill left no ids or bonds behind.
    reused.AddAtom(1, 6, {});
    reused.AddAtom(2, 6, {});
    EXPECT_NO_THROW(reused.AddBond(1, 2));
    // The other way to lack positions: no conformer at all, in place of one with bad numbers.
    molecule->clearConformers();
    EXPECT_THROW(VelkorHost::ToStructure(*molecule), std::runtime_error);
}

// ---------------------------------------------------------------------------
// Graph records

// The molecule with its bonds listed in reverse order, each one from its
// other end: the same graph.
std::unique_ptr<RDKit::RWMol> BondsReversed(const RDKit::ROMol& molecule) {
    // The atoms are copied in their order. Of each bond only the ends and the type are carried
    // over, and no conformer is, so the result serves for comparing graphs, not positions.
    auto reversed = std::make_unique<RDKit::RWMol>();
    for (const RDKit::Atom* atom : molecule.atoms()) {
        reversed->addAtom(new RDKit::Atom(*atom), false, true);
    }
    // The test comes before the decrement, so the body sees the last index down to 0. An unsigned
    // counter tested with >= 0 would never stop, and a molecule without bonds makes no pass.
    for (unsigned int b = molecule.getNumBonds(); b-- > 0;) {
        const RDKit::Bond* bond = molecule.getBondWithIdx(b);
        reversed->addBond(bond->getEndAtomIdx(), bond->getBeginAtomIdx(), bond->getBondType());
    }
    return reversed;
}

TEST(GraphRecord, TellsTheAtomOrderAsTheMoleculeItselfWould) {
    // Eleven atoms: H, O, C, O, six ring carbons and N. The permutation below needs one entry for
    // each of them.
    const auto reference = Molecule("[H]OC(=O)c1ccccc1N");
    const VelkorHost::GraphRecord record(*reference);
    auto otherElement = std::make_unique<RDKit::RWMol>(*reference);
    otherElement->getAtomWithIdx(1)->setAtomicNum(16);
    // Only the first two atoms change places, so the probe begins with the oxygen and then the
    // hydrogen. It is still the same molecule, but not in the same order.
    const std::vector<unsigned int> order = {1, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const struct {
        const char* name;
        std::unique_ptr<RDKit::ROMol> probe;
        bool sameOrder;
    } cases[] = {
        {"itself", std::make_unique<RDKit::RWMol>(*reference), true},
        {"bonds listed the other way", BondsReversed(*reference), true},
        {"atoms renumbered", std::unique_ptr<RDKit::ROMol>(RDKit::MolOps::renumberAtoms(*reference, order)), false},
        {"another element", std::move(otherElement), false},
        {"another connection", Molecule("[H]OC(=O)c1cccc(N)c1"), false},
        {"fewer atoms", Molecule("OC(=O)c1ccccc1N"), false},
    };
    for (const auto& c : cases) {
        // The record stands in for the reference molecule, so its answer and the one that
        // InReferenceOrder gets from the molecule itself must agree in every case.
        EXPECT_EQ(record.SameOrder(*c.probe), c.sameOrder) << c.name;
        EXPECT_EQ(VelkorHost::InReferenceOrder(*reference, *c.probe), c.sameOrder) << c.name;
    }
}

// Matches is stricter than SameOrder: listing the bonds the other way round leaves SameOrder true
// but must make Matches false, as must a change of charge, bond type or aromatic flag.
TEST(GraphRecord, MatchesOnlyWhileWhatTheAnalysisReadsStaysTheSame) {
    // Atoms: H O C O c c c c n(H); bonds: H-O, O-C, C=O, C-c, then the ring.
    const auto molecule = Molecule("[H]OC(=O)c1ccc[nH]1");
    const VelkorHost::GraphRecord record(*molecule);
    EXPECT_TRUE(record.Matches(*molecule));
    // A copy is another object with the same content, so the match has to go by content and not by
    // address.
    EXPECT_TRUE(record.Matches(RDKit::RWMol(*molecule)));
    const std::vector<std::pair<const char*, std::function<void(RDKit::RWMol&)>>> changes = {
        {"element", [](RDKit::RWMol& m) { m.getAtomWithIdx(1)->setAtomicNum(16); }},
        {"formal charge", [](RDKit::RWMol& m) { m.getAtomWithIdx(1)->setFormalCharge(-1); }},
        {"bond type", [](RDKit::RWMol& m) { m.getBondWithIdx(2)->setBondType(RDKit::Bond::SINGLE); }},
        {"aromaticity", [](RDKit::RWMol& m) { m.getBondWithIdx(4)->setIsAromatic(false); }},
        {"bonds listed the other way", [](RDKit::RWMol& m) { m = *BondsReversed(m); }},
        {"a bond fewer", [](RDKit::RWMol& m) { m.removeBond(0, 1); }},
        {"an atom more", [](RDKit::RWMol& m) { m.addAtom(new RDKit::Atom(1), false, true); }},
    };
    for (const auto& [name, change] : changes) {
        // Each change gets a fresh copy, so one difference alone has to be noticed, with no help
        // from earlier ones.
        RDKit::RWMol changed(*molecule);
        change(changed);
        EXPECT_FALSE(record.Matches(changed)) << name;
    }
    // A record of nothing matches nothing, not even a molecule without atoms.
    EXPECT_FALSE(VelkorHost::GraphRecord().Matches(RDKit::RWMol()));
}

// ---------------------------------------------------------------------------
// Graph matching

TEST(MoleculeMatching, MapsAReorderedProbeOntoTheReference) {
    const auto reference = Molecule("OC(=O)c1ccccc1[N+](=O)[O-]");
    const std::vector<unsigned int> order = {5, 11, 0, 7, 2, 10, 1, 8, 3, 6, 9, 4};  // new atom i was atom order[i]
    std::unique_ptr<RDKit::ROMol> probe(RDKit::MolOps::renumberAtoms(*reference, order));
    // With `true` the hydrogens take part as well. The result has one entry for each reference
    // atom, in reference order: `id` is the reference atom's id and `index` the probe atom that
    // goes with it.
    const VelkorHost::AtomSelection atoms = VelkorHost::MatchToReference(*reference, *probe, true).atoms;
    ASSERT_EQ(atoms.size(), reference->getNumAtoms());
    for (unsigned int i = 0; i < atoms.size(); ++i) {
        EXPECT_EQ(atoms[i].id, static_cast<int>(i) + 1);
        const unsigned int probeAtom = atoms[i].index;
        EXPECT_EQ(probe->getAtomWithIdx(probeAtom)->getAtomicNum(), reference->getAtomWithIdx(i)->getAtomicNum());
        // The mapping is checked bond by bond, not against the inverse of `order`: any mapping
        // that keeps elements, connections and bond types is accepted. Comparing the types also
        // makes sure that the doubly bonded oxygens go to doubly bonded ones.
        for (const RDKit::Bond* bond : reference->atomBonds(reference->getAtomWithIdx(i))) {
            const unsigned int other = bond->getOtherAtomIdx(i);
            const RDKit::Bond* counterpart = probe->getBondBetweenAtoms(probeAtom, atoms[other].index);
            ASSERT_TRUE(counterpart) << "reference bond " << i + 1 << "-" << other + 1;
            EXPECT_EQ(counterpart->getBondType(), bond->getBondType());
        }
    }
}

TEST(MoleculeMatching, KeepsAProbeInTheReferenceOrderAsItIs) {
    // Benzoate's oxygens and ring atoms could be matched several ways; a
    // probe in the reference's own order must not be permuted.
    const auto reference = Molecule("[O-]C(=O)c1ccccc1");
    const VelkorHost::AtomSelection atoms = VelkorHost::MatchToReference(*reference, *reference, true).atoms;
    for (unsigned int i = 0; i < atoms.size(); ++i) {
        EXPECT_EQ(atoms[i].index, i);
    }
}

TEST(MoleculeMatching, HeavyOnlyIgnoresHydrogensAndKeepsFileIds) {
    const auto reference = Molecule("[H]OC([H])([H])C");
    const auto probe = Molecule("CCO");
    // The reference has six atoms with its written hydrogens and the probe three, so matching all
    // atoms has to fail. Leaving the hydrogens out gives three against three.
    EXPECT_THROW(VelkorHost::MatchToReference(*reference, *probe, true), std::runtime_error);
    const VelkorHost::AtomSelection atoms = VelkorHost::MatchToReference(*reference, *probe, false).atoms;
    ASSERT_EQ(atoms.size(), 3u);
    // reference O (id 2), C (id 3), C (id 6) -> probe O (2), C (1), C (0)
    const std::vector<std::pair<int, unsigned int>> expected = {{2, 2}, {3, 1}, {6, 0}};
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        EXPECT_EQ(atoms[i].id, expected[i].first);
        EXPECT_EQ(atoms[i].index, expected[i].second);
    }
}

// Files of one molecule from different programs disagree on bond orders
// and charges (a crystal PDB has neither, a docking tool its own); the
// match goes by the graph and only says so.
TEST(MoleculeMatching, MatchesOverBondOrdersAndChargesAndFlagsThem) {
    const auto reference = Molecule("CC(=O)O");
    struct Case {
        std::string smiles;
        bool bondOrdersDiffer;
        bool chargesDiffer;
    };
    const std::vector<Case> cases = {
        {"OC(C)=O", false, false},      // another atom order, same chemistry
        {"CC(O)=O", false, false},      // the double bond on the other oxygen
        {"C=C(O)O", true, false},       // an enol
        {"CC(=O)[O-]", false, true},    // the anion
        {"CC(-O)-O", true, false},      // no bond orders at all, as from a PDB file
        {"[CH2-]C(=O)O", false, true},  // a charge elsewhere
    };
    for (const Case& c : cases) {
        const auto probe = Molecule(c.smiles);
        const VelkorHost::ProbeMatch match = VelkorHost::MatchToReference(*reference, *probe, true);
        // Every probe here must match, whatever its bond orders and charges. The size is asserted
        // because the loop below indexes four entries.
        ASSERT_EQ(match.atoms.size(), 4u) << c.smiles;
        for (unsigned int i = 0; i < 4; ++i) {
            // The elements must agree although bonds and charges may not. Bond types are not
            // compared atom by atom, since a difference there is what some of these cases are
            // about.
            EXPECT_EQ(probe->getAtomWithIdx(match.atoms[i].index)->getAtomicNum(),
                      reference->getAtomWithIdx(i)->getAtomicNum())
                << c.smiles;
        }
        // The two flags are independent: the anion differs in charge with its bond orders intact,
        // and the enol the other way round.
        EXPECT_EQ(match.bondOrdersDiffer, c.bondOrdersDiffer) << c.smiles;
        EXPECT_EQ(match.chargesDiffer, c.chargesDiffer) << c.smiles;
    }
}

TEST(MoleculeMatching, NamesWhyAProbeIsAnotherMolecule) {
    const auto reference = Molecule("CC(=O)O");
    // Each probe passes the checks before the one it is meant to fail, which fixes their order.
    // C1OC1O has the right atoms but a fourth bond, and OCOC has the right atoms and three bonds,
    // but in a chain where the acid branches. The five-atom ester also has a bond too many, yet
    // the message names its atoms.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CC(=O)OC", "not the same molecule as the reference: 5 atoms against 4"},
        {"CC(=O)N", "not the same molecule as the reference: the elements differ"},
        {"C1OC1O", "not the same molecule as the reference: 4 bonds against 3"},
        {"OCOC", "not the same molecule as the reference: the atoms are connected differently"},
    };
    for (const auto& [smiles, message] : cases) {
        const auto probe = Molecule(smiles);
        try {
            VelkorHost::MatchToReference(*reference, *probe, true);
            ADD_FAILURE() << smiles << ": no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), message) << smiles;
        }
    }
}

}  // namespace

// RDKit's MOL2 parser trusts the tables; records whose bonds or counts do not
// fit the atom table must be refused with a message, never handed on.
TEST(MoleculeReader, RefusesMol2TablesThatDoNotFit) {
    // The atom table is the same each time, three atoms with ids 1 to 3. Only the counts line,
    // which starts with the numbers of atoms and bonds, and the bond table vary, so each case has
    // one mismatch.
    const auto mol2 = [](const std::string& counts, const std::string& bonds) {
        return "@<TRIPOS>MOLECULE\nwater\n" + counts +
               "\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
               "      1 O           0.0000    0.0000    0.1173 O.3     1  HOH1  0.0\n"
               "      2 H           0.0000    0.7572   -0.4692 H       1  HOH1  0.0\n"
               "      3 H           0.0000   -0.7572   -0.4692 H       1  HOH1  0.0\n"
               "@<TRIPOS>BOND\n" +
               bonds;
    };
    // Bond lines read as bond id, first atom, second atom, type. Atom 0 is given as a second end
    // and atom 4 as a first end, so both ends have to be checked against the table.
    const struct {
        const char* what;
        std::string text;
        const char* message;  // empty: the record reads
    } cases[] = {
        {"well formed", mol2(" 3 2 0 0 0", "     1     1     2    1\n     2     1     3    1\n"), ""},
        {"bond to atom 0", mol2(" 3 2 0 0 0", "     1     1     2    1\n     2     1     0    1\n"),
         "MOL2 bond 2 names atom 0, which is not in the atom table"},
        {"bond past the table", mol2(" 3 2 0 0 0", "     1     1     2    1\n     2     4     1    1\n"),
         "MOL2 bond 2 names atom 4, which is not in the atom table"},
        {"more atoms declared than listed", mol2(" 4 2 0 0 0", "     1     1     2    1\n     2     1     3    1\n"),
         "MOL2 record declares 4 atoms but lists 3"},
        {"fewer bonds listed than declared", mol2(" 3 3 0 0 0", "     1     1     2    1\n     2     1     3    1\n"),
         "MOL2 record declares 3 bonds but lists 2"},
    };
    for (const auto& c : cases) {
        VelkorHost::MoleculeReader reader(std::make_unique<std::istringstream>(c.text), MoleculeFormat::Mol2,
                                          "test.mol2", VelkorHost::ReadOptions());
        VelkorHost::MoleculeRecord record;
        // A refused record is still a record: Next returns true, and the refusal shows in the
        // missing molecule and the message.
        ASSERT_TRUE(reader.Next(record)) << c.what;
        if (std::string(c.message).empty()) {
            EXPECT_TRUE(record.molecule) << c.what << ": " << record.error;
        } else {
            EXPECT_FALSE(record.molecule) << c.what;
            EXPECT_EQ(record.error, c.message) << c.what;
        }
    }
}

TEST(MoleculeReader, RefusesPdbRecordsWhoseBondOrdersAreLostWhenChemistryCounts) {
    // Toluene's and methylcyclohexane's heavy atoms without CONECT records:
    // every bond reads as single, which only the saturated ring really has.
    const std::string toluene =
        "HETATM    1  C1  UNL     1      -0.046  -1.203   0.091  1.00  0.00           C\n"
        "HETATM    2  C2  UNL     1      -1.431  -1.123   0.252  1.00  0.00           C\n"
        "HETATM    3  C3  UNL     1      -2.063   0.119   0.251  1.00  0.00           C\n"
        "HETATM    4  C4  UNL     1      -1.313   1.281   0.083  1.00  0.00           C\n"
        "HETATM    5  C5  UNL     1       0.072   1.202  -0.078  1.00  0.00           C\n"
        "HETATM    6  C6  UNL     1       0.718  -0.040  -0.064  1.00  0.00           C\n"
        "HETATM    7  C7  UNL     1       2.201  -0.127  -0.271  1.00  0.00           C\n"
        "END\n";
    // Atom 6 has the same three neighbours as in toluene, atoms 1, 5 and 7, so the connections
    // alone cannot tell the two apart. The geometry can: here its angles are about 111, 112 and
    // 112 degrees, 334 in all, while toluene's add up to about 360, which is flat.
    const std::string methylcyclohexane =
        "HETATM    1  C1  UNL     1      -0.024   1.378  -0.430  1.00  0.00           C\n"
        "HETATM    2  C2  UNL     1       1.087   1.056   0.568  1.00  0.00           C\n"
        "HETATM    3  C3  UNL     1       1.780  -0.261   0.234  1.00  0.00           C\n"
        "HETATM    4  C4  UNL     1       0.785  -1.411   0.110  1.00  0.00           C\n"
        "HETATM    5  C5  UNL     1      -0.326  -1.090  -0.888  1.00  0.00           C\n"
        "HETATM    6  C6  UNL     1      -1.039   0.237  -0.589  1.00  0.00           C\n"
        "HETATM    7  C7  UNL     1      -1.957   0.122   0.631  1.00  0.00           C\n"
        "END\n";
    // With the aromatic ring's bond orders given as repeated CONECT entries.
    const std::string tolueneConect = toluene.substr(0, toluene.size() - 4) +
                                      "CONECT    1    2    2    6\nCONECT    2    3\nCONECT    3    4    4\n"
                                      "CONECT    4    5\nCONECT    5    6    6\nCONECT    6    7\nEND\n";
    // In the CONECT variant a neighbour named twice is a double bond, which makes 1-2, 3-4 and 5-6
    // double. Atom 6 then no longer has three single bonds, and the same coordinates read. The
    // last case shows that without sanitizing the plain toluene text is accepted as it is.
    const struct {
        const char* what;
        std::string text;
        MoleculeFormat format;
        bool sanitize;
        bool reads;
    } cases[] = {
        {"aromatic ring without bond orders", toluene, MoleculeFormat::Pdb, true, false},
        {"the same from a PDBQT file", toluene, MoleculeFormat::Pdbqt, true, false},
        {"aromatic ring with CONECT bond orders", tolueneConect, MoleculeFormat::Pdb, true, true},
        {"saturated ring", methylcyclohexane, MoleculeFormat::Pdb, true, true},
        {"elements and connections only", toluene, MoleculeFormat::Pdb, false, true},
    };
    for (const auto& c : cases) {
        VelkorHost::ReadOptions options;
        options.sanitize = c.sanitize;
        std::string text = c.text;
        if (c.format == MoleculeFormat::Pdbqt) {
            // PDBQT atom lines carry a partial charge and an AutoDock type.
            std::string converted;
            std::istringstream lines(text);
            for (std::string line; std::getline(lines, line);) {
                // The first 66 columns, up to the temperature factor, are the same in both
                // formats. What follows, the element, is replaced by the charge and the type.
                // getline takes the newline off, so it is put back on every line, and END goes
                // through unchanged.
                converted += line.rfind("HETATM", 0) == 0 ? line.substr(0, 66) + "    +0.000 A\n" : line + "\n";
            }
            text = converted;
        }
        VelkorHost::MoleculeReader reader(std::make_unique<std::istringstream>(text), c.format, "test", options);
        VelkorHost::MoleculeRecord record;
        ASSERT_TRUE(reader.Next(record)) << c.what;
        EXPECT_EQ(static_cast<bool>(record.molecule), c.reads) << c.what << ": " << record.error;
        if (!c.reads) {
            // Atom 6 is the ring carbon that carries the methyl group. The other ring carbons have
            // only two neighbours in a file without hydrogens, so it is the one atom that can have
            // three single bonds and be named here.
            EXPECT_NE(record.error.find("carbon atom 6 is trigonal but has three single bonds"), std::string::npos)
                << c.what << ": " << record.error;
        }
    }
}
