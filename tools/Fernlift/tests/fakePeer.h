// A scripted peer for the session engine's tests: listens on a loopback
// port the kernel chooses and runs a script on one connection in a thread
// of its own (send, expect, close), recording every byte it received.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class FakePeer {
  public:
    class Connection {
      public:
        explicit Connection(int fd, FakePeer* owner) : fd_(fd), owner_(owner) {}
        void send(const std::string& text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
        // Reads until `text` has arrived after the previous expectation.
        bool expect(const std::string& text, double seconds = 5.0) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            for (;;) {
                const size_t at = unread_.find(text);
                if (at != std::string::npos) {
                    unread_.erase(0, at + text.size());
                    return true;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                if (left.count() <= 0 || !readSome(static_cast<int>(left.count())))
                    return false;
            }
        }
        // One line (without its line feed); false at the end.
        bool readLine(std::string* line, double seconds = 5.0) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            for (;;) {
                const size_t at = unread_.find('\n');
                if (at != std::string::npos) {
                    *line = unread_.substr(0, at);
                    unread_.erase(0, at + 1);
                    return true;
                }
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                if (left.count() <= 0 || !readSome(static_cast<int>(left.count())))
                    return false;
            }
        }
        // Reads whatever comes for `seconds`.
        void drain(double seconds) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now());
                if (left.count() <= 0 || !readSome(static_cast<int>(left.count())))
                    return;
            }
        }

      private:
        bool readSome(int ms) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, ms) <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            unread_.append(buffer, static_cast<size_t>(n));
            std::lock_guard<std::mutex> lock(owner_->mutex_);
            owner_->received_.append(buffer, static_cast<size_t>(n));
            return true;
        }
        int fd_;
        FakePeer* owner_;
        std::string unread_;
    };

    FakePeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(listener_, 4);
        socklen_t length = sizeof at;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
    }
    ~FakePeer() {
        if (thread_.joinable())
            thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }
    // Runs `script` on the next connection; the connection closes when it returns.
    void serve(std::function<void(Connection&)> script) {
        thread_ = std::thread([this, script = std::move(script)] {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 10'000) <= 0)
                return;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            Connection connection(fd, this);
            script(connection);
            ::close(fd);
        });
    }
    void join() {
        if (thread_.joinable())
            thread_.join();
    }
    std::string received() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string received_;
};
