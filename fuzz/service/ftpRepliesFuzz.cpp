// The update tool's FTP client on what the controller's FTP service sends:
// the replies of the control connection (codes, multi-line replies, the
// PASV address, the SIZE answer) and the bytes of the data connection, for
// a file sent (STOR, then SIZE), a file read back into memory and a file
// fetched to a local path (RETR). Byte 0 picks the transfer, the rest is the
// control connection's bytes, then the data connection's (controllerPeer.h).
// Whatever comes, a transfer reported done used one control and one data
// connection, a file sent went whole and its size was answered, a file read back is the data
// connection's bytes, a fetched file holds them too, and a failed fetch
// leaves no file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "ftpTransfer.h"
#include "harness/scratchFolder.h"
#include "service/controllerPeer.h"

namespace {

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The data connection's bytes: the input's second part.
std::string_view dataPart(std::string_view text) {
    const size_t at = text.find(controllerPeer::kSeparator);
    if (at == std::string_view::npos)
        return {};
    const std::string_view rest = text.substr(at + 1);
    return rest.substr(0, rest.find(controllerPeer::kSeparator));
}

// Whether a line of the control connection answers SIZE with `size`.
bool sizeAnswered(std::string_view control, long long size) {
    for (size_t line = 0; line < control.size();) {
        const size_t end = std::min(control.find('\n', line), control.size());
        const std::string reply(control.substr(line, end - line));
        if (reply.size() > 4 && reply.rfind("213", 0) == 0 &&
            std::strtoll(reply.c_str() + 4, nullptr, 10) == size)
            return true;
        line = end + 1;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string local = scratch::folder() + "/file";
    std::error_code ignored;
    std::filesystem::remove(local, ignored);
    controllerPeer::Peer peer(text);
    const std::string address = controllerPeer::kAddress;
    int result = -1;
    switch (data[0] % 3) {
    case 0: {
        // A small file: the pair holds what the tool sends on the data connection.
        {
            std::ofstream out(local, std::ios::binary);
            out << "new firmware\n"; // 13 bytes
        }
        result = putFile(address, local, "/home/kb4/ChutewayZIDA/Velmond.new");
        if (result == 1) {
            check(peer.sent(1) == fileText(local));
            check(sizeAnswered(text.substr(0, text.find(controllerPeer::kSeparator)), 13));
        }
        break;
    }
    case 1: {
        std::string contents;
        result = readBackFile(address, "/home/kb4/ChutewayZIDA/Velmond.new", &contents);
        check(result == 1 || result == -1);
        if (result == 1)
            check(contents == dataPart(text));
        break;
    }
    case 2:
        result = getFile(address, "/home/kb4/serialnumber.txt", local);
        check(result == 1 || result == -1);
        check(std::filesystem::exists(local) == (result == 1));
        if (result == 1)
            check(fileText(local) == dataPart(text));
        check(!std::filesystem::exists(local + ".part"));
        break;
    }
    check(result == 1 || result == -1);
    if (result == 1) {
        // A control connection, then the data connection at a port the PASV reply named.
        check(peer.connections() == 2);
        check(peer.port(1) > 0 && peer.port(1) <= 65535);
    }
    return 0;
}
