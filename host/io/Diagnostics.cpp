#include "Diagnostics.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <iostream>

#include <RDGeneral/RDLog.h>

#include "TextUtilities.h"

namespace VelkorHost {

std::string DescribeLocation(const RecordLocation& location) {
    std::string text = location.source;
    if (location.index > 0) {
        text += ": record " + std::to_string(location.index);
        if (!location.title.empty()) {
            text += " (" + location.title + ")";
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

// --- the library's standard output ---------------------------------------------

LibraryOutputCapture::LibraryOutputCapture() : file(std::tmpfile()) {}

LibraryOutputCapture::~LibraryOutputCapture() {
    if (savedStdout >= 0) {
        End();
    }
    if (file) {
        std::fclose(file);
    }
}

void LibraryOutputCapture::Begin() {
    if (!file || savedStdout >= 0) {
        return;
    }
    std::cout.flush();
    std::fflush(stdout);
    savedStdout = dup(STDOUT_FILENO);
    if (savedStdout < 0) {
        return;
    }
    // The file is emptied only when the last call left something in it.
    if ((holdsText && ftruncate(fileno(file), 0) != 0) || dup2(fileno(file), STDOUT_FILENO) < 0) {
        close(savedStdout);
        savedStdout = -1;
    }
}

std::vector<std::string> LibraryOutputCapture::End() {
    std::vector<std::string> lines;
    if (savedStdout < 0) {
        return lines;
    }
    std::cout.flush();
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    savedStdout = -1;
    struct stat status;
    holdsText = fstat(fileno(file), &status) != 0 || status.st_size != 0;
    if (!holdsText) {
        return lines;  // the usual case: nothing was printed
    }

    // The descriptor's offset moved with the library's writes; read from the
    // start through the stream, whose own position is still there.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, count);
    }
    std::rewind(file);
    std::istringstream printed(text);
    std::string line;
    while (std::getline(printed, line)) {
        line = Trim(line);
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

CapturedLibraryCall::CapturedLibraryCall(LibraryOutputCapture& capture_, std::vector<std::string>& lines_)
    : capture(capture_), lines(lines_) {
    capture.Begin();
}

CapturedLibraryCall::~CapturedLibraryCall() {
    std::vector<std::string> printed = capture.End();
    lines.insert(lines.end(), printed.begin(), printed.end());
}

}  // namespace VelkorHost
