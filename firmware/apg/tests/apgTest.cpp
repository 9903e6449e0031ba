// The APG lines through the board link to the emulated board: the words of
// start-up and of each call reach the line register, and the pulses the board
// sees come back as its APG status atoms.
#include "apg.h"
#include "linkFixture.h"

namespace apgTest {

using namespace localBus;

class ApgLines : public LinkFixture {};

TEST_F(ApgLines, StartStopAndShutdownPulsesComeBackAsTheBoardsStatus) {
    startEmulated();
    uint32_t* booted = waitForType(eDSPMemoryCheck);
    ASSERT_NE(booted, nullptr) << "the board booted";
    release(booted);
    initAPG();
    EXPECT_EQ(board->apgLines(), kApgPowerOn);
    EXPECT_EQ(board->read(kApgEnable), 3u);

    struct Case {
        void (*pulse)();
        uint32_t status;
    };
    const Case cases[] = {{APGStart, 1}, {APGStop, 2}, {APGShutDown, 3}};
    for (const Case& c : cases) {
        c.pulse();
        APGPowerOn();
        uint32_t* status = waitForType(eQQQAPGStatus);
        ASSERT_NE(status, nullptr) << c.status;
        EXPECT_EQ(status[kAtomHeaderWords], c.status);
        release(status);
    }
    EXPECT_EQ(board->apgLines(), kApgPowerOn) << "back to power on after each pulse";
    APGReadyARM();
    EXPECT_EQ(board->apgLines(), kApgReadyArm) << "arm holds its word";
    EXPECT_EQ(waitForType(eQQQAPGStatus, 0.3), nullptr) << "arming is no pulse";
}

TEST_F(ApgLines, WithoutABridgeTheWritesReachNothingAndReportNothing) {
    startWithoutBridge();
    initAPG();
    APGStart();
    APGPowerOn();
    EXPECT_EQ(waitForType(eQQQAPGStatus, 0.3), nullptr);
}

} // namespace apgTest
