// Socket, atom and shared-segment primitives of the firmware link.
#include "worker/deLink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include "atom.h"
#include "records.h"
#include "runtime/deTrace.h"
#include "sharedMemoryAtoms.h"

namespace {

void systemError(const char* what) {
    std::printf("%s: %s\n", what, std::strerror(errno));
    std::fflush(stdout);
}

bool receiveAll(int socket, void* into, size_t bytes) {
    auto* at = static_cast<unsigned char*>(into);
    while (bytes > 0) {
        const ssize_t n = recv(socket, at, bytes, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int openOutputSocket(const char* address, int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        systemError("SOCKET CREATION");
        return -1;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address, &server.sin_addr) != 1) {
        errno = EINVAL;
        systemError("ADDRESS RESOLUTION");
        close(s);
        return -1;
    }
    if (connect(s, reinterpret_cast<sockaddr*>(&server), sizeof server) < 0) {
        systemError("CONNECT");
        close(s);
        return -1;
    }
    return s;
}

int sendAtom(int socket, const uint32_t* atom) {
    const auto* at = reinterpret_cast<const unsigned char*>(atom);
    size_t bytes = static_cast<size_t>(atom[CAtom::ulLen]) * 4;
    while (bytes > 0) {
        const ssize_t n = send(socket, at, bytes, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        at += n;
        bytes -= static_cast<size_t>(n);
    }
    return 1;
}

AtomPtr getAtom(int socket) {
    uint32_t header[kAtomHeaderWords];
    if (!receiveAll(socket, header, sizeof header))
        return nullptr;
    if (!checkAtomLength(header, kMaxClientAtomWords)) {
        deTrace("getAtom():  atom of bad length %u words, type 0x%x.\r\n", header[CAtom::ulLen],
                header[CAtom::ulType]);
        return nullptr;
    }
    const uint32_t words = header[CAtom::ulLen];
    AtomPtr atom(static_cast<uint32_t*>(std::malloc(static_cast<size_t>(words) * 4)));
    if (!atom)
        return nullptr;
    std::memcpy(atom.get(), header, sizeof header);
    if (!receiveAll(socket, atom.get() + kAtomHeaderWords,
                    static_cast<size_t>(words - kAtomHeaderWords) * 4))
        return nullptr;
    return atom;
}

AtomPtr allocateAtom(const uint32_t* headerTemplate) {
    const uint32_t words = headerTemplate[CAtom::ulLen];
    AtomPtr atom(static_cast<uint32_t*>(std::calloc(words, 4)));
    if (!atom) {
        deTrace("allocateAtom():  ERROR!! malloc failed...\n");
        std::exit(1);
    }
    atom[CAtom::ulLen] = words;
    atom[CAtom::ulType] = headerTemplate[CAtom::ulType];
    atom[CAtom::ulSrc] = headerTemplate[CAtom::ulSrc];
    return atom;
}

AtomPtr makeAtomOfType(uint32_t type, uint32_t words) {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = words;
    header[CAtom::ulType] = type;
    header[CAtom::ulSrc] = 0;
    return allocateAtom(header);
}

AtomPtr makeProtocolAtom() {
    AtomPtr atom = makeAtomOfType(eProtocolVersion, kProtocolAtomWords);
    writeRecord(atomPayload(atom.get()), CProtVerInfo{kDEProtocolMajor, kDEProtocolMinor, 0, 0});
    return atom;
}

AtomPtr makeRequestSharedMemAtom() {
    return makeAtomOfType(eRequestSharedMemory, kRequestSharedMemoryWords);
}

AtomPtr makeReleaseSharedDataAtom(uint32_t offset) {
    AtomPtr atom = makeAtomOfType(eReleaseSharedDataContainer, kReleaseSharedContainerWords);
    atomPayload(atom.get())[kSharedOffsetWord] = offset;
    return atom;
}

void* accessSharedMemory(key_t key, uint32_t size) {
    const int id = shmget(key, size, 0);
    if (id < 0) {
        systemError("getSharedMemory(): Could not create.");
        return nullptr;
    }
    void* base = shmat(id, nullptr, 0);
    if (base == reinterpret_cast<void*>(-1)) {
        systemError("getSharedMemory(): Could not attach.");
        return nullptr;
    }
    return base;
}
