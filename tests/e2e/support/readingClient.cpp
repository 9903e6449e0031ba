// The reading client of the misbehaving-peer tests (see readingClient.h).
#include "support/readingClient.h"

#include <algorithm>
#include <poll.h>

#include "atom.h"

bool ReadingClient::start(int port) {
    if (!client_.connectTo(port))
        return false;
    reader_ = std::thread([this] {
        while (!stopping_) {
            // A moment for an atom to begin, then time for all of it: a
            // body cut off by the wait would put the stream out of step.
            pollfd watch{client_.fd(), POLLIN, 0};
            if (poll(&watch, 1, 200) <= 0)
                continue;
            const std::vector<uint32_t> atom = client_.receive(5.0);
            if (atom.empty())
                continue;
            std::lock_guard<std::mutex> lock(lock_);
            if (keep_ && keep_(atom))
                kept_.push_back(atom);
            if (atom.size() > static_cast<size_t>(kAtomHeaderWords) &&
                atom[CAtom::ulType] == eDataContainer) {
                containers_.push_back(SteadyClock::now());
            } else {
                arrivals_.emplace_back(SteadyClock::now(), atom[CAtom::ulType]);
                ++others_;
            }
        }
    });
    return true;
}

void ReadingClient::stop() {
    stopping_ = true;
    if (reader_.joinable())
        reader_.join();
}

std::vector<SteadyClock::time_point> ReadingClient::containers() const {
    std::lock_guard<std::mutex> lock(lock_);
    return containers_;
}

bool ReadingClient::waitForContainers(size_t since, size_t count, double seconds) const {
    const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
    while (SteadyClock::now() < end) {
        if (containers().size() >= since + count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool ReadingClient::waitForType(uint32_t type, SteadyClock::time_point from, double seconds,
                                SteadyClock::time_point* at) const {
    const auto end = SteadyClock::now() + std::chrono::duration<double>(seconds);
    while (SteadyClock::now() < end) {
        {
            std::lock_guard<std::mutex> lock(lock_);
            for (const auto& [when, what] : arrivals_)
                if (what == type && when >= from) {
                    *at = when;
                    return true;
                }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::vector<uint32_t>> ReadingClient::kept() const {
    std::lock_guard<std::mutex> lock(lock_);
    return kept_;
}

double longestGap(const std::vector<SteadyClock::time_point>& times, SteadyClock::time_point from,
                  SteadyClock::time_point to) {
    double longest = 0.0;
    SteadyClock::time_point last = from;
    for (const SteadyClock::time_point t : times) {
        if (t < from)
            continue;
        if (t > to)
            break;
        longest = std::max(longest, std::chrono::duration<double>(t - last).count());
        last = t;
    }
    return std::max(longest, std::chrono::duration<double>(to - last).count());
}
