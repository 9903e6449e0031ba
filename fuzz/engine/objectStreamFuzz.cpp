// The decision engine's object server on arbitrary client bytes: one whole
// connection served (welcome, transactions, confirmations, strings of any
// length, code 88 from a peer outside an allow-list), or the readers of every
// object class in turn. The connection is a socket fed from memory: its
// bytes are the input, its answers are dropped, and a flag makes the peer
// stop taking answers after a while, as one that the idle time-out cuts.
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "deSockets.h"
#include "objectServer.h"
#include "runtime/deSettings.h"
#include "serializableObjects.h"
#include "serializeableStream.h"

namespace {

constexpr size_t kMaxInputBytes = 4096; // a few dozen transactions

class MemorySocket final : public Socket {
  public:
    MemorySocket(const uint8_t* data, size_t size, size_t takes)
        : Socket(-1, 0, "127.0.0.1"), data_(data), size_(size), takes_(takes) {}

  protected:
    bool receiveByte(unsigned char* byte) override {
        if (at_ == size_)
            return false;
        *byte = data_[at_++];
        return true;
    }
    void sendBytes(const unsigned char*, size_t count) override {
        if (count > takes_)
            throw SocketError{-1, EAGAIN, true};
        takes_ -= count;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    size_t takes_;
};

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
    const bool connection = data[0] & 1;
    // Bits 1-3: the peer takes every answer, or stops after a few hundred bytes.
    const size_t takes = (data[0] >> 1 & 7) == 0 ? SIZE_MAX : (data[0] >> 1 & 7) * 100;
    MemorySocket socket(data + 1, size - 1, takes);
    if (connection) {
        const uint32_t sha[5] = {};
        serveObjectConnection(socket, sha);
    } else {
        readEveryObject(socket);
    }
    return 0;
}
