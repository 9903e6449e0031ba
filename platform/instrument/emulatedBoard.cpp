// The emulated acquisition board (see emulatedBoard.h): the interface FPGA's
// registers and slices under mutex_, and the DSP thread that runs the board's
// program. The static RAM window is split by direction: host writes land in
// the receive memory, host reads and DMA come from the slice memory (the
// output slice reads back what the host wrote), so an outgoing atom longer
// than the output slice never overwrites an atom waiting to be read.
#include "emulatedBoard.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace localBus;

constexpr uint32_t kFloatingBus = 0xFFFFFFFFu; // what an address nothing decodes reads
constexpr uint32_t kBootByteMask = 0xFFu;
constexpr auto kLongestWait = std::chrono::hours(1);

size_t sramIndex(uint32_t address) {
    return (address - kSramBase) / 4;
}

std::string note(const char* fmt, uint32_t a, uint32_t b) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

} // namespace

EmulatedBoard::EmulatedBoard(const EmulatedBoardConfig& config)
    : config_(config),
      regs_(oldInterfaceVersion(config.fpgaVersion) ? kOldInterface : kNewInterface),
      sramEnd_(sliceAddress(regs_.slices)), receive_(kSramWords, 0), send_(kSramWords, 0) {
    applyBusPreset(bus_, config_.preset, config_.instrument);
    thread_ = std::thread([this] { run(); });
    // Named apart from the firmware's tasks, so that its share shows in ps,
    // top and perf.
    pthread_setname_np(thread_.native_handle(), "EmulatedBoard");
}

EmulatedBoard::~EmulatedBoard() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// ---- Host side ----------------------------------------------------------------

// The static RAM holds as many slices as the interface has; above them the old
// interface keeps its registers.
bool EmulatedBoard::inSram(uint32_t address) const {
    return address >= kSramBase && address < sramEnd_;
}

uint32_t EmulatedBoard::read(uint32_t address) {
    std::lock_guard lock(mutex_);
    if (address % 4 == 0 && inSram(address)) {
        const size_t i = sramIndex(address);
        return i < kSliceWords ? receive_[i] : send_[i];
    }
    if (address == kHostAddress)
        return hostAddress_;
    if (address == kHostCount)
        return hostCount_;
    if (address == kDspPointer)
        return dspPointer_;
    if (address == kDspPosition)
        return position_;
    if (address == kFpgaVersion)
        return config_.fpgaVersion;
    if (address == kApgLines)
        return apgLines_;
    if (address == kApgEnable)
        return apgEnable_;
    if (address == regs_.control)
        return control_;
    if (address == regs_.status)
        return statusLocked();
    if (address == regs_.dspAddress)
        return placed_.empty() ? 0 : sliceAddress(placed_.front().slice);
    if (address == regs_.dspCount)
        return placed_.empty() ? 0 : placed_.front().words;
    ++counters_.strayAccesses;
    return kFloatingBus;
}

void EmulatedBoard::write(uint32_t address, uint32_t value) {
    bool lineBefore = false;
    bool lineAfter = false;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        lineBefore = !placed_.empty();
        if (address % 4 == 0 && inSram(address)) {
            writeSramLocked(sramIndex(address), value);
        } else if (address == kHostAddress) {
            hostAddress_ = value;
        } else if (address == kHostCount) {
            hostCount_ = value;
            handoff_ = true;
            handoffAddress_ = hostAddress_;
            handoffCount_ = value;
            wakeFlag_ = true;
        } else if (address == kDspPosition) {
            position_ = value % regs_.slices;
        } else if (address == regs_.control) {
            const bool release = (value & kControlRelease) && !(control_ & kControlRelease);
            const bool hold = !(value & kControlRelease) && (control_ & kControlRelease);
            control_ = value & kControlRelease;
            if (hold)
                holdLocked();
            if (release) {
                if (!bootImage_.empty() && bootImageValid_) {
                    startRequested_ = true;
                    running_ = true;
                } else {
                    ++counters_.bootsRefused;
                }
                wakeFlag_ = true;
            }
        } else if (address == regs_.status) {
            releaseSlicesLocked(value);
        } else if (address == kResetStrobe) {
            resetLocked();
        } else if (address == kApgLines) {
            driveApgLinesLocked(value);
        } else if (address == kApgEnable) {
            apgEnable_ = value;
        } else {
            ++counters_.strayAccesses;
        }
        lineAfter = !placed_.empty();
        wake = wakeFlag_;
    }
    // The board's thread waits for the flag alone: a write that set none
    // (a boot image's words, slice releases) would wake it for nothing.
    if (wake)
        wake_.notify_all();
    if (lineBefore != lineAfter)
        notifyListener();
}

// The DSP watches the APG lines and reports a start, stop or shutdown pulse
// as the chromatograph's status, as it does for one the chromatograph drives.
void EmulatedBoard::driveApgLinesLocked(uint32_t value) {
    apgLines_ = value;
    uint32_t status = 0;
    if (value == kApgStartLine) {
        status = kApgStatusStart;
        clockRestart_ = true;
    } else if (value == kApgStopLine)
        status = kApgStatusStop;
    else if (value == kApgShutdownLine)
        status = kApgStatusShutdown;
    if (!status)
        return;
    BoardAtom atom(kAtomHeaderWords + 1, 0);
    atom[CAtom::ulLen] = kAtomHeaderWords + 1;
    atom[CAtom::ulType] = eQQQAPGStatus;
    atom[CAtom::ulSrc] = kBoardSource;
    atom[kAtomHeaderWords] = status;
    injected_.push_back(std::move(atom));
    wakeFlag_ = true;
}

uint32_t EmulatedBoard::apgLines() const {
    std::lock_guard lock(mutex_);
    return apgLines_;
}

void EmulatedBoard::writeSramLocked(size_t index, uint32_t value) {
    receive_[index] = value;
    if (!(control_ & kControlRelease))
        recordBootWordLocked(index, value);
}

void EmulatedBoard::recordBootWordLocked(size_t index, uint32_t value) {
    // The boot loader takes one byte per word, from the output slice upward
    // (mostly the next one: appended, not resized).
    if (index == bootImage_.size())
        bootImage_.push_back(0);
    else if (index > bootImage_.size())
        bootImage_.resize(index + 1, 0);
    bootImage_[index] = static_cast<uint8_t>(value & kBootByteMask);
    if (value > kBootByteMask)
        bootImageValid_ = false;
}

BoardDmaResult EmulatedBoard::checkDmaLocked(uint32_t address, size_t words) const {
    if (address % 4 != 0 || !inSram(address))
        return BoardDmaResult::badAddress;
    if (words == 0 || words > (sramEnd_ - address) / 4)
        return BoardDmaResult::badSize;
    return BoardDmaResult::ok;
}

BoardDmaResult EmulatedBoard::dmaRead(uint32_t address, uint32_t* dest, size_t words) {
    std::lock_guard lock(mutex_);
    const BoardDmaResult check = checkDmaLocked(address, words);
    if (check != BoardDmaResult::ok)
        return check;
    const bool faulty = dmaFaults_ > 0;
    if (faulty) {
        --dmaFaults_;
        if (dmaFault_ == BoardDmaFault::timeout)
            return BoardDmaResult::timeout;
        if (dmaFault_ == BoardDmaFault::canceled)
            return BoardDmaResult::canceled;
    }
    const size_t first = sramIndex(address);
    for (size_t i = 0; i < words;) {
        const size_t at = first + i;
        // The output slice reads back the receive memory, the rest the slices.
        const size_t run = at < kSliceWords ? std::min(words - i, kSliceWords - at) : words - i;
        const uint32_t* from = at < kSliceWords ? &receive_[at] : &send_[at];
        std::memcpy(dest + i, from, run * sizeof(uint32_t));
        i += run;
    }
    if (faulty && dmaFault_ == BoardDmaFault::unreadyFirstWord)
        dest[0] = kFloatingBus;
    return BoardDmaResult::ok;
}

BoardDmaResult EmulatedBoard::dmaWrite(uint32_t address, const uint32_t* src, size_t words) {
    std::lock_guard lock(mutex_);
    const BoardDmaResult check = checkDmaLocked(address, words);
    if (check != BoardDmaResult::ok)
        return check;
    for (size_t i = 0; i < words; ++i)
        writeSramLocked(sramIndex(address) + i, src[i]);
    return BoardDmaResult::ok;
}

bool EmulatedBoard::interruptAsserted() const {
    std::lock_guard lock(mutex_);
    return !placed_.empty();
}

void EmulatedBoard::setInterruptListener(std::function<void()> listener) {
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
}

void EmulatedBoard::notifyListener() {
    std::lock_guard lock(listenerMutex_);
    if (listener_)
        listener_();
}

void EmulatedBoard::localReset() {
    bool line = false;
    {
        std::lock_guard lock(mutex_);
        line = !placed_.empty();
        resetLocked();
    }
    wake_.notify_all();
    if (line)
        notifyListener();
}

uint32_t EmulatedBoard::statusLocked() const {
    return (handoff_ ? kStatusOutputBusy : 0u) | sliceUsed_;
}

void EmulatedBoard::releaseSlicesLocked(uint32_t written) {
    // Bit 0 written 0 withdraws an atom the DSP has not taken yet.
    if (!(written & kStatusOutputBusy))
        handoff_ = false;
    // A slice is freed by a 0 in its bit; an atom goes with its first slice.
    const uint32_t released = ~written & sliceUsed_;
    uint32_t used = 0;
    for (auto it = placed_.begin(); it != placed_.end();) {
        const uint32_t mask = ((1u << it->slices) - 1u) << it->slice;
        if (released & (1u << it->slice)) {
            it = placed_.erase(it);
        } else {
            used |= mask;
            ++it;
        }
    }
    sliceUsed_ = used;
    placeLocked();
}

void EmulatedBoard::placeLocked() {
    const uint32_t inputSlices = regs_.slices - 1;
    while (!sendQueue_.empty()) {
        Outgoing& out = sendQueue_.front();
        const uint32_t words = static_cast<uint32_t>(out.atom.size());
        const uint32_t need = std::max<uint32_t>(1, (words + kSliceWords - 1) / kSliceWords);
        if (need > inputSlices) {
            ++counters_.atomsTooLong;
            notes_.push_back(note("atom type 0x%x of %u words does not fit the input slices",
                                  out.atom[CAtom::ulType], words));
            sendQueue_.pop_front();
            continue;
        }
        // Round robin from the slice after the last one filled; an atom takes
        // consecutive slices upward and never wraps.
        uint32_t found = 0;
        for (uint32_t tried = 0; tried < inputSlices && !found; ++tried) {
            const uint32_t k = 1 + (dspPointer_ - 1 + tried) % inputSlices;
            const uint32_t mask = ((1u << need) - 1u) << k;
            if (k + need - 1 <= inputSlices && !(sliceUsed_ & mask))
                found = k;
        }
        if (!found)
            return;
        std::memcpy(&send_[found * kSliceWords], out.atom.data(), words * sizeof(uint32_t));
        sliceUsed_ |= ((1u << need) - 1u) << found;
        placed_.push_back({found, need, words, out.container});
        dspPointer_ = found + need > inputSlices ? 1 : found + need;
        ++counters_.atomsDelivered;
        sendQueue_.pop_front();
    }
}

void EmulatedBoard::resetLocked() {
    hostAddress_ = 0;
    hostCount_ = 0;
    handoff_ = false;
    sliceUsed_ = 0;
    position_ = 0;
    dspPointer_ = 1;
    placed_.clear();
    control_ = 0;
    holdLocked();
}

void EmulatedBoard::holdLocked() {
    // The DSP stops; what it had not placed in the slices is gone, and the
    // boot loader starts a new image.
    ++resetGeneration_;
    startRequested_ = false;
    running_ = false;
    sendQueue_.clear();
    bootImage_.clear();
    bootImageValid_ = true;
    wakeFlag_ = true;
}

size_t EmulatedBoard::containersWaitingLocked() const {
    size_t n = 0;
    for (const Placed& p : placed_)
        n += p.container;
    for (const Outgoing& o : sendQueue_)
        n += o.container;
    return n;
}

BoardAtom EmulatedBoard::takeHandoffLocked() {
    handoff_ = false;
    const uint32_t address = handoffAddress_;
    const uint32_t count = handoffCount_;
    if (address % 4 != 0 || !inSram(address) || count == 0 || count > (sramEnd_ - address) / 4) {
        ++counters_.badHandoffs;
        notes_.push_back(note("handover of %u words at 0x%x refused", count, address));
        return {};
    }
    ++counters_.atomsTaken;
    const size_t first = sramIndex(address);
    return BoardAtom(receive_.begin() + first, receive_.begin() + first + count);
}

// ---- Service access -----------------------------------------------------------

std::vector<uint8_t> EmulatedBoard::bootImage() const {
    std::lock_guard lock(mutex_);
    return bootImage_;
}

bool EmulatedBoard::dspRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void EmulatedBoard::setStalled(bool stalled) {
    {
        std::lock_guard lock(mutex_);
        stalled_ = stalled;
        wakeFlag_ = true;
    }
    wake_.notify_all();
}

void EmulatedBoard::injectAtom(BoardAtom atom) {
    if (atom.size() < kAtomHeaderWords)
        return;
    atom[CAtom::ulLen] = static_cast<uint32_t>(atom.size());
    {
        std::lock_guard lock(mutex_);
        injected_.push_back(std::move(atom));
        wakeFlag_ = true;
    }
    wake_.notify_all();
}

void EmulatedBoard::injectDmaFault(BoardDmaFault fault, unsigned transfers) {
    std::lock_guard lock(mutex_);
    dmaFault_ = fault;
    dmaFaults_ = transfers;
}

BoardCounters EmulatedBoard::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

// ---- The DSP ------------------------------------------------------------------

void EmulatedBoard::run() {
    std::unique_ptr<BoardProgram> program;
    uint64_t generation = 0;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        wakeFlag_ = false;
        const BoardTime now = BoardClock::now();
        if (generation != resetGeneration_) {
            generation = resetGeneration_;
            program.reset();
        }
        if (startRequested_) {
            startRequested_ = false;
            program = std::make_unique<BoardProgram>(config_.program, bus_);
            program->start(now);
        }
        if (program && clockRestart_)
            program->restartClock(now);
        clockRestart_ = false;
        if (program) {
            for (std::string& text : notes_)
                program->appendLog(std::move(text));
            for (BoardAtom& atom : injected_)
                program->inject(std::move(atom));
            if (handoff_ && !stalled_ && program->canReceive()) {
                BoardAtom atom = takeHandoffLocked();
                if (!atom.empty())
                    program->receive(std::move(atom));
            }
        }
        notes_.clear();
        injected_.clear();
        const size_t waiting = containersWaitingLocked();

        // The program's work (spectra included) runs without the FPGA lock.
        ProgramOutput out;
        if (program) {
            lock.unlock();
            program->advance(now, waiting, out);
            lock.lock();
        }
        if (generation != resetGeneration_ || stop_)
            continue; // reset while the program worked: its output is gone

        const bool lineBefore = !placed_.empty();
        if (out.discardWaitingContainers) {
            const size_t before = sendQueue_.size();
            std::erase_if(sendQueue_, [](const Outgoing& o) { return o.container; });
            counters_.containersDropped += before - sendQueue_.size();
        }
        for (BoardAtom& atom : out.atoms) {
            const bool container = atom[CAtom::ulType] == eDataContainer;
            sendQueue_.push_back({std::move(atom), container});
        }
        placeLocked();
        if (lineBefore != !placed_.empty()) {
            lock.unlock();
            notifyListener();
            lock.lock();
            continue;
        }
        if (wakeFlag_ || (program && handoff_ && !stalled_ && program->canReceive()))
            continue;
        const BoardTime deadline = program ? program->nextDeadline(now) : BoardTime::max();
        if (deadline <= now)
            continue;
        const BoardTime until = deadline - now > kLongestWait ? now + kLongestWait : deadline;
        wake_.wait_until(lock, until, [this] { return stop_ || wakeFlag_; });
    }
}
