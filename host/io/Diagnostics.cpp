/*
 * Writes the command's messages to standard error and sorts RDKit's log output by thread. The
 * first capture puts a routing buffer into RDKit's error and warning loggers, for the rest of the
 * process. On each write that buffer looks at a thread-local pointer: if set, the text goes to
 * that capture's string stream, otherwise to the earlier logger. TakeLines then cuts the raw text
 * into cleaned lines. Captures nest through a saved outer pointer, so they must end in reverse
 * order, on the thread that made them.
 */
#include "Diagnostics.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>

#include <RDGeneral/RDLog.h>

#include "TextUtilities.h"

namespace VelkorHost {

std::string DescribeLocation(const RecordLocation& location) {
    std::string text = EscapeForTerminal(location.source);
    // A title shows only together with an index above 0; with index 0 it is ignored and the source
    // stands alone.
    if (location.index > 0) {
        text += ": record " + std::to_string(location.index);
        if (!location.title.empty()) {
            text += " (" + EscapeForTerminal(location.title) + ")";
        }
    }
    return text;
}

void ReportError(const RecordLocation& location, const std::string& message) {
    std::cerr << "velkor: " << DescribeLocation(location) << ": " << message << std::endl;
}

void ReportWarning(const RecordLocation& location, const std::string& message) {
    std::cerr << "velkor: " << DescribeLocation(location) << ": warning: " << message << std::endl;
}

// --- RDKit's logs --------------------------------------------------------------

namespace {

// The capture of the calling thread, if any.
thread_local std::ostringstream* threadCapture = nullptr;

// RDKit's error and warning loggers are replaced, once, by loggers that write
// here: a thread that captures gets its own lines, any other thread's go to
// the logger that was there before (and wherever it sends them).
class ThreadRoutedLog : public std::streambuf {
public:
    explicit ThreadRoutedLog(RDLogger previous_) : previous(std::move(previous_)) {}

protected:
    // The buffer sets up no put area, so single characters arrive here and blocks in xsputn at
    // once; no text waits where another thread's output could join it.
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            const char character = static_cast<char>(c);
            xsputn(&character, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (threadCapture != nullptr) {
            threadCapture->write(text, count);
        } else if (std::ostream* out = PreviousStream()) {
            const std::lock_guard<std::mutex> lock(mutex);
            out->write(text, count);
        }
        // Reports the full count even when the text was dropped, since a short count would put the
        // logger's stream into a failed state and stop later output.
        return count;
    }

    int sync() override {
        if (threadCapture == nullptr) {
            if (std::ostream* out = PreviousStream()) {
                const std::lock_guard<std::mutex> lock(mutex);
                out->flush();
            }
        }
        return 0;
    }

private:
    // Checked on every write, so switching the earlier logger off or on still takes effect; null
    // means the text is discarded.
    std::ostream* PreviousStream() const {
        if (!previous || !previous->dp_dest || !previous->df_enabled) {
            return nullptr;
        }
        return previous->teestream != nullptr ? previous->teestream : previous->dp_dest;
    }

    RDLogger previous;
    std::mutex mutex;
};

// Member order matters: buffer copies the earlier logger before the body replaces it, as otherwise
// it would forward to itself, and stream needs the buffer's address.
struct RoutedLogger {
    ThreadRoutedLog buffer;
    std::ostream stream;
    explicit RoutedLogger(RDLogger& logger) : buffer(logger), stream(&buffer) {
        logger = std::make_shared<boost::logging::rdLogger>(&stream);
    }
};

void RouteRDKitLogs() {
    static std::once_flag once;
    // A second routing would wrap the first, so concurrent first captures wait here until both
    // loggers are replaced.
    std::call_once(once, [] {
        // Kept for the life of the process: RDKit may log until its end.
        static RoutedLogger* const error = new RoutedLogger(rdErrorLog);
        static RoutedLogger* const warning = new RoutedLogger(rdWarningLog);
        (void)error;
        (void)warning;
    });
}

}  // namespace

RDKitLogCapture::RDKitLogCapture() : outer(threadCapture) {
    RouteRDKitLogs();
    threadCapture = &text;
}

// Without this the thread would go on writing into the destroyed text stream.
RDKitLogCapture::~RDKitLogCapture() { threadCapture = outer; }

namespace {

// RDKit's "[hh:mm:ss] " time stamps, wherever they occur in a line.
std::string WithoutTimeStamps(const std::string& line) {
    std::string result;
    std::size_t i = 0;
    while (i < line.size()) {
        // The length test comes first, keeping line[i + 9] in range. For "[12:34:56] text" i moves
        // from 0 to 10, then past one space to 11, and "text" is copied.
        const bool stamp = line.size() - i >= 10 && line[i] == '[' && line[i + 3] == ':' && line[i + 6] == ':' &&
                           line[i + 9] == ']' && std::isdigit(static_cast<unsigned char>(line[i + 1])) &&
                           std::isdigit(static_cast<unsigned char>(line[i + 2])) &&
                           std::isdigit(static_cast<unsigned char>(line[i + 4])) &&
                           std::isdigit(static_cast<unsigned char>(line[i + 5])) &&
                           std::isdigit(static_cast<unsigned char>(line[i + 7])) &&
                           std::isdigit(static_cast<unsigned char>(line[i + 8]));
        if (stamp) {
            i += 10;
            if (i < line.size() && line[i] == ' ') {
                ++i;
            }
        } else {
            result += line[i++];
        }
    }
    return result;
}

// Without RDKit's own "Warning:" or "ERROR:" tag; the command adds its own.
std::string WithoutSeverity(const std::string& line) {
    for (const char* tag : {"warning", "error"}) {
        const std::size_t length = std::strlen(tag);
        if (line.size() > length && strncasecmp(line.c_str(), tag, length) == 0) {
            // Spaces may precede the colon: "WARNING : text" gives "text", while "Errors found: 2"
            // stays whole because an "s" follows the tag.
            const std::size_t colon = line.find_first_not_of(' ', length);
            if (colon != std::string::npos && line[colon] == ':') {
                return Trim(line.substr(colon + 1));
            }
        }
    }
    return line;
}

}  // namespace

std::vector<std::string> RDKitLogCapture::TakeLines() {
    std::vector<std::string> lines;
    std::istringstream logged(text.str());
    std::string line;
    while (std::getline(logged, line)) {
        // Stamps go first, because the severity tag is recognised only at the start of the line.
        line = WithoutSeverity(Trim(WithoutTimeStamps(line)));
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    text.str(std::string());
    text.clear();
    return lines;
}

std::vector<std::string> WithoutTypingNotices(std::vector<std::string> lines) {
    // Matches only at the start, so the lines must already be free of time stamps, as TakeLines
    // leaves them.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& line) { return line.compare(0, 9, "UFFTYPER:") == 0; }),
                lines.end());
    return lines;
}

// --- the library's diagnostics ------------------------------------------------

LibraryDiagnostics::LibraryDiagnostics(std::vector<std::string>& lines)
    : handler([&lines](const std::string& line) {
          // The handler keeps a reference to the caller's vector, which must outlive this object.
          std::string text = Trim(line);
          if (!text.empty()) {
              lines.push_back(std::move(text));
          }
      }) {}

}  // namespace VelkorHost
