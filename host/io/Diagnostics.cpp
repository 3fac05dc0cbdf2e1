#include "Diagnostics.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <iostream>

#include <RDGeneral/RDLog.h>

#include "TextUtilities.h"

namespace VelkorHost {

std::string DescribeLocation(const RecordLocation& location) {
    std::string text = EscapeForTerminal(location.source);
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

// The text of the RDKitLogCapture alive on this thread, or null.
thread_local std::ostringstream* capturing = nullptr;

// RDKit's loggers are globals that every thread logs through, so they are
// replaced once, for good, by loggers whose stream hands each piece of text
// to the capture of the thread that logs it, or else to the logger that was
// in place before (which may print nothing).
class RoutedBuffer : public std::streambuf {
public:
    explicit RoutedBuffer(RDLogger before) : before(std::move(before)) {}

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (capturing != nullptr) {
            capturing->write(text, count);
        } else if (before && before->df_enabled && before->dp_dest != nullptr) {
            before->dp_dest->write(text, count);
        }
        return count;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char one = traits_type::to_char_type(c);
            xsputn(&one, 1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        if (capturing == nullptr && before && before->dp_dest != nullptr) {
            before->dp_dest->flush();
        }
        return 0;
    }

private:
    RDLogger before;
};

struct RoutedLogger {
    explicit RoutedLogger(RDLogger& global) : buffer(global), stream(&buffer) {
        global = std::make_shared<boost::logging::rdLogger>(&stream);
    }
    RoutedBuffer buffer;
    std::ostream stream;
};

void RouteRDKitLogs() {
    // Made once, before the first capture, and kept to the end of the
    // process: RDKit may log from any thread at any time.
    static RoutedLogger* const error = new RoutedLogger(rdErrorLog);
    static RoutedLogger* const warning = new RoutedLogger(rdWarningLog);
    (void)error;
    (void)warning;
}

}  // namespace

RDKitLogCapture::RDKitLogCapture() : outer(capturing) {
    RouteRDKitLogs();
    capturing = &text;
}

RDKitLogCapture::~RDKitLogCapture() { capturing = outer; }

namespace {

// RDKit's "[hh:mm:ss] " time stamps, wherever they occur in a line.
std::string WithoutTimeStamps(const std::string& line) {
    std::string result;
    std::size_t i = 0;
    while (i < line.size()) {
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
        line = WithoutSeverity(Trim(WithoutTimeStamps(line)));
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    text.str(std::string());
    text.clear();
    return lines;
}

// --- the library's diagnostics ------------------------------------------------

LibraryDiagnostics::LibraryDiagnostics(std::vector<std::string>& lines)
    : handler([&lines](const std::string& line) {
          std::string text = Trim(line);
          if (!text.empty()) {
              lines.push_back(std::move(text));
          }
      }) {}

}  // namespace VelkorHost
