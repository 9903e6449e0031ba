// The instrument-bus register memory that the acquisition board carries bus
// operations out on: one word per address from 1 to 4,094, answering a read
// with the last value written, except where a device model (identity memory,
// frame register, heater readbacks, ...) owns the address. Used by the board's
// program; every access takes the memory's own lock, so tests and service
// tools may look at it while the board runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "busMap.h"
#include "records.h"

using BusWords = std::array<uint32_t, bus::kMemoryWords>;

// A device on the bus that answers some addresses in place of plain memory.
// `plain` is the memory under the devices, so that a model can follow other
// registers (a readback that follows its setpoint); a write may store into it.
class BusDevice {
  public:
    virtual ~BusDevice() = default;
    virtual std::vector<uint32_t> addresses() const = 0;
    virtual uint32_t read(uint32_t address, const BusWords& plain) = 0;
    virtual void write(uint32_t address, uint32_t value, BusWords& plain) = 0;
};

class BusRegisterMemory {
  public:
    BusRegisterMemory() = default;
    BusRegisterMemory(const BusRegisterMemory&) = delete;
    BusRegisterMemory& operator=(const BusRegisterMemory&) = delete;

    // Carries out one operation as the board does: direction 1 writes by the
    // write rule, any other direction reads into `value`; an address outside
    // 1..4094 is neither stored nor read (a read keeps the value it carried).
    void execute(xActionType& op);
    void execute(xActionType* ops, size_t count);

    // A bus write by the write rule; false when nothing was stored.
    bool write(uint32_t address, uint32_t value);
    // A bus read; false (and *value untouched) outside 1..4094.
    bool read(uint32_t address, uint32_t* value);

    // The plain word under any device, and setting it without the write rule
    // (preset tables, test set-up). Outside 1..4094 both do nothing.
    uint32_t peek(uint32_t address) const;
    void poke(uint32_t address, uint32_t value);

    // Hands a device its addresses; a later device takes an address over.
    void attach(std::unique_ptr<BusDevice> device);
    // Back to the all-zero memory with no devices.
    void clear();

  private:
    bool writeLocked(uint32_t address, uint32_t value);
    bool readLocked(uint32_t address, uint32_t* value);

    mutable std::mutex mutex_;
    BusWords words_{};
    std::array<BusDevice*, bus::kMemoryWords> owners_{};
    std::vector<std::unique_ptr<BusDevice>> devices_;
};

constexpr bool busAddressStored(uint32_t address) {
    return address >= bus::kFirstAddress && address <= bus::kLastAddress;
}
