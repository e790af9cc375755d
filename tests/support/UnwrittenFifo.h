#pragma once
// A FIFO that nothing writes to. Opened for reading the usual way it waits for a writer for
// ever, so a case that reads it would hang the whole test binary: after a while the FIFO gets
// a writer of its own, which frees such an open with the bytes given, and Rescued() tells
// whether that was needed. Code that does not wait on it never meets the writer.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

class UnwrittenFifo {
public:
    UnwrittenFifo(std::string path, std::string rescue,
                  std::chrono::seconds after = std::chrono::seconds(10))
        : FPath(std::move(path)), FRescue(std::move(rescue)) {
        FMade = ::mkfifo(FPath.c_str(), 0600) == 0;
        if (FMade)
            FWriter = std::thread([this, after] { Watch(after); });
    }
    ~UnwrittenFifo() { Rescued(); }
    UnwrittenFifo(const UnwrittenFifo&) = delete;
    UnwrittenFifo& operator=(const UnwrittenFifo&) = delete;

    bool Made() const { return FMade; }
    // Ends the watch; true when a reader was waiting in its open and had to be freed.
    bool Rescued() {
        {
            std::lock_guard lock(FLock);
            FDone = true;
        }
        FWake.notify_all();
        if (FWriter.joinable())
            FWriter.join();
        return FRescued;
    }

private:
    void Watch(std::chrono::seconds after) {
        std::unique_lock lock(FLock);
        if (FWake.wait_for(lock, after, [this] { return FDone; }))
            return;
        lock.unlock();
        // Only a reader that waits in its open (or reads) is there to meet this one.
        int fd = ::open(FPath.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        FRescued = true;
        ssize_t written = ::write(fd, FRescue.data(), FRescue.size());
        (void)written;
        ::close(fd);
    }

    std::string FPath;
    std::string FRescue;
    bool FMade = false;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FDone = false;
    std::atomic<bool> FRescued{false};
    std::thread FWriter;
};
