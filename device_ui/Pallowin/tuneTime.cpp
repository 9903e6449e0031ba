// Time on the tuning side (see tuneTime.h).
#include "tuneTime.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

namespace {

class RealTime final : public TuneTimeSource {
  public:
    void pause(uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    TuneLocalTime localTime() const override {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
    }
};

RealTime g_realTime;
std::atomic<TuneTimeSource*> g_source{&g_realTime};

} // namespace

uint64_t tuneMilliseconds() {
    return GetTickCount64();
}

void tunePause(uint32_t milliseconds) {
    g_source.load()->pause(milliseconds);
}

TuneLocalTime tuneLocalTime() {
    return g_source.load()->localTime();
}

namespace {

std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

} // namespace

std::string tuneDateText(const TuneLocalTime& t) {
    return std::to_string(t.year) + twoDigits(t.month) + twoDigits(t.day);
}

std::string tuneTimeText(const TuneLocalTime& t) {
    return twoDigits(t.hour) + twoDigits(t.minute) + twoDigits(t.second);
}

std::string tuneGeneralDateTime(const TuneLocalTime& t) {
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    return std::to_string(t.month) + "/" + std::to_string(t.day) + "/" + std::to_string(t.year) +
           " " + std::to_string(hour12) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second) +
           (t.hour < 12 ? " AM" : " PM");
}

ScopedTuneTime::ScopedTuneTime(TuneTimeSource& source) : previous_(g_source.exchange(&source)) {}

ScopedTuneTime::~ScopedTuneTime() {
    g_source.store(previous_);
}

SimulatedTuneTime::SimulatedTuneTime(TuneLocalTime start) : start_(start) {}

void SimulatedTuneTime::pause(uint32_t milliseconds) {
    {
        std::lock_guard lock(mutex_);
        pauses_.push_back(milliseconds);
    }
    clock_.advance(milliseconds);
}

TuneLocalTime SimulatedTuneTime::localTime() const {
    std::tm t{};
    t.tm_year = start_.year - 1900;
    t.tm_mon = start_.month - 1;
    t.tm_mday = start_.day;
    t.tm_hour = start_.hour;
    t.tm_min = start_.minute;
    t.tm_sec = start_.second + static_cast<int>((clock_.milliseconds() - kStartMs) / 1000);
    // Normalised without a time zone, so that no daylight-saving rule moves it.
    const std::time_t seconds = timegm(&t);
    std::tm out{};
    gmtime_r(&seconds, &out);
    return {out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec};
}

std::vector<uint32_t> SimulatedTuneTime::pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
}
