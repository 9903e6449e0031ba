// The APPI lamp against its emulated supply on a pseudo-terminal: the line
// settings, the start-up greeting, lamp on with its drive voltage first, the
// status reply and the online and offline traces; the status text parser;
// the device chosen by the kernel release; a missing device. The lamp's waits
// run at the peer scale: its supply answers in real time.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "appi.h"
#include "instrumentState.h"
#include "serialDevices.h"
#include "settings.h"
#include "trace.h"
#include "traceMark.h"
#include "velmond.h"
#include "waitFor.h"
#include "waitScale.h"

namespace appiTest {

using namespace std::chrono_literals;

class AppiTest : public ::testing::Test {
  protected:
    void SetUp() override { setSetting(Setting::pauseScale, "0"); }
    void TearDown() override {
        stopAppi(); // before its supply goes
        g_InstrumentState.publishedSourceType = 0;
        device_.reset();
        resetSettings();
    }
    void startSupply() {
        auto model = std::make_unique<LampSupply>();
        lamp_ = model.get();
        device_ = std::make_unique<PseudoTerminalDevice>(std::move(model));
        std::string error;
        ASSERT_TRUE(device_->open(&error)) << error;
        setSetting(Setting::lampDevice, device_->devicePath());
    }
    std::vector<std::string> commands() const { return device_->commands(); }

    LampSupply* lamp_ = nullptr;
    std::unique_ptr<PseudoTerminalDevice> device_;
    const ScopedWaitScale waits_{kPeerWaits};
};

TEST_F(AppiTest, LampIsGreetedSwitchedOnWithItsDriveVoltageAndWatchedOnItsLine) {
    startSupply();
    g_InstrumentState.publishedSourceType = kAppiIonSourceType;
    TraceMark mark;
    ASSERT_EQ(initAppi(), 1);

    // The line: raw 9600 8-N-1 without flow control, a read returns one byte.
    termios tio{};
    ASSERT_EQ(tcgetattr(g_consoleFd, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);

    // Greeting: two status queries, then the drive voltage once the lamp answered.
    ASSERT_TRUE(waitFor([&] { return mark.saw("appiEngine():  APPI source detected."); }, 10s));
    ASSERT_TRUE(waitFor([&] { return commands().size() >= 3; }, 2s));
    EXPECT_EQ(commands()[0], "S");
    EXPECT_EQ(commands()[1], "S");
    EXPECT_EQ(commands()[2], "V750");
    EXPECT_EQ(g_appiIsConnected, 0) << "connected only after a status query answered";

    // On: the drive voltage first, then "O" through the command task.
    lamp_->answer("V0");
    appiLampOn();
    ASSERT_TRUE(waitFor([&] { return lamp_->lampOn(); }, 3s));
    const std::vector<std::string> on = commands();
    ASSERT_GE(on.size(), 5u);
    EXPECT_EQ(on[on.size() - 2], "V750");
    EXPECT_EQ(on.back(), "O");

    appiQueryStatus();
    ASSERT_TRUE(waitFor([] { return g_appiIsConnected == 1; }, 6s));
    EXPECT_EQ(appiLampIsOn(), 1);
    EXPECT_EQ(appiVoltage(), 750);
    EXPECT_TRUE(mark.saw("appiEngine():  Spray chamber is online."));

    // The supply stops answering: offline, once.
    device_->setSilent(true);
    appiQueryStatus();
    ASSERT_TRUE(waitFor([] { return g_appiIsConnected == 0; }, 6s));
    EXPECT_EQ(mark.count("appiEngine():  Spray chamber is offline."), 1);

    appiLampOff();
    ASSERT_TRUE(waitFor([&] { return commands().back() == "X"; }, 3s));
    // The supply logs a command before it acts on it.
    EXPECT_TRUE(waitFor([&] { return !lamp_->lampOn(); }, 3s));
}

TEST_F(AppiTest, SilentSupplyAtStartUpIsNotDetected) {
    startSupply();
    device_->setSilent(true);
    TraceMark mark;
    ASSERT_EQ(initAppi(), 1);
    ASSERT_TRUE(waitFor([&] { return mark.saw("appiEngine():  APPI source not detected."); }, 10s));
    EXPECT_EQ(commands().size(), 2u) << "no drive voltage for a lamp that is not there";
    // Without an APPI source the offline trace is not written. The command
    // task goes on to the lamp's "X" only once the status query is decided.
    appiQueryStatus();
    appiLampOff();
    ASSERT_TRUE(waitFor([&] { return commands().size() == 4 && commands().back() == "X"; }, 10s));
    EXPECT_EQ(commands()[2], "S");
    EXPECT_FALSE(mark.saw("Spray chamber is offline."));
}

TEST(AppiStatusText, EnabledAndDriveGiveLampStatusAndVoltage) {
    struct Case {
        const char* text;
        int lamp;
        int volts;
    };
    const Case cases[] = {
        {"Lamp: Enabled\r\nDrive 750\r\n", 1, 750},
        {"Lamp: Disabled\r\nDrive 600\r\n", 0, 600},
        {"Enabled Drive\r\n", 1, 0},
        {"Lamp: Enabled\r\n", 1, 0}, // no "Drive": the voltage stays as it was
        {"Drive: 12x", 0, 12},
    };
    for (const Case& c : cases) {
        parseLampStatus(c.text);
        EXPECT_EQ(appiLampIsOn(), c.lamp) << c.text;
        EXPECT_EQ(appiVoltage(), c.volts) << c.text;
    }
    EXPECT_EQ(inString("abcabc", "ca", 6), 2);
    EXPECT_EQ(inString("abcabc", "ca", 3), -1) << "only the first length characters";
    EXPECT_EQ(inString("abc", "abcd", 3), -1);
}

TEST(AppiDevice, KernelReleaseChoosesTheLineUnlessOneIsConfigured) {
    EXPECT_STREQ(appiDeviceForRelease("2.4.20"), "/dev/ttyS0");
    EXPECT_STREQ(appiDeviceForRelease("6.1.0-13-amd64"), "/dev/ttyUSB0");
    EXPECT_STREQ(appiDeviceForRelease(""), "/dev/ttyUSB0");
    std::snprintf(uts, sizeof uts, "%s", "2.4.20");
    TraceMark mark;
    initializeDevice();
    EXPECT_EQ(console2Name, "/dev/ttyS0");
    EXPECT_TRUE(mark.saw("initializeDevice(): Initializing  9-pin Serial Com1 on KB4."));
    setSetting(Setting::lampDevice, "/tmp/lamp");
    initializeDevice();
    EXPECT_EQ(console2Name, "/tmp/lamp");
    resetSettings();
}

TEST(AppiDevice, NoDeviceStartsNoTasksAndDropsCommands) {
    setSetting(Setting::lampDevice, "none");
    TraceMark mark;
    EXPECT_EQ(initAppi(), 0);
    EXPECT_TRUE(mark.saw("initAppi():  Init Failed. No Serial Port Available."));
    appiLampOn();
    EXPECT_TRUE(mark.saw("appiSetVoltageDefault():  ERROR Setting drive voltage to 750"));
    EXPECT_EQ(g_appiInitialized, 0);
    EXPECT_EQ(closeSerialPort2(), -1);
    resetSettings();
}

} // namespace appiTest
