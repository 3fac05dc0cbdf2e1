// Cuts a molecule file into the text of its records, one at a time, so that
// a record that does not parse can still be named by its index and title.
#pragma once

#include <istream>
#include <string>

#include "MoleculeFormat.h"

namespace VelkorHost {

struct RecordText {
    std::string text;
    std::string title;
    // The line of the file (from 1) where the record's text begins.
    int firstLine = 0;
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
    // A line without its line ending (LF or CRLF).
    bool ReadLine(std::string& line);

    std::istream& input;
    MoleculeFormat format;
    // The line being read, kept for its storage.
    std::string lineBuffer;
    // MOL2: the header line of the next record, already read.
    bool havePendingLine = false;
    std::string pendingLine;
    int pendingLineNumber = 0;
    // Lines read so far.
    int linesRead = 0;
};

}  // namespace VelkorHost
