#pragma once
// libpipewire-0.3, loaded when first needed rather than linked: a machine without PipeWire
// still plays through ALSA, and the mixer library brings its users no new dependency. Only the
// functions the library exports are here; the loop and core calls that are inline in its
// headers work through the objects these make.
#include <pipewire/pipewire.h>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix::waveout {

struct PipeWire {
    decltype(&pw_init) init;
    decltype(&pw_thread_loop_new) threadLoopNew;
    decltype(&pw_thread_loop_destroy) threadLoopDestroy;
    decltype(&pw_thread_loop_start) threadLoopStart;
    decltype(&pw_thread_loop_stop) threadLoopStop;
    decltype(&pw_thread_loop_lock) lock;
    decltype(&pw_thread_loop_unlock) unlock;
    decltype(&pw_thread_loop_get_loop) threadLoopGetLoop;
    decltype(&pw_context_new) contextNew;
    decltype(&pw_context_destroy) contextDestroy;
    decltype(&pw_context_connect) contextConnect;
    decltype(&pw_context_get_data_loop) contextGetDataLoop;
    decltype(&pw_data_loop_invoke) dataLoopInvoke;
    decltype(&pw_core_disconnect) coreDisconnect;
    decltype(&pw_properties_new) propertiesNew;
    decltype(&pw_properties_set) propertiesSet;
    decltype(&pw_stream_new) streamNew;
    decltype(&pw_stream_add_listener) streamAddListener;
    decltype(&pw_stream_connect) streamConnect;
    decltype(&pw_stream_destroy) streamDestroy;
    decltype(&pw_stream_dequeue_buffer) dequeueBuffer;
    decltype(&pw_stream_queue_buffer) queueBuffer;
    decltype(&pw_stream_set_active) setActive;
    decltype(&pw_stream_flush) flush;
    decltype(&pw_stream_get_time_n) getTime;
};

// The library, initialised, or nil where it is not installed (or too old to have every
// function). Loaded once and kept: it does not unload cleanly.
const PipeWire* LoadPipeWire();

} // namespace wavemix::waveout
