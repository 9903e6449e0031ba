// The emulated acquisition board: the interface FPGA behind the PCI bridge's
// local bus (static RAM slices, address, count, status and position
// registers, control and reset, the boot-image sink, the interrupt line) and
// the DSP running its program on its own thread, over the instrument bus's
// register memory. The host side (read, write, dmaRead) is called by the
// bridge from any thread; one mutex guards the FPGA state. The interrupt
// listener is called without that mutex, whenever the line may have changed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boardProgram.h"
#include "instrumentPresets.h"
#include "localBus.h"

// What the board reports (eQQQAPGStatus, payload word 0) when the host drives
// the APG lines: start, stop and shutdown.
inline constexpr uint32_t kApgStatusStart = 1;
inline constexpr uint32_t kApgStatusStop = 2;
inline constexpr uint32_t kApgStatusShutdown = 3;

// Low byte 0x46: the new interface (16 slices).
inline constexpr uint32_t kEmulatedFpgaVersion = 0x00020046;

struct EmulatedBoardConfig {
    BusPreset preset = BusPreset::zero;
    InstrumentModelConfig instrument;
    BoardProgramConfig program;
    uint32_t fpgaVersion = kEmulatedFpgaVersion;
};

enum class BoardDmaResult { ok, badAddress, badSize, timeout, canceled };

// Faults the next DMA transfers show: no completion, a cancelled transfer, or
// a first word that reads all ones because the RAM was not ready.
enum class BoardDmaFault { timeout, canceled, unreadyFirstWord };

struct BoardCounters {
    uint64_t atomsTaken = 0;        // handed over by the host and copied by the DSP
    uint64_t atomsDelivered = 0;    // placed in input slices
    uint64_t containersDropped = 0; // discarded by an eKillAtomQueue before delivery
    uint64_t atomsTooLong = 0;      // longer than the input slices together
    uint64_t badHandoffs = 0;       // count or address register outside the RAM
    uint64_t strayAccesses = 0;     // reads and writes that no register decodes
    uint64_t bootsRefused = 0;      // releases from reset without a boot image
};

class EmulatedBoard {
  public:
    explicit EmulatedBoard(const EmulatedBoardConfig& config = {});
    ~EmulatedBoard();
    EmulatedBoard(const EmulatedBoard&) = delete;
    EmulatedBoard& operator=(const EmulatedBoard&) = delete;

    // One 32-bit local-bus access. Addresses no register decodes read all
    // ones and ignore writes.
    uint32_t read(uint32_t address);
    void write(uint32_t address, uint32_t value);
    // Block transfers within the static RAM window, as the bridge's DMA makes them.
    BoardDmaResult dmaRead(uint32_t address, uint32_t* dest, size_t words);
    BoardDmaResult dmaWrite(uint32_t address, const uint32_t* src, size_t words);

    // The APG line register as the host last wrote it.
    uint32_t apgLines() const;

    // The local interrupt: asserted while an incoming atom waits to be read.
    bool interruptAsserted() const;
    void setInterruptListener(std::function<void()> listener);
    // The bridge's local-bus reset: interface and DSP reset, DSP held.
    void localReset();

    bool oldInterface() const { return regs_.slices == localBus::kOldInterface.slices; }
    const localBus::InterfaceRegisters& interfaceRegisters() const { return regs_; }
    const EmulatedBoardConfig& config() const { return config_; }

    // Service and test access.
    BusRegisterMemory& busMemory() { return bus_; }
    std::vector<uint8_t> bootImage() const; // bytes written since the last reset
    bool dspRunning() const;                // released with a boot image
    void setStalled(bool stalled);          // the DSP stops taking atoms: busy stays set
    void injectAtom(BoardAtom atom);        // sent by the board on its own initiative
    void injectDmaFault(BoardDmaFault fault, unsigned transfers);
    BoardCounters counters() const;

  private:
    struct Outgoing {
        BoardAtom atom;
        bool container;
    };
    struct Placed {
        uint32_t slice;
        uint32_t slices;
        uint32_t words;
        bool container;
    };

    void run();
    bool inSram(uint32_t address) const;
    uint32_t statusLocked() const;
    void releaseSlicesLocked(uint32_t written);
    void placeLocked();
    void resetLocked();
    void holdLocked();
    void recordBootWordLocked(size_t index, uint32_t value);
    void writeSramLocked(size_t index, uint32_t value);
    BoardAtom takeHandoffLocked();
    size_t containersWaitingLocked() const;
    BoardDmaResult checkDmaLocked(uint32_t address, size_t words) const;
    void notifyListener();
    void driveApgLinesLocked(uint32_t value);

    const EmulatedBoardConfig config_;
    const localBus::InterfaceRegisters regs_;
    const uint32_t sramEnd_; // end of the slices of this interface
    BusRegisterMemory bus_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool wakeFlag_ = false;

    std::vector<uint32_t> receive_; // host writes: output slice and beyond
    std::vector<uint32_t> send_;    // input slices the host reads
    uint32_t hostAddress_ = 0;
    uint32_t hostCount_ = 0;
    bool handoff_ = false; // the output slice is busy until the DSP takes the atom
    uint32_t handoffAddress_ = 0;
    uint32_t handoffCount_ = 0;
    uint32_t control_ = 0;
    uint32_t sliceUsed_ = 0;
    uint32_t position_ = 0;
    uint32_t dspPointer_ = 1;
    uint32_t apgLines_ = 0;
    bool clockRestart_ = false; // a start pulse came: the program's clock starts again
    uint32_t apgEnable_ = 0;
    std::deque<Placed> placed_;
    std::deque<Outgoing> sendQueue_;
    std::vector<uint8_t> bootImage_;
    bool bootImageValid_ = true;
    uint64_t resetGeneration_ = 0;
    bool startRequested_ = false;
    bool running_ = false;
    bool stalled_ = false;
    std::vector<BoardAtom> injected_;
    std::vector<std::string> notes_; // FPGA events for the DSP's log
    BoardDmaFault dmaFault_ = BoardDmaFault::timeout;
    unsigned dmaFaults_ = 0;
    BoardCounters counters_;

    std::mutex listenerMutex_; // taken before the bridge's lock and before mutex_
    std::function<void()> listener_;

    std::thread thread_;
};
