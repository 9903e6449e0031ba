// Containers from the board through the dual-gain merge, the shift of one
// channel and the ring remover: whatever the counts, the delay and the mode
// say, every access stays inside the atom (the buffer is exactly its length).
#include <cstdint>
#include <cstring>
#include <vector>

#include "controller/ownKeys.h"
#include "dataContainer.h"
#include "dualGain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    leaveNoIpcObjects();
    if (size < 12)
        return 0;
    // Steering bytes: mode, format, interpolation variant, delay, counts.
    const int mode = data[0] % 5;
    const uint32_t formats[] = {0, 1, 10, 11};
    const uint32_t format = formats[data[1] % 4];
    const int variants[] = {0, 1, 2, 5};
    gOldInterpolation = variants[data[2] % 4];
    const double delay = (static_cast<int8_t>(data[3])) / 8.0;
    uint32_t claimed = 0;
    std::memcpy(&claimed, data + 4, 4);
    const float spacing = static_cast<float>(data[8] % 6);
    const float transients = static_cast<float>(data[9]) * 100.0f;
    g_RRShadowLength = static_cast<float>(data[10] % 64);
    const int filterSelect = data[11] % 2;
    data += 12;
    size -= 12;

    const size_t bodyWords = size / 4;
    std::vector<uint32_t> atom(kContainerHeadWords + bodyWords, 0);
    std::memcpy(atom.data() + kContainerHeadWords, data, bodyWords * 4);
    atom[CAtom::ulLen] = static_cast<uint32_t>(atom.size());
    atom[CAtom::ulType] = eDataContainer;
    atom[CAtom::m_ulDataFormat] = format;
    uint32_t* sp = atom.data() + kSetpointBlockWord;
    sp[kBlockPoints] = floatToWord(static_cast<float>(claimed % 4'000'000));
    sp[kBlockTransients] = floatToWord(transients);
    sp[kBlockSampleSpacing] = floatToWord(spacing);
    if (bodyWords > 20)
        atom[kFirstRangeCountWord] = claimed;

    std::vector<uint32_t> second = atom;
    processDualGain(atom.data(), mode, 10.0, 800'000, 0, 1, delay);
    removeRingFromDataAtom(atom.data());
    delayDataPoly2(second.data(), delay);
    processDualGainOrg(second.data(), mode, 2.0, 1000, 1, filterSelect, delay);
    return 0;
}
