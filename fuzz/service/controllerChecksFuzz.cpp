// The update tool's readers of what the controller's telnet service and
// firmware console send, through the checks the tool runs: the session
// engine (telnet negotiation, the login, password, shell, superuser and
// console prompts, the capture), then the kernel release of "uname -a", the
// firmware's folder from "find", the installed version from the firmware's
// program ("grep -a"), the running version ("tofversion"), the adapter logic
// of "runstatereport" and the firmware's processes from a "ps" listing. Byte
// 0 picks the check (its top bit: the CE option), the rest is what the
// controller sends on each connection (controllerPeer.h). Whatever comes, a
// version read is a short text of the model tables, a location is one of
// the three, and a process killed is one whose listing line names the
// firmware's program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "controllerChecks.h"
#include "service/controllerPeer.h"
#include "updateSequence.h"

namespace {

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

// A version as the tool prints it: "%d.%03d".
bool versionLike(const std::string& text) {
    int major = 0, minor = 0;
    char end = 0;
    return !text.empty() && text.size() < 32 &&
           std::sscanf(text.c_str(), "%d.%d%c", &major, &minor, &end) == 2;
}

// The bytes as the session engine keeps them: without the telnet commands
// (IAC, its command, and the option of a DO or WILL).
std::string withoutTelnetCommands(std::string_view bytes) {
    std::string kept;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) != 255) {
            kept += bytes[i];
            continue;
        }
        ++i;
        if (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) == 251 ||
                                 static_cast<unsigned char>(bytes[i]) == 253))
            ++i;
    }
    return kept;
}

// Every "kill -9 N" the tool sent names a process that a line of the listing
// gives as N and the program.
void checkKilled(const std::string& sent, const std::string& listing, const std::string& program) {
    size_t at = 0;
    while ((at = sent.find("kill -9 ", at)) != std::string::npos) {
        at += 8;
        const int pid = std::atoi(sent.c_str() + at);
        check(pid > 1);
        bool listed = false;
        for (size_t line = 0; line < listing.size() && !listed;) {
            const size_t end = std::min(listing.find('\n', line), listing.size());
            int listedPid = 0;
            char command[512] = "";
            listed = std::sscanf(listing.substr(line, end - line).c_str(), " %d %511s", &listedPid,
                                 command) == 2 &&
                     listedPid == pid && program == command;
            line = end + 1;
        }
        check(listed);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    controllerPeer::Peer peer(text);
    const std::string address = controllerPeer::kAddress;
    UpdateFacts facts;
    facts.ceOption = data[0] & 0x80;
    const int pick = (data[0] & 0x7F) % 9;
    switch (pick) {
    case 0:
        if (getKeelboardVersion(address, &facts) == 1)
            check(versionLike(facts.kernelVersion));
        break;
    case 1: {
        const int location = findFirmwareLocation(address);
        check(location == kNoLocation || location == kQtofLocation || location == kTofLocation);
        break;
    }
    case 2:
    case 3: {
        const int location = pick == 2 ? kQtofLocation : kTofLocation;
        const int read = location == kQtofLocation ? readZidaFirmwareVersion(address, &facts)
                                                   : readTofFirmwareVersion(address, &facts);
        if (read == 1) {
            check(versionLike(facts.currentVersion));
            int code = 0;
            const char* name = nullptr;
            check(modelForMajor(location, std::atoi(facts.currentVersion.c_str()), facts.ceOption,
                                &code, &name) &&
                  code == facts.modelCode);
        }
        break;
    }
    case 4:
        if (readRunningVersion(address, &facts) == 1)
            check(versionLike(facts.currentVersion));
        break;
    case 5: {
        const int result = checkUpdatedFirmware(address);
        check(result == 1 || result == -1);
        break;
    }
    case 6: {
        const int result = checkAdapterLogic(address, 0x88);
        check(result == 0 || result == 1);
        break;
    }
    case 7:
    case 8: {
        const int location = pick == 7 ? kQtofLocation : kTofLocation;
        const int result = killFirmware(address, location);
        check(result == 1 || result == -1);
        if (result == 1 && peer.connections() == 2) {
            // The listing came on the first connection, the kill lines went on the second.
            const std::string listing =
                withoutTelnetCommands(text.substr(0, text.find(controllerPeer::kSeparator)));
            checkKilled(peer.sent(1), listing, firmwareProgramPath(location));
        }
        break;
    }
    }
    return 0;
}
