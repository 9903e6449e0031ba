// fakeFirmware: an older TOF firmware as the update tool meets it, for the
// tool's tests: its program file holds the version text before the TOF
// start banner, and its service console answers every line with the prompt
// "->" and the words the tool sends (tofversion, runstatereport with the
// adapter lines, stopfw). One connection at a time.
//   fakeFirmware --console-port N [--version 4.570] [--adapter-logic 0x88]
//                [--ignore-stop]
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The program file's version line: a line end, the version, a zero byte,
// the banner (what "grep -a '***Velmond v'" shows of the program).
struct VersionTexts {
    char versionLine[8];
    char gap[1];
    char banner[48];
};
[[gnu::used]] const VersionTexts kVersionTexts = {
    "\n 4.570", {0}, "***Velmond v(%s) Initialization*****\n\r"};

bool sendText(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

} // namespace

int main(int argc, char** argv) {
    int port = 0;
    std::string version = "4.570";
    std::string adapter = "0x88";
    bool ignoreStop = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--console-port" && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (a == "--version" && i + 1 < argc)
            version = argv[++i];
        else if (a == "--adapter-logic" && i + 1 < argc)
            adapter = argv[++i];
        else if (a == "--ignore-stop")
            ignoreStop = true;
    }
    signal(SIGPIPE, SIG_IGN);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener, 4) != 0) {
        std::perror("fakeFirmware: console port");
        return 1;
    }
    std::printf("fakeFirmware %s (%s) on console port %d\n", version.c_str(),
                kVersionTexts.versionLine + 1, port);
    std::fflush(stdout);
    for (;;) {
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            continue;
        std::string line;
        char c;
        sendText(peer, "->");
        while (::recv(peer, &c, 1, 0) == 1) {
            if (c == '\r')
                continue;
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == "stopfw" && !ignoreStop) {
                sendText(peer, "SELF DESTRUCT SEQUENCE INITIATED!\r\n");
                ::close(peer);
                return 0;
            }
            if (line == "tofversion")
                sendText(peer, "Velmond()  version " + version + " active.\r\n");
            else if (line == "runstatereport")
                sendText(peer, "----------Run State Report:----------\r\n"
                               "PCI/MSEE Adapter status: present\r\n"
                               "PCI/MSEE Adapter  : " +
                                   adapter + "\r\n");
            line.clear();
            sendText(peer, "->");
        }
        ::close(peer);
    }
}
