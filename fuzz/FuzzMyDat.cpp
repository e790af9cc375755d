// The play record reader over arbitrary file content. Whatever the bytes, reading either fails
// with EInOutError or gives a record that the writer stores and the reader reads back into the
// very same five values, in the exact five-line form.
#include "app/flow/MyDat.h"
#include "fuzz/FuzzSupport.h"
#include <wavemix/platform/base/Exception.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string folder = FuzzScratchFolder("mydat");
    const std::string input = folder + "/in.dat";
    const std::string output = folder + "/out.dat";
    FuzzWriteFile(input, data, size);

    tmy my;
    try {
        ReadPlayRecord(my, input);
    } catch (const EInOutError&) {
        return 0;
    }
    FUZZ_CHECK(my.memo.find('\r') == std::string::npos);
    FUZZ_CHECK(my.memo.find('\x1a') == std::string::npos);

    WritePlayRecord(my, output);
    std::string expected = my.memo + "\r\n";
    for (LONG value : {my.runs, my.keep1, my.keep2, my.keep3})
        expected += std::to_string(value) + "\r\n";
    FUZZ_CHECK(FuzzReadFile(output) == expected);

    tmy back;
    back.runs = 1; // start values that a reader must overwrite
    back.keep3 = -1;
    ReadPlayRecord(back, output);
    FUZZ_CHECK(back == my);
    return 0;
}
