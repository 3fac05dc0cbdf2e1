// The one exception type of Velkor: a message and an integer code.
#pragma once

#include <exception>
#include <string>

#include <velkor/VelkorExport.h>

namespace Properties {

/// Every error of the library is thrown as a CException by value, with a
/// fixed English sentence as its message and the code 0. Nothing in the
/// library catches it, so it reaches the host from the call that failed.
class VELKOR_API CException : public std::exception {
public:
    /// An error with its message and code (the library always passes 0).
    CException(const std::string& message, int code);
    /// Copies message and code.
    ///@{
    CException(const CException&) = default;
    CException& operator=(const CException&) = default;
    ///@}
    ~CException() override;

    /// The sentence that says what went wrong.
    const std::string& Message() const { return message; }
    /// The code given at construction (0 for the library's own errors).
    int Code() const { return code; }
    /// The message, for handlers of std::exception.
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
    int code;
};

}  // namespace Properties
