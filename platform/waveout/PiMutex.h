#pragma once
// A mutex whose holder takes on the priority of a real-time thread waiting for it, so that a
// device's real-time writer is never held up behind an ordinary thread that a busy machine
// leaves waiting to run. Lockable, for std::lock_guard and std::unique_lock.
#include <pthread.h>

#include <wavemix/platform/base/Namespace.h>

namespace wavemix::waveout {

class PiMutex {
public:
    PiMutex() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&FMutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~PiMutex() { pthread_mutex_destroy(&FMutex); }
    PiMutex(const PiMutex&) = delete;
    PiMutex& operator=(const PiMutex&) = delete;

    void lock() { pthread_mutex_lock(&FMutex); }
    bool try_lock() { return pthread_mutex_trylock(&FMutex) == 0; }
    void unlock() { pthread_mutex_unlock(&FMutex); }

private:
    pthread_mutex_t FMutex;
};

} // namespace wavemix::waveout
