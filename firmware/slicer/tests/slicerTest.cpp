// The slicer against its emulated controller on a pseudo-terminal (start-up
// queries, moves, a silent controller, a missing line), the answer table, the
// recovery that interprets its own answer, and the run-time counters with
// their file of 30 lines. The slicer's waits run at the peer scale: its
// controller answers in real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "atom.h"
#include "atomQueue.h"
#include "faults.h"
#include "serialDevices.h"
#include "settings.h"
#include "slicer.h"
#include "testIpc.h"
#include "trace.h"
#include "traceMark.h"
#include "waitFor.h"
#include "waitScale.h"

namespace slicerTest {

using namespace std::chrono_literals;

// For the cases whose controller must answer within the slicer's windows (a
// start-up query's second, a command's three): at the peer scale those are
// 50 and 150 ms of real time, which a loaded machine under the sanitizer can
// miss over the pseudo-terminal; 200 and 600 ms hold there, and the answers
// end the start-up waits as soon as they come.
constexpr double kAnsweredWaits = 0.2;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SlicerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = makeTempFolder("slicerTest");
        mkdir((base_ + "/ChutewayZIDA").c_str(), 0755);
        setSetting(Setting::baseFolder, base_);
        setSetting(Setting::pauseScale, "0");
        if (slicerSem < 0)
            slicerSem = semCCreate(0, 1);
        clearInternalFaults();
        resetSlicerRunTimes();
    }
    void TearDown() override {
        stopSlicer(); // before its controller goes
        device_.reset();
        clearInternalFaults();
        resetSettings();
        removeTree(base_);
    }
    // The emulated controller on its terminal; the firmware's line setting points there.
    void startController() {
        auto model = std::make_unique<SlicerController>();
        controller_ = model.get();
        device_ = std::make_unique<PseudoTerminalDevice>(std::move(model));
        std::string error;
        ASSERT_TRUE(device_->open(&error)) << error;
        setSetting(Setting::slicerDevice, device_->devicePath());
    }
    std::string file() const { return base_ + "/ChutewayZIDA/slicerIndexInfo.txt"; }
    int commandsSent() const { return static_cast<int>(device_->commands().size()); }
    // The queues of the tasks, for tests that run the interpretation alone.
    static void makeQueues() {
        slicerMsgQ = msgQCreate(20, 8, 0);
        slicerReceiveQ = msgQCreate(20, kSlicerAnswerBytes + 1, 0);
    }

    std::string base_;
    SlicerController* controller_ = nullptr;
    std::unique_ptr<PseudoTerminalDevice> device_;
    const ScopedWaitScale waits_{kPeerWaits};
};

TEST_F(SlicerTest, StartUpQueriesMakeTheSlicerUsableAndMovesAreCountedPerIndex) {
    const ScopedWaitScale answered{kAnsweredWaits};
    startController();
    controller_->setIndex(3);
    initSlicer();
    ASSERT_TRUE(waitFor([] { return g_slicerOK == 1; }, 8s));
    EXPECT_EQ(getCurrentSlicerIndex(), 3);
    const std::vector<std::string> startup = device_->commands();
    ASSERT_EQ(startup.size(), 3u);
    EXPECT_EQ(startup[0], "ver");
    EXPECT_EQ(startup[1], "fault?");
    EXPECT_EQ(startup[2], "pos?");
    EXPECT_NE(readFile(file()).find("NumChanges[9]\t0\r\n"), std::string::npos)
        << "a missing file is created";

    EXPECT_EQ(slicerMoveToIndex(5), 5);
    ASSERT_TRUE(waitFor([] { return getCurrentSlicerIndex() == 5; }, 8s));
    EXPECT_EQ(device_->commands().back(), "pos 5");
    EXPECT_EQ(controller_->index(), 5);
    EXPECT_EQ(gNumChanges[5], 1);
    EXPECT_EQ(g_slicerIsConnected, 1);

    // A move to where the slicer is: sent, but no change counted.
    EXPECT_EQ(slicerMoveToIndex(5), 5);
    ASSERT_TRUE(waitFor([this] { return commandsSent() == 5; }, 8s));
    EXPECT_EQ(gNumChanges[5], 1);

    // An index outside the counters is refused and nothing is sent.
    TraceMark mark;
    EXPECT_EQ(slicerMoveToIndex(10), -1);
    EXPECT_EQ(slicerMoveToIndex(-1), -1);
    EXPECT_TRUE(mark.saw("slicerMoveToIndex():  index 10 is outside 0 to 9; request ignored."));

    // A controller that stops answering: fault 60 the first time.
    device_->setSilent(true);
    slicerQueryPosition();
    ASSERT_TRUE(waitFor([] { return g_slicerIsConnected == 0; }, 8s));
    EXPECT_TRUE(mark.saw("slicerEngine():  Did not receive slicer response."));
    EXPECT_EQ(internalFaultActive(kSlicerFaultCableUnplugged), 1);
    EXPECT_EQ(commandsSent(), 6);
}

TEST_F(SlicerTest, SilentControllerAtStartUpDisablesTheSlicer) {
    startController();
    device_->setSilent(true);
    TraceMark mark;
    initSlicer();
    ASSERT_TRUE(
        waitFor([&] { return mark.saw("Got an error trying to get slicer version!"); }, 8s));
    // The fault and the disabled driver follow the trace line.
    EXPECT_TRUE(waitFor([] { return internalFaultActive(kSlicerFaultNotResponding) == 1; }, 8s));
    ASSERT_TRUE(waitFor([] { return g_slicerOK == 0; }, 8s));
    slicerHome();
    EXPECT_TRUE(mark.saw("slicerSendCommand():  Driver disabled, request ignored(1,0)"));
}

TEST_F(SlicerTest, DeviceIsOpenedAsConfiguredAndNeverCreated) {
    const std::string missing = base_ + "/ttyACM0";
    setSetting(Setting::slicerDevice, missing);
    TraceMark mark;
    initSlicer();
    EXPECT_TRUE(mark.saw("initSlicerSerialPort():  ERROR opening device: " + missing));
    EXPECT_TRUE(mark.saw("initSlicer():  Init Failed. No Serial Port Available."));
    EXPECT_EQ(internalFaultActive(kSlicerFaultPort), 1);
    struct stat info {};
    EXPECT_NE(stat(missing.c_str(), &info), 0) << "the device is not made";

    // A plain file is no serial line.
    std::ofstream(missing) << "x";
    initSlicer();
    EXPECT_TRUE(mark.saw("linuxTermioInit():  ERROR!  Could not initialize serial port("));
    EXPECT_EQ(g_slicerConsoleFd, -1);
}

TEST_F(SlicerTest, NoDeviceMeansNoSlicerAndNoFault) {
    setSetting(Setting::slicerDevice, "none");
    TraceMark mark;
    initSlicer();
    EXPECT_TRUE(mark.saw("initSlicerSerialPort():  No slicer device configured."));
    EXPECT_EQ(internalFaultActive(kSlicerFaultPort), 0);
    EXPECT_EQ(g_slicerInitialized, 0);
}

TEST_F(SlicerTest, AnswerTableSetsIndexFaultsAndUsability) {
    struct Case {
        const char* answer;
        int code;
        const char* trace;
        int fault;  // raised, or -1
        int index;  // afterwards
        int usable; // g_slicerOK afterwards
    };
    const Case cases[] = {
        {"V1.0\r\n", kSlicerVersion, "Slicer version is correct (V1.0", -1, 0, 1},
        {"V0.9\r\n", kSlicerVersion, "Slicer version is incorrect (V0.9", -1, 0, 1},
        {"3x\r\n", kSlicerGetPos, "Slicer is at index position 3.", -1, 3, 1},
        {"10\r\n", kSlicerGetPos, "unexpected response from SLICER_GETPOS", 61, 3, 0},
        {"UNKNOWN.\r\n", kSlicerGetPos, "Slicer controller is in a failure state!", 47, 3, 0},
        {"7\r\n", kSlicerGetPos, "Slicer is at index position 7.", -1, 7, 1},
        {"OK CAN'T FIND HOME.\r\n", kSlicerMoveToPos, "successfully moved to requested", -1, 2, 1},
        {"CAN'T MOVE AWAY FROM HOME.\r\n", kSlicerMoveToPos, "Slicer can't move from home!", 44, 2,
         1},
        {"CAN'T FIND HOME.\r\n", kSlicerHome, "Slicer can't find home!", 45, 2, 1},
        {"?\r\n", kSlicerHome, "unexpected response from SLICER_HOME command", -1, 2, 1},
        {"DRIVER FAULT.\r\n", kSlicerGetFaults, "Slicer driver has a fault!", 46, 2, 1},
        {"NO FAULT.\r\n", kSlicerGetFaults, "Slicer does not have any faults.", -1, 2, 1},
        {"%s%n\r\n", kSlicerGetFaults, "unexpected response from SLICER_GETFAULTS", -1, 2, 1},
    };
    g_requestedIndex = 2;
    for (const Case& c : cases) {
        g_slicerOK = 1;
        TraceMark mark;
        parseSlicerResponse(c.answer, c.code);
        EXPECT_TRUE(mark.saw(c.trace)) << c.answer;
        if (c.fault >= 0) {
            EXPECT_EQ(internalFaultActive(c.fault), 1) << c.answer;
        }
        EXPECT_EQ(getCurrentSlicerIndex(), c.index) << c.answer;
        EXPECT_EQ(g_slicerOK, c.usable) << c.answer;
    }
}

TEST_F(SlicerTest, RecoveryInterpretsItsAnswerAfterReleasingTheLock) {
    makeQueues();
    const char ok[] = "OK\r\n";
    msgQSend(slicerReceiveQ, ok, sizeof ok - 1, WAIT_FOREVER, 0);
    std::atomic<bool> done{false};
    TraceMark mark;
    std::thread fault([&] {
        parseSlicerResponse("CAN'T FIND HOME.\r\n", kSlicerGetFaults);
        done = true;
    });
    const bool finished = waitFor([&] { return done.load(); }, 5s);
    if (!finished) {
        fault.detach();
        FAIL() << "the recovery deadlocked";
    }
    fault.join();
    EXPECT_TRUE(mark.saw("Slicer can't find home!"));
    EXPECT_TRUE(mark.saw("Slicer has been successfully homed."));
    EXPECT_EQ(internalFaultActive(kSlicerFaultCantFindHome), 0) << "a recovery, not a fault";
    EXPECT_EQ(semTake(slicerSem, NO_WAIT), 1) << "the lock is free again";
    semGive(slicerSem);

    // Without an answer the recovery disables the slicer.
    g_slicerOK = 1;
    parseSlicerResponse("CAN'T MOVE AWAY FROM HOME.\r\n", kSlicerGetFaults);
    EXPECT_TRUE(mark.saw("attemptSlicerRecovery():  Got an error trying to get re-home slicer!"));
    EXPECT_EQ(g_slicerOK, 0);
    EXPECT_EQ(internalFaultActive(kSlicerFaultNotResponding), 1);
}

TEST_F(SlicerTest, RunTimesAreBookedInRoundedMinutesOnTheCurrentIndex) {
    static atomQStruct* clients = initAtomQueue(atomPush, atomPop, dataAvail, "NETWORK");
    g_networkQ = clients;
    g_currentSlicerIndex = 4;
    struct Case {
        double seconds;
        uint32_t minutes;
    };
    uint32_t total = 0;
    for (const Case c : {Case{89.0, 1}, Case{36'060.0, 0}, Case{150.0, 3}}) {
        markRunTime(1000.0);
        markStopTime(1000.0 + c.seconds);
        total += c.minutes;
        EXPECT_EQ(slicerRunTimes.RunTime[4], total) << c.seconds;
        // Each stop goes to the clients as a run-time atom.
        uint32_t* atom = atomPop(clients);
        ASSERT_NE(atom, nullptr);
        EXPECT_EQ(atom[CAtom::ulType], static_cast<uint32_t>(eSlicerRunTimes));
        const auto record = readRecord<slicerRunTimes_t>(atomPayload(atom));
        EXPECT_EQ(record.bResetRunTimes, 0u);
        EXPECT_EQ(record.mSlicerRunTimes.RunTime[4], total);
        bFree(atom);
    }
    TraceMark mark;
    markStopTime(2000.0);
    EXPECT_TRUE(mark.saw("markStopTime():  Did not mark the start for this time interval!!"));
    bFree(atomPop(clients));
    g_networkQ = nullptr;

    markInstrumentRunTime(10'000);
    markInstrumentStopTime(0, 10'119);
    EXPECT_EQ(slicerRunTimes.InstrumentOnTime[4], 1u) << "whole minutes, seconds dropped";
    markInstrumentStopTime(0, 9'000);
    EXPECT_TRUE(mark.saw("Difference between the current time and start time is less than 0"));
    EXPECT_EQ(slicerRunTimes.InstrumentOnTime[4], 1u);
}

TEST_F(SlicerTest, RunTimeFileHoldsThirtyLinesReadBackByPosition) {
    gNumChanges[2] = 9;
    slicerRunTimes.RunTime[1] = 5;
    initSlicerRunTimes();
    std::string zeros;
    for (int i = 0; i < 10; ++i)
        zeros += "InstrumentOnTime[" + std::to_string(i) + "]\t0\r\nRunTime[" + std::to_string(i) +
                 "]\t0\r\nNumChanges[" + std::to_string(i) + "]\t0\r\n";
    EXPECT_EQ(readFile(file()), zeros);

    // Names are not checked: the position of a line decides its counter.
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "anything" + std::to_string(i) + "\t" + std::to_string(100 + i) + "\r\n";
    std::ofstream(file(), std::ios::binary) << text;
    EXPECT_EQ(readInOldSlicerRunTimes(), 1);
    EXPECT_EQ(slicerRunTimes.InstrumentOnTime[0], 100u);
    EXPECT_EQ(slicerRunTimes.RunTime[0], 101u);
    EXPECT_EQ(gNumChanges[0], 102);
    EXPECT_EQ(slicerRunTimes.RunTime[9], 128u);
    EXPECT_EQ(writeSlicerTimesToFile(), 1);
    EXPECT_NE(readFile(file()).find("RunTime[9]\t128\r\n"), std::string::npos);

    // A short file: what is missing, or no number, counts 0.
    std::ofstream(file(), std::ios::binary) << "a\t7\r\nb\tx\r\nc\t-4\r\nd\t11\r\n";
    TraceMark mark;
    EXPECT_EQ(readInOldSlicerRunTimes(), 1);
    EXPECT_TRUE(mark.saw("readInOldSlicerRunTimes():  4 of 30 lines in"));
    EXPECT_EQ(slicerRunTimes.InstrumentOnTime[0], 7u);
    EXPECT_EQ(slicerRunTimes.RunTime[0], 0u);
    EXPECT_EQ(gNumChanges[0], 0);
    EXPECT_EQ(slicerRunTimes.InstrumentOnTime[1], 11u);
    EXPECT_EQ(slicerRunTimes.RunTime[9], 0u);
}

TEST_F(SlicerTest, UnwritableFileIsTracedAndTheCountersStay) {
    setSetting(Setting::baseFolder, base_ + "/missing");
    slicerRunTimes.RunTime[3] = 12;
    TraceMark mark;
    EXPECT_EQ(writeSlicerTimesToFile(), -1);
    EXPECT_TRUE(mark.saw("Can not open: " + base_ + "/missing/ChutewayZIDA/slicerIndexInfo.txt"));
    EXPECT_EQ(slicerRunTimes.RunTime[3], 12u);
}

} // namespace slicerTest
