#include "RecordSplitter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "TextUtilities.h"

namespace VelkorHost {

RecordSplitter::RecordSplitter(std::istream& input_, MoleculeFormat format_) : input(input_), format(format_) {}

namespace {

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// Eight bytes at a time: a word with no byte below 0x20 and none 0x7F has
// no control character; only a word with one (or a tab) is looked at byte
// by byte. As cheap as the copy of the line into the record.
bool HasControl(const std::string& line) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const char* at = line.data();
    const char* const end = at + line.size();
    for (; end - at >= 8; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, 8);
        const std::uint64_t below = (word - 0x20 * ones) & ~word & highs;
        const std::uint64_t del = word ^ (0x7F * ones);
        const std::uint64_t isDel = (del - ones) & ~del & highs;
        if ((below | isDel) != 0) {
            break;
        }
    }
    return std::any_of(at, end, [](char c) { return IsControl(static_cast<unsigned char>(c)); });
}

// A blank-padded whole number in the 3-column field at `at`.
bool IsCountField(const std::string& line, std::size_t at) {
    bool digits = false;
    for (std::size_t k = at; k < at + 3; ++k) {
        const char c = line[k];
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c != ' ' || digits) {
            return false;
        }
    }
    return digits;
}

// The fourth line of an MDL record: atom and bond counts, or "V3000".
bool IsCountsLine(const std::string& line) {
    const std::size_t end = line.find_last_not_of(" \t");
    if (end != std::string::npos && end >= 4 &&
        (line.compare(end - 4, 5, "V2000") == 0 || line.compare(end - 4, 5, "V3000") == 0)) {
        return true;
    }
    return line.size() >= 6 && IsCountField(line, 0) && IsCountField(line, 3);
}

}  // namespace

bool RecordSplitter::ReadLine(std::string& line) {
    if (!lookahead.empty()) {
        line.swap(lookahead.front().text);
        lineNumber = lookahead.front().number;
        lookahead.pop_front();
        return true;
    }
    if (!std::getline(input, line)) {
        return false;
    }
    lineNumber = ++linesRead;
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

bool RecordSplitter::CountsLineAhead(int ahead) {
    while (static_cast<int>(lookahead.size()) < ahead) {
        NumberedLine next;
        if (!std::getline(input, next.text)) {
            return false;
        }
        next.number = ++linesRead;
        if (!next.text.empty() && next.text.back() == '\r') {
            next.text.pop_back();
        }
        lookahead.push_back(std::move(next));
    }
    return IsCountsLine(lookahead[static_cast<std::size_t>(ahead) - 1].text);
}

void RecordSplitter::Append(RecordText& record, const std::string& line) const {
    if (record.controlLine == 0 && HasControl(line)) {
        record.controlLine = lineNumber;
        record.controlByte = static_cast<unsigned char>(
            *std::find_if(line.begin(), line.end(), [](char c) { return IsControl(static_cast<unsigned char>(c)); }));
    }
    record.text += line;
    record.text += '\n';
}

bool RecordSplitter::Next(RecordText& record) {
    record.text.clear();
    record.title.clear();
    record.controlLine = 0;
    record.controlByte = 0;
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
// The title is the first line of the record, blank or not. A "$$$$" among
// the three header lines is header text when a counts line follows where
// the header ends (RDKit reads such a title too). The text is built in the
// record's own storage, so that a loop over a file reuses it.
bool RecordSplitter::NextSdf(RecordText& record) {
    bool more = true;
    while (more) {
        record.text.clear();
        record.title.clear();
        record.controlLine = 0;
        int lineInRecord = 0;
        more = false;
        while (ReadLine(lineBuffer)) {
            if (TrimmedEquals(lineBuffer, "$$$$") && (lineInRecord >= 3 || !CountsLineAhead(3 - lineInRecord))) {
                more = true;
                break;
            }
            if (lineInRecord == 0) {
                TrimInto(lineBuffer, record.title);
                record.firstLine = lineNumber;
            }
            ++lineInRecord;
            Append(record, lineBuffer);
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
        record.firstLine = lineNumber;
    }
    record.text = line + '\n';
    bool titleRead = false;
    while (ReadLine(line)) {
        if (Trim(line) == "@<TRIPOS>MOLECULE") {
            pendingLine = line;
            pendingLineNumber = lineNumber;
            havePendingLine = true;
            break;
        }
        if (!titleRead) {
            record.title = Trim(line);
            titleRead = true;
        }
        Append(record, line);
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
        record.text.clear();
        record.controlLine = 0;
        std::string title;
        bool hasAtoms = false;
        more = false;
        while (ReadLine(line)) {
            if (record.text.empty()) {
                record.firstLine = lineNumber;
            }
            Append(record, line);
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
            record.title = std::move(title);
            return true;
        }
    }
    record.text.clear();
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
        record.firstLine = lineNumber;
        Append(record, line);  // for its control characters; the text is the SMILES alone
        const std::size_t end = trimmed.find_first_of(" \t");
        record.text = trimmed.substr(0, end);
        record.title = end == std::string::npos ? record.text : Trim(trimmed.substr(end));
        return true;
    }
    return false;
}

}  // namespace VelkorHost
