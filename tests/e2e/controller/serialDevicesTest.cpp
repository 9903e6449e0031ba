// The healthy emulated instrument with its serial devices, as make run starts
// it: the lamp supply and the slicer controller on pseudo-terminals. The
// instrument reaches READY without a slicer or lamp fault, and a parameter
// atom's slicer index moves the slicer; a slicer line that cannot be opened is
// a fault that keeps the instrument from READY, and the line is not created.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "parameterBlock.h"
#include "records.h"
#include "serialDevices.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"
#include "waitFor.h"

namespace serialDevicesTest {

namespace {

using Words = std::vector<uint32_t>;
using namespace std::chrono_literals;

// Faults of the slicer (44-47, 60-63) and of the APPI cable (57).
constexpr int kSerialDeviceFaults[] = {44, 45, 46, 47, 57, 60, 61, 62, 63};
constexpr int kSlicerPortFault = 62;
constexpr int kReady = 2;

bool faultOf(const Words& c, int n) {
    return (c[kReadbackBlockWord + e_fault_registers + n / 32] >> (n % 32)) & 1u;
}

class SerialDevicesTest : public ::testing::Test {
  protected:
    // The two devices, linked in the server's base folder.
    void startDevices() {
        auto slicer = std::make_unique<SlicerController>();
        slicer_ = slicer.get();
        slicerLine_ = std::make_unique<PseudoTerminalDevice>(std::move(slicer));
        lampLine_ = std::make_unique<PseudoTerminalDevice>(std::make_unique<LampSupply>());
        std::string error;
        mkdir((server.base() + "/dev").c_str(), 0755);
        ASSERT_TRUE(slicerLine_->open(&error)) << error;
        ASSERT_TRUE(slicerLine_->linkAt(server.base() + "/dev/ttyACM0", &error)) << error;
        ASSERT_TRUE(lampLine_->open(&error)) << error;
        ASSERT_TRUE(lampLine_->linkAt(server.base() + "/dev/ttyUSB0", &error)) << error;
    }
    void TearDown() override {
        server.stop();
        slicerLine_.reset();
        lampLine_.reset();
    }

    VelmondServer server;
    AtomClient client;
    SlicerController* slicer_ = nullptr;
    std::unique_ptr<PseudoTerminalDevice> slicerLine_;
    std::unique_ptr<PseudoTerminalDevice> lampLine_;
};

TEST_F(SerialDevicesTest, HealthyInstrumentReachesReadyWithoutSlicerOrLampFaultAndMovesTheSlicer) {
    ServerOptions options = healthyBoardOptions(server);
    startDevices();
    options.slicerDevice = server.base() + "/dev/ttyACM0";
    options.lampDevice = server.base() + "/dev/ttyUSB0";
    ASSERT_TRUE(server.start(options)) << server.log();
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    ASSERT_FALSE(client.receiveType(eProtocolVersion).empty());

    ASSERT_TRUE(server.waitForLog("Slicer is at index position 0.", 15.0)) << server.log();
    EXPECT_TRUE(server.waitForLog("appiEngine():  APPI source detected.", 10.0));
    const Words ready = reachReady(server, client);
    ASSERT_FALSE(ready.empty()) << server.log();
    // A container after the slicer's and lamp's start-up, at READY.
    const Words later = client.receiveWhere(
        [](const Words& a) {
            return a[CAtom::ulType] == eDataContainer && a.size() > kContainerHeadWords &&
                   runStateOf(a) == kReady;
        },
        5.0);
    ASSERT_FALSE(later.empty()) << server.log();
    for (int fault : kSerialDeviceFaults)
        EXPECT_FALSE(faultOf(later, fault)) << "fault " << fault << "\n" << server.log();
    // Once it answered its position the slicer takes commands.
    const std::string log = server.log();
    EXPECT_EQ(log.find("Driver disabled", log.find("Slicer is at index position 0.")),
              std::string::npos)
        << log;

    // The method in force with slicer index 4: the controller is moved there.
    Words atom = makeAtom(eTypeParameter, kParmAtomWords);
    std::copy(later.begin() + kSetpointBlockWord, later.begin() + kReadbackBlockWord,
              atom.begin() + kParmSetpointWord);
    uint32_t* block = atom.data() + kParmSetpointWord;
    setBlockFloat(block, e_runRetentionTime, 0.0f);
    setBlockFloat(block, e_slicerIndex, 4.0f);
    ASSERT_TRUE(client.send(atom));
    EXPECT_TRUE(waitFor([this] { return slicer_->index() == 4; }, 10s)) << server.log();
    EXPECT_TRUE(server.waitForLog("successfully moved to requested position", 10.0))
        << server.log();
    EXPECT_NE(slicerLine_->commands().back().find("pos 4"), std::string::npos);
}

TEST_F(SerialDevicesTest, SlicerLineThatCannotBeOpenedIsAFaultAndIsNotCreated) {
    ServerOptions options = healthyBoardOptions(server);
    const std::string missing = server.base() + "/dev/ttyACM0";
    options.slicerDevice = missing;
    ASSERT_TRUE(server.start(options)) << server.log();
    ASSERT_TRUE(client.connectTo(server.atomPort()));
    ASSERT_TRUE(server.waitForLog("initSlicerSerialPort():  ERROR opening device", 10.0))
        << server.log();
    EXPECT_TRUE(reachReady(server, client, 12.0).empty()) << "an unrecoverable fault";
    const Words c = client.receiveType(eDataContainer, 5.0);
    ASSERT_GT(c.size(), static_cast<size_t>(kContainerHeadWords)) << server.log();
    EXPECT_TRUE(faultOf(c, kSlicerPortFault));
    struct stat info {};
    EXPECT_NE(stat(missing.c_str(), &info), 0) << "no device is made";
}

} // namespace

} // namespace serialDevicesTest
