// The results on standard output, one line per record, for every subcommand.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace VelkorCli {

// One JSON object on one line. Text that is not UTF-8 (a title from a file
// in another encoding) is written with U+FFFD in place of the bad bytes, so
// that no record fails for its title.
std::string JsonLine(const nlohmann::ordered_json& object);

// Writes the line to standard output at once. Returns false, and notes the
// stop (as a SIGPIPE), when standard output is closed or a write fails.
bool PrintResultLine(const std::string& line);

}  // namespace VelkorCli
