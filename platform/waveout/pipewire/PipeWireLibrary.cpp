/*
 * Opens the PipeWire library at run time and fills one process-wide table of function pointers
 * from it. The work happens inside the first call, and its outcome, good or bad, is kept, so a
 * failed load is not tried again. Callers must test the result for null before using a pointer
 * from the table.
 */
#include "platform/waveout/pipewire/PipeWireLibrary.h"

#include <dlfcn.h>
#include <type_traits>

namespace wavemix::waveout {

const PipeWire* LoadPipeWire() {
    static PipeWire pw;
    // Initialisation of a local static runs once even when several threads arrive together; the
    // others wait, so none sees a half-filled table.
    static const bool loaded = [] {
        void* library = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return false;
        auto find = [library](auto& function, const char* name) {
            // dlsym returns an untyped pointer and the cast takes the field's type, so a name
            // paired with the wrong field would still compile.
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        // The chain stops at the first missing name and leaves the later fields null, which is why
        // a partly filled table is withheld.
        const bool all =
            find(pw.init, "pw_init") && find(pw.threadLoopNew, "pw_thread_loop_new") &&
            find(pw.threadLoopDestroy, "pw_thread_loop_destroy") &&
            find(pw.threadLoopStart, "pw_thread_loop_start") &&
            find(pw.threadLoopStop, "pw_thread_loop_stop") &&
            find(pw.lock, "pw_thread_loop_lock") && find(pw.unlock, "pw_thread_loop_unlock") &&
            find(pw.threadLoopGetLoop, "pw_thread_loop_get_loop") &&
            find(pw.contextNew, "pw_context_new") &&
            find(pw.contextDestroy, "pw_context_destroy") &&
            find(pw.contextConnect, "pw_context_connect") &&
            find(pw.contextGetDataLoop, "pw_context_get_data_loop") &&
            find(pw.dataLoopInvoke, "pw_data_loop_invoke") &&
            find(pw.coreDisconnect, "pw_core_disconnect") &&
            find(pw.propertiesNew, "pw_properties_new") &&
            find(pw.propertiesSet, "pw_properties_set") && find(pw.streamNew, "pw_stream_new") &&
            find(pw.streamAddListener, "pw_stream_add_listener") &&
            find(pw.streamConnect, "pw_stream_connect") &&
            find(pw.streamDestroy, "pw_stream_destroy") &&
            find(pw.dequeueBuffer, "pw_stream_dequeue_buffer") &&
            find(pw.queueBuffer, "pw_stream_queue_buffer") &&
            find(pw.setActive, "pw_stream_set_active") && find(pw.flush, "pw_stream_flush") &&
            // The newest of them (0.3.50): an older library lacks the stream's full time report.
            find(pw.getTime, "pw_stream_get_time_n");
        if (!all)
            return false;
        // Must come before other PipeWire calls; the nulls mean there is no command line to pass.
        pw.init(nullptr, nullptr);
        return true;
    }();
    return loaded ? &pw : nullptr;
}

} // namespace wavemix::waveout
