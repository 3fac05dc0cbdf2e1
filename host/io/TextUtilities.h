// Small string helpers of the host side.
#pragma once

#include <cstddef>
#include <string>

namespace VelkorHost {

// Without leading and trailing white space.
std::string Trim(const std::string& text);
// The same into `trimmed`, reusing its storage.
void TrimInto(const std::string& text, std::string& trimmed);
bool IsBlank(const std::string& text);
// True when `text` is `word` with white space around it (allocates nothing).
bool TrimmedEquals(const std::string& text, const char* word);

// Text from a file (a title) made safe for a terminal: control characters
// (C0, DEL, C1) and bytes that are not UTF-8 become \xHH escapes, so that no
// title can move the cursor, ring the bell or start an escape sequence.
std::string EscapeForTerminal(const std::string& text);

// A message about a record's text made to name lines of its file: every
// "line N" becomes "line N + firstLine - 1" (the record begins at the file's
// line `firstLine`).
std::string WithFileLineNumbers(const std::string& message, int firstLine);

// Text from the input quoted in a message (or a message quoting it): at most
// `limit` bytes and "...", its beginning and end kept, so that no message
// repeats a whole line of junk.
std::string ShortForMessage(const std::string& text, std::size_t limit = 60);

// "1 torsion", "2 torsions".
std::string CountOf(long long count, const std::string& singular, const std::string& plural);

}  // namespace VelkorHost
