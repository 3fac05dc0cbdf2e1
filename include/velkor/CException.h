// The one exception type of Velkor: a message and an integer code.
#pragma once

#include <exception>
#include <string>

#include <velkor/VelkorExport.h>

namespace Properties {

class VELKOR_API CException : public std::exception {
public:
    CException(const std::string& message, int code);
    CException(const CException&) = default;
    CException& operator=(const CException&) = default;
    ~CException() override;

    const std::string& Message() const { return message; }
    int Code() const { return code; }
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
    int code;
};

}  // namespace Properties
