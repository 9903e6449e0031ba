// The firmware atom decoders (see atomDecoders.h). Words beyond ulLen are
// never read: every position used is checked against the length first, and
// a word that a short atom does not hold reads as 0.
#include "link/atomDecoders.h"

#include <algorithm>
#include <bit>
#include <new>

#include "CTraceScope.h"
#include "dataContainer.h"
#include "instance/CArrayOfSpectralAtom.h"
#include "instance/CDataInstance.h"
#include "link/firmwareFloat.h"
#include "records.h"
#include "tuneRecords.h"

namespace {

inline constexpr int32_t kBadFormat = 8455;
inline constexpr int32_t kNoWrapperMemory = 8195;
inline constexpr int32_t kPoolExhausted = 8447;
inline constexpr int32_t kNotQueued = 8454;
inline constexpr int32_t kNegativeRunTime = 8580;
inline constexpr int32_t kStopCommand = 4;
inline constexpr int32_t kResponseBlockBytes = kBlockPairWords * 4; // 3,080
// The slicer reply: reset flag in word 25, instrument-on times from word
// 26, run times from word 36, in minutes.
inline constexpr int kSlicerOnTimeWord = kAtomHeaderWords + 1;
inline constexpr int kSlicerRunTimeWord = kSlicerOnTimeWord + kSlicerIndexes;
inline constexpr double kMinutesPerHour = 60.0;

uint32_t lengthOf(const uint32_t* atom) {
    return atom[CAtom::ulLen];
}

// Word `word` when the atom holds it, else 0.
uint32_t wordWithin(const uint32_t* atom, int word) {
    return static_cast<uint32_t>(word) < lengthOf(atom) ? atom[word] : 0u;
}

float floatAt(const uint32_t* atom, int word) {
    return std::bit_cast<float>(atom[word]);
}

void putFloat(uint32_t* atom, int word, float value) {
    atom[word] = std::bit_cast<uint32_t>(value);
}

int32_t blockWord(int member) {
    return kParmSetpointWord + member;
}

int32_t readbackWord(int member) {
    return kParmReadbackWord + member;
}

// The sample count of a container, or -1 when its length cannot hold it.
int64_t sampleCount(const uint32_t* atom, uint32_t format, CTraceScope& scope) {
    const uint32_t length = lengthOf(atom);
    int64_t samples;
    if (format == kFormatRanges) {
        if (length < static_cast<uint32_t>(kFirstRangePointsWord)) {
            scope.TracePrint("A range container of %u words holds no range head", length);
            return -1;
        }
        samples = static_cast<int32_t>(atom[kFirstRangeCountWord]);
    } else {
        if (length < static_cast<uint32_t>(kContainerHeadWords)) {
            scope.TracePrint("A container of %u words holds no blocks", length);
            return -1;
        }
        samples = static_cast<int64_t>(length) - kContainerHeadWords;
    }
    if (samples < 0 || samples > static_cast<int64_t>(length) - kContainerHeadWords) {
        scope.TracePrint("A range of %lld samples does not fit %u words",
                         static_cast<long long>(samples), length);
        return -1;
    }
    if (samples > static_cast<int64_t>(kMaxSpectrumPoints)) {
        scope.TracePrint("A spectrum of %lld samples is above %u", static_cast<long long>(samples),
                         kMaxSpectrumPoints);
        return -1;
    }
    return samples;
}

// Run times in both blocks, the offset of scan segment t on the fragmentor
// and skimmer values: the spectrum path reads them from the block copy.
void adjustBlocks(uint32_t* atom, float runTimeMs) {
    putFloat(atom, readbackWord(e_runRetentionTime), runTimeMs);
    putFloat(atom, blockWord(e_runRetentionTime), runTimeMs);
    atom[blockWord(e_auxInput)] = atom[CAtom::m_fTimeStamp];
    atom[readbackWord(e_apciExtra4)] = atom[blockWord(e_apciExtra4)];
    const int32_t segment = static_cast<int32_t>(atom[kDecodedScanSegmentWord]);
    if (segment < 0 || segment >= kBlockArrayEntries)
        return;
    const float offset = floatAt(atom, blockWord(e_apciExtra4));
    const bool negative = floatAt(atom, blockWord(e_ion_polarity + segment)) == 0.0f;
    for (int member : {e_fragment, e_skim1}) {
        const float value = floatAt(atom, blockWord(member));
        putFloat(atom, blockWord(member), negative ? value - offset : value + offset);
    }
}

} // namespace

CWrapperAtom* ProcessDataContainer(uint32_t* atom, ICommDrvOwner& owner) {
    CTraceScope scope(2, "ProcessDataContainer");
    const uint32_t length = lengthOf(atom);
    const uint32_t format = length > CAtom::m_ulDataFormat ? atom[CAtom::m_ulDataFormat] : ~0u;
    if (format != kFormatFull && format != kFormatRanges) {
        scope.TracePrint("Data format %u is not decoded", format);
        owner.ReportErrorById(kBadFormat);
        return nullptr;
    }
    scope.TracePrint("ZIDACommDrv::DataFormat=%d", static_cast<int>(format));
    const int64_t samples = sampleCount(atom, format, scope);
    if (samples < 0) {
        owner.ReportErrorById(kBadFormat);
        return nullptr;
    }
    const float runTimeMs = floatAt(atom, CAtom::m_fTimeStamp) * 1000.0f;
    if (!(runTimeMs >= 0.0f)) { // negative, or not a number
        owner.ReportInfoById(kNegativeRunTime);
        return nullptr;
    }
    adjustBlocks(atom, runTimeMs);
    const int32_t msLevel = floatAt(atom, blockWord(e_vScint)) != 0.0f ? 2 : 1;

    CArrayOfSpectralAtom* pool = owner.SpectrumPool();
    if (!pool) {
        scope.TracePrint("No spectrum pool: the spectrum is dropped");
        return nullptr;
    }
    const auto points = static_cast<int32_t>(samples);
    if (pool->NumberOfDataPoints() != points)
        pool->UpdateNumberOfDataPoints(points);
    CWrapperAtom* wrapper = pool->GetSpectralAtom(
        kBlockPairWords, points, static_cast<int32_t>(atom[kDecodedTimeSegmentWord]),
        static_cast<int32_t>(atom[kDecodedScanSegmentWord]), firmwareFloatToInt(runTimeMs),
        static_cast<int32_t>(format), msLevel, 0.0, 0.0);
    if (!wrapper) {
        if (owner.GetInstrumentRunState() == kTofRun) {
            owner.QueueCommand(kStopCommand);
            owner.ReportErrorById(kPoolExhausted);
        }
        return nullptr;
    }
    // A wrapper made for no samples has no block copy yet.
    try {
        if (wrapper->m_blocks.size() != static_cast<size_t>(kBlockPairWords))
            wrapper->m_blocks.assign(kBlockPairWords, 0);
    } catch (const std::bad_alloc&) {
        pool->ReleaseSpectralAtom(wrapper);
        owner.ReportErrorById(kNoWrapperMemory);
        return nullptr;
    }
    if (wrapper->m_payload.size() < static_cast<size_t>(points)) {
        scope.TracePrint("A pool wrapper of %zu samples cannot take %d", wrapper->m_payload.size(),
                         points);
        pool->ReleaseSpectralAtom(wrapper);
        owner.ReportErrorById(kNoWrapperMemory);
        return nullptr;
    }
    std::copy_n(atom + kContainerHeadWords, points, wrapper->m_payload.begin());
    std::copy_n(atom + kParmSetpointWord, kBlockPairWords, wrapper->m_blocks.begin());
    return wrapper;
}

std::unique_ptr<CWrapperAtom> ProcessTypeParameterResponse(const uint32_t* atom,
                                                           ICommDrvOwner& owner) {
    CTraceScope scope(2, "ProcessTypeParameterResponse");
    const uint32_t length = lengthOf(atom);
    const auto timeSegment = static_cast<int32_t>(wordWithin(atom, kDecodedTimeSegmentWord));
    const auto scanSegment = static_cast<int32_t>(wordWithin(atom, kDecodedScanSegmentWord));
    const float runTime = std::bit_cast<float>(wordWithin(atom, CAtom::m_fTimeStamp));
    scope.TracePrint("lTimeSegment=%d, lScanSegment=%d, Length=%d", timeSegment, scanSegment,
                     static_cast<int>(length));
    scope.TracePrint("Sizeof(PerScanParms_t=%d in bytes", kResponseBlockBytes);
    const int32_t words =
        length > static_cast<uint32_t>(kParmSetpointWord)
            ? static_cast<int32_t>(std::min<uint32_t>(kBlockPairWords, length - kParmSetpointWord))
            : 0;
    std::unique_ptr<CWrapperAtom> wrapper;
    try {
        wrapper = std::make_unique<CWrapperAtom>(ATOMTYPE_GENERIC, kBlockPairWords);
    } catch (const std::bad_alloc&) {
        owner.ReportErrorById(kNoWrapperMemory);
        return nullptr;
    }
    wrapper->m_nBlockWords = words;
    wrapper->m_nTimeSegment = timeSegment;
    wrapper->m_nScanSegment = scanSegment;
    wrapper->m_nCurrentTimeMs = firmwareFloatToInt(runTime * 1000.0f);
    std::copy_n(atom + kParmSetpointWord, words, wrapper->m_blocks.begin());
    return wrapper;
}

int32_t TuneProfilePointCount(const uint32_t* atom) {
    const uint32_t length = lengthOf(atom);
    if (length < static_cast<uint32_t>(kTuneProfilePointsWord))
        return 0;
    const int32_t count = firmwareWordToInt(atom[kTuneProfileCountWord], 0);
    const auto room = static_cast<int32_t>((length - kTuneProfilePointsWord) / 2);
    return count <= 0 ? 0 : std::min(count, room);
}

void FillTuneProfilePoints(const uint32_t* atom, WrapperPointArrays& points) {
    points.count = 0;
    const int32_t n = TuneProfilePointCount(atom);
    if (n <= 0)
        return;
    if (points.reserved < n) {
        try {
            points.abundances.assign(static_cast<size_t>(n), 0);
            points.masses.assign(static_cast<size_t>(n), 0.0);
            points.times.assign(static_cast<size_t>(n), 0.0);
        } catch (const std::bad_alloc&) {
            points = {};
            throw;
        }
        points.reserved = n;
    }
    points.count = n;
    for (int32_t i = 0; i < n; ++i) {
        points.masses[i] = floatAt(atom, kTuneProfilePointsWord + 2 * i);
        points.times[i] = floatAt(atom, kTuneProfilePointsWord + 2 * i + 1);
    }
}

void ProcessTuneProfile(const uint32_t* atom, ICommDrvOwner& owner) {
    CTraceScope scope(2, "ProcessTuneProfile");
    std::unique_ptr<CWrapperAtom> wrapper;
    try {
        wrapper = std::make_unique<CWrapperAtom>(ATOMTYPE_RECEIVETUNEPROFILE, 0);
        FillTuneProfilePoints(atom, wrapper->m_points);
    } catch (const std::bad_alloc&) {
        owner.ReportErrorById(kNoWrapperMemory);
        return;
    }
    const WrapperPointArrays& points = wrapper->m_points;
    for (int32_t i = 0; i < points.count; ++i)
        scope.TracePrint("Index=%d, AMU=%f, Intensity=%f", i, points.masses[i], points.times[i]);
    scope.TracePrint("ZIDACommDrv::Add link-list");
    try {
        owner.AppendIncoming(std::move(wrapper));
    } catch (const std::bad_alloc&) {
        owner.ReportErrorById(kNotQueued);
    }
}

void ProcessSlicerRunTimesResponse(const uint32_t* atom, ICommDrvOwner& owner) {
    CTraceScope scope(2, "ProcessSlicerRunTimesResponse");
    if (lengthOf(atom) < kSlicerAtomWords) {
        scope.TracePrint("A slicer reply of %u words is dropped", lengthOf(atom));
        owner.ReportErrorById(kBadFormat);
        return;
    }
    SlicerHours hours{};
    for (int k = 0; k < kSlicerIndexes; ++k) {
        hours[2 * k] = atom[kSlicerRunTimeWord + k] / kMinutesPerHour;
        hours[2 * k + 1] = atom[kSlicerOnTimeWord + k] / kMinutesPerHour;
    }
    owner.ReplaceSlicerRunTimes(hours);
}
