/*
 * Formats the command's messages and gathers what RDKit and the velkor library would print
 * themselves. For RDKit, the global error and warning loggers are swapped for ones that write into
 * a string stream, which TakeLines cleans and empties; for the library, a scoped handler appends
 * each line to the caller's vector. Both captures last as long as their objects.
 */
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
    // With index 0 the title is left out too, as the text then names the whole file.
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

struct RDKitLogCapture::SavedLoggers {
    RDLogger error;
    RDLogger warning;
};

// The current loggers are saved before the body replaces them. Nested captures must end in reverse
// order, or an outer one's logger would be put back after its stream is gone.
RDKitLogCapture::RDKitLogCapture() : saved(new SavedLoggers{rdErrorLog, rdWarningLog}) {
    rdErrorLog = std::make_shared<boost::logging::rdLogger>(&text);
    rdWarningLog = std::make_shared<boost::logging::rdLogger>(&text);
}

RDKitLogCapture::~RDKitLogCapture() {
    rdErrorLog = saved->error;
    rdWarningLog = saved->warning;
}

namespace {

// RDKit's "[hh:mm:ss] " time stamps, wherever they occur in a line.
std::string WithoutTimeStamps(const std::string& line) {
    std::string result;
    std::size_t i = 0;
    while (i < line.size()) {
        // The length test comes first and keeps the look-ahead to line[i + 9] inside the string.
        // "[12:34:56] text" becomes "text".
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
            // The tag counts only when a colon follows, with or without spaces between: "Warning :
            // x" gives "x", while "Error reading x" stays whole.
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
        // Time stamps go first, since the severity tag is recognised only at the start of the
        // line.
        line = WithoutSeverity(Trim(WithoutTimeStamps(line)));
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    // Emptied in place because the installed loggers hold a pointer to this stream.
    text.str(std::string());
    text.clear();
    return lines;
}

// --- the library's diagnostics ------------------------------------------------

LibraryDiagnostics::LibraryDiagnostics(std::vector<std::string>& lines)
    : handler([&lines](const std::string& line) {
          // `lines` is held by reference, so the caller's vector must outlive this object.
          std::string text = Trim(line);
          if (!text.empty()) {
              lines.push_back(std::move(text));
          }
      }) {}

}  // namespace VelkorHost
