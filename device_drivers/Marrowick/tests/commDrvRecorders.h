// Recording stand-ins around the firmware communication driver: a link in
// the link library's place (RecordingLink) and an owner in the data
// instance's place (RecordingOwner). The link delivers the atoms a test
// queues (each a fresh block, as the library hands them out), records
// every send, can fail the open or hold it until released, and counts the
// blocks not given back. The owner keeps what the receive thread reports
// and queues, with a pool of its own. One mutex each guards the records;
// waitFor lets a test wait for the receive thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChangeSignal.h"
#include "atom.h"
#include "criticalSection.h"
#include "instance/CArrayOfSpectralAtom.h"
#include "link/ICommDrvOwner.h"
#include "link/IInstrumentLink.h"

using Words = std::vector<uint32_t>;

// The lock of a recorder, and its readers under it.
class Guarded {
  protected:
    template <class F>
    auto read(F f) const {
        std::lock_guard lock(mutex_);
        return f();
    }
    mutable std::mutex mutex_;
};

class RecordingLink : public IInstrumentLink, private Guarded {
  public:
    ~RecordingLink() override {
        for (uint32_t* atom : handedOut_)
            delete[] atom;
    }

    // --- what the test sets
    void setOpenResult(int32_t result) {
        std::lock_guard lock(mutex_);
        openResult_ = result;
    }
    // The open waits until releaseOpen (or its own end).
    void holdOpen() {
        std::lock_guard lock(mutex_);
        openHeld_ = true;
    }
    void releaseOpen() {
        {
            std::lock_guard lock(mutex_);
            openHeld_ = false;
        }
        signal_.changed();
    }
    void setSendResult(int32_t result) {
        std::lock_guard lock(mutex_);
        sendResult_ = result;
    }
    void setSendDelayMs(unsigned ms) {
        std::lock_guard lock(mutex_);
        sendDelayMs_ = ms;
    }
    void setGetResult(int32_t result) {
        std::lock_guard lock(mutex_);
        getResult_ = result;
    }
    void deliver(const Words& atom) {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(atom);
        }
        signal_.changed();
    }

    // --- what the driver did
    int opens() const {
        return read([this] { return opens_; });
    }
    int closes() const {
        return read([this] { return closes_; });
    }
    int gets() const {
        return read([this] { return gets_; });
    }
    size_t pending() const {
        return read([this] { return pending_.size(); });
    }
    size_t outstanding() const {
        return read([this] { return handedOut_.size(); });
    }
    int concurrentSendsSeen() const {
        return read([this] { return maxConcurrentSends_; });
    }
    std::string openedWith() const {
        return read([this] { return openedWith_; });
    }
    std::vector<Words> sent() const {
        return read([this] { return sent_; });
    }
    void clearSent() {
        std::lock_guard lock(mutex_);
        sent_.clear();
    }
    // Milliseconds on the steady clock at which each send began and ended.
    std::vector<std::pair<double, double>> sendTimes() const {
        return read([this] { return sendTimes_; });
    }
    bool waitFor(const std::function<bool()>& predicate, unsigned timeoutMs = 5000) {
        return signal_.waitFor(predicate, timeoutMs);
    }

    // --- the link's calls
    int32_t openInstrument(const char* address) override {
        {
            std::lock_guard lock(mutex_);
            ++opens_;
            openedWith_ = address ? address : "";
        }
        signal_.changed();
        signal_.waitFor([this] { return read([this] { return !openHeld_; }); }, 20000);
        return read([this] { return openResult_; });
    }
    int32_t sendAtomsToFW(const uint32_t* atom) override {
        const double start = nowMs();
        unsigned delay;
        {
            std::lock_guard lock(mutex_);
            ++concurrentSends_;
            maxConcurrentSends_ = std::max(maxConcurrentSends_, concurrentSends_);
            delay = sendDelayMs_;
        }
        if (delay)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        int32_t result;
        {
            std::lock_guard lock(mutex_);
            --concurrentSends_;
            sent_.emplace_back(atom, atom + atom[CAtom::ulLen]);
            sendTimes_.emplace_back(start, nowMs());
            result = sendResult_;
        }
        signal_.changed();
        return result;
    }
    int32_t getDataAtom(uint32_t** atom) override {
        if (!atom)
            return 0;
        *atom = nullptr;
        {
            std::lock_guard lock(mutex_);
            ++gets_;
            if (getResult_ != 1)
                return getResult_;
            if (!pending_.empty()) {
                const Words& next = pending_.front();
                auto* block = new uint32_t[std::max<size_t>(next.size(), 1)];
                std::copy(next.begin(), next.end(), block);
                pending_.pop_front();
                handedOut_.push_back(block);
                *atom = block;
            }
        }
        signal_.changed();
        if (!*atom) // the library waits up to 1000 ms; here a little, to keep tests quick
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 1;
    }
    int32_t freeDataAtom(uint32_t** atom) override {
        if (atom && *atom) {
            std::lock_guard lock(mutex_);
            std::erase(handedOut_, *atom);
            delete[] * atom;
            *atom = nullptr;
        }
        signal_.changed();
        return 1;
    }
    int32_t closeInstrument() override {
        {
            std::lock_guard lock(mutex_);
            ++closes_;
        }
        signal_.changed();
        return 1;
    }

  private:
    static double nowMs() {
        return std::chrono::duration<double, std::milli>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    ChangeSignal signal_;
    int32_t openResult_ = 1;
    bool openHeld_ = false;
    int32_t sendResult_ = 1;
    unsigned sendDelayMs_ = 0;
    int32_t getResult_ = 1;
    std::deque<Words> pending_;
    std::vector<uint32_t*> handedOut_;
    std::vector<Words> sent_;
    std::vector<std::pair<double, double>> sendTimes_;
    int concurrentSends_ = 0;
    int maxConcurrentSends_ = 0;
    int opens_ = 0;
    int closes_ = 0;
    int gets_ = 0;
    std::string openedWith_;
};

struct RecordedOwnerReport {
    bool error = false;
    int32_t id = 0;
    friend bool operator==(const RecordedOwnerReport&, const RecordedOwnerReport&) = default;
};

class RecordingOwner : public ICommDrvOwner, private Guarded {
  public:
    RecordingOwner() : pool_(std::make_unique<CArrayOfSpectralAtom>(kSpectrumPoolSlots, lock_)) {}

    void setRunState(int32_t state) {
        std::lock_guard lock(mutex_);
        runState_ = state;
    }
    void failAppends(bool fail) {
        std::lock_guard lock(mutex_);
        failAppends_ = fail;
    }
    void dropPool() { pool_.reset(); }
    void clearReports() {
        std::lock_guard lock(mutex_);
        reports_.clear();
    }

    std::vector<int32_t> connectResults() const {
        return read([this] { return results_; });
    }
    std::vector<RecordedOwnerReport> reports() const {
        return read([this] { return reports_; });
    }
    std::vector<int32_t> commands() const {
        return read([this] { return commands_; });
    }
    size_t appended() const {
        return read([this] { return owned_.size() + pooled_.size(); });
    }
    std::vector<CWrapperAtom*> pooled() const {
        return read([this] { return pooled_; });
    }
    std::vector<const CWrapperAtom*> owned() const {
        return read([this] {
            std::vector<const CWrapperAtom*> out;
            for (const auto& w : owned_)
                out.push_back(w.get());
            return out;
        });
    }
    std::optional<SlicerHours> slicerHours() const {
        return read([this] { return hours_; });
    }
    bool waitFor(const std::function<bool()>& predicate, unsigned timeoutMs = 5000) {
        return signal_.waitFor(predicate, timeoutMs);
    }

    void ReconnectKeelboardReturn(int32_t result) override {
        record([&] { results_.push_back(result); });
    }
    void LinkLost() override {
        record([&] { ++linksLost_; });
    }
    int linksLost() const {
        return read([this] { return linksLost_; });
    }
    void AppendIncoming(std::unique_ptr<CWrapperAtom> wrapper) override {
        throwIfFailing();
        record([&] { owned_.push_back(std::move(wrapper)); });
    }
    void AppendPooled(CWrapperAtom* wrapper) override {
        throwIfFailing();
        record([&] { pooled_.push_back(wrapper); });
    }
    CArrayOfSpectralAtom* SpectrumPool() override { return pool_.get(); }
    int32_t GetInstrumentRunState() override {
        return read([this] { return runState_; });
    }
    void QueueCommand(int32_t command) override {
        record([&] { commands_.push_back(command); });
    }
    void ReplaceSlicerRunTimes(const SlicerHours& hours) override {
        record([&] { hours_ = hours; });
    }
    void ReportErrorById(int32_t id) override {
        record([&] { reports_.push_back({true, id}); });
    }
    void ReportInfoById(int32_t id) override {
        record([&] { reports_.push_back({false, id}); });
    }

  private:
    template <class F>
    void record(F f) {
        {
            std::lock_guard lock(mutex_);
            f();
        }
        signal_.changed();
    }
    void throwIfFailing() {
        if (read([this] { return failAppends_; }))
            throw std::bad_alloc();
    }

    CriticalSection lock_;
    std::unique_ptr<CArrayOfSpectralAtom> pool_;
    ChangeSignal signal_;
    int32_t runState_ = 0;
    bool failAppends_ = false;
    std::vector<int32_t> results_;
    int linksLost_ = 0;
    std::vector<RecordedOwnerReport> reports_;
    std::vector<int32_t> commands_;
    std::vector<std::unique_ptr<CWrapperAtom>> owned_;
    std::vector<CWrapperAtom*> pooled_;
    std::optional<SlicerHours> hours_;
};
