// What the targets of the update tool's readers share: the controller's side
// of every connection the tool opens, from memory. The input is split at each
// record separator (0x1E) into the bytes the controller sends on the tool's
// first, second, ... connection; each connection is one end of a socket pair
// whose other end has written its part and ended its sending, so that no
// read ever waits. What the tool sends stays in the pair, for the target to
// look at; a connection beyond the parts is refused. The session engine runs
// without pauses, its log and console going nowhere.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "controllerSession.h"
#include "harness/scratchFolder.h"
#include "service/streamFeed.h"

namespace controllerPeer {

inline constexpr char kSeparator = scratch::kSeparator;
inline constexpr const char* kAddress = "127.0.0.1";

class Peer {
  public:
    explicit Peer(std::string_view text) : parts_(scratch::parts(text)) {
        ControllerSessionSettings settings;
        settings.logPath = "/dev/null";
        settings.waitScale = 0;
        settings.promptTimeoutSeconds = 1;
        settings.print = [this](std::string_view t) { printed_.append(t); };
        settings.connect = [this](const std::string&, int port) { return open(port); };
        setControllerSessionSettings(std::move(settings));
    }
    ~Peer() {
        setControllerSessionSettings(ControllerSessionSettings{});
        for (const Connection& c : connections_)
            ::close(c.peer);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // What the tool printed so far.
    const std::string& printed() const { return printed_; }
    size_t connections() const { return connections_.size(); }
    int port(size_t connection) const { return connections_[connection].port; }
    // What the tool sent on a connection (read once: the pair is drained).
    std::string sent(size_t connection) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(connections_[connection].peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

  private:
    struct Connection {
        int peer;
        int port;
    };
    int open(int port) {
        if (connections_.size() >= parts_.size())
            return -1;
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            std::abort();
        const std::string& part = parts_[connections_.size()];
        connections_.push_back({pair[1], port});
        feed(pair[1], reinterpret_cast<const uint8_t*>(part.data()), part.size());
        return pair[0];
    }
    std::vector<std::string> parts_;
    std::vector<Connection> connections_;
    std::string printed_;
};

} // namespace controllerPeer
