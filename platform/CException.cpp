/*
 * Stores the message and code that the thrower passes in.
 */
#include <velkor/CException.h>

namespace Properties {

CException::CException(const std::string& message_, int code_) : message(message_), code(code_) {}

CException::~CException() = default;

}  // namespace Properties
