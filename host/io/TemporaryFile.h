// A file written under a temporary name beside its path and given the name
// only once complete, so that no half-written file stands under it. The
// temporary file is removed when this goes away unnamed, and also when the
// process is ended at once by a signal (see PendingFiles).
#pragma once

#include <string>

namespace VelkorHost {

class TemporaryFile {
public:
    // `what` names the file in messages ("output file", "report"). Throws
    // OutputError when the path is a directory or an existing file that
    // cannot be replaced, or when the temporary file cannot be created.
    TemporaryFile(const std::string& path, std::string what);
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // The open file (0666 less the umask), for the caller to own and close.
    int Descriptor() const { return descriptor; }
    // Gives the file its name. Throws OutputError.
    void Rename();

private:
    std::string path;
    std::string what;
    std::string temporaryPath;
    int descriptor = -1;
    int pendingSlot = -1;
    bool named = false;
};

}  // namespace VelkorHost
