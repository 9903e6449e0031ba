// The console session against a scripted console on loopback (its prompt,
// answers and live trace), and the channel's rule for a missing prompt
// against a scripted session: reconnect once, repeat only a reading word.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "consoleChannel.h"
#include "consoleSession.h"

namespace {

// One connection: "->" at once, then for each line its answer and a prompt;
// the line "quiet" gets an answer without a prompt.
class ScriptedConsole {
  public:
    ScriptedConsole() {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_, 4);
        socklen_t n = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedConsole() {
        shutdown(listen_, SHUT_RDWR);
        close(listen_);
        thread_.join();
    }
    int port() const { return port_; }

  private:
    void serve() {
        const int fd = accept(listen_, nullptr, nullptr);
        if (fd < 0)
            return;
        auto say = [&](const std::string& s) { send(fd, s.data(), s.size(), MSG_NOSIGNAL); };
        say("trace before\r\n->");
        std::string pending;
        char buffer[256];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line == "quiet")
                    say("no prompt follows\r\n");
                else if (line == "arrow")
                    say("procParmAtom():  ERROR -> kept\r\n->");
                else if (line == "turned") // a trace line of the firmware's other ending
                    say("Velmond():  received network atom(t=0x321/l=101)\n\r->");
                else
                    say(line + " answered\r\nlive trace line\r\n->");
            }
        }
        close(fd);
    }
    int listen_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(ConsoleSessionTest, AnswersEndAtThePromptAndTraceFollows) {
    ScriptedConsole console;
    ConsoleSession session;
    ASSERT_TRUE(session.connect("127.0.0.1", console.port(), "", 2.0));
    ASSERT_TRUE(session.sendLine("runstatereport"));
    EXPECT_EQ(session.readToPrompt(2.0), "runstatereport answered\r\nlive trace line\r\n");
    ASSERT_TRUE(session.sendLine("arrow")); // "->" inside a line is no prompt
    EXPECT_EQ(session.readToPrompt(2.0), "procParmAtom():  ERROR -> kept\r\n");
    // Another task's trace line, ended "\n\r" as some are, just before the
    // prompt: the prompt still opens a line.
    ASSERT_TRUE(session.sendLine("turned"));
    EXPECT_EQ(session.readToPrompt(2.0), "Velmond():  received network atom(t=0x321/l=101)\n\r");
    ASSERT_TRUE(session.sendLine("quiet"));
    EXPECT_FALSE(session.readToPrompt(0.2));
    // What came without a prompt is still there to read.
    EXPECT_EQ(session.readThrough("follows", 0.2), "no prompt follows");
}

TEST(ConsoleSessionTest, RefusesBadAddressesAndClosedPorts) {
    ConsoleSession session;
    EXPECT_FALSE(session.connect("not an address", 5123, "", 0.5));
    EXPECT_FALSE(session.connect("127.0.0.1", 0, "", 0.5));
    EXPECT_FALSE(session.connect("127.0.0.1", 5123, "999.1.1.1", 0.5));
    EXPECT_FALSE(session.sendLine("x"));
}

// A session whose answers are scripted: each line sent takes the next answer
// (nullopt: no prompt came).
class FakeSession : public IConsoleSession {
  public:
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> sent;
    int connects = 0;
    bool connectWorks = true;

    bool connect(const std::string&, int, const std::string&, double) override {
        ++connects;
        open_ = connectWorks;
        return open_;
    }
    void close() override { open_ = false; }
    bool connected() const override { return open_; }
    bool sendLine(const std::string& line) override {
        sent.push_back(line);
        return open_;
    }
    std::optional<std::string> readToPrompt(double) override {
        if (answers.empty())
            return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::string> readThrough(const std::string&, double) override {
        return std::nullopt;
    }
    std::string drain(double) override { return {}; }

  private:
    bool open_ = false;
};

struct ChannelCase {
    const char* name;
    bool reads;
    std::vector<std::optional<std::string>> answers;
    bool answered;
    size_t sends;
    int connects;
};

TEST(ConsoleChannelTest, MissingPromptReconnectsOnceAndRepeatsOnlyReads) {
    const ChannelCase cases[] = {
        {"answered at once", true, {"report"}, true, 1, 1},
        {"read repeated on the new connection", true, {std::nullopt, "report"}, true, 2, 2},
        {"read fails after one reconnect", true, {std::nullopt, std::nullopt}, false, 2, 2},
        {"write never sent twice", false, {std::nullopt, "would be the second"}, false, 1, 2},
    };
    for (const ChannelCase& c : cases) {
        auto session = std::make_unique<FakeSession>();
        FakeSession& fake = *session;
        fake.answers.assign(c.answers.begin(), c.answers.end());
        ConsoleChannel channel(std::move(session));
        ASSERT_TRUE(channel.open("127.0.0.1", 5123, ""));
        const auto answer = channel.answer("msepoke 0x1 0x2", c.reads);
        EXPECT_EQ(answer.has_value(), c.answered) << c.name;
        EXPECT_EQ(fake.sent.size(), c.sends) << c.name;
        EXPECT_EQ(fake.connects, c.connects) << c.name;
        if (!c.answered) {
            EXPECT_FALSE(channel.error().empty()) << c.name;
        }
    }
}

TEST(ConsoleChannelTest, NotOpenSendsNothing) {
    auto session = std::make_unique<FakeSession>();
    FakeSession& fake = *session;
    ConsoleChannel channel(std::move(session));
    EXPECT_FALSE(channel.answer("runstatereport", true));
    EXPECT_TRUE(fake.sent.empty());
}

} // namespace
