// The direct firmware connection (see DirectFirmwareLink.h).
#include "DirectFirmwareLink.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "targetAbundanceSearch.h"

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
    return open(quistrelHost(), linkwellSettingsFromEnvironment());
}

int32_t DirectFirmwareLink::open(const std::string& host, const LinkwellSettings& settings) {
    std::lock_guard lifecycle(lifecycle_);
    {
        std::lock_guard state(state_);
        if (opens_ > 0) {
            ++opens_;
            return 1;
        }
    }
    if (link_.openInstrument(host.c_str(), settings) != 1) {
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
        if (type == static_cast<uint32_t>(eDataContainer) &&
            (searching_ || keepSpectra_ || collecting_ > 0))
            keepSpectrum(words);
        Block block;
        std::copy(setpointBlock(words), setpointBlock(words) + kBlockWords, block.begin());
        // A response or container cut short carries no readback block.
        Block readbacks{};
        if (words[CAtom::ulLen] >= kParmAtomWords)
            std::copy(readbackBlock(words), readbackBlock(words) + kBlockWords, readbacks.begin());
        {
            std::lock_guard state(state_);
            block_ = block;
            readbacks_ = readbacks;
            received_ = std::chrono::steady_clock::now();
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
    const auto sent = sendBlock({{index, value}});
    return sent ? parmValueOffset(sent->data(), index) : kNoValue;
}

bool DirectFirmwareLink::sendSetpoints(const std::vector<WordValue>& words) {
    for (const auto& [index, value] : words)
        if (!validIndex(index))
            return false;
    return sendBlock(words).has_value();
}

std::optional<DirectFirmwareLink::Block>
DirectFirmwareLink::sendBlock(const std::vector<WordValue>& words) {
    auto block = newestBlock();
    if (!block)
        return std::nullopt;
    std::vector<uint32_t> atom(kParmAtomWords, 0);
    atom[CAtom::ulLen] = kParmAtomWords;
    atom[CAtom::ulType] = eTypeParameter;
    uint32_t* setpoints = setpointBlock(atom.data());
    std::copy(block->begin(), block->end(), setpoints);
    setBlockFloat(setpoints, e_runRetentionTime, 0.0f); // applied at once
    for (const auto& [index, value] : words)
        putWord(setpoints, index, value);
    if (link_.sendAtomsToFW(atom.data()) != 1)
        return std::nullopt;
    std::copy(setpoints, setpoints + kBlockWords, block->begin());
    {
        std::lock_guard state(state_);
        if (opens_ > 0)
            block_ = *block;
    }
    return block;
}

std::optional<DirectFirmwareLink::Snapshot> DirectFirmwareLink::newestSnapshot() {
    std::lock_guard state(state_);
    if (opens_ == 0 || !block_)
        return std::nullopt;
    return Snapshot{*block_, readbacks_, received_};
}

std::vector<uint32_t> DirectFirmwareLink::newestPoints() {
    std::lock_guard state(state_);
    return spectrum_.points;
}

void DirectFirmwareLink::keepSpectrum(const uint32_t* words) {
    std::vector<uint32_t> atom;
    const uint32_t format = words[CAtom::m_ulDataFormat];
    if (format == kFormatPackedFull || format == kFormatPackedRanges) {
        // Widened in a copy with room for twice the packed points.
        const size_t length = words[CAtom::ulLen];
        atom.assign(words, words + length);
        atom.resize(kContainerHeadWords +
                        2 * (length - std::min<size_t>(length, kContainerHeadWords)) +
                        kRangeHeadWords + 4,
                    0);
        expandDataAtom(atom.data(), atom.size());
        words = atom.data();
    }
    int count = 0;
    const uint32_t* data = nullptr;
    if (getDataPtrFromAtom(words, &count, &data) != 1 || count <= 0)
        return;
    Spectrum s;
    std::copy(setpointBlock(words), setpointBlock(words) + kBlockWords, s.block.begin());
    s.points.assign(data, data + count);
    const uint32_t now = words[CAtom::m_ulDataFormat];
    s.firstSample = (now == kFormatRanges || now == kFormatPackedRanges) &&
                            words[CAtom::ulLen] > static_cast<uint32_t>(kFirstRangeStartWord)
                        ? words[kFirstRangeStartWord]
                        : 0;
    const float code = std::bit_cast<float>(s.block[kBlockSampleSpacing]);
    s.spacingNs = code == 4.0f ? 0.25 : code == 2.0f ? 0.5 : 1.0;
    std::lock_guard state(state_);
    s.sequence = spectrum_.sequence + 1;
    spectrum_ = std::move(s);
}

std::optional<double> DirectFirmwareLink::highestPointOfNextSpectrum(uint64_t after, int32_t index,
                                                                     float value, float transients,
                                                                     float startNs, float endNs) {
    const auto holds = [&](const Block& block, int32_t word, float wanted) {
        const double v = parmValueOffset(block.data(), word);
        return std::fabs(v - wanted) <= 1e-4 * std::max(1.0, std::fabs(double(wanted)));
    };
    std::unique_lock state(state_);
    const bool came =
        blockArrived_.wait_for(state, std::chrono::milliseconds(kSearchSpectrumWaitMs), [&] {
            return stop_ || opens_ == 0 ||
                   (spectrum_.sequence > after && holds(spectrum_.block, index, value) &&
                    holds(spectrum_.block, kBlockTransients, transients));
        });
    if (!came || stop_ || opens_ == 0)
        return std::nullopt;
    double highest = 0.0;
    for (size_t i = 0; i < spectrum_.points.size(); ++i) {
        const double t = static_cast<double>(spectrum_.firstSample + i) * spectrum_.spacingNs;
        if (t >= startNs && t <= endNs)
            highest = std::max(highest, static_cast<double>(spectrum_.points[i]));
    }
    return highest;
}

float DirectFirmwareLink::searchForTargetAbundance(int32_t index, float minAb, float maxAb,
                                                   float speedUp, float resolution, float low,
                                                   float high, int32_t lowerToReduce, float startNs,
                                                   float endNs) {
    constexpr float kNoSetting = std::numeric_limits<float>::quiet_NaN();
    if (!validIndex(index) || index == kBlockTransients)
        return kNoSetting;
    const double transients = get(kBlockTransients);
    if (!std::isfinite(transients) || transients < 1.0)
        return kNoSetting;
    // Fewer transients while searching; the abundance is scaled back up.
    const float reduced =
        static_cast<float>(std::max(1.0, std::nearbyint(transients / std::max(1.0f, speedUp))));
    if (reduced != transients && !std::isfinite(set(kBlockTransients, reduced)))
        return kNoSetting;
    const double scale = transients / reduced;
    searching_ = true;
    const auto measure = [&](float setting) -> std::optional<double> {
        uint64_t after = 0;
        {
            std::lock_guard state(state_);
            after = spectrum_.sequence;
        }
        if (!std::isfinite(set(index, setting)))
            return std::nullopt;
        const auto highest =
            highestPointOfNextSpectrum(after, index, setting, reduced, startNs, endNs);
        if (!highest)
            return std::nullopt;
        return *highest * scale;
    };
    const float found =
        bisectForTargetAbundance(measure, minAb, maxAb, resolution, low, high, lowerToReduce == 1);
    searching_ = false;
    if (reduced != transients)
        set(kBlockTransients, static_cast<float>(transients));
    return found;
}

std::vector<DirectFirmwareLink::Container> DirectFirmwareLink::nextContainers(int count,
                                                                              int waitMs) {
    std::vector<Container> taken;
    if (count <= 0)
        return taken;
    ++collecting_;
    std::unique_lock state(state_);
    uint64_t after = spectrum_.sequence;
    while (static_cast<int>(taken.size()) < count) {
        const bool came = blockArrived_.wait_for(state, std::chrono::milliseconds(waitMs), [&] {
            return stop_ || opens_ == 0 || spectrum_.sequence > after;
        });
        if (!came || stop_ || opens_ == 0)
            break;
        after = spectrum_.sequence;
        Container c;
        c.points = spectrum_.points;
        c.firstSample = spectrum_.firstSample;
        c.spacingNs = spectrum_.spacingNs;
        c.transients = parmValueOffset(spectrum_.block.data(), kBlockTransients);
        taken.push_back(std::move(c));
    }
    state.unlock();
    --collecting_;
    return taken;
}
