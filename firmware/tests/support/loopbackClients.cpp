#include "loopbackClients.h"

#include <arpa/inet.h>
#include <cerrno>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "atom.h"
#include "atomQueue.h"
#include "atomServer.h"
#include "osMap.h"
#include "settings.h"
#include "trace.h"

namespace {

atomQStruct* g_queue = nullptr;
int g_port = 0;
// How long a notice or a client atom may take to be queued: generous, as the
// suite runs at eight jobs on a shared machine.
constexpr double kQueueSeconds = 10.0;

void startServerOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The main task's semaphore, which the server gives with every atom
        // it queues, exists before the server starts, as in Velmond.
        if (GlobalEventSem < 0)
            GlobalEventSem = semCCreate(0, 0);
        g_queue = initAtomQueue(atomPush, atomPop, dataAvail, "NETWORK");
        setSetting(Setting::atomPort, "0"); // the kernel chooses; the server holds it
        initNetwork(g_queue);
        g_port = atomServerPort();
    });
}

// Pops and frees what is on the pop ring until `wanted` of the server's
// notices of `type` were among it (connect: one per connection; all closed:
// one when the last slot was freed). The server fills a slot before it queues
// the notice, so a count of slots alone does not say the notice is there.
bool drainNotices(uint32_t type, int wanted, double seconds) {
    const double until = linuxTime() + seconds;
    int seen = 0;
    while (seen < wanted) {
        if (!dataAvail(g_queue)) {
            if (linuxTime() > until)
                return false;
            taskDelay(1);
            continue;
        }
        uint32_t* atom = atomPop(g_queue);
        if (!atom)
            continue;
        seen += atom[CAtom::ulType] == type ? 1 : 0;
        bFree(atom);
    }
    return true;
}

int connectLocal() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(g_port));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            return s;
        close(s);
        taskDelay(1);
    }
    return -1;
}

bool waitForSlots(int count) {
    for (int i = 0; i < 300; ++i) {
        if (networkConnectionCount() == count)
            return true;
        taskDelay(1);
    }
    return false;
}

bool readAll(int s, void* buffer, size_t bytes, double seconds) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    const double until = linuxTime() + seconds;
    while (done < bytes) {
        const double left = until - linuxTime();
        if (left <= 0)
            return false;
        pollfd watch{s, POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(left * 1000) + 1) <= 0)
            return false;
        const ssize_t n = recv(s, p + done, bytes - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

LoopbackClients::LoopbackClients(int count) {
    startServerOnce();
    const int before = networkConnectionCount();
    for (int i = 0; i < count; ++i)
        if (const int s = connectLocal(); s >= 0)
            sockets_.push_back(s);
    connected_ = static_cast<int>(sockets_.size()) == count && waitForSlots(before + count) &&
                 drainNotices(eNetworkConnect, count, kQueueSeconds);
}

LoopbackClients::~LoopbackClients() {
    for (int s : sockets_)
        close(s);
    if (!sockets_.empty() && waitForSlots(0))
        drainNotices(eAtomQManagement, 1, kQueueSeconds);
}

atomQStruct* LoopbackClients::networkQueue() {
    startServerOnce();
    return g_queue;
}

bool LoopbackClients::send(int client, const std::vector<uint32_t>& atom) {
    const size_t bytes = atom.size() * 4;
    return ::send(sockets_.at(static_cast<size_t>(client)), atom.data(), bytes, MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes);
}

bool LoopbackClients::sendQueued(int client, const std::vector<uint32_t>& atom) {
    if (!send(client, atom))
        return false;
    const double until = linuxTime() + kQueueSeconds;
    while (!dataAvail(g_queue)) {
        if (linuxTime() > until)
            return false;
        taskDelay(1);
    }
    return true;
}

std::vector<uint32_t> LoopbackClients::receive(int client, uint32_t type, int64_t source,
                                               double seconds) {
    const int s = sockets_.at(static_cast<size_t>(client));
    const double until = linuxTime() + seconds;
    for (;;) {
        const double left = until - linuxTime();
        uint32_t header[kAtomHeaderWords];
        if (left <= 0 || !readAll(s, header, sizeof header, left))
            return {};
        if (header[CAtom::ulLen] < static_cast<uint32_t>(kAtomHeaderWords) ||
            header[CAtom::ulLen] > kMaxClientAtomWords)
            return {};
        std::vector<uint32_t> atom(header, header + kAtomHeaderWords);
        atom.resize(header[CAtom::ulLen]);
        if (!readAll(s, atom.data() + kAtomHeaderWords, (atom.size() - kAtomHeaderWords) * 4,
                     until - linuxTime() + 1.0))
            return {};
        if (atom[CAtom::ulType] == type &&
            (source < 0 || atom[CAtom::ulSrc] == static_cast<uint32_t>(source)))
            return atom;
    }
}

int LoopbackClients::countReceived(int client, uint32_t type, int64_t source, double seconds) {
    int n = 0;
    const double until = linuxTime() + seconds;
    while (linuxTime() < until && !receive(client, type, source, until - linuxTime()).empty())
        ++n;
    return n;
}
