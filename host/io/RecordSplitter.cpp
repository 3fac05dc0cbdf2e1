#include "RecordSplitter.h"

#include "TextUtilities.h"

namespace VelkorHost {

RecordSplitter::RecordSplitter(std::istream& input_, MoleculeFormat format_) : input(input_), format(format_) {}

bool RecordSplitter::ReadLine(std::string& line) {
    if (!std::getline(input, line)) {
        return false;
    }
    ++linesRead;
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

bool RecordSplitter::Next(RecordText& record) {
    record.text.clear();
    record.title.clear();
    switch (format) {
        case MoleculeFormat::Sdf:
            return NextSdf(record);
        case MoleculeFormat::Mol2:
            return NextMol2(record);
        case MoleculeFormat::Pdb:
        case MoleculeFormat::Pdbqt:
            return NextPdb(record);
        case MoleculeFormat::Smiles:
            return NextSmiles(record);
    }
    return false;
}

// Records end with a "$$$$" line; the last one may lack it (a MOL file).
// The title is the first line of the record, blank or not. The text is
// built in the record's own storage, so that a loop over a file reuses it.
bool RecordSplitter::NextSdf(RecordText& record) {
    bool more = true;
    while (more) {
        record.text.clear();
        record.title.clear();
        bool first = true;
        more = false;
        while (ReadLine(lineBuffer)) {
            if (TrimmedEquals(lineBuffer, "$$$$")) {
                more = true;
                break;
            }
            if (first) {
                TrimInto(lineBuffer, record.title);
                record.firstLine = linesRead;
                first = false;
            }
            record.text += lineBuffer;
            record.text += '\n';
        }
        if (!IsBlank(record.text)) {
            return true;
        }
    }
    record.title.clear();
    return false;
}

// Records start at "@<TRIPOS>MOLECULE"; the line after it is the title.
bool RecordSplitter::NextMol2(RecordText& record) {
    std::string line;
    if (havePendingLine) {
        line = pendingLine;
        record.firstLine = pendingLineNumber;
        havePendingLine = false;
    } else {
        while (ReadLine(line) && Trim(line) != "@<TRIPOS>MOLECULE") {}
        if (Trim(line) != "@<TRIPOS>MOLECULE") {
            return false;
        }
        record.firstLine = linesRead;
    }
    record.text = line + '\n';
    bool titleRead = false;
    while (ReadLine(line)) {
        if (Trim(line) == "@<TRIPOS>MOLECULE") {
            pendingLine = line;
            pendingLineNumber = linesRead;
            havePendingLine = true;
            break;
        }
        if (!titleRead) {
            record.title = Trim(line);
            titleRead = true;
        }
        record.text += line;
        record.text += '\n';
    }
    return true;
}

// Records end at ENDMDL or END; stretches without atoms (a trailing END,
// CONECT records after the last model) are no records. The title is the
// first COMPND text.
bool RecordSplitter::NextPdb(RecordText& record) {
    std::string line;
    bool more = true;
    while (more) {
        std::string text;
        std::string title;
        bool hasAtoms = false;
        more = false;
        while (ReadLine(line)) {
            if (text.empty()) {
                record.firstLine = linesRead;
            }
            text += line;
            text += '\n';
            const std::string name = Trim(line.substr(0, 6));
            if (name == "ATOM" || name == "HETATM") {
                hasAtoms = true;
            } else if (name == "COMPND" && title.empty()) {
                title = Trim(line.size() > 10 ? line.substr(10) : std::string());
            } else if (name == "ENDMDL" || name == "END") {
                more = true;
                break;
            }
        }
        if (hasAtoms) {
            record.text = std::move(text);
            record.title = std::move(title);
            return true;
        }
    }
    return false;
}

// One molecule per line: the SMILES, then an optional name. Blank lines and
// lines starting with '#' are skipped. Without a name the SMILES is the title.
bool RecordSplitter::NextSmiles(RecordText& record) {
    std::string line;
    while (ReadLine(line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') {
            continue;
        }
        record.firstLine = linesRead;
        const std::size_t end = trimmed.find_first_of(" \t");
        record.text = trimmed.substr(0, end);
        record.title = end == std::string::npos ? record.text : Trim(trimmed.substr(end));
        return true;
    }
    return false;
}

}  // namespace VelkorHost
