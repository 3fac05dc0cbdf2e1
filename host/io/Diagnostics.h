// Messages of the command on standard error, each naming the file and, where
// there is one, the record (index and title) it is about.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <velkor/DiagnosticSink.h>

namespace VelkorHost {

struct RecordLocation {
    std::string source;  // the file name as the user gave it
    int index = 0;       // 1-based record index; 0 for the file as a whole
    std::string title;
};

// "ligands.sdf: record 3 (aspirin)", "ligands.sdf: record 3", "ligands.sdf",
// with control characters escaped.
std::string DescribeLocation(const RecordLocation& location);

// "velkor: <location>: <message>" on standard error.
void ReportError(const RecordLocation& location, const std::string& message);
void ReportWarning(const RecordLocation& location, const std::string& message);

// Collects what RDKit logs (errors and warnings) on the calling thread while
// it lives, instead of letting RDKit print it, so that the command can attach
// it to a record; other threads' lines go where they went before. One per
// thread at a time (an inner one collects until it ends).
class RDKitLogCapture {
public:
    RDKitLogCapture();
    RDKitLogCapture(const RDKitLogCapture&) = delete;
    RDKitLogCapture& operator=(const RDKitLogCapture&) = delete;
    ~RDKitLogCapture();

    // The logged lines so far, without RDKit's time stamps, and forgets them.
    std::vector<std::string> TakeLines();

private:
    std::ostringstream text;
    std::ostringstream* outer;
};

// The lines without those of RDKit's UFF typer ("UFFTYPER: Unrecognized atom
// type ..."): the embedding types atoms for its bond lengths only and does
// without the types it lacks; the search names the force field it uses.
std::vector<std::string> WithoutTypingNotices(std::vector<std::string> lines);

// Collects the library's diagnostic lines on the calling thread while it
// lives (also when the library throws), instead of their going to standard
// output where they would mix with the command's results.
class LibraryDiagnostics {
public:
    explicit LibraryDiagnostics(std::vector<std::string>& lines);

private:
    Velkor::ScopedDiagnosticHandler handler;
};

}  // namespace VelkorHost
