/*
 * Turns failures into status codes and keeps one message per thread for the C caller to fetch.
 * Exceptions are sorted by type into a status, and their text goes through the same storing step
 * as directly reported errors. Success does not clear the message, so it means something only
 * after a failing call.
 */
#include "mixer/capi/Status.h"

#include "platform/text/CodePage1252.h"
#include <wavemix/WaveMix.h>
#include <wavemix/wavemix.h>

#include <exception>
#include <new>

namespace wavemix::capi {
namespace {

thread_local std::string lastError;

// Keeping a message may itself run out of memory: then a fixed text, which needs none.
const char* kOutOfMemory = "Out of memory";
thread_local bool lastErrorFixed = false;

} // namespace

int Fail(int status, const std::string& message) {
    try {
        lastError = Utf8FromCodePage1252(message, true);
        lastErrorFixed = false;
    } catch (...) {
        lastErrorFixed = true;
    }
    return status;
}

int FailFromCurrentException() noexcept {
    try {
        // Rethrows the exception in flight to learn its type; std::bad_alloc must be caught before
        // std::exception, its base.
        throw;
    } catch (const EWaveMixError& error) {
        return Fail(WAVEMIX_E_MIXER, error.Message());
    } catch (const std::bad_alloc&) {
        return Fail(WAVEMIX_E_MEMORY, kOutOfMemory);
    } catch (const wavemix::Exception& error) {
        return Fail(WAVEMIX_E_INTERNAL, error.Message());
    } catch (const std::exception& error) {
        return Fail(WAVEMIX_E_INTERNAL, error.what());
    } catch (...) {
        return Fail(WAVEMIX_E_INTERNAL, "Unknown failure inside the mixer");
    }
}

} // namespace wavemix::capi

extern "C" const char* wavemix_error(void) {
    using namespace wavemix::capi;
    return lastErrorFixed ? kOutOfMemory : lastError.c_str();
}
