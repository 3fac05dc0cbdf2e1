// The temporary files of outputs not yet complete, kept where a signal
// handler can remove them: a process that ends at once (a second Ctrl-C)
// leaves none behind.
#pragma once

#include <string>

namespace VelkorHost {

// Notes a temporary file; returns its slot for Forget, or -1 when every slot
// is taken (the file is then only removed the ordinary way).
int RememberPendingFile(const std::string& path);
// The file is gone or complete: the handler must leave it alone.
void ForgetPendingFile(int slot);
// Removes every noted file. Async-signal-safe.
void RemovePendingFiles();

}  // namespace VelkorHost
