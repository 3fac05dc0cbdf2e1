/*
 * Formats results as single JSON lines and prints them, flushing after each one so that a reader
 * at the other end of a pipe gets it at once and a failed write is noticed at that record.
 */
#include "ResultLines.h"

#include <iostream>

#include "InterruptSignal.h"

namespace VelkorCli {

std::string JsonLine(const nlohmann::ordered_json& object) {
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool PrintResultLine(const std::string& line) {
    if (std::cout.good()) {
        std::cout << line << '\n';
        std::cout.flush();
    }
    if (!std::cout.good()) {
        VelkorHost::InterruptSignal::OutputClosed();
        return false;
    }
    return true;
}

}  // namespace VelkorCli
