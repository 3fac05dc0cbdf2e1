/*
 * Sends report text through a stream and its buffer to a temporary file, renamed only once the
 * buffer has closed without error.
 */
#include "ReportFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "MoleculeWriter.h"

namespace VelkorHost {

namespace {

std::string Reason(int error) { return error != 0 ? std::strerror(error) : "unknown reason"; }

}  // namespace

// Members initialise in declaration order: the buffer needs the file's descriptor, and the stream
// needs the buffer.
ReportFile::ReportFile(const std::string& path_)
    : path(path_),
      file(path_, "report"),
      buffer(std::make_unique<DescriptorBuffer>(file.Descriptor())),
      stream(std::make_unique<std::ostream>(buffer.get())) {}

void ReportFile::Commit() {
    stream->flush();
    if (!buffer->Close()) {
        throw OutputError(path + ": writing the report failed: " + Reason(buffer->Error()));
    }
    file.Rename();
}

}  // namespace VelkorHost
