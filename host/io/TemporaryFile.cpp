#include "TemporaryFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "OutputError.h"
#include "PendingFiles.h"

namespace VelkorHost {

namespace {

// The permissions a new file gets from the process's umask (mkstemp gives 0600).
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& path_, std::string what_) : path(path_), what(std::move(what_)) {
    // What is already under the name must be a file this process may
    // replace; whether the folder takes a new file shows below.
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            throw OutputError(path + ": cannot write the " + what + ": it is a directory");
        }
        if (access(path.c_str(), W_OK) != 0) {
            throw OutputError(path + ": cannot write the " + what + ": " + std::strerror(errno));
        }
    }
    std::vector<char> name(path.begin(), path.end());
    const std::string suffix = ".velkor-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        throw OutputError(path + ": cannot create the " + what + ": " + std::strerror(errno));
    }
    temporaryPath = name.data();
    pendingSlot = RememberPendingFile(temporaryPath);
    fchmod(descriptor, NewFileMode());
}

TemporaryFile::~TemporaryFile() {
    if (!named) {
        std::remove(temporaryPath.c_str());
        ForgetPendingFile(pendingSlot);
    }
}

void TemporaryFile::Rename() {
    if (std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        throw OutputError(path + ": cannot give the " + what + " its name: " + std::strerror(errno));
    }
    named = true;
    ForgetPendingFile(pendingSlot);
}

}  // namespace VelkorHost
