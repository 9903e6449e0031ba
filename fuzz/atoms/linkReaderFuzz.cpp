// The link's reader over a byte stream: any bytes a firmware may send, read
// atom by atom as the reader thread does (framing, the word swap, widening of
// packed spectra) until the stream ends or a length word is refused. Every
// atom handed on must be exactly as long as its length word says and within
// the limits; the target frees each one, so a leak is a finding.
#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "atom.h"
#include "atomReader.h"
#include "dataContainer.h"
#include "expandPackedAtom.h"

namespace {

class BytesSource final : public AtomByteSource {
  public:
    BytesSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool receive(void* into, size_t count) override {
        if (size_ - at_ < count)
            return false;
        std::memcpy(into, data_ + at_, count);
        at_ += count;
        return true;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Records of the input (selector byte, word count byte, payload) become
// atoms with a believable head: a data container of a packed or plain format
// with its count words, or any other type, and a length word that is true or
// off by a little. Whole atoms so reach the widening. At most kMostRecords
// of them: each is a container head of 3 KB, and more only repeat the reads.
std::vector<uint8_t> framedStream(const uint8_t* data, size_t size) {
    static constexpr uint32_t kFormats[] = {0, 1, 10, 11, 5, 12};
    constexpr int kMostRecords = 16;
    std::vector<uint8_t> stream;
    stream.reserve(kMostRecords * (kContainerHeadWords * 4 + 64) + size * 2);
    size_t at = 0;
    for (int record = 0; record < kMostRecords && at + 3 <= size; ++record) {
        const uint8_t selector = data[at];
        const uint32_t extra = data[at + 1] | (data[at + 2] & 0x3u) << 8;
        at += 3;
        const bool ranged = selector & 0x10;
        const uint32_t head = ranged ? kFirstRangePointsWord : kContainerHeadWords;
        const size_t payload = std::min<size_t>(extra, (size - at) / 4);
        std::vector<uint32_t> atom(head + payload, 0);
        std::memcpy(atom.data() + head, data + at, payload * 4);
        at += payload * 4;
        atom[CAtom::ulType] = selector & 0x80 ? ePing : eDataContainer;
        atom[CAtom::m_ulDataFormat] = kFormats[selector % 6];
        const uint32_t count =
            static_cast<uint32_t>(payload * 2 + (selector >> 5 & 3)) - (selector & 0x08 ? 3 : 0);
        atom[kSetpointBlockWord + kBlockPoints] = floatToWord(static_cast<float>(count));
        atom[kSetpointBlockWord + kBlockDataRanges] = selector & 0x04 ? 2 : 1;
        if (ranged)
            atom[kFirstRangeCountWord] = count;
        const int lie = (selector & 0x60) == 0x60 ? static_cast<int>(selector & 3) - 1 : 0;
        atom[CAtom::ulLen] = static_cast<uint32_t>(static_cast<int>(atom.size()) + lie);
        for (uint32_t& w : atom)
            w = htonl(w);
        const auto* bytes = reinterpret_cast<const uint8_t*>(atom.data());
        stream.insert(stream.end(), bytes, bytes + atom.size() * 4);
    }
    return stream;
}

void readAll(const uint8_t* data, size_t size) {
    BytesSource source(data, size);
    for (;;) {
        ReadResult read = readOneAtom(source);
        if (read.status != ReadStatus::Atom)
            return;
        const uint32_t words = read.atom.get()[CAtom::ulLen];
        if (words < static_cast<uint32_t>(kAtomHeaderWords) || words > kMaxClientAtomWords)
            std::abort();
        ExpandResult expanded = expandPackedAtom(std::move(read.atom));
        if (expanded.outcome == ExpandOutcome::Dropped)
            continue;
        if (expanded.outcome == ExpandOutcome::NoMemory)
            return;
        // Touch the last word the length claims: ASan reports a short block.
        const uint32_t* atom = expanded.atom.get();
        volatile uint32_t last = atom[atom[CAtom::ulLen] - 1];
        (void)last;
        if (atom[CAtom::ulType] == eDataContainer &&
            wordToInt(atom[CAtom::m_ulDataFormat]) >= static_cast<int>(kPackedFormatOffset))
            std::abort(); // a packed container reached the caller
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses raw bytes or framed records.
    if (data[0] & 1) {
        const std::vector<uint8_t> stream = framedStream(data + 1, size - 1);
        readAll(stream.data(), stream.size());
    } else {
        readAll(data + 1, size - 1);
    }
    return 0;
}
