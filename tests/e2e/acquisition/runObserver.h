// A client of the atom server of its own that keeps every data container
// the firmware sends in its run state (run time, the board's container
// number, points and transients), and the reckoning of those containers
// against the retention times of a run file: which of them the run file
// holds, which it misses inside the run, and the tail the firmware sent
// after the run's last written spectrum (the driver ends a run at once at
// its stop, while the firmware stays in its run state until it has taken
// the STOP). Shared by the acquisition road's tests and its benchmark.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "parameterBlock.h"
#include "support/atomClient.h"

struct ObservedContainer {
    int64_t runMs = 0;    // the container's run time, milliseconds, as the driver reads it
    uint32_t number = 0;  // the board's running container number
    double arrival = 0.0; // steadySeconds() at its arrival here
    double seconds = 0.0; // the acquisition its points, transients and sample spacing give
};

class RunObserver {
  public:
    static constexpr int kRunState = 4; // the firmware's run state while a run runs

    bool start(int port) {
        if (!client_.connectTo(port))
            return false;
        thread_ = std::thread([this] {
            while (!stop_) {
                const std::vector<uint32_t> a = client_.receive(0.2);
                if (a.size() <= static_cast<size_t>(kContainerHeadWords) ||
                    a[CAtom::ulType] != eDataContainer ||
                    wordToInt(a[kReadbackBlockWord + e_run_state]) != kRunState)
                    continue;
                const uint32_t* block = a.data() + kSetpointBlockWord;
                ObservedContainer c;
                // The driver's run time: the stamp in seconds, to whole
                // milliseconds toward zero.
                c.runMs = static_cast<int64_t>(wordToFloat(a[CAtom::m_fTimeStamp]) * 1000.0f);
                c.number = a[CAtom::m_ulReserved9];
                c.arrival = steadySeconds();
                const double perNs = std::max(1.0f, blockFloat(block, kBlockSampleSpacing));
                c.seconds = blockFloat(block, kBlockPoints) * blockFloat(block, kBlockTransients) /
                            perNs * 1e-9;
                std::lock_guard lock(mutex_);
                seen_.push_back(c);
                words_ = a.size();
            }
        });
        return true;
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        client_.close();
    }
    ~RunObserver() { stop(); }

    std::vector<ObservedContainer> containers() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    size_t count() const {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    size_t words() const { return words_; }

  private:
    AtomClient client_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<ObservedContainer> seen_;
    std::atomic<size_t> words_{0};
};

// The containers of a run against the retention times (minutes) of its run
// file, each matched to the container of the same whole millisecond.
struct RunAccount {
    size_t sent = 0;          // containers in the firmware's run state
    size_t written = 0;       // spectra in the run file
    size_t sentInRun = 0;     // sent up to the run file's last spectrum
    size_t writtenInRun = 0;  // of those, the ones the run file holds
    size_t tail = 0;          // sent after the run file's last spectrum
    size_t unmatched = 0;     // spectra of the file that no container has
    size_t skipped = 0;       // board numbers between the first and last sent that never came
    double tailSeconds = 0.0; // arrival of the last tail container after the last written one

    size_t lostInRun() const { return sentInRun - writtenInRun; }
};

inline RunAccount accountFor(const std::vector<ObservedContainer>& sent,
                             const std::vector<double>& retentionMinutes) {
    RunAccount a;
    a.sent = sent.size();
    a.written = retentionMinutes.size();
    if (!sent.empty())
        a.skipped = static_cast<size_t>(sent.back().number - sent.front().number + 1) - sent.size();
    std::vector<int64_t> file;
    for (const double minutes : retentionMinutes)
        file.push_back(std::llround(minutes * 60'000.0));
    std::sort(file.begin(), file.end());
    const auto inFile = [&](int64_t ms) {
        const auto at = std::lower_bound(file.begin(), file.end(), ms - 1);
        return at != file.end() && *at <= ms + 1;
    };
    const int64_t lastWritten = file.empty() ? std::numeric_limits<int64_t>::min() : file.back();
    double lastWrittenArrival = 0.0;
    for (const ObservedContainer& c : sent) {
        if (c.runMs <= lastWritten + 1) {
            ++a.sentInRun;
            if (inFile(c.runMs)) {
                ++a.writtenInRun;
                lastWrittenArrival = c.arrival;
            }
        } else {
            ++a.tail;
            a.tailSeconds = c.arrival - lastWrittenArrival;
        }
    }
    std::vector<int64_t> containers;
    for (const ObservedContainer& c : sent)
        containers.push_back(c.runMs);
    std::sort(containers.begin(), containers.end());
    for (const int64_t ms : file) {
        const auto at = std::lower_bound(containers.begin(), containers.end(), ms - 1);
        a.unmatched += at != containers.end() && *at <= ms + 1 ? 0 : 1;
    }
    return a;
}
