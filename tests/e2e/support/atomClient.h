// A client of the atom server on loopback, and the socket helpers that the
// end-to-end tests, the firmware's task tests and the benchmarks share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// The steady clock's reading in seconds, for the helpers' time limits.
double steadySeconds();
// Every byte out, or false; never raises SIGPIPE.
bool sendAll(int fd, const void* bytes, size_t count);
// A TCP connection to 127.0.0.1:port, from `fromAddress` (another loopback
// address) when given; the descriptor, or -1.
int connectLoopback(int port, const char* fromAddress = nullptr, int receiveBufferBytes = 0);
// Exactly `bytes` in, or false on end of stream, error or time-out (a
// negative time waits without limit).
bool receiveAll(int fd, void* buffer, size_t bytes, double seconds);

// A client connection. A remote client binds to 127.0.0.2 before it connects,
// so that the server converts its words to and from network order.
class AtomClient {
  public:
    ~AtomClient();
    bool connectTo(int port, bool remote = false, int receiveBufferBytes = 0);
    void close();
    bool remote() const { return remote_; }
    int fd() const { return fd_; }

    // Sends the words, in network order when remote.
    bool send(const std::vector<uint32_t>& atom);
    bool sendRaw(const void* bytes, size_t count);
    // Receives one atom in host order; empty on time-out or end of stream.
    std::vector<uint32_t> receive(double seconds = 5.0);
    // The next atom of this type, skipping others; empty when none came.
    std::vector<uint32_t> receiveType(uint32_t type, double seconds = 5.0);
    // The next atom that `wanted` accepts, skipping others; empty when none came.
    std::vector<uint32_t>
    receiveWhere(const std::function<bool(const std::vector<uint32_t>&)>& wanted,
                 double seconds = 5.0);
    // True when the server ended the connection (end of stream or reset).
    bool closedByServer(double seconds = 5.0);
    // The last receive's raw header word 0 as it came off the wire.
    uint32_t lastRawLength() const { return lastRawLength_; }

  private:
    bool receiveBytes(void* buffer, size_t bytes, double seconds);
    int fd_ = -1;
    bool remote_ = false;
    uint32_t lastRawLength_ = 0;
};

// An atom of `len` words with type and optional payload words.
std::vector<uint32_t> makeAtom(uint32_t type, uint32_t len, std::vector<uint32_t> payload = {});
