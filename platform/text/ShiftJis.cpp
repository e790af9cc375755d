#include "platform/text/ShiftJis.h"

#include <wavemix/platform/base/Exception.h>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// One conversion descriptor for the length of one call; iconv keeps state in it, so it is
// not shared between calls (or threads).
class Converter {
public:
    Converter(const char* to, const char* from) : FHandle(iconv_open(to, from)) {
        if (FHandle == reinterpret_cast<iconv_t>(-1))
            throw Exception(std::string("No conversion from ") + from + " to " + to + ": " +
                            std::strerror(errno));
    }
    ~Converter() { iconv_close(FHandle); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much of [in, in + left) as it can into `out`; returns 0 when all was
    // converted, else the errno that stopped it (EILSEQ or EINVAL) with `in`/`left` at the
    // offending byte.
    int Run(const char*& in, std::size_t& left, std::string& out) {
        char buffer[256];
        while (left > 0) {
            char* inPtr = const_cast<char*>(in); // iconv's prototype is not const-correct
            char* outPtr = buffer;
            std::size_t room = sizeof buffer;
            std::size_t result = iconv(FHandle, &inPtr, &left, &outPtr, &room);
            int error = result == static_cast<std::size_t>(-1) ? errno : 0;
            in = inPtr;
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (error != 0 && error != E2BIG)
                return error;
        }
        return 0;
    }

private:
    iconv_t FHandle;
};

} // namespace

std::string Utf8ToShiftJis(std::string_view utf8) {
    Converter converter("CP932", "UTF-8");
    std::string out;
    const char* in = utf8.data();
    std::size_t left = utf8.size();
    if (int error = converter.Run(in, left, out); error != 0)
        throw Exception("Text cannot be converted to Shift-JIS at byte " +
                        std::to_string(utf8.size() - left) + ": " + std::strerror(error));
    return out;
}

std::string ShiftJisToUtf8(std::string_view shiftJis) {
    Converter converter("UTF-8", "CP932");
    std::string out;
    const char* in = shiftJis.data();
    std::size_t left = shiftJis.size();
    while (left > 0) {
        if (converter.Run(in, left, out) == 0)
            break;
        out += "\xEF\xBF\xBD"; // U+FFFD in place of the byte that starts no character
        ++in;
        --left;
    }
    return out;
}
