// The client atom reader's framing over a real stream socket: any bytes a
// client may send, in host order (a local peer) or network order (a remote
// one), read atom by atom until the reader closes the connection. Every atom
// handed over must be exactly as long as it says, within the length limit and
// fit for its type; the target frees each one, so a leak is a finding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "atom.h"
#include "atomServer.h"
#include "clientAtoms.h"
#include "ownKeys.h"
#include "streamFeed.h"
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
// connection's byte order, so that whole atoms reach the type checks.
std::vector<uint8_t> framedStream(const uint8_t* data, size_t size, bool local) {
    std::vector<uint8_t> stream;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t typeByte = data[at];
        const uint8_t lengthByte = data[at + 1];
        at += 2;
        const size_t payloadWords = std::min<size_t>(lengthByte, (size - at) / 4);
        std::vector<uint32_t> atom(kAtomHeaderWords + payloadWords, 0);
        std::memcpy(atom.data() + kAtomHeaderWords, data + at, payloadWords * 4);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    leaveNoIpcObjects();
    if (size < 1)
        return 0;
    const bool local = (data[0] & 1) != 0;
    const bool framed = (data[0] & 2) != 0;
    ++data;
    --size;
    std::vector<uint8_t> built;
    if (framed) {
        built = framedStream(data, size, local);
        data = built.data();
        size = built.size();
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        std::abort();
    std::thread writer(feed, ends[1], data, size);
    size_t atomBytes = 0;
    for (;;) {
        uint32_t* atom = nullptr;
        const ClientRead read = readClientAtom(ends[0], local, &atom);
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
    // Closing the read end first ends a writer left blocked on a full socket.
    close(ends[0]);
    writer.join();
    close(ends[1]);
    return 0;
}
