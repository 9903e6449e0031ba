// A well-behaved client of the atom server for the tests of misbehaving
// peers: it reads every atom on its own thread as it comes and notes when
// each data container and each other atom arrived, so that a test can tell
// whether it kept being served while other clients misbehaved. It also
// keeps the atoms a test asks for whole, for a look at what the firmware
// sends every client while the test's own work keeps it busy.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support/atomClient.h"

using SteadyClock = std::chrono::steady_clock;

class ReadingClient {
  public:
    ~ReadingClient() { stop(); }
    // Atoms that `wanted` accepts are kept whole (given before start).
    void keepWhere(std::function<bool(const std::vector<uint32_t>&)> wanted) {
        keep_ = std::move(wanted);
    }
    bool start(int port);
    void stop();
    // Sends an atom (host order: the client is local).
    bool send(const std::vector<uint32_t>& atom) { return client_.send(atom); }

    std::vector<SteadyClock::time_point> containers() const;
    int others() const { return others_; }
    // Waits for `count` containers more than `since` had.
    bool waitForContainers(size_t since, size_t count, double seconds) const;
    // When the first atom of `type` (no container) came after `from`; false
    // when none came within `seconds`.
    bool waitForType(uint32_t type, SteadyClock::time_point from, double seconds,
                     SteadyClock::time_point* at) const;
    // The atoms kept so far, oldest first.
    std::vector<std::vector<uint32_t>> kept() const;

  private:
    AtomClient client_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::vector<SteadyClock::time_point> containers_;
    std::vector<std::pair<SteadyClock::time_point, uint32_t>> arrivals_; // other atoms
    std::atomic<int> others_{0};
    std::function<bool(const std::vector<uint32_t>&)> keep_;
    std::vector<std::vector<uint32_t>> kept_;
};

// The longest stretch between `from` and `to` without one of `times`, in seconds.
double longestGap(const std::vector<SteadyClock::time_point>& times, SteadyClock::time_point from,
                  SteadyClock::time_point to);
