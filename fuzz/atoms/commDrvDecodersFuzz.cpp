// The driver's decoders of firmware atoms on arbitrary atoms: whatever the
// length, format, range count, point count, run time and scan segment, a
// decoder reads nothing beyond ulLen (the atom's block is exactly ulLen
// words), never yields more samples or points than the atom holds, and
// every wrapper it yields goes back to its pool. The first bytes choose the
// type and the length and steer the words the decoders read; the rest
// fills the atom.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "dataContainer.h"
#include "instance/CArrayOfSpectralAtom.h"
#include "link/ICommDrvOwner.h"
#include "link/atomDecoders.h"
#include "records.h"
#include "tuneRecords.h"

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

// Keeps what the decoders hand over only to check and free it.
class FuzzOwner final : public ICommDrvOwner {
  public:
    FuzzOwner() : pool_(kSpectrumPoolSlots, lock_) {}
    void ReconnectKeelboardReturn(int32_t) override {}
    void AppendIncoming(std::unique_ptr<CWrapperAtom> wrapper) override {
        last_ = std::move(wrapper);
    }
    void AppendPooled(CWrapperAtom*) override {}
    CArrayOfSpectralAtom* SpectrumPool() override { return &pool_; }
    int32_t GetInstrumentRunState() override { return 8; }
    void QueueCommand(int32_t) override {}
    void ReplaceSlicerRunTimes(const SlicerHours&) override {}
    void ReportErrorById(int32_t) override {}
    void ReportInfoById(int32_t) override {}
    std::unique_ptr<CWrapperAtom> takeLast() { return std::move(last_); }

  private:
    CriticalSection lock_;
    CArrayOfSpectralAtom pool_;
    std::unique_ptr<CWrapperAtom> last_;
};

constexpr uint32_t kTypes[] = {eDataContainer, eTypeParameterResponse, eTUNEProfile,
                               eSlicerRunTimes | kReplyBit};
constexpr uint32_t kFormats[] = {kFormatFull, kFormatRanges, 2, kFormatPackedFull, 7};
constexpr float kFloats[] = {0.5f,
                             -0.5f,
                             3.0f,
                             2.9f,
                             1e30f,
                             -1e30f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             0.0f,
                             65.0f};
constexpr int32_t kSegments[] = {0, 3, 7, 8, -1, 0x7FFFFFFF};

template <class T, size_t N>
T pick(const T (&list)[N], uint8_t byte) {
    return list[byte % N];
}

uint32_t word(float value) {
    return std::bit_cast<uint32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzOwner owner;
    if (size < 8)
        return 0;
    const uint32_t type = pick(kTypes, data[0]);
    // Lengths around the limits the decoders check: the header, the tune
    // points, the slicer record, the blocks and the range head.
    uint32_t length = kAtomHeaderWords + (static_cast<uint32_t>(data[1]) << 8 | data[2]) % 1024;
    if (type == eDataContainer || type == eTypeParameterResponse)
        length += (data[0] & 0x80) ? kContainerHeadWords - kAtomHeaderWords : 0;
    std::vector<uint32_t> atom(length, 0);
    std::memcpy(atom.data(), data + 8,
                std::min(size - 8, static_cast<size_t>(length) * sizeof(uint32_t)));
    atom[CAtom::ulLen] = length;
    atom[CAtom::ulType] = type;
    atom[CAtom::m_ulDataFormat] = pick(kFormats, data[3]);
    atom[CAtom::m_fTimeStamp] = word(pick(kFloats, data[4]));
    if (length > static_cast<uint32_t>(kFirstRangeCountWord)) {
        const int32_t counts[] = {0,
                                  1,
                                  static_cast<int32_t>(length - kContainerHeadWords),
                                  static_cast<int32_t>(length - kContainerHeadWords + 1),
                                  -1,
                                  static_cast<int32_t>(atom[kFirstRangeCountWord])};
        atom[kFirstRangeCountWord] = static_cast<uint32_t>(pick(counts, data[5]));
    }
    if (length > static_cast<uint32_t>(kDecodedScanSegmentWord))
        atom[kDecodedScanSegmentWord] = static_cast<uint32_t>(pick(kSegments, data[6]));
    if (length > static_cast<uint32_t>(kTuneProfileCountWord))
        atom[kTuneProfileCountWord] = word(pick(kFloats, data[7]));

    switch (type) {
    case eDataContainer:
        if (CWrapperAtom* spectrum = ProcessDataContainer(atom.data(), owner)) {
            check(length >= static_cast<uint32_t>(kContainerHeadWords));
            check(spectrum->m_nPoints >= 0 &&
                  spectrum->m_nPoints <= static_cast<int32_t>(length - kContainerHeadWords));
            check(spectrum->m_blocks.size() == static_cast<size_t>(kBlockPairWords));
            check(owner.SpectrumPool()->ReleaseSpectralAtom(spectrum) == S_OK);
        }
        break;
    case eTypeParameterResponse:
        if (auto readbacks = ProcessTypeParameterResponse(atom.data(), owner))
            check(readbacks->m_nBlockWords >= 0 &&
                  readbacks->m_nBlockWords <= static_cast<int32_t>(length - kAtomHeaderWords));
        break;
    case eTUNEProfile:
        ProcessTuneProfile(atom.data(), owner);
        if (auto profile = owner.takeLast()) {
            const int32_t n = profile->m_points.count;
            check(n >= 0);
            check(length < static_cast<uint32_t>(kTuneProfilePointsWord)
                      ? n == 0
                      : n <= static_cast<int32_t>((length - kTuneProfilePointsWord) / 2));
        }
        break;
    default:
        ProcessSlicerRunTimesResponse(atom.data(), owner);
        break;
    }
    check(owner.SpectrumPool()->InUse() == 0);
    return 0;
}
