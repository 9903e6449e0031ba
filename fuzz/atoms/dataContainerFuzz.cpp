// Data containers from the board or a client: locating and expanding the points
// must stay inside the atom and the block that holds it, whatever the words say.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dataContainer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    // First two bytes steer the shape: format and spare room of the block.
    const uint32_t formats[] = {0, 1, 10, 11};
    const uint32_t format = formats[data[0] % 4];
    const size_t spare = data[1] * 4u;
    data += 2;
    size -= 2;

    // The words fill the container from the point area on; the head is zero
    // apart from the words that steer the readers.
    const size_t bodyWords = size / 4;
    const size_t atomWords = kContainerHeadWords + bodyWords;
    std::vector<uint32_t> block(atomWords + spare, 0);
    std::memcpy(block.data() + kContainerHeadWords, data, bodyWords * 4);
    block[CAtom::ulType] = eDataContainer;
    block[CAtom::m_ulDataFormat] = format;
    // A length that may lie, within the block.
    block[CAtom::ulLen] = static_cast<uint32_t>(std::min<size_t>(
        atomWords,
        kContainerHeadWords + (bodyWords ? block[kContainerHeadWords] % (bodyWords + 1) : 0)));
    if (bodyWords > 1)
        block[kSetpointBlockWord + kBlockPoints] = block[kContainerHeadWords + 1];
    if (bodyWords > 2)
        block[kSetpointBlockWord + kBlockDataRanges] = block[kContainerHeadWords + 2] & 3;

    int n = 0;
    const uint32_t* points = nullptr;
    if (getDataPtrFromAtom(static_cast<const uint32_t*>(block.data()), &n, &points)) {
        const size_t first = static_cast<size_t>(points - block.data());
        const size_t perWord = format >= 10 ? 2 : 1;
        if (n > 0 && first + (static_cast<size_t>(n) + perWord - 1) / perWord > block[CAtom::ulLen])
            __builtin_trap();
    }
    expandDataAtom(block.data(), block.size());
    if (block[CAtom::ulLen] > block.size())
        __builtin_trap();
    return 0;
}
