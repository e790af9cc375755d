#pragma once
// The base class of the library's errors (EWaveMixError among them). It carries only its
// message, as a byte string, never re-encoded: the mixer's are fixed English texts, some in code
// page 1252, with file names in them as the caller gave them.
#include <exception>
#include <string>
#include <utility>

#include <wavemix/platform/base/Export.h>
#include <wavemix/platform/base/Namespace.h>

namespace wavemix {

class WAVEMIX_API Exception : public std::exception {
public:
    explicit Exception(std::string message) : FMessage(std::move(message)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

// An input/output error of a file, carrying the system's text for the failure.
class WAVEMIX_API EInOutError : public Exception {
public:
    EInOutError(std::string message, int code) : Exception(std::move(message)), ErrorCode(code) {}
    int ErrorCode;
};

} // namespace wavemix
