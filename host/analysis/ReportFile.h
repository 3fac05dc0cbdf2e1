// The file a report goes to: written under a temporary name beside it and
// given its name once complete, so that no half-written page is left under
// the name.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "DescriptorBuffer.h"
#include "TemporaryFile.h"

namespace VelkorHost {

class ReportFile {
public:
    // Throws OutputError (MoleculeWriter.h) when the path is a directory, an
    // existing file that cannot be replaced, or its folder takes no file.
    explicit ReportFile(const std::string& path);
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    // The temporary file goes unless committed.

    std::ostream& Stream() { return *stream; }
    // Throws OutputError when a write failed or the file cannot be renamed.
    void Commit();

private:
    std::string path;
    TemporaryFile file;
    std::unique_ptr<DescriptorBuffer> buffer;
    std::unique_ptr<std::ostream> stream;
};

}  // namespace VelkorHost
