/*
 * Prepares text for records, messages and the terminal. Trimming and blank tests share one set of
 * ASCII white space, while shortening and escaping look at the UTF-8 structure, so that neither
 * cuts through a valid character. Escaping goes character by character: a decoder measures each
 * sequence, and whatever it refuses is written out as hex bytes. No function keeps state between
 * calls.
 */
#include "TextUtilities.h"

#include <cctype>
#include <cstdio>

namespace VelkorHost {

namespace {

const char* const whiteSpace = " \t\r\n\f\v";

// The length of the UTF-8 sequence at `at` and its code point, or 0 when the
// bytes there are no valid sequence (overlong forms and surrogates included).
std::size_t Utf8Sequence(const std::string& text, std::size_t at, unsigned int& codePoint) {
    const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // The smallest code point that needs this length. A smaller result is an overlong form: C0 80
    // decodes to 0, but two bytes start at 0x80.
    unsigned int minimum = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        codePoint = (codePoint << 6) | (byte(at + k) & 0x3Fu);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

}  // namespace

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = text.find_last_not_of(whiteSpace);
    return text.substr(first, last - first + 1);
}

// Gives what Trim gives, but in the caller's string, whose storage a loop can reuse.
void TrimInto(const std::string& text, std::string& trimmed) {
    const std::size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string::npos) {
        trimmed.clear();
        return;
    }
    const std::size_t last = text.find_last_not_of(whiteSpace);
    trimmed.assign(text, first, last - first + 1);
}

std::string ShortForMessage(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    // The beginning and the end (where a message names its line), each cut
    // at a character's first byte.
    const auto isContinuation = [&text](std::size_t at) {
        return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    };
    // Two thirds of the limit go to the beginning and the rest to the end: a limit of 9 keeps
    // bytes 0 to 5 and 17 to 19 of 20. The adjustments only widen the gap, so the result has at
    // most limit + 3 bytes.
    std::size_t head = limit * 2 / 3;
    while (head > 0 && isContinuation(head)) {
        --head;
    }
    std::size_t tail = text.size() - (limit - limit * 2 / 3);
    while (tail < text.size() && isContinuation(tail)) {
        ++tail;
    }
    return text.substr(0, head) + "..." + text.substr(tail);
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(whiteSpace) == std::string::npos; }

bool TrimmedEquals(const std::string& text, const char* word) {
    const std::size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string::npos) {
        return *word == '\0';
    }
    const std::size_t last = text.find_last_not_of(whiteSpace);
    return text.compare(first, last - first + 1, word) == 0;
}

std::string EscapeForTerminal(const std::string& text) {
    std::string safe;
    safe.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        unsigned int codePoint = 0;
        const std::size_t length = Utf8Sequence(text, at, codePoint);
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
        // The length must be tested too, since a refused sequence can leave a half-built code
        // point. Tabs and line breaks count as control characters here, as do 0x80 to 0x9F, so the
        // valid pair C2 9B is escaped as two bytes.
        if (length > 0 && !control) {
            safe.append(text, at, length);
            at += length;
            continue;
        }
        // A refused sequence gives up a single byte, so that decoding can resume at the next one.
        for (std::size_t k = 0; k < (length > 0 ? length : 1); ++k) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at + k]));
            safe += escape;
        }
        at += length > 0 ? length : 1;
    }
    return safe;
}

std::string WithFileLineNumbers(const std::string& message, int firstLine) {
    if (firstLine <= 1) {
        return message;
    }
    const std::string word = "line ";
    std::string result;
    std::size_t at = 0;
    for (std::size_t found = message.find(word); found != std::string::npos; found = message.find(word, at)) {
        std::size_t digits = found + word.size();
        while (digits < message.size() && std::isdigit(static_cast<unsigned char>(message[digits]))) {
            ++digits;
        }
        result.append(message, at, found + word.size() - at);
        const std::size_t start = found + word.size();
        // Keeps the number after a longer word, as in "newline 3", from being shifted.
        const bool wholeWord = found == 0 || !std::isalpha(static_cast<unsigned char>(message[found - 1]));
        // At most nine digits are converted, which stol can hold even where long has 32 bits;
        // longer numbers are copied unchanged.
        if (wholeWord && digits > start && digits - start < 10) {
            result += std::to_string(std::stol(message.substr(start, digits - start)) + firstLine - 1);
        } else {
            result.append(message, start, digits - start);
        }
        at = digits;
    }
    result.append(message, at, std::string::npos);
    return result;
}

std::string CountOf(long long count, const std::string& singular, const std::string& plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

}  // namespace VelkorHost
