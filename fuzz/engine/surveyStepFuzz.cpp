// The survey step on arbitrary containers: whatever the format, counts,
// range head, tags, run state and acquisition mode, and whatever setup is in
// force, processDataAtom reads nothing beyond ulLen and keeps its peak count
// within the table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "ddeRecords.h"
#include "decision/ddeState.h"
#include "parameterBlock.h"
#include "runtime/deTrace.h"
#include "worker/processDataAtom.h"

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

constexpr uint32_t kFormats[] = {kFormatFull, kFormatRanges, kFormatPackedFull, kFormatPackedRanges,
                                 7};
constexpr float kModes[] = {0.0f, 1.0f, 2.0f, 4.0f, 10.0f, 7.0f, -1.0f, 3.0f};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool tables = (allocateDecisionTables(), true);
    (void)tables;
    if (size < 8)
        return 0;
    g_printMode = 0;
    g_DDE_STATUS = (data[0] & 1) ? DDE_CONTINUE : DDE_PAUSE;
    g_DDEControlFlag = (data[0] & 2) ? kCycleAtFirmware : kNoCycle;
    g_experiment = (data[0] & 4) ? DDE_AUTOMSMS : DDE_TARGETEDMSMS;
    g_A = (data[0] & 8) ? 0.69 : 0.0;
    g_T0 = 0.12;
    pg_ExpSpecifier->scanRangeStartMS = data[1] * 4.0;
    pg_ExpSpecifier->scanRangeEndMS = data[2] * 16.0;
    pg_ExpSpecifier->scanRangeStartMSMS = 50.0;
    pg_ExpSpecifier->scanRangeEndMSMS = 3000.0;
    pg_PeakFinderSetup->thresholdMSAbs = data[3] * 10.0;
    pg_DDESetup->CalibrationParms = data[4] % 24;

    // The container: the caller guarantees at least its 795 head words, and
    // ulLen words inside the buffer; the rest comes from the input.
    const size_t payloadWords = (size - 8) / 4;
    std::vector<uint32_t> words(kContainerHeadWords + payloadWords + 32, 0);
    std::memcpy(words.data() + kContainerHeadWords, data + 8, payloadWords * 4);
    const uint32_t length = static_cast<uint32_t>(kContainerHeadWords +
                                                  (data[5] % 2 ? payloadWords : payloadWords / 2));
    words.resize(length); // nothing past ulLen is there to read
    words[CAtom::ulLen] = length;
    words[CAtom::ulType] = eDataContainer;
    words[CAtom::m_ulDataFormat] = kFormats[data[6] % std::size(kFormats)];
    uint32_t* block = setpointBlock(words.data());
    setBlockFloat(block, e_acquisitionSpeed, kModes[data[7] % std::size(kModes)]);
    setBlockFloat(block, e_numberOfPoints,
                  static_cast<float>(payloadWords) * (data[5] >> 4) / 4.0f);
    setBlockFloat(block, e_vScint, (data[7] & 0x80) ? 10.0f : 0.0f);
    setBlockInt(block, e_numberOfDataRanges, (data[6] >> 4) % 3);
    setBlockInt(block, e_period_tag, data[6] >> 6);
    setBlockInt(readbackBlock(words.data()), e_run_state, data[5] % 5);
    processDataAtom(words.data(), -1);
    check(g_numpeaks >= 0 && g_numpeaks <= kMaxPeaks);
    return 0;
}
