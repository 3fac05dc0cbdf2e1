// Where the library's diagnostics go: the few lines it writes about work
// that carries on regardless (an eigen solve that failed, the cap on
// symmetry mappings reached just before its exception). By default they go
// to standard output; a host that keeps standard output for its own results
// sets a handler instead. Handlers are per thread, so threads that align at
// the same time each receive their own lines and need no lock.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <velkor/VelkorExport.h>

namespace Velkor {

/// Receives one diagnostic line, without its line feed.
using DiagnosticHandler = std::function<void(const std::string& line)>;

/// Sends the calling thread's diagnostics to `handler`; an empty handler
/// sends them to standard output again. Returns the handler it replaces.
VELKOR_API DiagnosticHandler SetDiagnosticHandler(DiagnosticHandler handler);

/// Hands `line` to the calling thread's handler or, with none set, writes it
/// and a line feed to standard output and flushes.
VELKOR_API void WriteDiagnostic(const std::string& line);

/// Sets a handler on the calling thread for the object's lifetime, then puts
/// back the one before (also when the library throws).
class ScopedDiagnosticHandler {
public:
    /// Installs `handler` on the calling thread.
    explicit ScopedDiagnosticHandler(DiagnosticHandler handler) : previous(SetDiagnosticHandler(std::move(handler))) {}
    ScopedDiagnosticHandler(const ScopedDiagnosticHandler&) = delete;
    ScopedDiagnosticHandler& operator=(const ScopedDiagnosticHandler&) = delete;
    ~ScopedDiagnosticHandler() { SetDiagnosticHandler(std::move(previous)); }

private:
    DiagnosticHandler previous;
};

}  // namespace Velkor
