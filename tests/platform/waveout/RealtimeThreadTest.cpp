// The writer's priority as the host chooses it with WAVEMIX_REALTIME, on this machine: each case
// in a child process of its own, since the real-time CPU limit it may set is the process's.
#include "platform/waveout/RealtimeThread.h"
#include "platform/waveout/RealtimePlan.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace waveout;

struct Outcome {
    Realtime way = Realtime::None;
    int policy = -1;
    int priority = -1;
    int nice = 0;
    rlimit rttime{};
};

// MakeThisThreadRealtime in a child with WAVEMIX_REALTIME set to `setting` (nil: unset).
Outcome InChild(const char* setting) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (setting != nullptr)
            setenv("WAVEMIX_REALTIME", setting, 1);
        else
            unsetenv("WAVEMIX_REALTIME");
        Outcome outcome;
        outcome.way = MakeThisThreadRealtime();
        outcome.policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
        sched_param param{};
        sched_getparam(0, &param);
        outcome.priority = param.sched_priority;
        outcome.nice = getpriority(PRIO_PROCESS, 0);
        getrlimit(RLIMIT_RTTIME, &outcome.rttime);
        const ssize_t put = write(ends[1], &outcome, sizeof outcome);
        _exit(put == sizeof outcome ? 0 : 1);
    }
    close(ends[1]);
    Outcome outcome;
    EXPECT_EQ(read(ends[0], &outcome, sizeof outcome), static_cast<ssize_t>(sizeof outcome));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return outcome;
}

TEST(RealtimeThreadTest, OffLeavesTheThreadAndTheLimitsAsTheyWere) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &before), 0);
    for (const char* off : {"0", "off"}) {
        SCOPED_TRACE(off);
        const Outcome outcome = InChild(off);
        EXPECT_EQ(outcome.way, Realtime::None);
        EXPECT_EQ(outcome.policy, SCHED_OTHER);
        EXPECT_EQ(outcome.nice, getpriority(PRIO_PROCESS, 0));
        EXPECT_EQ(outcome.rttime.rlim_cur, before.rlim_cur);
        EXPECT_EQ(outcome.rttime.rlim_max, before.rlim_max);
    }
}

// Whatever way this machine grants, the thread ends up as that way says, and real-time only
// with the soft CPU limit below the hard one.
TEST(RealtimeThreadTest, TheThreadRunsAsTheWayGrantedSays) {
    for (const char* setting : {static_cast<const char*>(nullptr), "3"}) {
        SCOPED_TRACE(setting ? setting : "(unset)");
        const int wanted = setting ? 3 : kWriterPriority;
        const Outcome outcome = InChild(setting);
        switch (outcome.way) {
        case Realtime::Direct:
            EXPECT_EQ(outcome.policy, SCHED_FIFO);
            EXPECT_LE(outcome.priority, wanted);
            EXPECT_GE(outcome.priority, 1);
            break;
        case Realtime::RtKit:
            EXPECT_EQ(outcome.policy, SCHED_RR);
            EXPECT_LE(outcome.priority, wanted);
            break;
        case Realtime::Nice:
            EXPECT_EQ(outcome.policy, SCHED_OTHER);
            EXPECT_LT(outcome.nice, getpriority(PRIO_PROCESS, 0));
            break;
        case Realtime::None:
            EXPECT_EQ(outcome.policy, SCHED_OTHER);
            break;
        }
        if (outcome.way == Realtime::Direct || outcome.way == Realtime::RtKit) {
            EXPECT_LE(outcome.rttime.rlim_max, kRtTimeMicros);
            EXPECT_LT(outcome.rttime.rlim_cur, outcome.rttime.rlim_max);
        }
        // Root may set any priority, unless a container took that right away.
        if (geteuid() == 0 && outcome.way != Realtime::Direct)
            std::fprintf(stderr, "root was refused real-time priority: no CAP_SYS_NICE here\n");
    }
}

} // namespace
