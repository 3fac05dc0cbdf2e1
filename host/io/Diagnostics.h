// Messages of the command on standard error, each naming the file and, where
// there is one, the record (index and title) it is about.
#pragma once

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace VelkorHost {

struct RecordLocation {
    std::string source;  // the file name as the user gave it
    int index = 0;       // 1-based record index; 0 for the file as a whole
    std::string title;
};

// "ligands.sdf: record 3 (aspirin)", "ligands.sdf: record 3", "ligands.sdf".
std::string DescribeLocation(const RecordLocation& location);

// "velkor: <location>: <message>" on standard error.
void ReportError(const RecordLocation& location, const std::string& message);
void ReportWarning(const RecordLocation& location, const std::string& message);

// Collects what RDKit logs (errors and warnings) while it lives, instead of
// letting RDKit print it, so that the command can attach it to a record.
// Restores RDKit's loggers when destroyed. Not thread-safe.
class RDKitLogCapture {
public:
    RDKitLogCapture();
    RDKitLogCapture(const RDKitLogCapture&) = delete;
    RDKitLogCapture& operator=(const RDKitLogCapture&) = delete;
    ~RDKitLogCapture();

    // The logged lines so far, without RDKit's time stamps, and forgets them.
    std::vector<std::string> TakeLines();

private:
    struct SavedLoggers;
    std::ostringstream text;
    std::unique_ptr<SavedLoggers> saved;
};

// Runs library code with the process's standard output sent to a temporary
// file, and hands back what it printed. The library prints its few
// diagnostics there, where they would mix with the command's results.
class LibraryOutputCapture {
public:
    LibraryOutputCapture();
    LibraryOutputCapture(const LibraryOutputCapture&) = delete;
    LibraryOutputCapture& operator=(const LibraryOutputCapture&) = delete;
    ~LibraryOutputCapture();

    // Redirects standard output until End.
    void Begin();
    // Restores standard output and returns the lines printed since Begin.
    std::vector<std::string> End();

private:
    std::FILE* file = nullptr;
    int savedStdout = -1;
    bool holdsText = true;
};

// Begin in the constructor, End in the destructor (also when the library
// throws); the lines go into the caller's vector.
class CapturedLibraryCall {
public:
    CapturedLibraryCall(LibraryOutputCapture& capture, std::vector<std::string>& lines);
    CapturedLibraryCall(const CapturedLibraryCall&) = delete;
    CapturedLibraryCall& operator=(const CapturedLibraryCall&) = delete;
    ~CapturedLibraryCall();

private:
    LibraryOutputCapture& capture;
    std::vector<std::string>& lines;
};

}  // namespace VelkorHost
