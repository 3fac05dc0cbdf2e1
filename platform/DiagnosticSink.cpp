/*
 * Routes each diagnostic line to a handler kept per thread, or to stdout, newline added and
 * flushed, when that thread has none.
 */
#include <velkor/DiagnosticSink.h>

#include <cstdio>

namespace Velkor {

namespace {

DiagnosticHandler& ThreadHandler() {
    thread_local DiagnosticHandler handler;
    return handler;
}

}  // namespace

// Swaps in the new handler and returns the old one, so a caller can restore it.
DiagnosticHandler SetDiagnosticHandler(DiagnosticHandler handler) {
    DiagnosticHandler previous = std::move(ThreadHandler());
    ThreadHandler() = std::move(handler);
    return previous;
}

void WriteDiagnostic(const std::string& line) {
    const DiagnosticHandler& handler = ThreadHandler();
    if (handler) {
        handler(line);
        return;
    }
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace Velkor
