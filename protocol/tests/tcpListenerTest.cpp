// Listening sockets: the kernel's port is held from the bind on, a restart on
// the same port is not refused while an old connection lingers, and the port
// is published as a line and as a whole file.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tcpListener.h"

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int connectTo(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

TcpListenerSetup onPort(int port, const std::string& address = "") {
    TcpListenerSetup setup;
    setup.port = port;
    setup.address = address;
    return setup;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tcpListenerXXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

TEST(TcpListener, PortZeroIsTheKernelsChoiceAndHeldFromTheBindOn) {
    const char* step = nullptr;
    const int a = openTcpListener(onPort(0), &step);
    const int b = openTcpListener(onPort(0, "127.0.0.1"), &step);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    const int portA = tcpListenerPort(a);
    const int portB = tcpListenerPort(b);
    EXPECT_GT(portA, 0);
    EXPECT_GT(portB, 0);
    EXPECT_NE(portA, portB);

    // Listening already: a client is queued before anyone accepts.
    const int client = connectTo(portA);
    EXPECT_GE(client, 0);
    const int accepted = accept4(a, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(accepted, 0);

    // Nobody else gets the port while it is held.
    EXPECT_EQ(openTcpListener(onPort(portA), &step), -1);
    EXPECT_STREQ(step, "SOCKET BIND");
    EXPECT_EQ(errno, EADDRINUSE);
    EXPECT_EQ(openTcpListener(onPort(0, "localhost"), &step), -1) << "dotted addresses only";
    EXPECT_STREQ(step, "SOCKET BIND");

    for (int s : {client, accepted, a, b})
        close(s);
    EXPECT_EQ(tcpListenerPort(-1), 0);
}

TEST(TcpListener, RestartOnTheSamePortIsNotRefusedWhileAnOldConnectionLingers) {
    const char* step = nullptr;
    const int first = openTcpListener(onPort(0), &step);
    ASSERT_GE(first, 0);
    const int port = tcpListenerPort(first);
    const int client = connectTo(port);
    ASSERT_GE(client, 0);
    const int served = accept4(first, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(served, 0);
    // The server ends first, as a stopped server does: its side lingers.
    close(served);
    close(first);
    close(client);

    const int plain = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    EXPECT_NE(bind(plain, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << "without address reuse the lingering connection holds the port";
    close(plain);

    const int restarted = openTcpListener(onPort(port), &step);
    ASSERT_GE(restarted, 0) << step << ": " << std::strerror(errno);
    EXPECT_EQ(tcpListenerPort(restarted), port);
    close(restarted);
}

TEST(TcpListener, PortIsPublishedAsALineAndAsAWholeFile) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string file = folder.path + "/atomPort.txt";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(publishTcpPort("atom", 41234, file));
    EXPECT_FALSE(publishTcpPort("console", 5123, folder.path + "/missing/consolePort.txt"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "atom port 41234\nconsole port 5123\n")
        << "the line comes also without a file";
    EXPECT_EQ(readText(file), "41234\n");
    EXPECT_FALSE(std::filesystem::exists(file + ".partial"));
    EXPECT_EQ(readPublishedTcpPort(file, 0.0), 41234);
}

TEST(TcpListener, ReaderWaitsForThePublishedFileAndRefusesWhatIsNoPort) {
    TempFolder folder;
    const std::string file = folder.path + "/consolePort.txt";
    EXPECT_EQ(readPublishedTcpPort(file, 0.05), 0) << "none came";
    for (const char* text : {"", "port\n", "0\n", "70000\n", "-5\n"}) {
        std::ofstream(file) << text;
        EXPECT_EQ(readPublishedTcpPort(file, 0.0), 0) << text;
    }
    std::filesystem::remove(file);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        publishTcpPort("console", 40123, file);
    });
    EXPECT_EQ(readPublishedTcpPort(file, 10.0), 40123);
    late.join();
}

} // namespace
