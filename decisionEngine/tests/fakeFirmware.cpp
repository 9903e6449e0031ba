// The fake firmware's socket and shared-memory plumbing.
#include "fakeFirmware.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include "atom.h"
#include "support/atomClient.h"
#include "tcpListener.h"
#include "testKeys.h"

namespace fakeFirmware {

// Keys of the key range this test process claimed, so that test processes
// of this run and of another run at the same time never meet.
key_t nextSegmentKey() {
    static unsigned counter = 0;
    const unsigned first = processTestKeyRange();
    return first == 0 ? -1 : static_cast<key_t>(first + counter++ % kTestKeysUsable);
}

} // namespace fakeFirmware

Words atomOf(uint32_t type, uint32_t words, const Words& payload) {
    Words atom(words, 0);
    atom[CAtom::ulLen] = words;
    atom[CAtom::ulType] = type;
    for (size_t i = 0; i < payload.size() && kAtomHeaderWords + i < words; ++i)
        atom[kAtomHeaderWords + i] = payload[i];
    return atom;
}

FakeFirmware::FakeFirmware() {
    TcpListenerSetup setup;
    setup.address = "127.0.0.1";
    setup.backlog = 4;
    const char* step = nullptr;
    listener_ = openTcpListener(setup, &step);
    port_ = tcpListenerPort(listener_);
}

FakeFirmware::~FakeFirmware() {
    closeLink();
    if (listener_ >= 0)
        close(listener_);
    for (const Segment& s : segments_) {
        shmdt(s.base);
        shmctl(s.id, IPC_RMID, nullptr);
    }
}

bool FakeFirmware::accept(double seconds) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1)
        return false;
    link_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return link_ >= 0;
}

void FakeFirmware::closeLink() {
    if (link_ >= 0)
        close(link_);
    link_ = -1;
}

bool FakeFirmware::sendRaw(const void* bytes, size_t count) {
    return sendAll(link_, bytes, count);
}

bool FakeFirmware::send(const Words& atom) {
    return sendRaw(atom.data(), atom.size() * 4);
}

Words FakeFirmware::receive(double seconds) {
    uint32_t header[kAtomHeaderWords];
    if (link_ < 0 || !receiveAll(link_, header, sizeof header, seconds))
        return {};
    if (header[CAtom::ulLen] < static_cast<uint32_t>(kAtomHeaderWords) ||
        header[CAtom::ulLen] > kMaxClientAtomWords)
        return {};
    Words atom(header, header + kAtomHeaderWords);
    atom.resize(header[CAtom::ulLen]);
    if (!receiveAll(link_, atom.data() + kAtomHeaderWords, (atom.size() - kAtomHeaderWords) * 4,
                    seconds))
        return {};
    return atom;
}

bool FakeFirmware::closedByEngine(double seconds) {
    pollfd p{link_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1)
        return false;
    char byte;
    return recv(link_, &byte, 1, 0) <= 0;
}

key_t FakeFirmware::createSegment(uint32_t bytes) {
    for (int attempt = 0; attempt < 64; ++attempt) {
        const key_t key = fakeFirmware::nextSegmentKey();
        if (key == -1)
            return -1;
        const int id = shmget(key, bytes, IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0)
            continue;
        void* base = shmat(id, nullptr, 0);
        if (base == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return -1;
        }
        segments_.push_back({key, id, static_cast<uint32_t*>(base)});
        return key;
    }
    return -1;
}

uint32_t* FakeFirmware::segment(key_t key) const {
    for (const Segment& s : segments_)
        if (s.key == key)
            return s.base;
    return nullptr;
}

int FakeFirmware::attachments(key_t key) const {
    for (const Segment& s : segments_) {
        shmid_ds info{};
        if (s.key == key && shmctl(s.id, IPC_STAT, &info) == 0)
            return static_cast<int>(info.shm_nattch);
    }
    return -1;
}
