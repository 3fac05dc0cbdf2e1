/*
 * Turns the exception that ended a record into words for the user: ordinary messages pass through
 * trimmed, while a failed RDKit check whose text reads as source code is replaced by one of two
 * fixed sentences.
 */
#include "FailureText.h"

#include <RDGeneral/Invariant.h>

#include "TextUtilities.h"

namespace VelkorHost {

namespace {

// RDKit's checks carry either a sentence ("attempt to add self-bond") or the
// checked expression ("bond_pin->getEndAtomIdx()").
bool LooksLikeCode(const std::string& text) {
    // An empty message or a single word counts as code as well, as neither would explain anything.
    return text.empty() || text.find("->") != std::string::npos || text.find("::") != std::string::npos ||
           text.find("()") != std::string::npos || text.find(' ') == std::string::npos;
}

}  // namespace

std::string DescribeFailure(const std::exception& error) {
    const auto* check = dynamic_cast<const Invar::Invariant*>(&error);
    const std::string message = Trim(error.what());
    if (check == nullptr || !LooksLikeCode(message)) {
        return message;
    }
    if (check->toString().find("Range Error") != std::string::npos) {
        return "an atom or bond index in the record is out of range (a bond names an atom the record does not have)";
    }
    return "RDKit cannot build this molecule: its atoms and bonds do not fit together";
}

}  // namespace VelkorHost
