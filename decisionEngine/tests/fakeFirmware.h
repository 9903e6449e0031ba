// A stand-in for the firmware's atom server as the engine meets it: a
// listening socket on 127.0.0.1 (a port of the kernel's choosing, bound
// before the engine starts), words in host order both ways, and System V
// data segments under keys of this test process's own, removed at the end.
#pragma once

#include <cstdint>
#include <sys/types.h>
#include <vector>

using Words = std::vector<uint32_t>;

class FakeFirmware {
  public:
    FakeFirmware();
    ~FakeFirmware();
    int port() const { return port_; }

    // Waits for the engine to connect.
    bool accept(double seconds = 10.0);
    bool send(const Words& atom);
    bool sendRaw(const void* bytes, size_t count);
    // The next atom; empty on time-out or end of stream.
    Words receive(double seconds = 5.0);
    // True when the engine closed the link within `seconds` (no atom came).
    bool closedByEngine(double seconds = 5.0);
    void closeLink();

    // A new segment of `bytes`; its key. segment(key) is its attachment.
    key_t createSegment(uint32_t bytes);
    uint32_t* segment(key_t key) const;
    // Attachments of the segment of `key` (the engine's and ours).
    int attachments(key_t key) const;

  private:
    int listener_ = -1;
    int link_ = -1;
    int port_ = 0;
    struct Segment {
        key_t key;
        int id;
        uint32_t* base;
    };
    std::vector<Segment> segments_;
};

// An atom of `words` words, type and payload.
Words atomOf(uint32_t type, uint32_t words, const Words& payload = {});
