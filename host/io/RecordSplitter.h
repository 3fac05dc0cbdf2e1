// Cuts a molecule file into the text of its records, one at a time, so that
// a record that does not parse can still be named by its index and title.
#pragma once

#include <deque>
#include <istream>
#include <string>

#include "MoleculeFormat.h"

namespace VelkorHost {

struct RecordText {
    std::string text;
    std::string title;
    // The line of the file (from 1) where the record's text begins.
    int firstLine = 0;
    // The first line of the file holding a control character (a byte below
    // 0x20 other than a tab, or 0x7F), and that byte; 0 when none does.
    // No molecule file has one: such a record is refused, not cut short.
    int controlLine = 0;
    unsigned char controlByte = 0;
};

class RecordSplitter {
public:
    // The stream must outlive the splitter.
    RecordSplitter(std::istream& input, MoleculeFormat format);

    // The next record, or false at the end of the input. Blank stretches
    // between records (and comment lines of SMILES files) are no records.
    bool Next(RecordText& record);

private:
    bool NextSdf(RecordText& record);
    bool NextMol2(RecordText& record);
    bool NextPdb(RecordText& record);
    bool NextSmiles(RecordText& record);
    // A line without its line ending (LF or CRLF), from the lines read
    // ahead first; `lineNumber` becomes its number.
    bool ReadLine(std::string& line);
    // True when the line `ahead` lines after the current one exists and
    // reads as an MDL counts line (read ahead, not taken).
    bool CountsLineAhead(int ahead);
    // Adds a line (the current one) to the record's text.
    void Append(RecordText& record, const std::string& line) const;

    std::istream& input;
    MoleculeFormat format;
    // The line being read, kept for its storage.
    std::string lineBuffer;
    // MOL2: the header line of the next record, already read.
    bool havePendingLine = false;
    std::string pendingLine;
    int pendingLineNumber = 0;
    struct NumberedLine {
        std::string text;
        int number = 0;
    };
    std::deque<NumberedLine> lookahead;
    // Lines read from the input so far, and the number of the current line.
    int linesRead = 0;
    int lineNumber = 0;
};

}  // namespace VelkorHost
