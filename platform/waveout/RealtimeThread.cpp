// RTKit is asked over the system bus with libdbus, loaded when first needed rather than linked:
// a machine without D-Bus (a container, a build host) plays all the same, and the mixer library
// brings its users no new dependency.
#include "platform/waveout/RealtimeThread.h"

#include "platform/waveout/RealtimePlan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <dbus/dbus.h>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/resource.h>
#include <type_traits>
#include <unistd.h>

namespace wavemix::waveout {

namespace {

// The bound is for each request. Asking RTKit takes up to three, two properties and the grant, so
// a silent service can hold the caller for about 1.5 seconds.
constexpr int kBusTimeoutMs = 500;

// Maps infinity to the largest 64-bit value, so that it loses every std::min in the plan.
std::uint64_t Figure(rlim_t value) {
    return value == RLIM_INFINITY ? kUnlimited : static_cast<std::uint64_t>(value);
}

// A limit that cannot be read keeps its default: no direct priority, and unlimited real-time CPU
// time, which makes the plan set a cap.
RealtimeLimits ReadLimits() {
    RealtimeLimits limits;
    rlimit value{};
    if (getrlimit(RLIMIT_RTPRIO, &value) == 0)
        limits.rtprio = Figure(value.rlim_cur);
    if (getrlimit(RLIMIT_RTTIME, &value) == 0) {
        limits.rttime = Figure(value.rlim_cur);
        limits.rttimeMax = Figure(value.rlim_max);
    }
    // Root may lack CAP_SYS_NICE (in a container); then the request fails and RTKit is asked.
    limits.privileged = geteuid() == 0;
    return limits;
}

// True when the cap is in place, including when nothing had to change. The limit belongs to the
// whole process, and an unprivileged process cannot raise the hard limit again once it is lowered.
bool CapRtTime(const RealtimeLimits& limits, std::uint64_t most) {
    const auto cap = RtTimeCap(limits, most);
    if (!cap)
        return true;
    const rlimit value{static_cast<rlim_t>(*cap), static_cast<rlim_t>(*cap)};
    return setrlimit(RLIMIT_RTTIME, &value) == 0;
}

// The libdbus calls RTKit needs.
struct Bus {
    // decltype takes each type from the libdbus header without referring to the function itself,
    // so nothing has to be linked.
    decltype(&dbus_error_init) errorInit;
    decltype(&dbus_error_free) errorFree;
    decltype(&dbus_bus_get_private) getPrivate;
    decltype(&dbus_connection_set_exit_on_disconnect) setExitOnDisconnect;
    decltype(&dbus_connection_close) close;
    decltype(&dbus_connection_unref) unref;
    decltype(&dbus_message_new_method_call) newCall;
    decltype(&dbus_message_append_args) appendArgs;
    decltype(&dbus_connection_send_with_reply_and_block) sendAndWait;
    decltype(&dbus_message_unref) unrefMessage;
    decltype(&dbus_message_iter_init) iterInit;
    decltype(&dbus_message_iter_get_arg_type) argType;
    decltype(&dbus_message_iter_recurse) recurse;
    decltype(&dbus_message_iter_get_basic) basic;
};

// libdbus, or nil where it is not installed. Loaded once and kept: it does not unload cleanly.
const Bus* LoadBus() {
    static Bus bus;
    // The initialiser runs once even when several threads arrive together, and a failure is
    // remembered as well. A missing function ends the chain with bus partly filled, so bus is
    // handed out only when every lookup succeeded.
    static bool loaded = [] {
        void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return false;
        auto find = [library](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        return find(bus.errorInit, "dbus_error_init") && find(bus.errorFree, "dbus_error_free") &&
               find(bus.getPrivate, "dbus_bus_get_private") &&
               find(bus.setExitOnDisconnect, "dbus_connection_set_exit_on_disconnect") &&
               find(bus.close, "dbus_connection_close") &&
               find(bus.unref, "dbus_connection_unref") &&
               find(bus.newCall, "dbus_message_new_method_call") &&
               find(bus.appendArgs, "dbus_message_append_args") &&
               find(bus.sendAndWait, "dbus_connection_send_with_reply_and_block") &&
               find(bus.unrefMessage, "dbus_message_unref") &&
               find(bus.iterInit, "dbus_message_iter_init") &&
               find(bus.argType, "dbus_message_iter_get_arg_type") &&
               find(bus.recurse, "dbus_message_iter_recurse") &&
               find(bus.basic, "dbus_message_iter_get_basic");
    }();
    return loaded ? &bus : nullptr;
}

// Serves as the bus name, as the interface of MakeThreadRealtime and as the interface whose
// properties are read.
constexpr const char* kRtKit = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtKitPath = "/org/freedesktop/RealtimeKit1";

// A private connection to the system bus, closed when done.
class RtKit {
public:
    // The connection is private because a shared one belongs to the whole process and must not be
    // closed here. A failure shows as a null connection, so the error text is dropped at once.
    explicit RtKit(const Bus& bus) : FBus(bus) {
        DBusError error;
        FBus.errorInit(&error);
        FConnection = FBus.getPrivate(DBUS_BUS_SYSTEM, &error);
        FBus.errorFree(&error);
        // Connections from dbus_bus_get_private end the process when the bus goes away unless this
        // is switched off.
        if (FConnection != nullptr)
            FBus.setExitOnDisconnect(FConnection, false);
    }
    ~RtKit() {
        if (FConnection == nullptr)
            return;
        // libdbus wants a private connection closed before its last reference is dropped.
        FBus.close(FConnection);
        FBus.unref(FConnection);
    }
    RtKit(const RtKit&) = delete;
    RtKit& operator=(const RtKit&) = delete;

    bool Connected() const { return FConnection != nullptr; }

    // An integer property; false when RTKit does not answer.
    bool Property(const char* name, std::int64_t& value) {
        DBusMessage* call =
            FBus.newCall(kRtKit, kRtKitPath, "org.freedesktop.DBus.Properties", "Get");
        if (call == nullptr)
            return false;
        // The append call takes the address of each value, so the string needs a pointer variable
        // of its own.
        const char* interface = kRtKit;
        bool ok = false;
        if (FBus.appendArgs(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                            DBUS_TYPE_INVALID)) {
            // On any failure value stays as it was. The reply is released here and the call below,
            // on success and failure alike.
            if (DBusMessage* reply = Send(call)) {
                ok = ReadInteger(reply, value);
                FBus.unrefMessage(reply);
            }
        }
        FBus.unrefMessage(call);
        return ok;
    }

    // The id is the kernel's thread id, not a pthread_t.
    bool MakeRealtime(pid_t thread, int priority) {
        DBusMessage* call = FBus.newCall(kRtKit, kRtKitPath, kRtKit, "MakeThreadRealtime");
        if (call == nullptr)
            return false;
        // The arguments are read through untyped pointers, so these variables must have exactly
        // the widths named by the type codes below.
        dbus_uint64_t id = static_cast<dbus_uint64_t>(thread);
        dbus_uint32_t level = static_cast<dbus_uint32_t>(priority);
        bool ok = false;
        if (FBus.appendArgs(call, DBUS_TYPE_UINT64, &id, DBUS_TYPE_UINT32, &level,
                            DBUS_TYPE_INVALID)) {
            // An error reply comes back from Send as null, so any reply at all means the request
            // was granted.
            if (DBusMessage* reply = Send(call)) {
                ok = true;
                FBus.unrefMessage(reply);
            }
        }
        FBus.unrefMessage(call);
        return ok;
    }

private:
    // Blocks until a reply, an error or the timeout. The caller must release a reply that is not
    // null; the call message remains the caller's.
    DBusMessage* Send(DBusMessage* call) {
        DBusError error;
        FBus.errorInit(&error);
        DBusMessage* reply = FBus.sendAndWait(FConnection, call, kBusTimeoutMs, &error);
        FBus.errorFree(&error);
        return reply;
    }

    // Properties.Get wraps its answer in a variant, so the integer is one level down. Both 32-bit
    // and 64-bit integers are accepted and widened; any other type counts as no answer.
    bool ReadInteger(DBusMessage* reply, std::int64_t& value) {
        DBusMessageIter top;
        DBusMessageIter variant;
        if (!FBus.iterInit(reply, &top) || FBus.argType(&top) != DBUS_TYPE_VARIANT)
            return false;
        FBus.recurse(&top, &variant);
        switch (FBus.argType(&variant)) {
        case DBUS_TYPE_INT32: {
            // The library writes as many bytes as the wire type has, so the value is read into a
            // local of that width and then widened.
            dbus_int32_t v = 0;
            FBus.basic(&variant, &v);
            value = v;
            return true;
        }
        case DBUS_TYPE_INT64: {
            dbus_int64_t v = 0;
            FBus.basic(&variant, &v);
            value = v;
            return true;
        }
        default:
            return false;
        }
    }

    const Bus& FBus;
    DBusConnection* FConnection = nullptr;
};

// Ways that failed once are not tried again: every device opened later would wait for them.
std::atomic<bool> directRefused{false};
// Both flags are set but never cleared, so a way given up stays off for the life of the process.
// They are atomic because threads may ask at the same time.
std::atomic<bool> rtkitAbsent{false};

bool TryDirect(const RealtimeLimits& limits, pid_t thread) {
    const auto priority = DirectPriority(limits);
    if (!priority || directRefused.load())
        return false;
    // If the cap cannot be set, the thread is not made real-time at all. Once set, the cap remains
    // even when the scheduler call below fails.
    if (!CapRtTime(limits, kRtTimeMicros))
        return false;
    sched_param param{};
    param.sched_priority = *priority;
    // Children the thread starts are ordinary again.
    if (sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return true;
    // Only a lack of permission is remembered. Other errors, such as a thread that has already
    // ended, say nothing about the next one.
    if (errno == EPERM)
        directRefused = true; // not this process's to do (root without CAP_SYS_NICE)
    return false;
}

// Only a missing library, a failed connection or an unanswered property marks RTKit as absent. An
// unusable offer or a declined request is tried afresh for the next thread.
bool TryRtKit(const RealtimeLimits& limits, pid_t thread) {
    if (rtkitAbsent.load())
        return false;
    const Bus* bus = LoadBus();
    if (bus == nullptr) {
        rtkitAbsent = true;
        return false;
    }
    RtKit rtkit(*bus);
    RtKitOffer offer;
    if (!rtkit.Connected() || !rtkit.Property("MaxRealtimePriority", offer.maxPriority) ||
        !rtkit.Property("RTTimeUSecMax", offer.maxRtTimeMicros)) {
        rtkitAbsent = true;
        return false;
    }
    const auto priority = RtKitPriority(offer);
    // The sign is checked before the cast below, where a negative maximum would turn into a huge
    // unsigned figure and pass as generous.
    if (!priority || offer.maxRtTimeMicros <= 0)
        return false;
    const std::uint64_t most =
        std::min<std::uint64_t>(kRtTimeMicros, static_cast<std::uint64_t>(offer.maxRtTimeMicros));
    // The order matters: the cap must be in force when RTKit looks at the process, and without it
    // no request is sent.
    return CapRtTime(limits, most) && rtkit.MakeRealtime(thread, *priority);
}

} // namespace

Realtime MakeThreadRealtime(pid_t thread) {
    if (TryDirect(ReadLimits(), thread))
        return Realtime::Direct;
    // The limits are read again because TryDirect may have lowered RLIMIT_RTTIME before it failed.
    // If it went from unlimited to 200000 and RTKit allows 200000, nothing more has to be set.
    if (TryRtKit(ReadLimits(), thread))
        return Realtime::RtKit;
    return Realtime::None;
}

Realtime MakeThisThreadRealtime() {
    return MakeThreadRealtime(gettid());
}

std::vector<pid_t> ThreadsOfThisProcess() {
    std::vector<pid_t> threads;
    std::error_code error;
    // With the error code passed in, a directory that cannot be opened gives an empty list instead
    // of an exception. Threads may start or end during the walk, so the result is only a snapshot.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long id = std::strtol(name.c_str(), &end, 10);
        // Accepts a name only if it is a number from start to end: the first test rejects names
        // without digits, the second those with trailing text.
        if (end != name.c_str() && *end == '\0')
            threads.push_back(static_cast<pid_t>(id));
    }
    return threads;
}

bool IsOrdinaryThread(pid_t thread) {
    // A thread that is gone gives -1, which also differs from SCHED_OTHER, as do the batch and
    // idle policies.
    return sched_getscheduler(thread) == SCHED_OTHER;
}

// Empty when the thread has ended, since the file then fails to open. Linux keeps at most 15
// characters of a name, so longer ones come back cut.
std::string ThreadName(pid_t thread) {
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

} // namespace wavemix::waveout
