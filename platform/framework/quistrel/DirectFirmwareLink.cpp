// The direct firmware connection (see DirectFirmwareLink.h).
#include "DirectFirmwareLink.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "atom.h"

namespace {

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

bool validIndex(int32_t index) {
    return index >= 0 && index < kBlockWords;
}

// Integer words take the value rounded half to even, the others as a float.
void putWord(uint32_t* block, int32_t index, float value) {
    if (blockWordIsInteger(index))
        setBlockInt(block, index, static_cast<int32_t>(std::nearbyint(value)));
    else
        setBlockFloat(block, index, value);
}

} // namespace

std::string quistrelHost() {
    for (const char* name : {kQuistrelHostVariable, kDriverHostVariable})
        if (const char* host = std::getenv(name); host && *host)
            return host;
    return kQuistrelDefaultHost;
}

DirectFirmwareLink::~DirectFirmwareLink() {
    std::lock_guard lifecycle(lifecycle_);
    stopReader();
    link_.closeInstrument();
}

int32_t DirectFirmwareLink::open() {
    std::lock_guard lifecycle(lifecycle_);
    {
        std::lock_guard state(state_);
        if (opens_ > 0) {
            ++opens_;
            return 1;
        }
    }
    const std::string host = quistrelHost();
    if (link_.openInstrument(host.c_str()) != 1) {
        link_.closeInstrument();
        return 0;
    }
    {
        std::lock_guard state(state_);
        opens_ = 1;
        block_.reset();
    }
    stop_ = false;
    reader_ = std::thread([this] { readBlocks(); });
    return 1;
}

int32_t DirectFirmwareLink::close() {
    std::lock_guard lifecycle(lifecycle_);
    {
        std::lock_guard state(state_);
        if (opens_ == 0)
            return 0;
        if (--opens_ > 0)
            return 1;
        block_.reset();
    }
    stopReader();
    link_.closeInstrument();
    return 1;
}

void DirectFirmwareLink::stopReader() {
    stop_ = true;
    blockArrived_.notify_all();
    if (reader_.joinable())
        reader_.join();
}

void DirectFirmwareLink::readBlocks() {
    while (!stop_) {
        AtomPtr atom = link_.takeAtom(); // waits at most a second
        if (!atom)
            continue;
        const uint32_t* words = atom.get();
        const uint32_t type = words[CAtom::ulType];
        if ((type != static_cast<uint32_t>(eDataContainer) && type != eTypeParameterResponse) ||
            words[CAtom::ulLen] < static_cast<uint32_t>(kParmReadbackWord))
            continue;
        Block block;
        std::copy(setpointBlock(words), setpointBlock(words) + kBlockWords, block.begin());
        {
            std::lock_guard state(state_);
            block_ = block;
        }
        blockArrived_.notify_all();
    }
}

std::optional<DirectFirmwareLink::Block> DirectFirmwareLink::newestBlock() {
    std::unique_lock state(state_);
    if (opens_ == 0)
        return std::nullopt;
    blockArrived_.wait_for(state, std::chrono::milliseconds(kFirstBlockWaitMs),
                           [&] { return block_.has_value() || stop_ || opens_ == 0; });
    return block_;
}

double DirectFirmwareLink::get(int32_t index) {
    if (!validIndex(index))
        return kNoValue;
    const auto block = newestBlock();
    return block ? parmValueOffset(block->data(), index) : kNoValue;
}

double DirectFirmwareLink::set(int32_t index, float value) {
    if (!validIndex(index))
        return kNoValue;
    auto block = newestBlock();
    if (!block)
        return kNoValue;
    std::vector<uint32_t> atom(kParmAtomWords, 0);
    atom[CAtom::ulLen] = kParmAtomWords;
    atom[CAtom::ulType] = eTypeParameter;
    uint32_t* setpoints = setpointBlock(atom.data());
    std::copy(block->begin(), block->end(), setpoints);
    setBlockFloat(setpoints, e_runRetentionTime, 0.0f); // applied at once
    putWord(setpoints, index, value);
    if (link_.sendAtomsToFW(atom.data()) != 1)
        return kNoValue;
    std::copy(setpoints, setpoints + kBlockWords, block->begin());
    {
        std::lock_guard state(state_);
        if (opens_ > 0)
            block_ = *block;
    }
    return parmValueOffset(setpoints, index);
}
