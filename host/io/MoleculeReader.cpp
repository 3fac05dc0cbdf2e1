/*
 * Takes a molecule file apart record by record: the file name settles the format and the
 * decompression, a splitter cuts the stream into record texts, and each text is parsed, checked
 * and given its geometry on its own. A record that fails becomes an error text in its
 * MoleculeRecord and the next one can still be read, while an input that cannot be opened or
 * breaks off throws InputError. NextText alone moves the stream and the record count; Read is
 * const and works from the text it is handed, so a caller may skip the parsing of records it does
 * not need.
 */
#include "MoleculeReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <RDGeneral/RDConfig.h>  // before the streams: it enables RDKit's gzip stream
#include <RDStreams/streams.h>

#include "BondOrderCheck.h"
#include "FailureText.h"
#include "InputPreparation.h"
#include "Mol2Check.h"
#include "PdbqtConversion.h"
#include "TextUtilities.h"

namespace VelkorHost {

namespace {

const char* const knownExtensions = ".sdf, .sd, .mol, .mol2, .pdb, .ent, .pdbqt, .smi or .smiles, optionally with .gz";

// Messages quote the input (RDKit's quote whole lines): a long line is cut.
constexpr std::size_t messageLimit = 300;

// The record's control character, on its line of the record (which the
// message's reader turns into the file's line).
std::string ControlCharacterError(const RecordText& text) {
    // The high four bits pick the first digit and the low four the second, so byte 27 reads 0x1B.
    static const char digits[] = "0123456789ABCDEF";
    const std::string byte = {'0', 'x', digits[text.controlByte >> 4], digits[text.controlByte & 0xF]};
    return "line " + std::to_string(text.controlLine - text.firstLine + 1) + ": a control character (byte " + byte +
           ") in the text, which no molecule file has";
}

// Anything shorter than two bytes, or not readable at all, leaves gcount below 2 and counts as not
// compressed.
bool HasGzipMagic(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char magic[2] = {0, 0};
    file.read(reinterpret_cast<char*>(magic), 2);
    return file.gcount() == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

// RDKit's reader of the SD data items ("> <name>" and the value lines up to
// a blank line), applied to the rest of a record after "M  END". Text that
// is no data item is passed over, as RDKit's lenient parsing does.
class DataItemReader : public RDKit::ForwardSDMolSupplier {
public:
    // The first false leaves the stream with the caller: ParseMdl passes one on its own stack,
    // which the supplier must not delete.
    explicit DataItemReader(std::istream& rest) : RDKit::ForwardSDMolSupplier(&rest, false, false, false, false) {}

    // The supplier keeps readMolProps protected, hence the derived class. It reads on from
    // wherever the stream stands.
    void ReadInto(RDKit::ROMol& molecule) { readMolProps(&molecule); }
};

// Cuts the record after its "M  END" line. The lines up to there go to the mol block parser, and
// the same stream, now standing just behind them, supplies the data items. Without such a line the
// whole text is the block and no items are left to read.
std::unique_ptr<RDKit::RWMol> ParseMdl(const std::string& text, bool sanitize) {
    std::istringstream lines(text);
    std::string block;
    std::string line;
    // The header's three lines and the counts line come first, whatever
    // they read (a title "M  END" is a title).
    for (int number = 1; std::getline(lines, line); ++number) {
        block += line;
        block += '\n';
        if (number > 4 && line.compare(0, 6, "M  END") == 0) {
            break;
        }
    }
    // Hydrogens are kept (the first false), so that the atoms stay those of the file in the file's
    // order.
    std::unique_ptr<RDKit::RWMol> molecule(RDKit::MolBlockToMol(block, sanitize, false, true));
    if (molecule) {
        DataItemReader(lines).ReadInto(*molecule);
    }
    return molecule;
}

// Takes no sanitize flag: RDKit's default parameters, which sanitize, hold here whatever
// ReadOptions asks for.
std::unique_ptr<RDKit::RWMol> ParseSmiles(const std::string& smiles) {
    RDKit::SmilesParserParams parameters;
    parameters.removeHs = false;  // hydrogens written as atoms stay atoms
    parameters.parseName = false;
    return std::unique_ptr<RDKit::RWMol>(RDKit::SmilesToMol(smiles, parameters));
}

}  // namespace

std::unique_ptr<MoleculeReader> MoleculeReader::Open(const std::string& path, const ReadOptions& options) {
    const std::optional<FileFormat> format = FormatFromFileName(path);
    if (!format) {
        throw InputError(std::string("unknown file format (expected ") + knownExtensions + ")");
    }
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        throw InputError(std::string("cannot open: ") + std::strerror(errno));
    }
    // Some systems let a stream open a directory and fail only on the first read, so it is refused
    // beforehand.
    if (S_ISDIR(status.st_mode)) {
        throw InputError("cannot open: it is a directory");
    }
    std::unique_ptr<std::istream> input;
    if (format->gzipped) {
        // Tested before the gzip stream is made, so that a plain file with a .gz name gets this
        // reason and not a decompression failure later.
        if (!HasGzipMagic(path)) {
            throw InputError("not a gzip-compressed file");
        }
        input = std::make_unique<RDKit::gzstream>(path);
    } else {
        auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
        if (!file->is_open()) {
            throw InputError(std::string("cannot open: ") + std::strerror(errno));
        }
        input = std::move(file);
    }
    return std::make_unique<MoleculeReader>(std::move(input), format->format, path, options);
}

// Members are initialised in the order the class declares them. `input` stands before `splitter`,
// so *input is valid here; `format` stands after it, so the splitter must be given the parameter
// format_ and not the member.
MoleculeReader::MoleculeReader(std::unique_ptr<std::istream> input_, MoleculeFormat format_, std::string sourceName_,
                               const ReadOptions& options_)
    : input(std::move(input_)),
      splitter(*input, format_),
      format(format_),
      sourceName(std::move(sourceName_)),
      options(options_) {}

MoleculeReader::~MoleculeReader() = default;

bool MoleculeReader::NextText(RecordText& text, RecordLocation& location) {
    const bool found = splitter.Next(text);
    // Tested before `found`, because a damaged stream can look like a normal end to the splitter.
    // A record found while the stream went bad is dropped too, as its text may be cut short.
    if (input->bad()) {
        throw InputError("the file breaks off: its data are damaged or truncated");
    }
    if (!found) {
        return false;
    }
    // Raised before it is stored, so the first record has index 1. Records that later fail to
    // parse are counted as well.
    ++recordCount;
    location.source = sourceName;
    location.index = recordCount;
    location.title = text.title;
    return true;
}

bool MoleculeReader::Next(MoleculeRecord& record) {
    if (!NextText(pendingText, record.location)) {
        return false;
    }
    Read(pendingText, record.location, record);
    return true;
}

void MoleculeReader::Read(const RecordText& text, const RecordLocation& location, MoleculeRecord& record) const {
    // Must exist before the parsing starts: RDKit's parsers may log the reason and just return
    // null, and these lines are then all there is to report.
    RDKitLogCapture log;
    // Next passes the record's own location, which needs no copy onto itself.
    if (&record.location != &location) {
        record.location = location;
    }
    // One record may be reused for a whole file, so the previous result must not show through.
    record.molecule.reset();
    record.error.clear();
    record.warnings.clear();
    try {
        if (text.controlLine != 0) {
            throw std::runtime_error(ControlCharacterError(text));
        }
        std::unique_ptr<RDKit::RWMol> molecule = Parse(text);
        if (molecule) {
            std::string name;
            // The title found by the splitter wins; the molecule's own name only fills an empty
            // one. The result is then written back, so that the molecule and its location carry
            // the same title.
            if (record.location.title.empty() && molecule->getPropIfPresent(RDKit::common_properties::_Name, name)) {
                record.location.title = Trim(name);
            }
            molecule->setProp(RDKit::common_properties::_Name, record.location.title);
            const bool bondOrdersFromConect = format == MoleculeFormat::Pdb || format == MoleculeFormat::Pdbqt;
            if (bondOrdersFromConect && options.sanitize) {
                // Elements and connections suffice when chemistry is not perceived.
                CheckBondOrdersGiven(*molecule);
            }
            PrepareGeometry(*molecule, options, format == MoleculeFormat::Smiles, record.warnings);
            // Handed over last: if a step above throws, record.molecule stays null, and that is
            // what marks the record as failed below.
            record.molecule = std::move(molecule);
        }
    } catch (const std::exception& error) {
        record.error = DescribeFailure(error);
    } catch (...) {
        record.error = "the record could not be read (unexpected error)";
    }
    std::vector<std::string> logged = WithoutTypingNotices(log.TakeLines());
    if (!record.molecule) {
        if (record.error.empty()) {
            // The reason comes from the exception if there was one, else from the last line
            // logged, else from a general sentence.
            record.error = logged.empty() ? std::string("the record could not be read") : logged.back();
        }
        // Line numbers are converted before the cut, so that the conversion sees the whole
        // message.
        record.error = ShortForMessage(WithFileLineNumbers(record.error, text.firstLine), messageLimit);
    } else {
        for (std::string& line : logged) {
            line = ShortForMessage(WithFileLineNumbers(line, text.firstLine), messageLimit);
        }
        record.warnings.insert(record.warnings.begin(), logged.begin(), logged.end());
    }
}

// Every file parser is told to keep hydrogens. A null result, or an exception from a check or
// conversion, ends as the record's error in Read.
std::unique_ptr<RDKit::RWMol> MoleculeReader::Parse(const RecordText& text) const {
    const bool sanitize = options.sanitize;
    switch (format) {
        case MoleculeFormat::Sdf:
            return ParseMdl(text.text, sanitize);
        case MoleculeFormat::Mol2:
            CheckMol2Record(text.text);
            return std::unique_ptr<RDKit::RWMol>(RDKit::Mol2BlockToMol(text.text, sanitize, false));
        case MoleculeFormat::Pdb:
            return std::unique_ptr<RDKit::RWMol>(RDKit::PDBBlockToMol(text.text, sanitize, false));
        case MoleculeFormat::Pdbqt:
            return std::unique_ptr<RDKit::RWMol>(RDKit::PDBBlockToMol(PdbqtToPdb(text.text), sanitize, false));
        case MoleculeFormat::Smiles:
            return ParseSmiles(text.text);
    }
    return nullptr;
}

}  // namespace VelkorHost
