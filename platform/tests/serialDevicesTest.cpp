// The serial devices as the firmware reaches them: commands written on the
// pseudo-terminal and the answers read back, for the lamp supply and the
// slicer controller, healthy and with faults.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "serialDevices.h"

namespace {

// A user of the line, as the firmware opens it.
class LineUser {
  public:
    explicit LineUser(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~LineUser() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Writes the command and its carriage return; returns what came back
    // within the time (an answer is complete with its line feed).
    std::string ask(const std::string& command, int waitMs = 3000) {
        const std::string text = command + "\r";
        EXPECT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        return readLine(waitMs);
    }
    // One line, through its line feed; what came after it waits for the next call.
    std::string readLine(int waitMs = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const size_t feed = pending_.find('\n');
            if (feed != std::string::npos) {
                const std::string line = pending_.substr(0, feed + 1);
                pending_.erase(0, feed + 1);
                return line;
            }
            if (std::chrono::steady_clock::now() >= end)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            char bytes[128];
            const ssize_t n = read(fd_, bytes, sizeof bytes);
            if (n > 0)
                pending_.append(bytes, static_cast<size_t>(n));
        }
        std::string partial;
        partial.swap(pending_);
        return partial;
    }

  private:
    int fd_;
    std::string pending_;
};

TEST(SlicerControllerDevice, AnswersTheControllersCommandTable) {
    SlicerController slicer;
    struct Case {
        SlicerFault fault;
        const char* command;
        const char* answer;
    };
    const Case cases[] = {
        {SlicerFault::none, "ver", "V1.0\r\n"},
        {SlicerFault::none, "fault?", "NO FAULT.\r\n"},
        {SlicerFault::none, "pos 7", "OK\r\n"},
        {SlicerFault::none, "pos?", "7\r\n"},
        {SlicerFault::none, "pos 10", "ERROR.\r\n"},
        {SlicerFault::none, "pos x", "ERROR.\r\n"},
        {SlicerFault::none, "home", "OK\r\n"},
        {SlicerFault::none, "pos?", "0\r\n"},
        {SlicerFault::driver, "fault?", "DRIVER FAULT.\r\n"},
        {SlicerFault::cantMoveFromHome, "pos 3", "CAN'T MOVE AWAY FROM HOME.\r\n"},
        {SlicerFault::cantMoveFromHome, "fault?", "CAN'T MOVE AWAY FROM HOME.\r\n"},
        {SlicerFault::cantFindHome, "home", "CAN'T FIND HOME.\r\n"},
        {SlicerFault::cantFindHome, "fault?", "CAN'T FIND HOME.\r\n"},
        {SlicerFault::positionUnknown, "pos?", "UNKNOWN.\r\n"},
        {SlicerFault::none, "jump", "ERROR.\r\n"},
    };
    for (const Case& c : cases) {
        slicer.setFault(c.fault);
        EXPECT_EQ(slicer.answer(c.command), c.answer) << c.command;
    }
}

TEST(LampSupplyDevice, LightsOnlyWithItsDriveVoltageAndAnswersTheStatus) {
    LampSupply lamp;
    EXPECT_EQ(lamp.answer("S"), "Lamp: Disabled\r\nDrive 0\r\n");
    EXPECT_EQ(lamp.answer("O"), "");
    EXPECT_FALSE(lamp.lampOn()) << "no drive voltage yet";
    EXPECT_EQ(lamp.answer("V750"), "");
    lamp.answer("O");
    EXPECT_TRUE(lamp.lampOn());
    EXPECT_EQ(lamp.answer("S"), "Lamp: Enabled\r\nDrive 750\r\n");
    lamp.answer("V5000");
    EXPECT_EQ(lamp.driveVolts(), 750) << "out of range";
    lamp.answer("X");
    EXPECT_FALSE(lamp.lampOn());
    lamp.answer("O");
    lamp.answer("V0");
    EXPECT_FALSE(lamp.lampOn());
}

TEST(PseudoTerminalDevice, AnswersOnTheLineThroughItsLinkAndRemovesTheLink) {
    char folder[] = "/tmp/serialDevicesXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/ttyACM0";
    auto* model = new SlicerController;
    {
        PseudoTerminalDevice device{std::unique_ptr<LineDevice>(model)};
        std::string error;
        ASSERT_TRUE(device.open(&error)) << error;
        ASSERT_TRUE(device.linkAt(link, &error)) << error;
        LineUser user(link);
        ASSERT_TRUE(user.ok());
        EXPECT_EQ(user.ask("ver"), "V1.0\r\n");
        EXPECT_EQ(user.ask("pos 4"), "OK\r\n");
        EXPECT_EQ(model->index(), 4);
        device.setSilent(true);
        EXPECT_EQ(user.ask("pos?", 200), "") << "silent: the cable is pulled";
        // The device must have taken that command while silent, however slow
        // its thread is, or it would answer it once the cable is back.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (device.commands().size() < 3 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(device.commands().size(), 3u);
        device.setSilent(false);
        device.sendUnsolicited("HELLO\r\n");
        EXPECT_EQ(user.ask("pos?"), "HELLO\r\n");
        EXPECT_EQ(user.readLine(), "4\r\n");
        const std::vector<std::string> commands = device.commands();
        ASSERT_EQ(commands.size(), 4u);
        EXPECT_EQ(commands[1], "pos 4");
    }
    struct stat info {};
    EXPECT_NE(lstat(link.c_str(), &info), 0) << "the link goes with the device";
    rmdir(folder);
}

TEST(PseudoTerminalDevice, NeverReplacesAFileThatIsNoLink) {
    char folder[] = "/tmp/serialDevicesXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/ttyUSB0";
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    PseudoTerminalDevice device{std::make_unique<LampSupply>()};
    std::string error;
    ASSERT_TRUE(device.open(&error)) << error;
    EXPECT_FALSE(device.linkAt(path, &error));
    EXPECT_NE(error.find("is no link"), std::string::npos);
    device.close();
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    unlink(path.c_str());
    rmdir(folder);
}

} // namespace
