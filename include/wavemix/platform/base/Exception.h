#pragma once
// The base class of every error this program raises: the mixer's, the form library's and the
// record file's. It carries only its message, as a byte string (the toy's texts are Shift-JIS,
// the mixer's are fixed English texts, some in code page 1252), so it is never re-encoded.
#include <exception>
#include <string>
#include <utility>

#include <wavemix/platform/base/Export.h>

class WAVEMIX_API Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// An input/output error of the file layer, carrying the system's text for the failure.
class WAVEMIX_API EInOutError : public Exception {
public:
    EInOutError(std::string message, int code) : Exception(std::move(message)), ErrorCode(code) {}
    int ErrorCode;
};
