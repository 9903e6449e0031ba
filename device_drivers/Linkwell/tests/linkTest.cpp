// The link's exports against a small fake of the atom server on loopback:
// framing and byte order both ways, the length limits, the receive time-out,
// open and close in their orders, a connection the firmware ends (told at
// once), the send lock, and no atom of a closed connection after its close.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Linkwell.h"
#include "atom.h"
#include "fakeFirmware.h"
#include "linkwellSettings.h"
#include "traceLibrary.h"

namespace {

using Words = std::vector<uint32_t>;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The next atom the link delivers, within a few of its 1 s waits; empty when none.
Words takeAtom(double seconds = 5.0) {
    const auto started = Clock::now();
    do {
        uint32_t* atom = nullptr;
        EXPECT_EQ(getDataAtom(&atom), 1);
        if (atom) {
            Words copy(atom, atom + atom[CAtom::ulLen]);
            freeDataAtom(&atom);
            EXPECT_EQ(atom, nullptr);
            return copy;
        }
    } while (secondsSince(started) < seconds);
    return {};
}

bool noAtom() {
    uint32_t* atom = nullptr;
    getDataAtom(&atom);
    const bool none = atom == nullptr;
    freeDataAtom(&atom);
    return none;
}

// Whether getDataAtom says the link is lost within the time: 0 with a null
// atom, and then again at once, without its wait.
bool reportedLost(double seconds = 5.0) {
    const auto started = Clock::now();
    uint32_t* atom = nullptr;
    while (getDataAtom(&atom) != 0) {
        freeDataAtom(&atom);
        if (secondsSince(started) > seconds)
            return false;
    }
    const auto again = Clock::now();
    for (int i = 0; i < 3; ++i)
        if (getDataAtom(&atom) != 0 || atom)
            return false;
    return secondsSince(again) < 0.5;
}

class LinkTest : public ::testing::Test {
  protected:
    explicit LinkTest(uint32_t receiveTimeoutMs = kLinkwellDefaultReceiveTimeoutMs,
                      uint32_t closePauseMs = kLinkwellDefaultClosePauseMs)
        : settings_({fake.port(), "127.0.0.2", receiveTimeoutMs, closePauseMs}) {}
    void TearDown() override { closeInstrument(); }
    // Opens the link to the fake and takes its connection.
    void connect() {
        ASSERT_EQ(openInstrument("127.0.0.1"), 1);
        ASSERT_TRUE(fake.accept());
    }
    FakeFirmware fake;

  private:
    ScopedLinkwellSettings settings_;
};

TEST_F(LinkTest, WordsTravelInNetworkOrderBothWaysFromTheSourceAddress) {
    connect();
    EXPECT_EQ(fake.peerAddress(), "127.0.0.2");

    const Words atom = patternAtom(eTypeCommand, 90, 7);
    ASSERT_EQ(sendAtomsToFW(atom.data()), 1);
    Words wire(atom.size());
    ASSERT_TRUE(fake.receiveRaw(wire.data(), wire.size() * 4));
    for (size_t i = 0; i < atom.size(); ++i)
        EXPECT_EQ(wire[i], htonl(atom[i])) << "word " << i;
    EXPECT_EQ(atom, patternAtom(eTypeCommand, 90, 7)) << "the caller's atom stays in host order";

    const Words reply = patternAtom(replyType(eTypeCommand), 40, 9);
    ASSERT_TRUE(fake.sendAtom(reply));
    EXPECT_EQ(takeAtom(), reply);
}

TEST_F(LinkTest, AtomsArriveWhole) {
    connect();
    // A container of format 0 beyond the socket's buffers, then a small atom,
    // handed over in odd-sized pieces.
    Words container = patternAtom(eDataContainer, 795 + 300'000, 3);
    container[CAtom::m_ulDataFormat] = 0;
    const Words small = patternAtom(ePing, 25, 1);
    Words both;
    for (const Words* a : std::initializer_list<const Words*>{&container, &small})
        for (uint32_t w : *a)
            both.push_back(htonl(w));
    const auto* bytes = reinterpret_cast<const uint8_t*>(both.data());
    for (size_t at = 0, piece = 1; at < both.size() * 4; at += piece, piece = piece * 7 % 65'521)
        ASSERT_TRUE(fake.sendRaw(bytes + at, std::min(piece, both.size() * 4 - at)));
    EXPECT_EQ(takeAtom(), container);
    EXPECT_EQ(takeAtom(), small);
}

TEST_F(LinkTest, LengthWordOutsideTheLimitsClosesTheLinkWithoutWaitingForTheRest) {
    for (const uint32_t length : {24u, 2'296'941u, 0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        connect();
        const uint32_t head[2] = {htonl(length), htonl(eTypeCommand)};
        ASSERT_TRUE(fake.sendRaw(head, sizeof head));
        EXPECT_TRUE(fake.peerClosed(3.0));
        // The link's own refusal: the peer is still there, nothing is lost.
        uint32_t* none = nullptr;
        EXPECT_EQ(getDataAtom(&none), 1);
        EXPECT_EQ(none, nullptr);
        const Words atom = patternAtom(eTypeCommand, 90, 1);
        EXPECT_EQ(sendAtomsToFW(atom.data()), 0);
    }
}

// A close pause far beyond any late wake-up of a loaded machine: a close
// that pauses cannot pass for one that does not.
class LongClosePauseLinkTest : public LinkTest {
  protected:
    static constexpr uint32_t kPauseMs = 40'000;
    static constexpr double kFarBelowThePause = 20.0; // seconds
    LongClosePauseLinkTest() : LinkTest(kLinkwellDefaultReceiveTimeoutMs, kPauseMs) {}
};

// The firmware's end of the connection, orderly or by a reset: the link is
// lost at once (the caller is told by getDataAtom, not by a silence), sends
// fail, the next open connects without the pause, and the caller's close
// ends the report.
TEST_F(LongClosePauseLinkTest, PeerThatEndsTheConnectionEndsTheLinkAndTheNextOpenHasNoPause) {
    const Words atom = patternAtom(eTypeCommand, 90, 1);
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "a reset" : "an orderly end");
        connect();
        ASSERT_TRUE(fake.sendAtom(patternAtom(ePing, 25, 3)));
        EXPECT_EQ(takeAtom().size(), 25u) << "what came before the end";
        reset ? fake.resetConnection() : fake.closeConnection();
        EXPECT_TRUE(reportedLost());
        EXPECT_EQ(sendAtomsToFW(atom.data()), 0);

        const auto started = Clock::now();
        connect();
        EXPECT_LT(secondsSince(started), kFarBelowThePause) << "the link had closed itself";
        ASSERT_EQ(sendAtomsToFW(atom.data()), 1) << "the new link is not lost";
        EXPECT_EQ(fake.receiveAtom(), atom);
        // The peer ends this one too, so that the test's own close has
        // nothing open to pause for.
        fake.closeConnection();
        EXPECT_TRUE(reportedLost());
    }
    EXPECT_EQ(closeInstrument(), 1);
    uint32_t* none = nullptr;
    EXPECT_EQ(getDataAtom(&none), 1) << "closed by the caller: nothing lost";
    EXPECT_EQ(none, nullptr);
}

TEST_F(LongClosePauseLinkTest, CloseWithNothingOpenReturnsAtOnce) {
    const auto started = Clock::now();
    EXPECT_EQ(closeInstrument(), 1);
    EXPECT_EQ(closeInstrument(), 1);
    EXPECT_LT(secondsSince(started), kFarBelowThePause);
    const Words atom = patternAtom(eTypeCommand, 60, 2);
    EXPECT_EQ(sendAtomsToFW(atom.data()), 0) << "nothing open";
}

TEST_F(LinkTest, OpenWhileOpenClosesFirstWithThePause) {
    connect();
    const auto started = Clock::now();
    ASSERT_EQ(openInstrument("127.0.0.1"), 1);
    EXPECT_GE(secondsSince(started), 0.9) << "the close pauses 1000 ms";
    EXPECT_TRUE(fake.peerClosed(1.0)) << "the first connection";
    ASSERT_TRUE(fake.accept());
    const Words atom = patternAtom(eTypeCommand, 60, 2);
    ASSERT_EQ(sendAtomsToFW(atom.data()), 1);
    EXPECT_EQ(fake.receiveAtom(), atom);
}

TEST_F(LinkTest, NoneOpensNothingAndOtherUnusableAddressesFailWithALine) {
    const int threads = threadsOfThisProcess();
    TraceCapture trace("Linkwell");
    for (const char* none : {"NONE", "none"}) {
        EXPECT_EQ(openInstrument(none), 0) << none;
        EXPECT_EQ(threadsOfThisProcess(), threads) << none;
    }
    EXPECT_TRUE(fake.noConnection(0.2));
    EXPECT_NE(trace.text().find("Linkwell 5 - Linkwell: openInstrument():  CONNECT FAILED"),
              std::string::npos)
        << trace.text();

    struct Case {
        const char* address;
        const char* line;
    };
    // Texts that only begin like "none" are addresses; each in a block of its
    // own size, so that reading past its end would be caught.
    const Case cases[] = {
        {"non", "Address resolution error: non:Invalid argument\n"},
        {"", "Address resolution error: :Invalid argument\n"},
        {"nonesuch", "Address resolution error: nonesuch:Invalid argument\n"},
        {"localhost", "Address resolution error: localhost:Invalid argument\n"},
        {"127.0.0.1.5", "Address resolution error: 127.0.0.1.5:Invalid argument\n"},
        {nullptr, "Address resolution error: (null):Invalid argument\n"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<char[]> exact;
        if (c.address) {
            exact = std::make_unique<char[]>(std::strlen(c.address) + 1);
            std::strcpy(exact.get(), c.address);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(openInstrument(exact.get()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
    EXPECT_EQ(threadsOfThisProcess(), threads);
    connect(); // a real address after all that
}

TEST_F(LinkTest, RefusedConnectionPrintsTheSocketConnectLine) {
    // A port held by a socket that does not listen refuses connections.
    const int held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string line = "Socket Connect: POSIX sockets:Connection refused\n";
    {
        ScopedLinkwellSettings refused({ntohs(address.sin_port), "", 30'000});
        testing::internal::CaptureStdout();
        EXPECT_EQ(openInstrument("127.0.0.1"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
        // A caller that tries again each second is not told again...
        testing::internal::CaptureStdout();
        EXPECT_EQ(openInstrument("127.0.0.1"), 0);
        EXPECT_EQ(openInstrument("127.0.0.1"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    // ... until a connection succeeded in between.
    connect();
    EXPECT_EQ(closeInstrument(), 1);
    ScopedLinkwellSettings refused({ntohs(address.sin_port), "", 30'000});
    testing::internal::CaptureStdout();
    EXPECT_EQ(openInstrument("127.0.0.1"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    close(held);
}

TEST_F(LinkTest, VersionTextIsCutToTheMaximumLength) {
    struct Case {
        int32_t maximum;
        const char* text;
    };
    const Case cases[] = {
        {8, "Sarnwick"}, {0, ""}, {21, "Sarnwick version 0.50"}, {200, "Sarnwick version 0.50"}};
    for (const Case& c : cases) {
        std::vector<char> buffer(static_cast<size_t>(c.maximum) + 2, '#');
        EXPECT_EQ(getDllVersion(buffer.data(), 0, c.maximum), 1);
        EXPECT_STREQ(buffer.data(), c.text);
        EXPECT_EQ(buffer.back(), '#') << "nothing beyond maximum + 1";
    }
    char one[4] = "###";
    EXPECT_EQ(getDllVersion(one, 0, -1), 0);
    EXPECT_STREQ(one, "###");
    EXPECT_EQ(getDllVersion(nullptr, 0, 8), 0);
}

TEST_F(LinkTest, TwoThreadsSendingLargeAtomsNeverInterleaveTheirBytes) {
    connect();
    constexpr int kAtomsEach = 12;
    constexpr uint32_t kWords = 200'000; // far beyond the socket's buffers
    auto sender = [](uint32_t mark, std::atomic<int>* sent) {
        Words atom(kWords, mark);
        atom[CAtom::ulLen] = kWords;
        atom[CAtom::ulType] = eTypeParameter;
        for (int i = 0; i < kAtomsEach; ++i)
            *sent += sendAtomsToFW(atom.data());
    };
    std::atomic<int> sent{0};
    std::thread a(sender, 0xAAAA5555u, &sent);
    std::thread b(sender, 0x5555AAAAu, &sent);
    int whole = 0;
    for (int i = 0; i < 2 * kAtomsEach; ++i) {
        const Words atom = fake.receiveAtom(10.0);
        ASSERT_EQ(atom.size(), kWords) << i;
        const uint32_t mark = atom[kAtomHeaderWords];
        bool uniform = true;
        for (uint32_t k = kAtomHeaderWords; k < kWords; ++k)
            uniform = uniform && atom[k] == mark;
        whole += uniform;
    }
    a.join();
    b.join();
    EXPECT_EQ(sent, 2 * kAtomsEach);
    EXPECT_EQ(whole, 2 * kAtomsEach);
}

TEST_F(LinkTest, CloseWhileAtomsStreamInDeliversNoneOfThemAfterwards) {
    connect();
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        uint32_t n = 0;
        while (feeding) {
            if (!fake.sendAtom(patternAtom(eDataContainer, 795 + 2'000, n++)))
                break;
        }
    });
    ASSERT_FALSE(takeAtom().empty()) << "atoms stream in";
    EXPECT_EQ(closeInstrument(), 1);
    EXPECT_TRUE(noAtom()) << "an atom of the closed connection";
    feeding = false;
    feeder.join();
    EXPECT_TRUE(noAtom());
}

// Short enough for a quick test, long enough that a loaded machine still
// hands the first atom over before the silence counts.
class ShortTimeOutLinkTest : public LinkTest {
  protected:
    ShortTimeOutLinkTest() : LinkTest(1000) {}
};

TEST_F(ShortTimeOutLinkTest, SilencePastTheReceiveTimeOutClosesTheLink) {
    const auto started = Clock::now();
    connect();
    const Words ping = patternAtom(ePing, 25, 4);
    ASSERT_TRUE(fake.sendAtom(ping));
    EXPECT_EQ(takeAtom(), ping);
    EXPECT_TRUE(fake.peerClosed(3.0));
    EXPECT_GE(secondsSince(started), 0.95);
    // A silent peer is the caller's watchdog's to judge: not lost.
    uint32_t* none = nullptr;
    EXPECT_EQ(getDataAtom(&none), 1);
    EXPECT_EQ(none, nullptr);
    const Words atom = patternAtom(eTypeCommand, 60, 2);
    EXPECT_EQ(sendAtomsToFW(atom.data()), 0);
    connect(); // the next open connects anew
}

TEST_F(ShortTimeOutLinkTest, AtomsArrivingInTimeKeepTheLinkOpen) {
    connect();
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_TRUE(fake.sendAtom(patternAtom(ePing, 25, i)));
    }
    EXPECT_FALSE(fake.peerClosed(0.1));
    EXPECT_EQ(takeAtom().size(), 25u);
}

} // namespace
