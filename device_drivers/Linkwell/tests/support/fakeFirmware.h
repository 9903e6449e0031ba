// A stand-in for the firmware's atom server in the link's tests and its
// benchmark: listens on 127.0.0.1 port 0 and publishes the port it holds,
// accepts the link's connections one at a time, sends what a test gives it
// and reads what the link sent. Not thread-safe: one thread drives it (a
// feeder thread may use sendRaw while no other call runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FakeFirmware {
  public:
    FakeFirmware();
    ~FakeFirmware();
    FakeFirmware(const FakeFirmware&) = delete;
    FakeFirmware& operator=(const FakeFirmware&) = delete;

    int port() const { return port_; }
    // The next connection (the previous one is closed); false when none came.
    bool accept(double seconds = 5.0);
    // True when no connection arrives within the time.
    bool noConnection(double seconds);
    void closeConnection();
    // Ends the connection with a reset in place of the orderly end.
    void resetConnection();
    int connection() const { return fd_; }
    // The dotted address the connected peer sent from.
    std::string peerAddress() const;

    bool sendRaw(const void* bytes, size_t count);
    // A host-order atom, sent in network order.
    bool sendAtom(const std::vector<uint32_t>& atom);
    bool receiveRaw(void* bytes, size_t count, double seconds = 5.0);
    // One atom sent by the link, turned back into host order; empty when none came.
    std::vector<uint32_t> receiveAtom(double seconds = 5.0);
    // True when the link ended the connection within the time (data before
    // the end is read and dropped).
    bool peerClosed(double seconds = 5.0);

  private:
    int listener_ = -1;
    int fd_ = -1;
    int port_ = 0;
};

// An atom of `words` words in host order: type, then payload word k = fill(k).
std::vector<uint32_t> patternAtom(uint32_t type, uint32_t words, uint32_t seed);

// The threads of this process now (the entries of /proc/self/task).
int threadsOfThisProcess();
