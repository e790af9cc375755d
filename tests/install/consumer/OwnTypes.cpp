// The program's own Exception, MSG and GetLastError beside the mixer's headers. Its Exception
// has a typeinfo of its own in the program, which must not stand in for any of the library's:
// a mixer failure is still caught as std::exception (main.cpp).
#include <wavemix/WaveMix.h>
#include <wavemix/platform/messages/Messages.h>
#include <wavemix/platform/waveout/WaveOut.h>

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    ~Exception() override;
};
Exception::~Exception() = default;

struct MSG {
    int own;
};

int GetLastError() {
    return 7;
}

bool OwnTypesAgree() {
    MSG message{7};
    try {
        throw Exception("own");
    } catch (const Exception& error) {
        return message.own == GetLastError() && std::string(error.what()) == "own";
    }
}
