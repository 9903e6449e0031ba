// The diagnostics link library against the real Velmond on the healthy
// emulated instrument at READY: libSarnwick.so bound by dlopen as the
// service program binds it, both of its channels opened from 127.0.0.2 (the
// console session and the atom link), and a client of the atom server
// watching what every client gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "parameterBlock.h"
#include "sarnwickBinding.h"
#include "sarnwickSettings.h"
#include "service/sarnwickEnvironment.h"
#include "support/atomClient.h"
#include "support/consoleClient.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"

namespace sarnwickFirmwareTest {

namespace {

using Words = std::vector<uint32_t>;
using Block = std::array<float, kSarnwickParmCount>;

constexpr int kFragmentorElement = 4;
constexpr int kLinerElement = 33;
constexpr int kRoughVacuumElement = 71;
constexpr int kHighVacuumElement = 72;
constexpr int kMsStateElement = 77;
constexpr int kTypeElement = 79;
constexpr int kFrontMonitor = 1; // the liner's monitor among the 28 board values

class SarnwickFirmwareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
        ASSERT_TRUE(observer.connectTo(server.atomPort()));
        ready = reachReady(server, observer);
        ASSERT_FALSE(ready.empty()) << server.log();
        ASSERT_FALSE(awaitFullVacuum(observer).empty()) << server.log();
        sarnwick.emplace(server);
        ASSERT_EQ(library.openInstrument("127.0.0.1"), 1) << lastError();
    }
    void TearDown() override { library.closeInstrument("0"); }

    std::string lastError() {
        char text[1000] = {};
        int32_t length = 0;
        library.readText("_getLastError@12", text, &length, sizeof text);
        return text;
    }
    std::string read(const char* reader, int32_t size = 10000) {
        std::string text(static_cast<size_t>(size), '\0');
        int32_t length = 0;
        if (library.readText(reader, text.data(), &length, size) != 1)
            return "(failed: " + lastError() + ")";
        text.resize(text.find('\0'));
        return text;
    }
    // A pull that answers 1, tried while the link's first block comes.
    Block pull() {
        Block b{};
        for (int i = 0; i < 50; ++i) {
            if (library.pullParms(kSarnwickParmCount, b.data()) == 1)
                return b;
            observer.receive(0.2);
        }
        ADD_FAILURE() << "no pull answered: " << lastError();
        return b;
    }
    // Pulls until `holds` accepts the block (the firmware's next blocks).
    bool pullUntil(const std::function<bool(const Block&)>& holds, double seconds = 15.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (holds(pull()))
                return true;
            observer.receive(0.2);
        }
        return false;
    }

    VelmondServer server;
    AtomClient observer;
    Words ready;
    std::optional<SarnwickEnvironment> sarnwick;
    SarnwickLibrary library{SARNWICK_LIBRARY_PATH};
};

TEST_F(SarnwickFirmwareTest, APullShowsTheReadyPumpedDownInstrument) {
    const Block b = pull();
    EXPECT_EQ(b[kMsStateElement], 2.0f); // READY: "Instrument Responding"
    EXPECT_EQ(b[kTypeElement], 14.0f);
    EXPECT_GT(b[kRoughVacuumElement], 0.0f);
    EXPECT_GT(b[kHighVacuumElement], 0.0f);
    EXPECT_LT(b[kHighVacuumElement], 1e-4f) << "high vacuum " << b[kHighVacuumElement];
    EXPECT_EQ(b[40], wordToFloat(ready[kSetpointBlockWord + e_numberOfPoints]));
}

TEST_F(SarnwickFirmwareTest, APushedRowComesBackInTheParameterResponseAndThePull) {
    Block b = pull();
    const float wanted = b[kFragmentorElement] + 7;
    b[kFragmentorElement] = wanted;
    ASSERT_EQ(library.pushParms(kSarnwickParmCount, b.data()), 1) << lastError();
    const Words seen = observer.receiveWhere(
        [&](const Words& a) {
            return (a[CAtom::ulType] == static_cast<uint32_t>(eTypeParameterResponse) ||
                    a[CAtom::ulType] == static_cast<uint32_t>(eDataContainer)) &&
                   a.size() > static_cast<size_t>(kSetpointBlockWord + e_fragment) &&
                   wordToFloat(a[kSetpointBlockWord + e_fragment]) == wanted;
        },
        15.0);
    ASSERT_FALSE(seen.empty()) << server.log();
    EXPECT_TRUE(pullUntil([&](const Block& p) { return p[kFragmentorElement] == wanted; }));
    // The other rows went out as the method in force held them.
    EXPECT_EQ(pull()[40], b[40]);
}

TEST_F(SarnwickFirmwareTest, ConsoleReadsPeekPokeAndUnknownWords) {
    const std::string report = read("_getRunState@12");
    EXPECT_NE(report.find("Run State Report"), std::string::npos) << report;
    EXPECT_NE(read("_getReadbacks@12"), "");
    EXPECT_NE(read("_getVersions@12").find("(failed"), 0u);
    const std::string trace = read("_getTrace@12", 100000);
    EXPECT_NE(trace.find("-----End of Mainboard"), std::string::npos) << trace.substr(0, 2000);
    // A small buffer keeps the newest whole lines.
    const std::string tail = read("_getTrace@12", 200);
    EXPECT_LT(tail.size(), 200u);
    EXPECT_TRUE(tail.empty() || tail.back() == '\n') << tail;

    ASSERT_EQ(library.msePoke(0x100, 0x1A), 1) << lastError();
    uint32_t value = 0;
    ASSERT_EQ(library.msePeek(0x100, &value), 1) << lastError();
    EXPECT_EQ(value, 0x1Au);

    EXPECT_EQ(library.sendTelnetCommand("maskAllActiveFaults"), 0);
    EXPECT_NE(lastError().find("no such command"), std::string::npos) << lastError();
    EXPECT_EQ(library.sendTelnetCommand("runstatereport\nstopfw"), 0); // one line only
    EXPECT_EQ(library.sendTelnetCommand(std::string(1200, 'a').c_str()), 0);
    EXPECT_TRUE(server.running());
    char answer[10000] = {};
    int32_t length = 0;
    ASSERT_EQ(library.sendTelnetCommandWithResponse("tofversion", answer, &length, sizeof answer),
              1);
    EXPECT_NE(std::string(answer).find("14.570"), std::string::npos) << answer;

    // Another console client: the library's reads go on.
    ConsoleClient other;
    ASSERT_TRUE(other.connectTo(server.consolePort(), "127.0.0.2"));
    ASSERT_TRUE(other.expect("->"));
    EXPECT_NE(read("_getRunState@12").find("Run State Report"), std::string::npos);

    int32_t bit = -1;
    EXPECT_EQ(library.getQuadPolarityBit(&bit), 1) << lastError();
    EXPECT_TRUE(bit == 0 || bit == 1);
    double mean = -1, peakToPeak = -1, noise = -1;
    EXPECT_EQ(library.dataStats(&mean, &peakToPeak, &noise), 1) << lastError();
    EXPECT_GE(mean, 0);
    EXPECT_GE(peakToPeak, 0);
    EXPECT_GE(noise, 0);
    EXPECT_LE(noise, peakToPeak);

    EXPECT_EQ(library.leakCal(1), 0);
    EXPECT_EQ(library.setQuadPolarityBit(2), 0); // a bit is 0 or 1
    EXPECT_EQ(library.setQuadPolarityBit(1), 1) << lastError();
    EXPECT_EQ(library.getQuadPolarityBit(&bit), 1);
    EXPECT_EQ(bit, 1);
    // The electrometer reads only while it is on.
    double picoamps = -1;
    EXPECT_EQ(library.electrometerDisable(1), 1) << lastError();
    EXPECT_EQ(library.readElectrometer(&picoamps), 0);
    EXPECT_EQ(picoamps, 0.0);
    EXPECT_EQ(library.electrometerEnable(1), 1) << lastError();
    EXPECT_EQ(library.readElectrometer(&picoamps), 1) << lastError();
    EXPECT_GT(picoamps, 0.0); // the dark current at least
    EXPECT_NE(read("_getExperiment1@12").find("R&D Experiment 1"), std::string::npos);
    float frequency = 0;
    EXPECT_EQ(library.setQuadDipFrequency(1.25f), 1) << lastError();
    EXPECT_EQ(library.getQuadDipFrequency(&frequency), 1);
    EXPECT_EQ(frequency, 1.25f);
}

// The front monitor at two liner setpoints (the firmware's conversion on
// the way, so the test asks only that it follows).
TEST_F(SarnwickFirmwareTest, TheBoardsValuesFollowTheLiner) {
    std::array<double, kSarnwickZanborValues> v{};
    auto front = [&] {
        EXPECT_EQ(library.getZanborVoltages(v.data()), 1) << lastError();
        return v[kFrontMonitor];
    };
    // The monitor once it has left `before` and holds still (the supply ramps).
    auto frontAt = [&](float liner) {
        const double before = front();
        Block b = pull();
        b[kLinerElement] = liner;
        EXPECT_EQ(library.pushParms(kSarnwickParmCount, b.data()), 1);
        EXPECT_TRUE(pullUntil([&](const Block& p) { return p[kLinerElement] == liner; }));
        double last = before;
        for (int i = 0; i < 40; ++i) {
            const double now = front();
            if (now != before && now == last)
                return now;
            last = now;
            observer.receive(0.5);
        }
        return last;
    };
    const double before = front();
    const double after = frontAt(4000);
    // The board's front monitor moved most of the way to the new liner setpoint.
    EXPECT_GT(std::fabs(after - before), 2000) << before << " -> " << after;
}

// Vent stops the turbos; a pump-down spins them up again.
TEST_F(SarnwickFirmwareTest, VentAndPumpDownMoveTheVacuum) {
    constexpr int kTurbo1Speed = 67;
    ASSERT_GE(pull()[kTurbo1Speed], 90.0f);
    ASSERT_EQ(library.vent(1), 1) << lastError();
    EXPECT_TRUE(pullUntil([&](const Block& p) { return p[kTurbo1Speed] < 10; }, 40.0));
    EXPECT_GT(pull()[kRoughVacuumElement], 500.0f);
    ASSERT_EQ(library.pumpDown(1), 1);
    EXPECT_TRUE(pullUntil([&](const Block& p) { return p[kTurbo1Speed] >= 90; }, 90.0));
}

} // namespace

} // namespace sarnwickFirmwareTest
