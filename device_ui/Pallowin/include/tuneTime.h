// Time on the tuning side. Every time limit and pause runs on the platform's
// monotonic, injectable clock (GetTickCount64); the wall clock serves only for
// file names and headers. Pauses block the calling thread through the
// process's time source, so that a test installs SimulatedTuneTime and runs
// 15 s or 45 s limits in simulated time, with the wall clock moving along.
// The installed source is process-wide (thread-safe to read; install it
// before the threads that use it start).
//
// Two kinds of pause: a sleep delivers nothing meanwhile; a pumping pause
// runs the calling thread's message queue (tunePumpMessageQueue) whenever a
// call or a timer arrives, and at least every 100 ms, never spinning. Both
// are multiplied by QTOF_TUNE_TIME_SCALE (default 1; read at each pause),
// time limits are not.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tickCount.h"

struct TuneLocalTime {
    int year = 1970; // 4 digits
    int month = 1;   // 1 to 12
    int day = 1;
    int hour = 0; // 0 to 23
    int minute = 0;
    int second = 0;
};

enum class TunePauseKind { Sleep, Pumping };

class TuneTimeSource {
  public:
    virtual ~TuneTimeSource() = default;
    // The scaled length; the kind says whether the queue runs meanwhile.
    virtual void pause(uint32_t milliseconds, TunePauseKind kind) = 0;
    virtual TuneLocalTime localTime() const = 0;
};

// The fixed pauses' factor: QTOF_TUNE_TIME_SCALE, 1 when unset, not a
// number or negative.
double tuneTimeScale();
// A fixed pause of the tuning side in the scale in force (rounded, at
// least 1 ms for a pause that is not 0).
uint32_t tuneScaled(uint32_t milliseconds);

// Milliseconds of the monotonic clock.
uint64_t tuneMilliseconds();
// A sleep that delivers nothing meanwhile (the 200 ms between file
// attempts, the calibration's waits), scaled.
void tunePause(uint32_t milliseconds);
// A wait that runs the thread's message queue meanwhile (settling, polls
// of a running tune), scaled.
void tunePumpingPause(uint32_t milliseconds);
// The local date and time.
TuneLocalTime tuneLocalTime();

// Texts of a local time: "YYYYMMDD" and "HHmmss" as log file names carry
// them, and the general date form of log headers ("3/5/2012 2:07:09 PM").
std::string tuneDateText(const TuneLocalTime& t);
std::string tuneTimeText(const TuneLocalTime& t);
std::string tuneGeneralDateTime(const TuneLocalTime& t);

// Installs a source for the process while it lives (the previous one after).
class ScopedTuneTime {
  public:
    explicit ScopedTuneTime(TuneTimeSource& source);
    ~ScopedTuneTime();
    ScopedTuneTime(const ScopedTuneTime&) = delete;
    ScopedTuneTime& operator=(const ScopedTuneTime&) = delete;

  private:
    TuneTimeSource* previous_;
};

// Timers on the tune clock, with a thread of their own: a task given to
// after() goes to `deliver` (on the timers' thread: post it onward) once the
// tune clock has reached its due time. The thread looks at the clock when a
// timer is added, when simulated time moves and at least every 100 ms; it
// stops (and is joined) with the object, dropping the timers left.
class TuneTimers {
  public:
    using Task = std::function<void()>;
    explicit TuneTimers(std::function<void(Task)> deliver);
    ~TuneTimers();
    TuneTimers(const TuneTimers&) = delete;
    TuneTimers& operator=(const TuneTimers&) = delete;

    // Due `milliseconds` of the tune clock from now (not scaled here); an
    // id for cancel().
    uint64_t after(uint32_t milliseconds, Task task);
    void cancel(uint64_t id);

  private:
    friend class SimulatedTuneTime; // wakes the thread as simulated time moves
    void run();

    std::function<void(Task)> deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<uint64_t, std::pair<uint64_t, Task>> due_; // due ms -> id, task
    uint64_t nextId_ = 1;
    uint64_t clockMoves_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// Simulated time for tests: a manual monotonic clock installed as the
// platform's clock, pauses that advance it at once (and are recorded with
// their kind; a pumping pause runs the queue once after), and a wall clock
// that starts at `start` and moves with the monotonic clock. advance()
// moves the clock as a test drives it and wakes the tune timers.
class SimulatedTuneTime final : public TuneTimeSource {
  public:
    explicit SimulatedTuneTime(TuneLocalTime start = {2012, 3, 5, 14, 7, 9});
    void pause(uint32_t milliseconds, TunePauseKind kind) override;
    TuneLocalTime localTime() const override;

    ManualClock& clock() { return clock_; }
    void advance(uint32_t milliseconds);
    std::vector<uint32_t> pauses() const;
    struct Pause {
        uint32_t milliseconds;
        TunePauseKind kind;
        friend bool operator==(const Pause&, const Pause&) = default;
    };
    std::vector<Pause> pauseKinds() const;

  private:
    static constexpr uint64_t kStartMs = 1'000'000;
    ManualClock clock_{kStartMs};
    ScopedClock useClock_{clock_};
    ScopedTuneTime useSource_{*this};
    const TuneLocalTime start_;
    mutable std::mutex mutex_; // guards pauses_
    std::vector<Pause> pauses_;
};
