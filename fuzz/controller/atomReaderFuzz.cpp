// The client atom reader's framing: any bytes a client may send, in host
// order (a local peer) or network order (a remote one), read atom by atom as
// a connection's reader task reads them (its byte source fed from memory, in
// the pieces a socket may hand over, the end of the input a closed or a
// stalled stream) until the reader closes the connection. Every atom
// handed over must be exactly as long as it says, within the length limit and
// fit for its type; the target frees each one, so a leak is a finding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "atom.h"
#include "atomServer.h"
#include "clientAtoms.h"
#include "controller/ownKeys.h"
#include "trace.h"

namespace {

// Types whose layout the reader checks, and the three it handles itself.
constexpr uint32_t kTypes[] = {
    eTypeParameter,      eTypeCommand,     eSlicerRunTimes, eReleaseSharedDataContainer,
    eDDECycle,           eTUNERamping,     eTUNEProfile,    eTypeElementRamp,
    eIsolationTableType, eParameterRamp,   eExtExperiments, eMSEWrite,
    eDisableDataAtoms,   eEnableDataAtoms,
};

// Framed mode: the input as records (type byte, length byte, payload), each
// made into an atom whose ulLen is its true length or off by a little, in the
// connection's byte order, so that whole atoms reach the type checks. With
// `stretch` the first record's payload is repeated to 16,384 + 64 times its
// length byte in words, so that its atom outgrows the reader's first read
// (64 KiB) by up to as much again.
std::vector<uint8_t> framedStream(const uint8_t* data, size_t size, bool local, bool stretch) {
    std::vector<uint8_t> stream;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t typeByte = data[at];
        const uint8_t lengthByte = data[at + 1];
        at += 2;
        const size_t payloadWords = std::min<size_t>(lengthByte, (size - at) / 4);
        const size_t words = stretch && stream.empty() && payloadWords > 0
                                 ? kFirstReadChunkBytes / 4 + size_t{lengthByte} * 64
                                 : payloadWords;
        std::vector<uint32_t> atom(kAtomHeaderWords + words, 0);
        uint32_t* payload = atom.data() + kAtomHeaderWords;
        std::memcpy(payload, data + at, payloadWords * 4);
        for (size_t filled = payloadWords; filled > 0 && filled < words; filled *= 2)
            std::memcpy(payload + filled, payload, std::min(filled, words - filled) * 4);
        at += payloadWords * 4;
        const int lie = (typeByte >> 4) % 4 == 3 ? static_cast<int>(typeByte & 3) - 1 : 0;
        atom[CAtom::ulLen] = static_cast<uint32_t>(static_cast<int>(atom.size()) + lie);
        atom[CAtom::ulType] = kTypes[typeByte % (sizeof kTypes / sizeof kTypes[0])];
        if (!local)
            convertWordsOut(static_cast<int>(atom.size()), atom.data());
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(atom.data());
        stream.insert(stream.end(), bytes, bytes + atom.size() * 4);
    }
    return stream;
}

// The input as a client's stream: each receive hands over at most `piece`
// bytes (as a socket may), and a wait with patience at the end of the input
// is a stall when `stalls` (the atom's deadline reached when `late`, else a
// silence), else the stream ends there.
class MemoryBytes final : public ClientByteSource {
  public:
    MemoryBytes(const uint8_t* data, size_t size, size_t piece, bool stalls, bool late)
        : data_(data), size_(size), piece_(piece), stalls_(stalls), late_(late) {}
    size_t receive(uint8_t* p, size_t bytes, double patience, double, Stall* stall) override {
        *stall = Stall::none;
        size_t done = 0;
        while (done < bytes && at_ < size_) {
            const size_t n = std::min({bytes - done, size_ - at_, piece_});
            std::memcpy(p + done, data_ + at_, n);
            at_ += n;
            done += n;
        }
        if (done < bytes && patience >= 0.0 && stalls_)
            *stall = late_ ? Stall::late : Stall::silent;
        return done;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t piece_;
    bool stalls_;
    bool late_;
    size_t at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    leaveNoIpcObjects();
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const bool local = (flags & 1) != 0;
    const bool framed = (flags & 2) != 0;
    ++data;
    --size;
    std::vector<uint8_t> built;
    if (framed) {
        built = framedStream(data, size, local, (flags & 0x20) != 0);
        data = built.data();
        size = built.size();
    }
    static constexpr size_t kPieces[] = {1, 3, 4096, SIZE_MAX};
    // A stretched atom comes in pieces of a page at least (byte by byte it
    // only slows the target down).
    const size_t piece = kPieces[(flags >> 2) & 3];
    MemoryBytes source(data, size, (flags & 0x20) ? std::max<size_t>(piece, 4096) : piece,
                       (flags & 0x10) != 0, (flags & 0x40) != 0);
    size_t atomBytes = 0;
    for (;;) {
        uint32_t* atom = nullptr;
        const ClientRead read = readClientAtom(source, -1, local, &atom);
        if (read == ClientRead::closed)
            break;
        if (read == ClientRead::refused)
            continue;
        const uint32_t words = atom[CAtom::ulLen];
        uint64_t needed = 0;
        if (words < static_cast<uint32_t>(kAtomHeaderWords) || words > kMaxClientAtomWords ||
            atom[CAtom::ulSrc] != kSrcClient ||
            checkClientAtomFit(atom, &needed) != kClientAtomFits)
            std::abort();
        atomBytes += static_cast<size_t>(words) * 4;
        bFree(atom);
    }
    // The reader never hands over more than the stream carried.
    if (atomBytes > size)
        std::abort();
    return 0;
}
