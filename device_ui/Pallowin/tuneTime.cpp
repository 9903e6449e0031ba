// Time on the tuning side (see tuneTime.h).
#include "tuneTime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <thread>

#include "executor.h"
#include "tuneMessageQueue.h"

namespace {

constexpr uint32_t kPumpPollMs = 100;

// Waits up to `milliseconds` for a task of the thread's executor and runs
// what is queued, then the thread's pump hook.
void pumpOnce(uint32_t milliseconds) {
    const std::shared_ptr<Executor> executor = Executor::current();
    const auto waited = std::chrono::steady_clock::now();
    if (!executor || executor->runPending(milliseconds) == 0) {
        // Not a pumpable loop, or nothing came: the rest of the slice passes asleep.
        const auto spent = std::chrono::steady_clock::now() - waited;
        const auto slice = std::chrono::milliseconds(milliseconds);
        if (spent < slice)
            std::this_thread::sleep_for(slice - spent);
    }
    tunePumpMessageQueue();
}

class RealTime final : public TuneTimeSource {
  public:
    void pause(uint32_t milliseconds, TunePauseKind kind) override {
        if (kind == TunePauseKind::Sleep) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
            return;
        }
        // On the steady clock itself: a deadline in whole ticks of the
        // millisecond count ends the pause up to a millisecond early.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        do {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            pumpOnce(static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 0, kPumpPollMs)));
        } while (Clock::now() < deadline);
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

// The timers that simulated time wakes when it moves.
std::mutex g_timersMutex;
std::set<TuneTimers*> g_timers;

} // namespace

double tuneTimeScale() {
    const char* setting = std::getenv("QTOF_TUNE_TIME_SCALE");
    if (!setting || !*setting)
        return 1.0;
    char* end = nullptr;
    const double scale = std::strtod(setting, &end);
    if (end == setting || *end != '\0' || !std::isfinite(scale) || scale < 0.0)
        return 1.0;
    return scale;
}

uint32_t tuneScaled(uint32_t milliseconds) {
    if (milliseconds == 0)
        return 0;
    const double scaled = std::round(static_cast<double>(milliseconds) * tuneTimeScale());
    if (scaled < 1.0)
        return 1;
    if (scaled > 4.0e9)
        return 4'000'000'000u;
    return static_cast<uint32_t>(scaled);
}

uint64_t tuneMilliseconds() {
    return GetTickCount64();
}

void tunePause(uint32_t milliseconds) {
    g_source.load()->pause(tuneScaled(milliseconds), TunePauseKind::Sleep);
}

void tunePumpingPause(uint32_t milliseconds) {
    g_source.load()->pause(tuneScaled(milliseconds), TunePauseKind::Pumping);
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

TuneTimers::TuneTimers(std::function<void(Task)> deliver) : deliver_(std::move(deliver)) {
    {
        std::lock_guard lock(g_timersMutex);
        g_timers.insert(this);
    }
    thread_ = std::thread([this] { run(); });
}

TuneTimers::~TuneTimers() {
    {
        std::lock_guard lock(g_timersMutex);
        g_timers.erase(this);
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

uint64_t TuneTimers::after(uint32_t milliseconds, Task task) {
    uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = nextId_++;
        due_.emplace(tuneMilliseconds() + milliseconds, std::make_pair(id, std::move(task)));
        ++clockMoves_;
    }
    wake_.notify_all();
    return id;
}

void TuneTimers::cancel(uint64_t id) {
    Task dropped;
    std::lock_guard lock(mutex_);
    for (auto it = due_.begin(); it != due_.end(); ++it)
        if (it->second.first == id) {
            dropped = std::move(it->second.second);
            due_.erase(it);
            break;
        }
}

void TuneTimers::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const uint64_t seen = clockMoves_;
        const uint64_t now = tuneMilliseconds();
        if (!due_.empty() && due_.begin()->first <= now) {
            Task task = std::move(due_.begin()->second.second);
            due_.erase(due_.begin());
            lock.unlock();
            deliver_(std::move(task));
            task = nullptr;
            lock.lock();
            continue;
        }
        const uint64_t left = due_.empty() ? kPumpPollMs : due_.begin()->first - now;
        wake_.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(left, kPumpPollMs)),
                       [&] { return stopping_ || clockMoves_ != seen; });
    }
}

SimulatedTuneTime::SimulatedTuneTime(TuneLocalTime start) : start_(start) {}

void SimulatedTuneTime::pause(uint32_t milliseconds, TunePauseKind kind) {
    {
        std::lock_guard lock(mutex_);
        pauses_.push_back({milliseconds, kind});
    }
    advance(milliseconds);
    if (kind == TunePauseKind::Pumping)
        tunePumpMessageQueue();
}

void SimulatedTuneTime::advance(uint32_t milliseconds) {
    clock_.advance(milliseconds);
    std::lock_guard registry(g_timersMutex);
    for (TuneTimers* timers : g_timers) {
        {
            std::lock_guard lock(timers->mutex_);
            ++timers->clockMoves_;
        }
        timers->wake_.notify_all();
    }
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
    std::vector<uint32_t> out;
    for (const Pause& p : pauses_)
        out.push_back(p.milliseconds);
    return out;
}

std::vector<SimulatedTuneTime::Pause> SimulatedTuneTime::pauseKinds() const {
    std::lock_guard lock(mutex_);
    return pauses_;
}
