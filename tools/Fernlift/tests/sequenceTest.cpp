// The update sequence in process: the start checks that end a run before
// any traffic, and whole runs on the stand-in with a fake TOF firmware of
// major version 6 (stopped through its console) started by rc.local.
#include <gtest/gtest.h>

#include <deque>

#include "settingDialogs.h"
#include "standInFixture.h"
#include "updateList.h"

#ifndef FAKE_FIRMWARE_PROGRAM
#error "FAKE_FIRMWARE_PROGRAM must name the fake firmware"
#endif

namespace {

class Sequence : public StandInFixture {
  protected:
    void TearDown() override {
        setConsoleInput(nullptr);
        StandInFixture::TearDown();
    }
    void answers(std::deque<std::string> lines) {
        answers_ = std::move(lines);
        setConsoleInput([this](std::string* line) {
            if (answers_.empty())
                return false;
            *line = answers_.front();
            answers_.pop_front();
            return true;
        });
    }
    int run(const std::vector<std::string>& positional) {
        ParsedCommandLine commandLine;
        commandLine.settings = tool_;
        commandLine.positional = positional;
        return runFernlift(commandLine, "Fernlift");
    }
    bool logExists() const { return std::filesystem::exists(folder_ + "/InstallD.txt"); }

    // A TOF controller whose firmware of version 6.100 runs from rc.local
    // (the fake on a fixed console port), and the 4702A package of 6.100.
    void tofController() {
        consolePort_ = freeLoopbackPort();
        ASSERT_TRUE(startStandIn({"--firmware-program", FAKE_FIRMWARE_PROGRAM, "--firmware-arg",
                                  "--console-port", "--firmware-arg", std::to_string(consolePort_),
                                  "--firmware-arg", "--version", "--firmware-arg", "6.100"}));
        aimTool(consolePort_);
        writeWholeFile(inBase("Chuteway/Velmond"), oldProgram_, 0755);
        writeWholeFile(inWork("4702A/Velmond"), newProgram_, 0755);
        writeWholeFile(inWork("4702A/updatekb4.lst"),
                       "; 4702A\n; firmware 6.100\n4702A/Velmond /home/kb4/Chuteway/Velmond\n"
                       "serialnumber.txt /home/kb4/serialnumber.txt\n");
        writeWholeFile(inWork("4702A/updatekb4.sha256"),
                       sha256OfBytes(newProgram_) + "  4702A/Velmond\n");
        oldPid_ = standIn_.runRcLocal();
        ASSERT_GT(oldPid_, 0);
        ASSERT_TRUE(waitUntil([&] { return consoleAnswers(); }, 10.0));
    }
    bool consoleAnswers() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(consolePort_));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        ::close(fd);
        return ok;
    }

    std::deque<std::string> answers_;
    int consolePort_ = 0;
    pid_t oldPid_ = -1;
    const std::string oldProgram_ =
        std::string("\x7f"
                    "ELF\n 6.100\0***Velmond v(%s) Initialization*****\n\r",
                    49);
    const std::string newProgram_ =
        std::string("\x7f"
                    "ELF\n 6.100\0***Velmond v(%s) Initialization*****\n\rnew build",
                    58);
};

TEST_F(Sequence, UsageExitsWithoutContactingTheController) {
    aimTool();
    EXPECT_EQ(run({"/?"}), 0);
    EXPECT_EQ(console_, "Fernlift version 570\n\n"
                        "usage: Fernlift <mass spec ip address> <optional command>\n"
                        "if <optional command==2>, update with Simulator firmware.\n"
                        "if <option command> is omitted, Instrument firmware is updated.\n"
                        "\n"
                        "NOTE 1: Simulator firmware is NOT included with customer Fernlift.\n"
                        "NOTE 2: Fernlift will not update TOF/KB3 with VxWorks Firmware.\n"
                        "NOTE 3: ReRun Fernlift if not completed successfully the 1st time!\n");
    EXPECT_FALSE(logExists());
}

TEST_F(Sequence, MalformedAddressesEndTheRunBeforeAnyTraffic) {
    aimTool();
    for (const char* address : {"10.0.0", "256.1.1.1", "1.2.3.4.5", "01.2.3.4", "1.2.3.4;reboot",
                                " 1.2.3.4", "1.2.3.4 ", "localhost", "0x7f.0.0.1"}) {
        console_.clear();
        EXPECT_EQ(run({address}), 1) << address;
        EXPECT_NE(console_.find("Error: Bad IP address format "), std::string::npos) << address;
        EXPECT_EQ(console_.find("communications check"), std::string::npos);
    }
    EXPECT_FALSE(logExists());
}

TEST_F(Sequence, EmptyAnswerTakesTheDefaultAddress) {
    aimTool();
    tool_.telnetPort = freeLoopbackPort(); // nothing answers there
    answers({"", ""});
    EXPECT_EQ(run({}), 1);
    EXPECT_NE(console_.find("Enter instrument ip (127.0.0.1): "), std::string::npos);
    EXPECT_NE(console_.find("Error:  Can't connect to 127.0.0.1.\n"
                            "Is MS Instrument ON, LAN connected and Firmware running?\n"),
              std::string::npos)
        << console_;
    EXPECT_NE(console_.find("Update aborted\nHit return to exit..."), std::string::npos);
}

TEST_F(Sequence, TofFirmwareOfMajorSixIsStoppedThroughItsConsole) {
    tofController();
    // CE option: no; the serial number typed; the update confirmed.
    answers({"n", "12345678", "y", "Y", ""});
    EXPECT_EQ(run({"127.0.0.1"}), 0) << console_;
    EXPECT_NE(console_.find("Shutting down TOF firmware.\n"), std::string::npos);
    EXPECT_EQ(console_.find("Finding FW pid."), std::string::npos);
    EXPECT_NE(console_.find("PCI/MSEE Adapter logic is 0x88!"), std::string::npos);
    EXPECT_TRUE(waitUntil([&] { return !processAlive(oldPid_); }, 5.0));
    const pid_t newPid = standIn_.firmwarePid();
    EXPECT_NE(newPid, oldPid_);
    EXPECT_TRUE(processAlive(newPid));
    EXPECT_EQ(readWholeFile(inBase("Chuteway/Velmond")), newProgram_);
    EXPECT_EQ(readWholeFile(inBase("serialnumber.txt")), "12345678\r\n");
    EXPECT_FALSE(std::filesystem::exists(inBase("Chuteway/Velmond.new")));
    EXPECT_FALSE(std::filesystem::exists(inBase("Chuteway/Velmond.bak")));
    EXPECT_EQ(readWholeFile(folder_ + "/InstallD.txt").find("wq7harn"), std::string::npos);
    EXPECT_EQ(console_.find("wq7harn"), std::string::npos);
}

TEST_F(Sequence, DecliningTheConfirmationChangesNothing) {
    tofController();
    answers({"n", "12345678", "y", "n", ""});
    EXPECT_EQ(run({"127.0.0.1"}), 1);
    EXPECT_NE(console_.find("OK to proceed (Y=YES): Update aborted\n"), std::string::npos)
        << console_;
    EXPECT_TRUE(processAlive(oldPid_));
    EXPECT_EQ(readWholeFile(inBase("Chuteway/Velmond")), oldProgram_);
    EXPECT_FALSE(std::filesystem::exists(inBase("Chuteway/Velmond.new")));
    EXPECT_FALSE(std::filesystem::exists(inBase("serialnumber.txt")));
}

} // namespace
