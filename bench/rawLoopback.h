// The spectrum benchmarks' baseline: the same bytes over one plain loopback
// TCP connection with the atom server's socket buffer sizes, to a reader
// that takes them whole; and a connection from a chosen loopback address.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "atomServer.h"
#include "support/atomClient.h"

namespace bench {

inline constexpr int kSocketBytes = kSocketBufferBytes; // as the atom server's

inline int connectFrom(const char* localAddress, int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBytes, sizeof kSocketBytes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, localAddress, &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class RawLoopback {
  public:
    explicit RawLoopback(size_t bytes) : bytes_(bytes), out_(bytes, 7) {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        setsockopt(listener, SOL_SOCKET, SO_SNDBUF, &kSocketBytes, sizeof kSocketBytes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n);
        listen(listener, 1);
        reader_ = connectFrom("127.0.0.1", ntohs(a.sin_port));
        writer_ = accept(listener, nullptr, nullptr);
        close(listener);
        sink_ = std::thread([this] {
            std::vector<char> in(bytes_);
            while (receiveAll(reader_, in.data(), bytes_, -1.0))
                ++received_;
        });
    }
    ~RawLoopback() {
        shutdown(writer_, SHUT_RDWR);
        sink_.join();
        close(writer_);
        close(reader_);
    }
    // Seconds until the reader has `containers` more.
    double send(int containers) {
        const int until = received_ + containers;
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < containers; ++i)
            sendAll(writer_, out_.data(), bytes_);
        while (received_ < until)
            std::this_thread::yield();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

  private:
    size_t bytes_;
    std::vector<char> out_;
    int reader_ = -1, writer_ = -1;
    std::atomic<int> received_{0};
    std::thread sink_;
};

} // namespace bench
