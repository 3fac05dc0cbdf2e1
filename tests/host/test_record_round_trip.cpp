// Records the host writes, read back by its own reader and by RDKit's:
// coordinates far from the origin, titles and data items that look like a
// record's end; and records whose text no molecule file has (control
// characters, a field megabytes long), refused with their line.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <GraphMol/Conformer.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <gtest/gtest.h>

#include "MoleculeReader.h"
#include "MoleculeWriter.h"
#include "RecordSplitter.h"

namespace {

using VelkorHost::MoleculeFormat;

// Ethanol with its hydrogens, atom i at (x + 0.9 i, 0.4 i^2, 1 - 0.3 i).
std::unique_ptr<RDKit::RWMol> Ethanol(double x, const std::string& title = "ethanol") {
    // The SMILES names its six hydrogens, and keeping them gives nine atoms. The last, atom 8,
    // lies at (x + 7.2, 25.6, -1.4), so the width of the x fields can grow along the molecule.
    RDKit::SmilesParserParams parameters;
    parameters.removeHs = false;
    std::unique_ptr<RDKit::RWMol> molecule(RDKit::SmilesToMol("[H]OC([H])([H])C([H])([H])[H]", parameters));
    // Handed over to the molecule by addConformer, which then owns it.
    auto conformer = new RDKit::Conformer(molecule->getNumAtoms());
    for (unsigned int i = 0; i < molecule->getNumAtoms(); ++i) {
        conformer->setAtomPos(i, RDGeom::Point3D(x + 0.9 * i, 0.4 * i * i, 1.0 - 0.3 * i));
    }
    conformer->set3D(true);
    molecule->addConformer(conformer, true);
    molecule->setProp(RDKit::common_properties::_Name, title);
    return molecule;
}

std::string OutputPath(const std::string& name) {
    // The process id keeps test processes that run at the same time from writing to each other's
    // files.
    return testing::TempDir() + "/round-trip-" + std::to_string(getpid()) + "-" + name;
}

std::string FileText(const std::string& path) {
    // Binary, so that the bytes come back without any translation of line ends. A file that cannot
    // be opened gives an empty string.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Writes each molecule as the command does; what Write refused it for, ""
// for those written.
std::vector<std::string> WriteAll(const std::string& path,
                                  const std::vector<std::unique_ptr<RDKit::RWMol>>& molecules) {
    VelkorHost::MoleculeWriter writer(path);
    std::vector<std::string> refusals;
    for (const auto& molecule : molecules) {
        try {
            // A refusal is a std::invalid_argument and the loop goes on with the next molecule.
            // Each molecule adds exactly one entry, so refusals[k] belongs to molecules[k];
            // another kind of exception leaves the function and fails the test.
            writer.Write(*molecule);
            refusals.emplace_back();
        } catch (const std::invalid_argument& error) {
            refusals.emplace_back(error.what());
        }
    }
    // Reached even when each molecule was refused. It must come before the callers read the path.
    writer.Commit();
    return refusals;
}

std::vector<std::unique_ptr<RDKit::RWMol>> ReadWithTheHost(const std::string& path) {
    std::unique_ptr<VelkorHost::MoleculeReader> reader = VelkorHost::MoleculeReader::Open(path, {});
    std::vector<std::unique_ptr<RDKit::RWMol>> molecules;
    VelkorHost::MoleculeRecord record;
    while (reader->Next(record)) {
        // This check does not stop the loop, so a record that fails is pushed as null and the
        // count still matches the records in the file.
        EXPECT_TRUE(record.molecule) << record.error;
        molecules.push_back(std::move(record.molecule));
    }
    return molecules;
}

// With RDKit's forward reader, or its indexing one (which cuts the file at
// every line that begins with "$$$$" first). Records it cannot read count
// too, as null.
std::vector<std::unique_ptr<RDKit::RWMol>> ReadWithRDKit(const std::string& path, bool indexing = false) {
    std::vector<std::unique_ptr<RDKit::RWMol>> molecules;
    // Takes ownership of what the supplier returned, frees it after copying it into an editable
    // molecule, and passes a null on as null.
    const auto take = [&molecules](RDKit::ROMol* read) {
        std::unique_ptr<RDKit::ROMol> molecule(read);
        molecules.push_back(molecule ? std::make_unique<RDKit::RWMol>(*molecule) : nullptr);
    };
    if (indexing) {
        // Without sanitizing, without removing hydrogens and without strict parsing, so the nine
        // atoms of the ethanol stay.
        RDKit::SDMolSupplier supplier(path, false, false, false);
        for (unsigned int k = 0; k < supplier.length(); ++k) {
            take(supplier[k]);
        }
        return molecules;
    }
    std::ifstream file(path);
    // The first false leaves the stream with this function, where it is a local that the supplier
    // must not delete. The stream is declared first and so outlives the supplier.
    RDKit::ForwardSDMolSupplier supplier(&file, false, false, false);
    while (!supplier.atEnd()) {
        RDKit::ROMol* molecule = supplier.next();
        // A null at the end of the input means that no record was left; a null before the end is a
        // record RDKit could not read, and it counts.
        if (molecule != nullptr || !supplier.atEnd()) {
            take(molecule);
        }
    }
    return molecules;
}

void ExpectPositions(const RDKit::ROMol& read, const RDKit::ROMol& written, double tolerance, const std::string& what) {
    // A different number of atoms ends this function here, before the loop could ask for an atom
    // that one of the two lacks.
    ASSERT_EQ(read.getNumAtoms(), written.getNumAtoms()) << what;
    for (unsigned int i = 0; i < read.getNumAtoms(); ++i) {
        const RDGeom::Point3D& a = read.getConformer().getAtomPos(i);
        const RDGeom::Point3D& b = written.getConformer().getAtomPos(i);
        EXPECT_NEAR(a.x, b.x, tolerance) << what << ", atom " << i;
        EXPECT_NEAR(a.y, b.y, tolerance) << what << ", atom " << i;
        EXPECT_NEAR(a.z, b.z, tolerance) << what << ", atom " << i;
    }
}

// ---------------------------------------------------------------------------
// Coordinates and the width of their fields

TEST(WrittenCoordinates, ReadBackAsWrittenOrTheRecordIsRefused) {
    // The whole molecule must fit, not just atom 0. At 9999.0 atom 2 is at 10000.8, nine
    // characters in "%8.3f", so PDB is out, while V2000 still holds it. At 99995.0 atom 6 is at
    // 100000.4, eleven characters in "%10.4f", so the record must be V3000. The minus sign takes a
    // column too: -998.000 just fits PDB and -1497.262 does not.
    const struct {
        double x;
        bool v3000;    // SD: wider than V2000's "%10.4f"
        bool pdbFits;  // PDB: "%8.3f"
    } cases[] = {
        {0.0, false, true},     {-998.0, false, true},   {-1497.262, false, false},
        {9999.0, false, false}, {-9990.0, false, false}, {-11997.262, true, false},
        {99995.0, true, false}, {-2.5e7, true, false},   {1e12, true, false},
    };
    for (const auto& c : cases) {
        const std::string what = "x = " + std::to_string(c.x);
        std::vector<std::unique_ptr<RDKit::RWMol>> molecules;
        molecules.push_back(Ethanol(c.x));
        const std::string sdPath = OutputPath("far.sdf");
        // SD output refuses none of these: what is too wide for V2000 goes out as V3000.
        ASSERT_EQ(WriteAll(sdPath, molecules), std::vector<std::string>{""}) << what;
        EXPECT_EQ(FileText(sdPath).find("V3000") != std::string::npos, c.v3000) << what;
        // V2000 keeps four decimals, V3000 six.
        const double tolerance = c.v3000 ? 1e-6 * std::max(1.0, std::abs(c.x)) : 5.1e-5;
        for (const auto* reader : {"host", "RDKit"}) {
            const auto read = std::string(reader) == "host" ? ReadWithTheHost(sdPath) : ReadWithRDKit(sdPath);
            ASSERT_EQ(read.size(), 1u) << what << ", " << reader;
            ExpectPositions(*read[0], *molecules[0], tolerance, what + ", read by " + reader);
        }
        const std::string pdbPath = OutputPath("far.pdb");
        const std::vector<std::string> refusals = WriteAll(pdbPath, molecules);
        if (c.pdbFits) {
            EXPECT_EQ(refusals[0], "") << what;
            // Hydrogens are kept, so the nine atoms can be compared one by one with those written;
            // three decimals allow an error of 5e-4.
            std::unique_ptr<RDKit::RWMol> read(RDKit::PDBBlockToMol(FileText(pdbPath), false, false));
            ASSERT_TRUE(read) << what;
            ExpectPositions(*read, *molecules[0], 5.1e-4, what + ", PDB");
        } else {
            EXPECT_NE(refusals[0].find("PDB format's 8-column fields"), std::string::npos) << what << refusals[0];
            // The refusal must come before an atom line gets into the file, so no part of the
            // molecule is left in it.
            EXPECT_EQ(FileText(pdbPath).find("HETATM"), std::string::npos) << what;
        }
        // The next case uses the same two names and must not find the output of this one.
        std::remove(sdPath.c_str());
        std::remove(pdbPath.c_str());
    }
}

// ---------------------------------------------------------------------------
// Titles and data items that look like the format's own lines

TEST(WrittenRecords, TitlesAndDataItemsReadBackOrTheRecordIsRefused) {
    // The first four cases are written and the other nine refused. Spaces before "$$$$" are
    // accepted in a title but not in a line of a value, and an item whose name starts with an
    // underscore is checked like the others.
    const struct {
        std::string title;
        std::string item;
        std::string value;
        const char* refusal;  // a piece of the reason, or null when written
    } cases[] = {
        {"M  END", "note", "plain", nullptr},
        {"  $$$$  ", "note", "plain", nullptr},
        {"ethanol", "note", "first line\nsecond line", nullptr},
        {"ethanol", "note", "a $$$$ inside a line", nullptr},
        // RDKit's indexing reader ends a record at any line that begins so.
        {"$$$$", "note", "plain", "the title begins with \"$$$$\""},
        {"$$$$ and more", "note", "plain", "the title begins with \"$$$$\""},
        {"ethanol", "note", "$$$$", "has a line \"$$$$\""},
        {"ethanol", "note", "first\n  $$$$ \nlast", "has a line \"$$$$\""},
        {"ethanol", "note", "first\n$$$$ and more", "has a line \"$$$$\""},
        {"ethanol", "_TriposChargeType", "$$$$", "\"_TriposChargeType\" has a line \"$$$$\""},
        {"ethanol", "note", "first\n\nlast", "has a blank line"},
        {"two\nlines", "note", "plain", "the title has a line break"},
        {"ethanol", "two\nlines", "plain", "the name of a data item has a line break"},
    };
    std::vector<std::unique_ptr<RDKit::RWMol>> molecules;
    for (const auto& c : cases) {
        molecules.push_back(Ethanol(0.0, c.title));
        molecules.back()->setProp(c.item, c.value);
    }
    const std::string path = OutputPath("titles.sdf");
    // All cases go to one file, so a refused record that left some text behind would disturb the
    // records after it.
    const std::vector<std::string> refusals = WriteAll(path, molecules);
    // The cases expected in the file, in order: record k of the file is cases[written[k]].
    std::vector<std::size_t> written;
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        if (cases[k].refusal == nullptr) {
            EXPECT_EQ(refusals[k], "") << cases[k].title << " / " << cases[k].value;
            written.push_back(k);
        } else {
            EXPECT_NE(refusals[k].find(cases[k].refusal), std::string::npos) << refusals[k];
        }
    }
    for (const auto* reader : {"host", "RDKit", "RDKit indexing"}) {
        const std::string name = reader;
        const auto read = name == "host" ? ReadWithTheHost(path) : ReadWithRDKit(path, name == "RDKit indexing");
        // The count comes first: a line taken for a record's end would split a record in two and
        // shift the pairs compared below.
        ASSERT_EQ(read.size(), written.size()) << reader << " reads\n" << FileText(path);
        for (std::size_t k = 0; k < written.size(); ++k) {
            const auto& c = cases[written[k]];
            // The host trims titles, as it does every title it reads.
            ASSERT_TRUE(read[k]) << reader << " cannot read record " << k + 1;
            const std::string title = read[k]->getProp<std::string>(RDKit::common_properties::_Name);
            EXPECT_EQ(title, name == "host" ? std::string(c.title == "  $$$$  " ? "$$$$" : c.title) : c.title)
                << reader;
            // A value of two lines must come back with its line break.
            EXPECT_EQ(read[k]->getProp<std::string>(c.item), c.value) << reader << ", " << c.title;
            // Nine atoms show that the title "M  END" was not taken for the end of the atom and
            // bond tables.
            EXPECT_EQ(read[k]->getNumAtoms(), 9u) << reader << ", " << c.title;
        }
    }
    std::remove(path.c_str());
}

// ---------------------------------------------------------------------------
// Text no molecule file has

std::vector<VelkorHost::MoleculeRecord> ReadText(const std::string& text, MoleculeFormat format) {
    VelkorHost::MoleculeReader reader(std::make_unique<std::istringstream>(text), format, "in", {});
    std::vector<VelkorHost::MoleculeRecord> records;
    VelkorHost::MoleculeRecord record;
    while (reader.Next(record)) {
        // Records that failed are kept with their error. After the move the record is replaced by
        // a fresh one, so that Next does not start from a moved-from object.
        records.push_back(std::move(record));
        record = VelkorHost::MoleculeRecord();
    }
    return records;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to, std::size_t after = 0) {
    // Text without the piece comes back unchanged; the control character test notices that when it
    // looks for the byte in the bad record.
    const std::size_t at = text.find(from, after);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(RecordText, AControlCharacterRefusesItsRecordWithTheLine) {
    // The mol block stops at "M  END"; the "$$$$" line makes it a whole SD record that can be
    // joined to others.
    const std::string block = RDKit::MolToMolBlock(*Ethanol(0.0)) + "$$$$\n";
    const std::string pdb = RDKit::MolToPDBBlock(*Ethanol(0.0));
    const std::string mol2 =
        "@<TRIPOS>MOLECULE\nwater\n 3 2\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
        "1 O 0.0 0.0 0.1173 O.3\n2 H 0.0 0.7572 -0.4692 H\n3 H 0.0 -0.7572 -0.4692 H\n"
        "@<TRIPOS>BOND\n1 1 2 1\n2 1 3 1\n";
    const std::string pdbqt =
        "MODEL 1\nROOT\n"
        "ATOM      1  C   UNL     1       0.000   0.000   0.500  0.00  0.00    +0.145 C \n"
        "ATOM      2  O   UNL     1       1.420   0.000   0.500  0.00  0.00    -0.393 OA\n"
        "ATOM      3  H   UNL     1       1.740   0.900   0.500  0.00  0.00    +0.210 HD\n"
        "ENDROOT\nTORSDOF 1\nENDMDL\n";
    // Built by length, because a literal "\0" would become an empty string.
    const std::string nul(1, '\0');
    // The edits of the SD, PDB and PDBQT atom lines keep the length of the text, so no column
    // moves and the byte itself must cause the refusal. A carriage return counts as a control
    // character here because it stands inside the line and not at its end.
    const struct {
        const char* what;
        MoleculeFormat format;
        std::string good;
        std::string bad;
        char byte;
    } cases[] = {
        {"SD title", MoleculeFormat::Sdf, block, Replaced(block, "ethanol", "eth\x1B[31manol"), '\x1B'},
        {"SD atom line", MoleculeFormat::Sdf, block, Replaced(block, " O ", " O" + nul), '\0'},
        {"SD data item", MoleculeFormat::Sdf, block, Replaced(block, "$$$$", "> <a>\nx\x7Fy\n\n$$$$"), '\x7F'},
        {"MOL2 atom line", MoleculeFormat::Mol2, mol2, Replaced(mol2, "2 H", "2 H" + nul), '\0'},
        {"PDB atom line", MoleculeFormat::Pdb, pdb, Replaced(pdb, "  C  ", "  C\x0C "), '\x0C'},
        {"PDBQT atom type", MoleculeFormat::Pdbqt, pdbqt, Replaced(pdbqt, "OA", "O" + nul), '\0'},
        {"SMILES", MoleculeFormat::Smiles, "CCO ethanol\n", "CC" + nul + "O\n", '\0'},
        {"SMILES name", MoleculeFormat::Smiles, "CCO ethanol\n", "CCO eth\ranol\n", '\r'},
    };
    for (const auto& c : cases) {
        // The bad record between two good ones, which still read.
        const std::vector<VelkorHost::MoleculeRecord> records = ReadText(c.good + c.bad + c.good, c.format);
        ASSERT_EQ(records.size(), 3u) << c.what;
        EXPECT_TRUE(records[0].molecule) << c.what << ": " << records[0].error;
        EXPECT_TRUE(records[2].molecule) << c.what << ": " << records[2].error;
        EXPECT_FALSE(records[1].molecule) << c.what;
        const std::size_t at = c.bad.find(c.byte);
        ASSERT_NE(at, std::string::npos) << c.what;
        const long line = std::count(c.good.begin(), c.good.end(), '\n') +
                          std::count(c.bad.begin(), c.bad.begin() + static_cast<long>(at), '\n') + 1;
        char byte[8];
        // Two upper-case hex digits, so the escape character is "0x1B" and the null byte "0x00".
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(c.byte));
        const std::string expected = "line " + std::to_string(line) + ": a control character (byte " + byte + ")";
        EXPECT_NE(records[1].error.find(expected), std::string::npos) << c.what << ": " << records[1].error;
    }
}

TEST(RecordText, EveryByteAtEveryPlaceOfALineIsFoundAsBruteForceFindsIt) {
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == '\n') {
            continue;  // ends the line
        }
        // The line below has 19 characters, so each place is tried, the first and the last
        // included.
        for (std::size_t at = 0; at < 19; ++at) {
            std::string line = "title of a record, ";
            if (byte == '\r' && at + 1 == line.size()) {
                continue;  // a CRLF line ending
            }
            // Where char is signed, bytes from 0x80 up become negative here. They must not count
            // as control characters, which a plain comparison of chars with 0x20 would make them.
            line[at] = static_cast<char>(byte);
            std::istringstream input(line + "\nM  END\n");
            VelkorHost::RecordSplitter splitter(input, MoleculeFormat::Sdf);
            VelkorHost::RecordText record;
            ASSERT_TRUE(splitter.Next(record));
            const bool control = (byte < 0x20 && byte != '\t') || byte == 0x7F;
            // The byte is on the first line, so 1 is expected, and 0 stands for none found. For
            // the null byte controlByte is 0 either way, and controlLine alone tells the two
            // apart.
            EXPECT_EQ(record.controlLine, control ? 1 : 0) << "byte " << byte << " at " << at;
            EXPECT_EQ(record.controlByte, control ? byte : 0) << "byte " << byte << " at " << at;
        }
    }
}

TEST(RecordText, AHugeFieldIsQuotedShortInItsMessage) {
    // 2 << 20 is 2097152 characters, and no element begins with Q.
    const std::string type(2 << 20, 'Q');
    const std::string pose =
        "MODEL 1\nATOM      1  C   UNL     1       0.000   0.000   0.500  0.00  0.00    +0.145 " + type + "\nENDMDL\n";
    const std::vector<VelkorHost::MoleculeRecord> records = ReadText(pose, MoleculeFormat::Pdbqt);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].molecule);
    // A failure prints the size of the message, not its text, which could be megabytes long.
    EXPECT_NE(records[0].error.find("unknown PDBQT atom type \"QQQ"), std::string::npos) << records[0].error.size();
    EXPECT_LT(records[0].error.size(), 200u);
}

}  // namespace
