// Instrument-bus register memory: the write rule, reads, and the dispatch of
// addresses to device models. One mutex guards the words, the owner table and
// every device's state, so one bus atom's operations run in order, untorn.
#include "busRegisters.h"

void BusRegisterMemory::execute(xActionType& op) {
    std::lock_guard lock(mutex_);
    if (op.direction == kBusWrite)
        writeLocked(op.address, op.value);
    else
        readLocked(op.address, &op.value);
}

void BusRegisterMemory::execute(xActionType* ops, size_t count) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
        if (ops[i].direction == kBusWrite)
            writeLocked(ops[i].address, ops[i].value);
        else
            readLocked(ops[i].address, &ops[i].value);
    }
}

bool BusRegisterMemory::write(uint32_t address, uint32_t value) {
    std::lock_guard lock(mutex_);
    return writeLocked(address, value);
}

bool BusRegisterMemory::read(uint32_t address, uint32_t* value) {
    std::lock_guard lock(mutex_);
    return readLocked(address, value);
}

uint32_t BusRegisterMemory::peek(uint32_t address) const {
    std::lock_guard lock(mutex_);
    return busAddressStored(address) ? words_[address] : 0;
}

void BusRegisterMemory::poke(uint32_t address, uint32_t value) {
    std::lock_guard lock(mutex_);
    if (busAddressStored(address))
        words_[address] = value;
}

void BusRegisterMemory::attach(std::unique_ptr<BusDevice> device) {
    std::lock_guard lock(mutex_);
    for (uint32_t address : device->addresses())
        if (busAddressStored(address))
            owners_[address] = device.get();
    devices_.push_back(std::move(device));
}

void BusRegisterMemory::clear() {
    std::lock_guard lock(mutex_);
    words_.fill(0);
    owners_.fill(nullptr);
    devices_.clear();
}

bool BusRegisterMemory::writeLocked(uint32_t address, uint32_t value) {
    if (!busAddressStored(address))
        return false;
    if (BusDevice* device = owners_[address]) {
        device->write(address, value, words_);
        return true;
    }
    // Writing all ones to a status register clears its latched faults on the
    // board; the register memory keeps what it held.
    if (value == 0xFFFFFFFFu && bus::keepsValueOnAllOnes(address))
        return false;
    words_[address] = value;
    return true;
}

bool BusRegisterMemory::readLocked(uint32_t address, uint32_t* value) {
    if (!busAddressStored(address))
        return false;
    BusDevice* device = owners_[address];
    *value = device ? device->read(address, words_) : words_[address];
    return true;
}
