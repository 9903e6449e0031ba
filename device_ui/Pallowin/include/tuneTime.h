// Time on the tuning side. Every time limit and pause runs on the platform's
// monotonic, injectable clock (GetTickCount64); the wall clock serves only for
// file names and headers. Pauses block the calling thread through the
// process's time source, so that a test installs SimulatedTuneTime and runs
// 15 s or 45 s limits in simulated time, with the wall clock moving along.
// The installed source is process-wide (thread-safe to read; install it
// before the threads that use it start).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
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

class TuneTimeSource {
  public:
    virtual ~TuneTimeSource() = default;
    virtual void pause(uint32_t milliseconds) = 0;
    virtual TuneLocalTime localTime() const = 0;
};

// Milliseconds of the monotonic clock.
uint64_t tuneMilliseconds();
// A blocking pause (the 200 ms between file attempts, settling waits).
void tunePause(uint32_t milliseconds);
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

// Simulated time for tests: a manual monotonic clock installed as the
// platform's clock, pauses that advance it at once (and are recorded), and a
// wall clock that starts at `start` and moves with the monotonic clock.
class SimulatedTuneTime final : public TuneTimeSource {
  public:
    explicit SimulatedTuneTime(TuneLocalTime start = {2012, 3, 5, 14, 7, 9});
    void pause(uint32_t milliseconds) override;
    TuneLocalTime localTime() const override;

    ManualClock& clock() { return clock_; }
    std::vector<uint32_t> pauses() const;

  private:
    static constexpr uint64_t kStartMs = 1'000'000;
    ManualClock clock_{kStartMs};
    ScopedClock useClock_{clock_};
    ScopedTuneTime useSource_{*this};
    const TuneLocalTime start_;
    mutable std::mutex mutex_; // guards pauses_
    std::vector<uint32_t> pauses_;
};
