// The object server of the running engine, over TCP as a client would use
// it: the transactions, resends, termination, shutdown by code 88 and its
// allow-list, the connection cap, the fingerprint it prints, accepts that
// fail and are tried again, and clients cut for sending nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "engineProcess.h"
#include "fakeFirmware.h"
#include "objectBytes.h"
#include "support/atomClient.h"

namespace objectServerTest {

class ObjectClient {
  public:
    ~ObjectClient() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool connectTo(int port, const char* from = nullptr) {
        fd_ = connectLoopback(port, from);
        return fd_ >= 0;
    }
    bool send(const std::string& bytes) { return sendAll(fd_, bytes.data(), bytes.size()); }
    // Exactly `count` bytes; empty when they did not come within `seconds`.
    std::string receive(size_t count, double seconds = 5.0) {
        std::string out(count, '\0');
        return receiveAll(fd_, out.data(), count, seconds) ? out : std::string();
    }
    bool closedByServer(double seconds = 5.0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1)
            return false;
        char byte;
        return recv(fd_, &byte, 1, 0) <= 0;
    }
    // True when the server ended the connection within `seconds`, whatever
    // it sent before that the client has not read.
    bool hungUp(double seconds) {
        pollfd p{fd_, POLLRDHUP, 0};
        return poll(&p, 1, static_cast<int>(seconds * 1000)) == 1 &&
               (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    // Welcome sent and answered.
    bool greet(int port, const char* from = nullptr) {
        return connectTo(port, from) && send(welcomeObject()) && receive(4) == welcomeObject();
    }

  private:
    int fd_ = -1;
};

std::string sha1sumGroups(const std::string& path) {
    FILE* tool = popen(("sha1sum '" + path + "'").c_str(), "r");
    char line[256] = "";
    if (!tool || !std::fgets(line, sizeof line, tool))
        return "";
    pclose(tool);
    const std::string hex(line, 40);
    return hex.substr(0, 8) + " " + hex.substr(8, 8) + " " + hex.substr(16, 8) + " " +
           hex.substr(24, 8) + " " + hex.substr(32, 8);
}

// An engine whose worker is kept alive by a fake firmware, so that only the
// object server can end it.
class ObjectServerTest : public ::testing::Test {
  protected:
    bool startEngine(std::vector<std::string> options, const std::string& workDir = "") {
        std::vector<std::string> args = {"--atom-port",   std::to_string(firmware.port()),
                                         "--object-port", "0",
                                         "--object-bind", "127.0.0.1"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("0");
        if (!engine.start(args, workDir) || !firmware.accept())
            return false;
        port = engine.objectPort();
        return port > 0;
    }
    FakeFirmware firmware;
    EngineProcess engine;
    int port = -1;
};

TEST_F(ObjectServerTest, TransactionsAnswerTheFixedObjects) {
    const std::string program = SABRELLE_PROGRAM;
    ASSERT_TRUE(startEngine({}, std::filesystem::path(program).parent_path().string()))
        << engine.log();

    // Welcome, request 1001, confirmation 0, request 4000, confirmation 10.
    ObjectClient first;
    ASSERT_TRUE(first.greet(port));
    ASSERT_TRUE(first.send(requestFor(1001)));
    EXPECT_EQ(first.receive(fixedDate().size()), fixedDate());
    EXPECT_EQ(fixedDate().substr(0, 4), std::string("\x00\x00\x03\xE9", 4));
    ASSERT_TRUE(first.send(confirmationWith(0)));
    ASSERT_TRUE(first.send(requestFor(4000)));
    const std::string none = wireInt(4000) + wireInt(0) + wireString("none");
    EXPECT_EQ(first.receive(none.size()), none);
    ASSERT_TRUE(first.send(confirmationWith(10)));
    EXPECT_TRUE(first.closedByServer());

    // Resend, the array, an unknown request, long strings, and termination.
    ObjectClient second;
    ASSERT_TRUE(second.greet(port));
    ASSERT_TRUE(second.send(requestFor(1002)));
    EXPECT_EQ(second.receive(fixedTestObject().size()), fixedTestObject());
    ASSERT_TRUE(second.send(confirmationWith(1)));
    EXPECT_EQ(second.receive(fixedTestObject().size()), fixedTestObject()) << "served again";
    ASSERT_TRUE(second.send(confirmationWith(0)));
    ASSERT_TRUE(second.send(requestFor(2001)));
    const std::string array = second.receive(3234);
    EXPECT_EQ(array, fixedArray());
    EXPECT_EQ(array.substr(34 + 16, 8), std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8))
        << "x of the second point, 1.0";
    ASSERT_TRUE(second.send(confirmationWith(0)));
    ASSERT_TRUE(second.send(requestFor(7777, std::string(500, 'L'))));
    const std::string unknown = wireInt(4000) + wireInt(20) + wireString("unknown request");
    EXPECT_EQ(second.receive(unknown.size()), unknown);
    ASSERT_TRUE(second.send(confirmationWith(0, std::string(100, 'm'))));
    ASSERT_TRUE(second.send(requestFor(10)));
    EXPECT_EQ(second.receive(4), welcomeObject());
    ASSERT_TRUE(second.send(confirmationWith(0)));
    ASSERT_TRUE(second.send(requestFor(6666)));
    EXPECT_TRUE(second.closedByServer()) << "no answer to 6666";

    ASSERT_TRUE(engine.waitForLog("DE: Client requests immediate terminate", 5.0));
    const std::string out = engine.log();
    for (const char* line :
         {"DE: readObject CWelcome\n", "DE: writeObject CWelcome\n",
          "DE: new transaction with requestToken = 1001\n", "DE: serve request...\n",
          "DE: received confirmationID = 0 from client\n",
          "DE: received confirmationID = 10 from client\n",
          "DE: resend-request with requestToken = 1002\n", "Server connection terminated...\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
    const std::string sha = "SHA-1 of DE = " + sha1sumGroups(program) + "\n\n";
    EXPECT_NE(out.find(sha), std::string::npos) << sha << out;
    EXPECT_TRUE(engine.running());
}

// The fingerprint is kept between connections while the file stays as it
// was, and follows the file once it is rewritten in place (same inode, same size).
TEST_F(ObjectServerTest, FingerprintFollowsTheProgramFileWhenItIsRewritten) {
    const std::string program = engine.base() + "/program";
    const auto writeProgram = [&program](const char* text) {
        std::ofstream out(program, std::ios::in | std::ios::out | std::ios::binary);
        if (!out.is_open())
            out.open(program, std::ios::out | std::ios::binary);
        out << text;
    };
    writeProgram("first build\n");
    const double written = monotonicSeconds();
    const std::string first = "SHA-1 of DE = " + sha1sumGroups(program) + "\n\n";
    ASSERT_TRUE(startEngine({"--program-file", program})) << engine.log();
    // Older than a second: the engine keeps its fingerprint.
    const double age = monotonicSeconds() - written;
    if (age < 1.2)
        usleep(static_cast<useconds_t>((1.2 - age) * 1e6));

    const auto connectAndEnd = [this] {
        ObjectClient client;
        ASSERT_TRUE(client.greet(port));
        ASSERT_TRUE(client.send(requestFor(6666)));
        EXPECT_TRUE(client.closedByServer());
    };
    connectAndEnd();
    connectAndEnd();
    writeProgram("other build\n");
    const std::string second = "SHA-1 of DE = " + sha1sumGroups(program) + "\n\n";
    ASSERT_NE(first, second);
    connectAndEnd();

    EXPECT_TRUE(engine.waitForLog(second, 5.0)) << engine.log();
    const std::string out = engine.log();
    const size_t once = out.find(first);
    ASSERT_NE(once, std::string::npos) << out;
    EXPECT_NE(out.find(first, once + 1), std::string::npos) << "kept for the second connection";
    EXPECT_LT(out.rfind(first), out.find(second));
}

TEST_F(ObjectServerTest, CapAllowListAndShutdown) {
    ASSERT_TRUE(startEngine({"--object-connections", "2", "--object-shutdown-allow", "127.0.0.2"}))
        << engine.log();
    ObjectClient a, b, c;
    ASSERT_TRUE(a.greet(port));
    ASSERT_TRUE(b.greet(port));
    ASSERT_TRUE(c.connectTo(port, "127.0.0.2"));
    ASSERT_TRUE(c.send(welcomeObject()));
    EXPECT_EQ(c.receive(4, 1.5), "") << "a third client waits while two are served";
    ASSERT_TRUE(a.send(requestFor(6666)));
    EXPECT_TRUE(a.closedByServer());
    EXPECT_EQ(c.receive(4), welcomeObject()) << "served once one connection ended";

    // 88 from a peer outside the list ends only its own connection.
    ASSERT_TRUE(b.send(requestFor(10)));
    EXPECT_EQ(b.receive(4), welcomeObject());
    ASSERT_TRUE(b.send(confirmationWith(88)));
    EXPECT_TRUE(b.closedByServer());
    EXPECT_TRUE(engine.waitForLog("DE: shutdown refused for peer 127.0.0.1", 5.0));
    // Longer than the shutdown grace of the engine's, were it shutting down.
    usleep(static_cast<useconds_t>(4.0 * kEngineWaitScale * 1e6));
    EXPECT_TRUE(engine.running()) << engine.log();

    ASSERT_TRUE(c.send(requestFor(10)));
    EXPECT_EQ(c.receive(4), welcomeObject());
    ASSERT_TRUE(c.send(confirmationWith(88)));
    const double sent = monotonicSeconds();
    double sinceStart = 0;
    EXPECT_EQ(engine.waitExit(10.0, &sinceStart), 0) << engine.log();
    const double after = engineSeconds(engine.startedAt() + sinceStart - sent);
    EXPECT_GT(after, 2.5);
    EXPECT_LT(after, atMostEngineSeconds(6.0));
    const std::string out = engine.log();
    EXPECT_NE(out.find("shutdown sent -> server shuts down."), std::string::npos);
    EXPECT_NE(out.find("SHA-1 of DE = deadbeef deadbeef deadbeef deadbeef deadbeef\n"),
              std::string::npos)
        << "started outside the program's folder, ./Sabrelle is not there";
}

// The second lowest descriptor number the process has free: with a limit one
// above it, the process can open two more.
int secondFreeDescriptor(pid_t pid) {
    std::set<int> used;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        used.insert(std::stoi(entry.path().filename().string()));
    int free = 0;
    for (int fd = 0;; ++fd)
        if (!used.count(fd) && ++free == 2)
            return fd;
}

// The engine allowed about two descriptors more than it holds: clients are
// greeted until one gets no answer, its accept failing (the process is out
// of descriptors). The failure is reported and the accept tried again, so
// once the greeted clients have gone the waiting one is served. (All of them
// go: the engine's other tasks may take a descriptor that one frees.)
TEST_F(ObjectServerTest, FailedAcceptsAreReportedAndTriedAgain) {
    // The greeted clients wait idle while the others are tried (up to half a
    // real second each, longer on a loaded machine): the idle time-out must
    // not cut them first (its default, 30 of the engine's seconds, is 3 real
    // seconds at the tests' wait scale).
    ASSERT_TRUE(startEngine({"--object-idle-timeout", "600"})) << engine.log();
    ObjectClient probe; // the listener runs: the engine's descriptors are all open
    ASSERT_TRUE(probe.greet(port));
    ASSERT_TRUE(probe.send(requestFor(6666)));
    ASSERT_TRUE(probe.closedByServer());
    ASSERT_TRUE(engine.waitForLog("Server connection terminated...", 5.0));
    const rlim_t allowed = static_cast<rlim_t>(secondFreeDescriptor(engine.pid()) + 1);
    const rlimit limit{allowed, allowed};
    ASSERT_EQ(prlimit(engine.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

    std::vector<std::unique_ptr<ObjectClient>> greeted;
    std::unique_ptr<ObjectClient> waiting;
    while (!waiting && greeted.size() < 6) {
        auto client = std::make_unique<ObjectClient>();
        ASSERT_TRUE(client->connectTo(port));
        ASSERT_TRUE(client->send(welcomeObject()));
        if (client->receive(4, 0.5) == welcomeObject())
            greeted.push_back(std::move(client));
        else
            waiting = std::move(client);
    }
    ASSERT_TRUE(waiting) << "every accept found a descriptor";
    ASSERT_FALSE(greeted.empty());
    EXPECT_TRUE(engine.waitForLog("DE: error in ServerSocket->accept() at port " +
                                      std::to_string(port) + ": Too many open files; trying again",
                                  2.0))
        << engine.log();
    for (const auto& client : greeted) {
        ASSERT_TRUE(client->send(requestFor(6666)));
        EXPECT_TRUE(client->closedByServer());
    }
    EXPECT_EQ(waiting->receive(4, 5.0), welcomeObject()) << "served once descriptors were free";
    EXPECT_TRUE(engine.waitForLog("works again after", 2.0)) << engine.log();
    EXPECT_TRUE(engine.running());
}

// A client that sends nothing after its welcome, and one that sends resends
// and never reads them, are cut after the idle time-out (ten of the
// engine's seconds), and the next client is served.
TEST_F(ObjectServerTest, ClientsThatSendOrTakeNothingAreCut) {
    ASSERT_TRUE(startEngine({"--object-idle-timeout", "10"})) << engine.log();
    ObjectClient silent, unread;
    ASSERT_TRUE(silent.greet(port));
    ASSERT_TRUE(unread.greet(port));
    std::string resends = requestFor(2001);
    for (int i = 0; i < 1000; ++i)
        resends += confirmationWith(1);
    ASSERT_TRUE(unread.send(resends));
    EXPECT_FALSE(silent.closedByServer(5.0 * kEngineWaitScale));
    EXPECT_TRUE(silent.closedByServer(10.0 * kEngineWaitScale));
    EXPECT_TRUE(unread.hungUp(10.0)) << "its answers fill the buffers, then it is cut";
    EXPECT_TRUE(engine.waitForLog("DE: client 127.0.0.1 sent or took nothing for 10 s", 2.0))
        << engine.log();
    ObjectClient next;
    EXPECT_TRUE(next.greet(port));
}

// Sixteen clients (every place) greet, begin a request whose first argument
// announces 65,535 characters, and then send one byte every quarter of the
// idle time-out, never silent for long enough to be cut as idle. Each is cut
// once its request has not come whole within the idle time-out, and the
// seventeenth, waiting meanwhile, is served a whole transaction.
TEST_F(ObjectServerTest, TricklingRequestsAreCutByTheirDeadlineAndTheNextIsServed) {
    constexpr int kIdleTimeout = 20; // engine seconds: two real ones
    ASSERT_TRUE(startEngine({"--object-idle-timeout", std::to_string(kIdleTimeout)}))
        << engine.log();
    std::vector<std::unique_ptr<ObjectClient>> trickling;
    std::vector<double> greetedAt;
    const std::string begun = wireInt(3000) + wireInt(2001) + std::string("\xff\xff", 2);
    for (int i = 0; i < 16; ++i) {
        trickling.push_back(std::make_unique<ObjectClient>());
        ASSERT_TRUE(trickling.back()->greet(port)) << i;
        greetedAt.push_back(monotonicSeconds());
        ASSERT_TRUE(trickling.back()->send(begun));
    }
    ObjectClient next;
    ASSERT_TRUE(next.connectTo(port));
    ASSERT_TRUE(next.send(welcomeObject()));

    // Every client sends a byte each quarter of the time-out until it is cut.
    std::vector<double> cutAt(trickling.size(), -1.0);
    const double until = monotonicSeconds() + 3.0 * kIdleTimeout * kEngineWaitScale + 5.0;
    while (std::count(cutAt.begin(), cutAt.end(), -1.0) > 0 && monotonicSeconds() < until) {
        for (size_t i = 0; i < trickling.size(); ++i) {
            if (cutAt[i] >= 0.0)
                continue;
            if (trickling[i]->hungUp(0.0))
                cutAt[i] = monotonicSeconds();
            else
                trickling[i]->send("x");
        }
        usleep(static_cast<useconds_t>(kIdleTimeout * kEngineWaitScale * 1e6 / 4));
    }
    for (size_t i = 0; i < cutAt.size(); ++i) {
        ASSERT_GE(cutAt[i], 0.0) << "client " << i << " trickled on\n" << engine.log();
        const double after = engineSeconds(cutAt[i] - greetedAt[i]);
        EXPECT_GE(after, kIdleTimeout - 1.0) << i;
        EXPECT_LT(after, atMostEngineSeconds(kIdleTimeout + 5.0)) << i;
    }
    EXPECT_EQ(engine.waitForLog("did not pass a whole object within 20 s", 2.0), true);
    const std::string out = engine.log();
    size_t cuts = 0;
    for (size_t at = out.find("did not pass a whole object"); at != std::string::npos;
         at = out.find("did not pass a whole object", at + 1))
        ++cuts;
    EXPECT_EQ(cuts, trickling.size()) << out;
    EXPECT_EQ(out.find("sent or took nothing"), std::string::npos) << "none was idle";

    EXPECT_EQ(next.receive(4, 5.0), welcomeObject()) << "a place came free";
    ASSERT_TRUE(next.send(requestFor(1001)));
    EXPECT_EQ(next.receive(fixedDate().size()), fixedDate());
}

} // namespace objectServerTest
