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
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <type_traits>
#include <unistd.h>

namespace wavemix::waveout {

namespace {

// The longest wait for one RTKit answer; the thread that asks is blocked meanwhile.
constexpr int kBusTimeoutMs = 500;

// Maps the system's "no limit" to kUnlimited, the largest 64-bit value, so that the std::min calls
// in the plan treat it as above every real limit.
std::uint64_t Figure(rlim_t value) {
    return value == RLIM_INFINITY ? kUnlimited : static_cast<std::uint64_t>(value);
}

// The resource limits belong to the whole process, the nice level to the given thread. A limit
// that cannot be read keeps its default: zero for priority and nice, which grants nothing, and
// unlimited for real-time CPU time, which then gets capped.
RealtimeLimits ReadLimits(pid_t thread) {
    RealtimeLimits limits;
    rlimit value{};
    if (getrlimit(RLIMIT_RTPRIO, &value) == 0)
        limits.rtprio = Figure(value.rlim_cur);
    if (getrlimit(RLIMIT_RTTIME, &value) == 0) {
        limits.rttime = Figure(value.rlim_cur);
        limits.rttimeMax = Figure(value.rlim_max);
    }
    if (getrlimit(RLIMIT_NICE, &value) == 0)
        limits.nice = Figure(value.rlim_cur);
    // getpriority may return -1 as a real nice level, so only errno tells a failure apart, and it
    // has to be cleared first.
    errno = 0;
    const int level = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    limits.niceLevel = errno == 0 ? level : 0;
    // Root may lack CAP_SYS_NICE (in a container); then the request fails and RTKit is asked.
    limits.privileged = geteuid() == 0;
    return limits;
}

// True when the limit already fits or was set. It applies to the whole process, and an
// unprivileged process cannot raise a hard limit again once it is lowered.
bool CapRtTime(const RealtimeLimits& limits, std::uint64_t most) {
    const auto cap = RtTimeCap(limits, most);
    if (!cap)
        return true;
    const rlimit value{static_cast<rlim_t>(cap->soft), static_cast<rlim_t>(cap->hard)};
    return setrlimit(RLIMIT_RTTIME, &value) == 0;
}

// The libdbus calls RTKit needs.
struct Bus {
    // The types come from the libdbus header, but the addresses are filled in by LoadBus at run
    // time. A new member needs its own find there, or it stays null.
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
    // The initialiser runs once, even when several threads get here together, and a failure is
    // remembered too. Callers get the table only if every function was found.
    static bool loaded = [] {
        void* library = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return false;
        // Stores the symbol in the member passed in, cast to that member's own pointer type, and
        // reports whether it exists; the chain below stops at the first one missing.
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

constexpr const char* kRtKit = "org.freedesktop.RealtimeKit1";
constexpr const char* kRtKitPath = "/org/freedesktop/RealtimeKit1";

// A private connection to the system bus, closed when done.
class RtKit {
public:
    explicit RtKit(const Bus& bus) : FBus(bus) {
        DBusError error;
        FBus.errorInit(&error);
        // Private, because libdbus shares the ordinary bus connection across the process, and
        // closing that one here would take it from any other user.
        FConnection = FBus.getPrivate(DBUS_BUS_SYSTEM, &error);
        FBus.errorFree(&error);
        // libdbus ends the process by default when a bus connection drops, which must not happen
        // to a host that only plays sound.
        if (FConnection != nullptr)
            FBus.setExitOnDisconnect(FConnection, false);
    }
    ~RtKit() {
        if (FConnection == nullptr)
            return;
        // A private connection has to be closed before its last reference is dropped.
        FBus.close(FConnection);
        FBus.unref(FConnection);
    }
    // A copy would close and release the same connection a second time.
    RtKit(const RtKit&) = delete;
    RtKit& operator=(const RtKit&) = delete;

    bool Connected() const { return FConnection != nullptr; }

    // An integer property; false when RTKit does not answer.
    bool Property(const char* name, std::int64_t& value) {
        DBusMessage* call =
            FBus.newCall(kRtKit, kRtKitPath, "org.freedesktop.DBus.Properties", "Get");
        if (call == nullptr)
            return false;
        // libdbus takes the address of each argument, for a string the address of its pointer, so
        // the constant needs a variable.
        const char* interface = kRtKit;
        bool ok = false;
        if (FBus.appendArgs(call, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                            DBUS_TYPE_INVALID)) {
            if (DBusMessage* reply = Send(call)) {
                ok = ReadInteger(reply, value);
                FBus.unrefMessage(reply);
            }
        }
        // Sending does not take over the call message, so it is released here whether or not a
        // reply came.
        FBus.unrefMessage(call);
        return ok;
    }

    bool MakeRealtime(pid_t thread, int priority) {
        // The argument is read through an untyped pointer, so the variable must have exactly the
        // width its D-Bus type names: unsigned 32 bits here, signed for the nice level below.
        dbus_uint32_t level = static_cast<dbus_uint32_t>(priority);
        return Call("MakeThreadRealtime", thread, DBUS_TYPE_UINT32, &level);
    }

    bool MakeHighPriority(pid_t thread, int nice) {
        dbus_int32_t level = nice;
        return Call("MakeThreadHighPriority", thread, DBUS_TYPE_INT32, &level);
    }

    // Reads what RTKit grants; false when it does not answer. (No nice level where it names
    // none.)
    bool Offer(RtKitOffer& offer) {
        // Priority and CPU time are both required. Without a nice level the offer says 0, and
        // RtKitNice then finds nothing to gain for a thread already at 0.
        if (!Property("MaxRealtimePriority", offer.maxPriority) ||
            !Property("RTTimeUSecMax", offer.maxRtTimeMicros))
            return false;
        if (!Property("MinNiceLevel", offer.minNiceLevel))
            offer.minNiceLevel = 0;
        return true;
    }

private:
    // A method of RTKit's taking the thread and one more argument; true once it answered.
    bool Call(const char* method, pid_t thread, int type, const void* argument) {
        DBusMessage* call = FBus.newCall(kRtKit, kRtKitPath, kRtKit, method);
        if (call == nullptr)
            return false;
        // RTKit expects the kernel's thread id, as gettid gives it, in 64 bits; a pthread_t would
        // not do.
        dbus_uint64_t id = static_cast<dbus_uint64_t>(thread);
        bool ok = false;
        if (FBus.appendArgs(call, DBUS_TYPE_UINT64, &id, type, argument, DBUS_TYPE_INVALID)) {
            // An error reply from RTKit arrives as a null reply, so any reply at all means the
            // request was granted.
            if (DBusMessage* reply = Send(call)) {
                ok = true;
                FBus.unrefMessage(reply);
            }
        }
        FBus.unrefMessage(call);
        return ok;
    }

    // Blocks until the answer or the timeout. Returns null on an error or no answer, with the
    // details dropped; otherwise the caller owns the reply and must unref it.
    DBusMessage* Send(DBusMessage* call) {
        DBusError error;
        FBus.errorInit(&error);
        DBusMessage* reply = FBus.sendAndWait(FConnection, call, kBusTimeoutMs, &error);
        FBus.errorFree(&error);
        return reply;
    }

    bool ReadInteger(DBusMessage* reply, std::int64_t& value) {
        DBusMessageIter top;
        DBusMessageIter variant;
        // Properties.Get wraps its result in a variant, which has to be entered before the integer
        // can be read.
        if (!FBus.iterInit(reply, &top) || FBus.argType(&top) != DBUS_TYPE_VARIANT)
            return false;
        FBus.recurse(&top, &variant);
        // Both widths are accepted because the properties differ: the priority is a 32-bit
        // integer, the CPU time a 64-bit one. The value is written only on success.
        switch (FBus.argType(&variant)) {
        case DBUS_TYPE_INT32: {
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

    // Refers to the static table in LoadBus, which outlives every connection.
    const Bus& FBus;
    DBusConnection* FConnection = nullptr;
};

// Ways that failed once are not tried again: every device opened later would wait for them.
std::atomic<bool> directRefused{false};
// Atomic because devices may be opened from several threads. Two that arrive together may both try
// once, which costs only time.
std::atomic<bool> rtkitAbsent{false};

bool TryDirect(const RealtimeLimits& limits, pid_t thread, int wanted) {
    const auto priority = DirectPriority(limits, wanted);
    if (!priority || directRefused.load())
        return false;
    // The cap comes before the scheduler change, so the thread never runs in real time without it;
    // if it cannot be set, this way is given up.
    if (!CapRtTime(limits, kRtTimeMicros))
        return false;
    sched_param param{};
    param.sched_priority = *priority;
    // Children the thread starts are ordinary again.
    if (sched_setscheduler(thread, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0)
        return true;
    // Only a lack of permission is remembered for the process. Other errors, such as a thread that
    // has already ended, say nothing about the next thread.
    if (errno == EPERM)
        directRefused = true; // not this process's to do (root without CAP_SYS_NICE)
    return false;
}

bool TryRtKit(RtKit& rtkit, const RtKitOffer& offer, const RealtimeLimits& limits, pid_t thread,
              int wanted) {
    const auto priority = RtKitPriority(offer, wanted);
    // A CPU time of zero or less is turned down before the cast below, which would make a negative
    // figure a huge one.
    if (!priority || offer.maxRtTimeMicros <= 0)
        return false;
    const std::uint64_t most =
        std::min<std::uint64_t>(kRtTimeMicros, static_cast<std::uint64_t>(offer.maxRtTimeMicros));
    // In this order because RTKit checks the process's RLIMIT_RTTIME when asked and refuses one
    // that is unlimited or above its maximum.
    return CapRtTime(limits, most) && rtkit.MakeRealtime(thread, *priority);
}

bool TryDirectNice(const RealtimeLimits& limits, pid_t thread) {
    const auto level = DirectNice(limits);
    // On Linux a thread id here changes that one thread, not the whole process.
    return level && setpriority(PRIO_PROCESS, static_cast<id_t>(thread), *level) == 0;
}

// RTKit over a private connection, and what it grants; false, with rtkit empty, where it does
// not answer.
bool ConnectRtKit(std::optional<RtKit>& rtkit, RtKitOffer& offer) {
    if (rtkitAbsent.load())
        return false;
    if (const Bus* bus = LoadBus())
        rtkit.emplace(*bus);
    // No library, no connection and no answer all count as absent for the rest of the process, so
    // the timeout is not paid again.
    if (!rtkit || !rtkit->Connected() || !rtkit->Offer(offer)) {
        rtkit.reset();
        rtkitAbsent = true;
        return false;
    }
    return true;
}

} // namespace

// Tries each way from strongest to weakest and reports the first that worked: direct real-time,
// RTKit real-time, direct nice, RTKit nice. The environment is read on each call, and a setting
// that turns priority off returns before any limit is read or touched.
Realtime MakeThreadRealtime(pid_t thread) {
    const auto wanted = WantedPriority(std::getenv("WAVEMIX_REALTIME"));
    if (!wanted)
        return Realtime::None;
    const RealtimeLimits limits = ReadLimits(thread);
    if (TryDirect(limits, thread, *wanted))
        return Realtime::Direct;
    RtKitOffer offer;
    std::optional<RtKit> rtkit;
    // The result shows in rtkit itself, which stays empty on failure; both RTKit steps below test
    // it.
    ConnectRtKit(rtkit, offer);
    // The limits again: the direct way may have capped RLIMIT_RTTIME before it was refused.
    if (rtkit && TryRtKit(*rtkit, offer, ReadLimits(thread), thread, *wanted))
        return Realtime::RtKit;
    if (TryDirectNice(limits, thread))
        return Realtime::Nice;
    if (rtkit) {
        // The first reading of the limits still serves here, since capping the CPU time changes
        // neither the nice limit nor the thread's level.
        const auto level = RtKitNice(offer, limits);
        if (level && rtkit->MakeHighPriority(thread, *level))
            return Realtime::Nice;
    }
    return Realtime::None;
}

Realtime MakeThisThreadRealtime() {
    return MakeThreadRealtime(gettid());
}

// The caller takes the list before opening the device, so that only threads started since are
// considered. Those that already have a special scheduling policy are left alone, and a failure to
// raise one is not reported.
void PluginThreadsRealtime(const std::vector<pid_t>& before) {
    for (pid_t thread : ThreadsOfThisProcess())
        if (std::find(before.begin(), before.end(), thread) == before.end() &&
            RaisesPluginThread(ThreadName(thread)) && IsOrdinaryThread(thread))
            MakeThreadRealtime(thread);
}

std::vector<pid_t> ThreadsOfThisProcess() {
    std::vector<pid_t> threads;
    std::error_code error;
    // With an error code passed in, a directory that cannot be opened yields no entries, and so an
    // empty list, instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long id = std::strtol(name.c_str(), &end, 10);
        // Accepts a name only if all of it was read as a number.
        if (end != name.c_str() && *end == '\0')
            threads.push_back(static_cast<pid_t>(id));
    }
    return threads;
}

bool IsOrdinaryThread(pid_t thread) {
    // A thread that has ended gives -1 and so does not count as ordinary.
    return sched_getscheduler(thread) == SCHED_OTHER;
}

std::string ThreadName(pid_t thread) {
    // If the thread is gone the file does not open and the name stays empty, which
    // RaisesPluginThread does not match.
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/comm");
    std::string name;
    std::getline(file, name);
    return name;
}

} // namespace wavemix::waveout
