// The diagnostics link library's reading of the firmware console, through
// its calls as the service program makes them: the console session's
// prompts (a "->" that opens a line), its search for the trace lines that
// follow an answer, the channel's reconnect on a missing prompt, then what
// each call reads out of the text (the run state, the trace cut to the
// caller's buffer, the readbacks and versions, a telnet line's answer, a
// register peek, the high-voltage board's 28 values, the quadrupole's dip
// frequency and polarity bit read and set, the electrometer switched and
// read, an experiment's read-out). The input is split at each record
// separator (0x1E) into what the console writes when a connection opens
// and after each line the library sends; byte 0 picks the register peeked
// and the buffer's size. The session runs over a socket pair whose far end
// writes those parts. The atom link the library opens beside it goes to a
// loopback port that this process listens on and never answers. Whatever the console writes, every
// call ends, the trace handed back fits the caller's buffer and the
// polarity is a bit.
#include <algorithm>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "SarnwickLink.h"
#include "consoleSession.h"
#include "harness/scratchFolder.h"

namespace {

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

// The console: a connection opens with the next part, and each line sent
// is answered by the next part; once the parts are spent the console ends
// its stream. What the session reads runs its own prompt and trace
// searches, only the wait for bytes that have not come is cut to a
// millisecond (what the console wrote is always there before the read), so
// that an answer without its prompt or trace costs no more.
class MemoryConsole : public ConsoleSession {
  public:
    void script(std::string_view text) {
        close();
        parts_ = scratch::parts(text);
        next_ = 0;
    }
    bool connect(const std::string&, int, const std::string&, double seconds) override {
        close();
        if (next_ >= parts_.size())
            return false;
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            std::abort();
        adopt(pair[0]);
        peer_ = pair[1];
        say();
        return readToPrompt(seconds).has_value();
    }
    bool sendLine(const std::string& line) override {
        if (!ConsoleSession::sendLine(line))
            return false;
        // The line stays unread: drop it, so that the pair never fills.
        char buffer[4096];
        while (::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        say();
        return true;
    }
    std::optional<std::string> readToPrompt(double seconds) override {
        return ConsoleSession::readToPrompt(std::min(seconds, kWait));
    }
    std::optional<std::string> readThrough(const std::string& marker, double seconds) override {
        return ConsoleSession::readThrough(marker, std::min(seconds, kWait));
    }
    std::string drain(double seconds) override {
        return ConsoleSession::drain(std::min(seconds, kWait));
    }
    void close() override {
        ConsoleSession::close();
        if (peer_ >= 0)
            ::close(peer_);
        peer_ = -1;
    }
    ~MemoryConsole() override { close(); }

  private:
    static constexpr double kWait = 0.001;
    void say() {
        if (next_ < parts_.size()) {
            const std::string& part = parts_[next_++];
            for (size_t done = 0; done < part.size();) {
                const ssize_t n =
                    ::send(peer_, part.data() + done, part.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
        }
        if (next_ >= parts_.size())
            ::shutdown(peer_, SHUT_WR);
    }
    std::vector<std::string> parts_;
    size_t next_ = 0;
    int peer_ = -1;
};

struct Link {
    MemoryConsole* console;
    std::unique_ptr<SarnwickLink> link;
};

// The library opened once: its console the memory console, its atom link
// connected to a listening socket of this process (the connection waits in
// the backlog, never accepted: no atom ever comes).
Link& opened() {
    static Link made = [] {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 4) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        setenv(kSarnwickAtomPortVariable, std::to_string(ntohs(address.sin_port)).c_str(), 1);
        unsetenv(kSarnwickSourceAddressVariable);
        unsetenv(kSarnwickWaitScaleVariable);
        auto console = std::make_unique<MemoryConsole>();
        MemoryConsole* raw = console.get();
        auto link = std::make_unique<SarnwickLink>(std::move(console));
        raw->script("->");
        if (link->open("127.0.0.1") != 1)
            std::abort();
        return Link{raw, std::move(link)};
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    Link& l = opened();
    l.console->script(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    SarnwickLink& link = *l.link;
    const uint32_t address = 0x800u + 4u * (data[0] & 0x0F);
    const int32_t room = 1 + (data[0] >> 4) * 37;

    // The calls each read a console answer (and what follows it); every one ends.
    std::string text;
    link.runState(&text);
    text.clear();
    if (link.trace(&text, room) == 1)
        check(text.size() < static_cast<size_t>(room));
    link.readbacks(&text);
    link.versions(&text);
    std::string answer;
    link.telnet("showrevs", &answer);
    uint32_t value = 0;
    link.peek(address, &value);
    link.poke(address, 0x1F);
    double voltages[kSarnwickZanborValues] = {};
    link.zanborVoltages(voltages);
    link.disableZanborFaults(1);
    float megahertz = 0;
    link.dipFrequency(&megahertz);
    link.setDipFrequency(1.25f);
    int32_t bit = -1;
    if (link.polarityBit(&bit) == 1)
        check(bit == 0 || bit == 1);
    link.setPolarityBit(1);
    link.electrometer(true);
    double picoamps = 0;
    link.readElectrometer(&picoamps);
    link.electrometer(false);
    link.experiment(1, &text);
    return 0;
}
