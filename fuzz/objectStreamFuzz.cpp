// The decision engine's object server on arbitrary client bytes: one whole
// connection served over a socket pair (welcome, transactions, confirmations,
// strings of any length, code 88 from a peer outside an allow-list), or the
// readers of every object class in turn. Answers are drained on a thread of
// their own, so that no input can fill the socket and stall the target.
#include <cstdint>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "deSettings.h"
#include "deSockets.h"
#include "objectServer.h"
#include "serializableObjects.h"
#include "serializeableStream.h"
#include "streamFeed.h"

namespace {

constexpr size_t kMaxInputBytes = 4096; // a few dozen transactions

void drain(int socket) {
    char chunk[4096];
    while (read(socket, chunk, sizeof chunk) > 0) {
    }
}

void readEveryObject(Socket& socket) {
    SerializeableInputStream in(socket);
    CWelcome welcome;
    requestObject request;
    confirmationObject confirmation;
    TimeDate date;
    TestObject test;
    DArray2D array;
    SerializableObject* objects[] = {&welcome, &request, &confirmation, &date, &test, &array};
    try {
        for (int i = 0;; i = (i + 1) % 6)
            in.readObject(*objects[i]);
    } catch (const SocketError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInputBytes)
        return 0;
    g_deSettings.objectShutdownAllow = "127.0.0.2";
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    const bool connection = data[0] & 1;
    std::thread client([&] {
        feed(pair[1], data + 1, size - 1);
        drain(pair[1]);
    });
    {
        Socket socket(pair[0], 0, "127.0.0.1");
        if (connection) {
            const uint32_t sha[5] = {};
            serveObjectConnection(socket, sha);
        } else {
            readEveryObject(socket);
        }
    }
    client.join();
    close(pair[1]);
    return 0;
}
