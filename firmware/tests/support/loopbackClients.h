// In-process clients of the atom server: the server's acceptor runs once per
// test process on a port the kernel chose when it bound, and each client is a
// real socket at 127.0.0.1 (host order), so that tests of the main task's
// handlers see what every client receives from networkOutputDaemon.
#pragma once

#include <cstdint>
#include <vector>

struct atomQStruct;

class LoopbackClients {
  public:
    // Connects; on return all are in the server's slots and their connect
    // notices are off the NETWORK queue.
    explicit LoopbackClients(int count);
    // Closes them and waits until their slots are free and the server's
    // all-closed notice is off the queue.
    ~LoopbackClients();
    LoopbackClients(const LoopbackClients&) = delete;
    LoopbackClients& operator=(const LoopbackClients&) = delete;

    bool connected() const { return connected_; }
    // The NETWORK queue of the in-process server; the connect notices on its
    // pop ring are drained, client atoms stay.
    static atomQStruct* networkQueue();

    bool send(int client, const std::vector<uint32_t>& atom);
    // Sends the atom and waits until the server's reader has queued it on the
    // NETWORK queue, where the main task's dispatch finds it next.
    bool sendQueued(int client, const std::vector<uint32_t>& atom);
    // The next atom of client `client` whose type and source match (source
    // any when negative), skipping others; empty on time-out.
    std::vector<uint32_t> receive(int client, uint32_t type, int64_t source = -1,
                                  double seconds = 2.0);
    // Atoms of this type that arrive at the client within `seconds`.
    int countReceived(int client, uint32_t type, int64_t source, double seconds);

  private:
    std::vector<int> sockets_;
    bool connected_ = false;
};
