// The instrument's run state and faults as a client sees them in the readback
// block of every container: the healthy emulated instrument reaches READY
// after a recover command, START brings RUNNING through the board's APG status
// and STOP brings READY back, and a parameter atom at READY is applied and
// stamps the next containers; without a board, on the all-zero memory, the
// server stays NOT READY with the faults of what does not answer. The system
// engine writes "config.txt" at start.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "parameterBlock.h"
#include "records.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"

namespace instrumentStateTest {

namespace {

using Words = std::vector<uint32_t>;

constexpr uint32_t kRecover = 8;
constexpr uint32_t kStart = 2;
constexpr uint32_t kStop = 4;
constexpr int kNotReady = 1;
constexpr int kReady = 2;
constexpr int kRunning = 4;
constexpr double kContainerSeconds = 5.0; // the initial set gives one a second

bool faultOf(const Words& c, int n) {
    return (c[kReadbackBlockWord + e_fault_registers + n / 32] >> (n % 32)) & 1u;
}

bool noFaults(const Words& c) {
    for (int w = 0; w < 8; ++w)
        if (c[kReadbackBlockWord + e_fault_registers + w])
            return false;
    return true;
}

Words command(uint32_t which) {
    return makeAtom(eTypeCommand, kCommandAtomWords, {which});
}

class HealthyInstrumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
        ASSERT_TRUE(client.connectTo(server.atomPort()));
        ASSERT_FALSE(client.receiveType(eProtocolVersion).empty());
    }

    // The next container in `state`; none within `seconds`.
    Words containerIn(int state, double seconds) {
        return client.receiveWhere(
            [state](const Words& a) {
                return a[CAtom::ulType] == eDataContainer && a.size() > kContainerHeadWords &&
                       runStateOf(a) == state;
            },
            seconds);
    }

    Words reachReady() { return ::reachReady(server, client); }

    VelmondServer server;
    AtomClient client;
};

TEST_F(HealthyInstrumentTest, ReachesReadyThenStartRunsAndStopReturnsToReady) {
    const Words ready = reachReady();
    ASSERT_FALSE(ready.empty()) << server.log();
    EXPECT_TRUE(noFaults(ready));
    EXPECT_NE(server.log().find("checkAcqPresenceDetect():  ACQ board version 0x8012"),
              std::string::npos);

    ASSERT_TRUE(client.send(command(kStart)));
    const Words running = containerIn(kRunning, 10.0);
    ASSERT_FALSE(running.empty()) << server.log();
    EXPECT_TRUE(server.waitForLog("APG Status Update from DSP: [1]", 1.0));

    ASSERT_TRUE(client.send(command(kStop)));
    EXPECT_FALSE(containerIn(kReady, 10.0).empty()) << server.log();
    EXPECT_TRUE(server.waitForLog("processCommandAtom(): Stop recieved", 1.0));
}

TEST_F(HealthyInstrumentTest, ParameterAtomAtReadyIsAppliedAndStampsTheNextContainers) {
    const Words ready = reachReady();
    ASSERT_FALSE(ready.empty()) << server.log();
    // The method in force, with other points and transients.
    Words atom = methodInForce(ready);
    uint32_t* block = atom.data() + kParmSetpointWord;
    setBlockFloat(block, e_numberOfPoints, 120'000.0f);
    setBlockFloat(block, e_numberOfTransients, 2000.0f);
    ASSERT_TRUE(client.send(atom));

    const Words response = client.receiveType(eTypeParameterResponse);
    ASSERT_EQ(response.size(), kParmAtomWords);
    EXPECT_EQ(response[CAtom::ulSrc], static_cast<uint32_t>(kSrcServer)) << "applied, not parked";
    const Words c = client.receiveWhere(
        [](const Words& a) {
            return a[CAtom::ulType] == eDataContainer && a.size() > kContainerHeadWords &&
                   blockFloat(a.data() + kSetpointBlockWord, e_numberOfPoints) == 120'000.0f;
        },
        kContainerSeconds);
    ASSERT_EQ(c.size(), kContainerHeadWords + 120'000u);
    EXPECT_EQ(blockFloat(c.data() + kSetpointBlockWord, e_numberOfTransients), 2000.0f);
    EXPECT_EQ(runStateOf(c), kReady);
}

// The zones of a healthy instrument reach what a parameter atom sets: the
// readback block carries the gas temperature, the drying-gas flow and the
// nebulizer pressure within the tolerances the driver waits for.
TEST_F(HealthyInstrumentTest, ZoneReadbacksReachTheSetpointsOfAParameterAtom) {
    const Words ready = reachReady();
    ASSERT_FALSE(ready.empty()) << server.log();
    struct Zone {
        int word;
        float setpoint;
        float tolerance;
    };
    const Zone zones[] = {
        {e_gasTemp, 300.0f, 10.0f}, {e_dryingGas, 5.0f, 0.5f}, {e_nebPres, 30.0f, 2.0f}};
    Words atom = methodInForce(ready);
    for (const Zone& z : zones)
        setBlockFloat(atom.data() + kParmSetpointWord, z.word, z.setpoint);
    ASSERT_TRUE(client.send(atom));
    ASSERT_FALSE(client.receiveType(eTypeParameterResponse).empty());
    const auto reached = [&](const Words& a) {
        if (a[CAtom::ulType] != eDataContainer || a.size() <= kContainerHeadWords)
            return false;
        for (const Zone& z : zones)
            if (!(std::fabs(blockFloat(a.data() + kReadbackBlockWord, z.word) - z.setpoint) <=
                  z.tolerance))
                return false;
        return true;
    };
    const Words c = client.receiveWhere(reached, 3 * kContainerSeconds);
    ASSERT_FALSE(c.empty()) << server.log();
    EXPECT_TRUE(noFaults(c));
}

// Each atom sent as soon as the last is answered comes faster than the board
// takes DSP sets: the server must hold the client back, never stall for good.
TEST_F(HealthyInstrumentTest, ParameterAtomsBackToBackAtReadyAreAllAnswered) {
    const Words ready = reachReady();
    ASSERT_FALSE(ready.empty()) << server.log();
    const Words atom = methodInForce(ready);
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(client.send(atom)) << i;
        ASSERT_FALSE(client.receiveType(eTypeParameterResponse, 10.0).empty())
            << "atom " << i << " not answered";
    }
    EXPECT_FALSE(containerIn(kReady, 10.0).empty()) << "containers still flow";
}

TEST(AllZeroInstrument, StaysNotReadyWithTheFaultsOfWhatDoesNotAnswer) {
    VelmondServer server;
    ASSERT_TRUE(server.start()) << server.log();
    AtomClient client;
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    ASSERT_FALSE(client.receiveType(eProtocolVersion).empty());
    ASSERT_TRUE(server.waitForLog("systemEngine(): Vacuum state transition:", 10.0))
        << server.log();
    ASSERT_TRUE(client.send(command(kRecover)));
    ASSERT_TRUE(server.waitForLog("Command Received: 8", 5.0));
    // Containers after the recovery still show NOT READY.
    client.receiveType(eDataContainer, kContainerSeconds);
    const Words c = client.receiveType(eDataContainer, kContainerSeconds);
    ASSERT_FALSE(c.empty()) << server.log();
    EXPECT_EQ(runStateOf(c), kNotReady);
    EXPECT_TRUE(faultOf(c, 0)) << "PLX software driver not responding: no bridge";
    EXPECT_TRUE(faultOf(c, 24)) << "the acquisition board's version reads 0";
    EXPECT_TRUE(faultOf(c, 69)) << "no high vacuum";
    EXPECT_FALSE(faultOf(c, 48)) << "the scratch registers read back what was written";
    EXPECT_FALSE(faultOf(c, 49));

    // The configuration file, written at the engine's start.
    const std::string config = readFile(server.base() + "/ChutewayZIDA/config.txt");
    EXPECT_EQ(config.rfind("KeelboardType\t0\r\nFirmwareVersion\t14.570\r\n", 0), 0u) << config;
    EXPECT_NE(config.find("\r\nPlxDriverVersion\t4.2\r\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\r\nFunnel RF Firmware Version\tUNKNOWN\r\n"), std::string::npos);
}

} // namespace

} // namespace instrumentStateTest
