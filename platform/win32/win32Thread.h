// Thread: one thread of the PC side, started with a name, a body and a
// priority. join(timeoutMs) answers whether the thread has ended (and is
// joined); a time-out leaves it running, to be joined later. The destructor
// waits for the thread to end, so an owner asks its thread to stop (its own
// flag or event) before it lets the Thread go. Priorities are best effort:
// on Linux a thread's nice value, which only privileged processes may raise;
// priority() answers what was asked for, setPriority whether the system took it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "win32Event.h"
#include "win32Types.h"

// The Win32 priority levels.
enum class ThreadPriority {
    Idle = -15,
    Lowest = -2,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    Highest = 2,
    TimeCritical = 15,
};

class Thread {
  public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when this Thread already runs one; the name (at most 15
    // characters) shows in debuggers and in `ps -L`.
    bool start(const std::string& name, std::function<void()> body,
               ThreadPriority priority = ThreadPriority::Normal);
    bool join(DWORD timeoutMs);
    bool running() const;
    // Before the thread runs, the priority is applied when it starts.
    bool setPriority(ThreadPriority priority);
    ThreadPriority priority() const;
    std::thread::id id() const { return id_; }

  private:
    struct Shared {
        Event ended{true, false};
        // The id and the priority change together under this lock, so a
        // setPriority racing the thread's start is never undone by the
        // start applying the older priority.
        std::mutex lock;
        int systemId = 0; // the kernel's id, once the thread runs
        std::atomic<ThreadPriority> priority{ThreadPriority::Normal};
    };
    static bool apply(int systemId, ThreadPriority priority);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::thread::id id_;
};
