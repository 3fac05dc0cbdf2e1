#include "ReportFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MoleculeWriter.h"
#include "PendingFiles.h"

namespace VelkorHost {

namespace {

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown reason"; }

}  // namespace

ReportFile::ReportFile(const std::string& path_) : path(path_) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            throw OutputError(path + ": cannot write the report: it is a directory");
        }
        if (access(path.c_str(), W_OK) != 0) {
            throw OutputError(path + ": cannot write the report: " + std::strerror(errno));
        }
    }
    std::vector<char> name(path.begin(), path.end());
    const std::string suffix = ".velkor-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        throw OutputError(path + ": cannot create the report: " + std::strerror(errno));
    }
    temporaryPath = name.data();
    pendingSlot = RememberPendingFile(temporaryPath);
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, static_cast<mode_t>(0666 & ~mask));
    buffer = std::make_unique<DescriptorBuffer>(descriptor);
    stream = std::make_unique<std::ostream>(buffer.get());
}

ReportFile::~ReportFile() {
    if (!committed) {
        stream.reset();
        buffer.reset();
        std::remove(temporaryPath.c_str());
        ForgetPendingFile(pendingSlot);
    }
}

void ReportFile::Commit() {
    stream->flush();
    if (!buffer->Close()) {
        throw OutputError(path + ": writing the report failed: " + Reason(buffer->Error()));
    }
    if (std::rename(temporaryPath.c_str(), path.c_str()) != 0) {
        throw OutputError(path + ": cannot give the report its name: " + std::strerror(errno));
    }
    committed = true;
    ForgetPendingFile(pendingSlot);
}

}  // namespace VelkorHost
