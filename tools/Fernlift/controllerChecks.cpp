// The controller checks of the update tool and its model and list tables.
#include "controllerChecks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "controllerSession.h"
#include "ftpTransfer.h"
#include "safePaths.h"
#include "settingDialogs.h"
#include "updateList.h"

namespace {

std::string g_base = "/home/kb4";

constexpr int kCaptureBytes = 50'000;
constexpr int kFindCaptureBytes = 5'000;
constexpr size_t kKernelWindow = 25;
constexpr size_t kInstalledWindow = 100;
constexpr size_t kRunningWindow = 25;
// The bound on the telnet service's login prompt that stands in for a ping.
constexpr double kLoginProbeSeconds = 5.0;
constexpr const char* kRunningMarker = "Velmond()  version ";
constexpr const char* kAdapterTag = "PCI/MSEE Adapter";

// The version-to-model tables: major 2 to 16; code 0 = invalid; a null name
// leaves the model name as it was.
struct ModelRow {
    int qtofCode;
    const char* qtofName;
    int tofCode;
    const char* tofName;
};
constexpr int kFirstMajor = 2;
constexpr ModelRow kModelRows[] = {
    {1, "4802A", 1, nullptr},   // 2
    {4, "4803A", 4, nullptr},   // 3
    {5, "4704A", 5, "4704A"},   // 4
    {0, nullptr, 0, nullptr},   // 5
    {1, "4702A", 1, "4702A"},   // 6 (TOF with the CE option: 3, "4702A_CE")
    {6, "4802B", 6, nullptr},   // 7
    {7, "4703A", 7, "4703A"},   // 8
    {8, "4804A", 8, nullptr},   // 9
    {9, "4805A", 9, nullptr},   // 10
    {10, "4705A", 10, "4705A"}, // 11
    {11, "4706A", 11, "4706A"}, // 12
    {0, nullptr, 0, nullptr},   // 13
    {12, "4807A", 0, nullptr},  // 14
    {4, "4803B", 0, nullptr},   // 15
    {9, "4805B", 0, nullptr},   // 16
};

// The update list table. generation: 7, 0 = earlier, -1 = any.
struct ListRow {
    int location;
    int generation;
    int code;
    bool simulator;
    const char* directory;
    SideStep step;
};
constexpr ListRow kListRows[] = {
    {kQtofLocation, 7, 1, false, "4802A_KB7", SideStep::none},
    {kQtofLocation, 7, 4, false, "4803B", SideStep::lineVoltage},
    {kQtofLocation, 7, 6, false, "4802B_KB7", SideStep::none},
    {kQtofLocation, 7, 8, false, "4803A_KB7", SideStep::none},
    {kQtofLocation, 7, 9, false, "4805B", SideStep::lineVoltage},
    {kQtofLocation, 7, 12, false, "4807A", SideStep::lineVoltage},
    {kQtofLocation, 0, 1, false, "4802A", SideStep::none},
    {kQtofLocation, 0, 4, false, "4803A", SideStep::lineVoltage},
    {kQtofLocation, 0, 5, false, "4704A", SideStep::lineVoltage},
    {kQtofLocation, 0, 6, false, "4802B", SideStep::none},
    {kQtofLocation, 0, 7, false, "4703A", SideStep::none},
    {kQtofLocation, 0, 8, false, "4804A", SideStep::none},
    {kQtofLocation, 0, 9, false, "4805A", SideStep::lineVoltage},
    {kQtofLocation, 0, 10, false, "4705A", SideStep::none},
    {kQtofLocation, 0, 11, false, "4706A", SideStep::lineVoltage},
    {kQtofLocation, 0, 12, false, "4807A", SideStep::lineVoltage},
    {kTofLocation, -1, 1, false, "4702A", SideStep::adapterThenSerial},
    {kTofLocation, -1, 3, false, "4702A_CE", SideStep::adapterThenSerial},
    {kTofLocation, -1, 5, false, "4704A", SideStep::lineVoltage},
    // Simulator firmware (the second argument "2").
    {kQtofLocation, -1, 1, true, "4802A_S", SideStep::none},
    {kQtofLocation, -1, 4, true, "4803A_S", SideStep::none},
    {kQtofLocation, 0, 5, true, "4704A_S", SideStep::none},
    {kTofLocation, -1, 1, true, "4702A_S", SideStep::serial},
    {kTofLocation, -1, 5, true, "4704A_S", SideStep::serial},
};

// The text after the first line end that follows `from`: past the shell's
// echo of the command line.
size_t afterEcho(std::string_view captured, size_t from) {
    const size_t end = captured.find('\n', from);
    return end == std::string_view::npos ? captured.size() : end + 1;
}

} // namespace

void setControllerBase(const std::string& base) {
    g_base = base;
}

std::string controllerPath(std::string_view belowHome) {
    return g_base + "/" + std::string(belowHome);
}

std::string controllerPathOf(const std::string& homePath) {
    constexpr std::string_view home = "/home/kb4/";
    return controllerPath(std::string_view(homePath).substr(home.size()));
}

std::string firmwareProgramPath(int location) {
    return controllerPath(location == kTofLocation ? "Chuteway/Velmond" : "ChutewayZIDA/Velmond");
}

int checkAddressFormat(const std::string& address) {
    return checkIpv4Address(address) ? 1 : -1;
}

int pingController(const std::string& address) {
    // The telnet service's login prompt stands in for one ping: a port that
    // takes connections but never prompts is no controller.
    const double seconds =
        std::min<double>(controllerSessionSettings().promptTimeoutSeconds, kLoginProbeSeconds);
    const bool answered = telnetServiceAnswers(address, seconds);
    sessionPrintf("%s \n", answered ? "    packets: sent = 1, received = 1, lost = 0 (0% loss),"
                                    : "    packets: sent = 1, received = 0, lost = 1 (100% loss),");
    return answered ? 1 : -1;
}

int getKeelboardVersion(const std::string& address, UpdateFacts* facts) {
    sessionPrint("\nGetting keelboard version.\n");
    const SessionOutcome s = runSession(address, {{"uname -a\n"}, {"\n"}}, false, kCaptureBytes);
    if (s.result != 1) {
        sessionPrint("Could not connect to Keelboard!!!\r\n");
        return -1;
    }
    const int at = findText(s.captured, "Linux ");
    Version kernel;
    const VersionRead read =
        at < 0 ? VersionRead::noPoint
               : readVersionAt(s.captured, static_cast<size_t>(at) + 1, kKernelWindow, &kernel);
    if (read == VersionRead::noPoint) {
        sessionPrint("Can't read keelboard version!\r\n");
        return -1;
    }
    if (read == VersionRead::unreadable) {
        sessionPrint("Could not read current linux kernel version!\r\n");
        return -1;
    }
    facts->isKeelboard7 = kernel.minor > 4;
    sessionPrint(facts->isKeelboard7 ? "Detected a Keelboard7!\r\n"
                                     : "Detected a Keelboard4+/5!\r\n");
    facts->kernelVersion = std::to_string(kernel.major) + "." + std::to_string(kernel.minor);
    sessionPrintf("\nCurrent kernel version %s\r\n", facts->kernelVersion.c_str());
    return 1;
}

int findFirmwareLocation(const std::string& address) {
    sessionPrint("Checking instrument type.\n");
    auto holds = [&](const char* folder) {
        const std::string dir = controllerPath(folder);
        const SessionOutcome s =
            runSession(address, {{"find " + dir + "/ -name Velmond\n"}, {"sleep 2\n"}}, false,
                       kFindCaptureBytes);
        const int echo = findText(s.captured, "find ");
        const size_t from = echo < 0 ? 0 : afterEcho(s.captured, static_cast<size_t>(echo));
        return s.captured.find(dir + "/Velmond", from) != std::string::npos;
    };
    const bool qtof = holds("ChutewayZIDA");
    const bool tof = holds("Chuteway");
    if (qtof && tof) {
        sessionPrint("More than one type of MS Firmware is installed, exiting installation!\r\n");
        return 0;
    }
    if (!qtof && !tof) {
        sessionPrint("MS Instrument Type Unknown!\r\n");
        return 0;
    }
    return qtof ? kQtofLocation : kTofLocation;
}

bool modelForMajor(int location, int major, bool ceOption, int* code, const char** name) {
    const int index = major - kFirstMajor;
    if (index < 0 || index >= static_cast<int>(std::size(kModelRows)))
        return false;
    const ModelRow& row = kModelRows[index];
    const bool qtof = location == kQtofLocation;
    *code = qtof ? row.qtofCode : row.tofCode;
    *name = qtof ? row.qtofName : row.tofName;
    if (!qtof && major == 6 && ceOption) {
        *code = 3;
        *name = "4702A_CE";
    }
    return *code != 0;
}

namespace {

int readInstalledVersion(const std::string& address, int location, UpdateFacts* facts) {
    const bool qtof = location == kQtofLocation;
    const char* marker = qtof ? "***QVelmond v" : "***Velmond v";
    const std::string line =
        std::string("grep -a '") + marker + "' " + firmwareProgramPath(location) + "\n";
    const SessionOutcome s = runSession(address, {{line}, {"\n"}}, false, kCaptureBytes);
    if (s.result != 1) {
        sessionPrint("Could not reconnect to Firmware!!!\r\n");
        return -1;
    }
    // The first marker is the shell's echo of the command; the version is
    // read from the line grep prints after it, so that a point in the
    // controller's folder names is never taken for the version's.
    const int echo = findText(s.captured, marker);
    Version version;
    const VersionRead read =
        echo < 0 ? VersionRead::noPoint
                 : readVersionAt(s.captured, afterEcho(s.captured, static_cast<size_t>(echo)),
                                 kInstalledWindow, &version);
    if (read == VersionRead::noPoint) {
        sessionPrint(qtof ? "Can't read Current TOF/ZIRI Firmware from \"Velmond\"!\r\n"
                          : "Can't read Current TOF Firmware Version from Velmond.exe!\r\n");
        return -1;
    }
    if (read == VersionRead::unreadable)
        return -1;
    int code = 0;
    const char* name = nullptr;
    if (!modelForMajor(location, version.major, facts->ceOption, &code, &name)) {
        sessionPrint("Can't read Valid TOF/ZIRI Firmware Version from \"Velmond\"!\r\n");
        return -1;
    }
    facts->modelCode = code;
    if (name)
        facts->modelName = name;
    facts->currentVersion = versionText(version);
    sessionPrintf("This is configured as a %s instrument.\r\n", facts->modelName.c_str());
    sessionPrintf("\nCurrent Firmware Version %s\r\n", facts->currentVersion.c_str());
    return 1;
}

std::vector<SessionLine> consoleLines(const char* command, int display) {
    std::vector<SessionLine> lines = {{command, display}};
    for (int i = 0; i < 5; ++i)
        lines.push_back({"\n", display});
    return lines;
}

} // namespace

int readZidaFirmwareVersion(const std::string& address, UpdateFacts* facts) {
    return readInstalledVersion(address, kQtofLocation, facts);
}

int readTofFirmwareVersion(const std::string& address, UpdateFacts* facts) {
    return readInstalledVersion(address, kTofLocation, facts);
}

int readRunningVersion(const std::string& address, UpdateFacts* facts) {
    const SessionOutcome s =
        runSession(address, consoleLines("tofversion\n", 0), true, kCaptureBytes);
    if (s.result != 1) {
        sessionPrint("Could not reconnect to Firmware!!!\r\n");
        return -1;
    }
    const int at = findText(s.captured, kRunningMarker);
    if (at >= 0) {
        sessionPrint("\r\nCurrent Firmware Version ");
        Version version;
        if (readVersionAt(s.captured, static_cast<size_t>(at), kRunningWindow, &version) ==
            VersionRead::ok) {
            facts->currentVersion = versionText(version);
            sessionPrintf("%s\r\n", facts->currentVersion.c_str());
            return 1;
        }
    }
    sessionPrint("Could not read Current (TOF/ZIRI Firmware!\r\n");
    return -1;
}

int checkUpdatedFirmware(const std::string& address) {
    sessionPrintf("\nChecking updated firmware status %s", address.c_str());
    const SessionOutcome s =
        runSession(address, consoleLines("runstatereport\n", 1), true, kCaptureBytes);
    sessionPrint(s.result == 1 ? "\nUpdated Firmware is alive and well.\n"
                               : "\nCould not connect to updated TOF/ZIRI firmware!");
    return s.result;
}

int checkAdapterLogic(const std::string& address, int minimum) {
    const SessionOutcome s =
        runSession(address, consoleLines("runstatereport\n", 1), true, kCaptureBytes);
    if (s.result != 1) {
        sessionPrint("\nCould not connect to updated TOF/ZIRI firmware!");
        return 0;
    }
    const int first = findText(s.captured, kAdapterTag);
    if (first < 0)
        return 0;
    const size_t second = s.captured.find(kAdapterTag, static_cast<size_t>(first) + 1);
    if (second == std::string::npos)
        return 0;
    const std::string rest = s.captured.substr(second, 200);
    int value = 0;
    if (std::sscanf(rest.c_str(), "PCI/MSEE Adapter%*[ ]: 0x%x",
                    reinterpret_cast<unsigned*>(&value)) == 1) {
        if (value < minimum) {
            sessionPrintf("\r\nPCI/MSEE Adapter logic is 0x%x.  Logic must be upgrated to 0x%x or "
                          "later.\r\n\n",
                          static_cast<unsigned>(value), static_cast<unsigned>(minimum));
            return 0;
        }
        sessionPrintf("\r\nPCI/MSEE Adapter logic is 0x%x!\r\n\n", static_cast<unsigned>(value));
        return 1;
    }
    char word[64] = "";
    if (std::sscanf(rest.c_str(), "PCI/MSEE Adapter%*[ ]:%63s", word) != 1) {
        sessionPrint("\r\nCannot find the 'PCI/MSEE Adapter version'.\r\n");
        return 0;
    }
    if (strcasecmp(word, "UNKNOWN") == 0)
        return 1;
    sessionPrint("\r\nCannot find the 'PCI/MSEE Adapter logic'.\r\n");
    return 0;
}

bool listDirectoryFor(const UpdateFacts& facts, std::string* directory, SideStep* step) {
    const int generation = facts.isKeelboard7 ? 7 : 0;
    for (const ListRow& row : kListRows) {
        if (row.location == facts.firmwareLocation && row.code == facts.modelCode &&
            row.simulator == facts.simulator &&
            (row.generation == -1 || row.generation == generation)) {
            *directory = row.directory;
            *step = row.step;
            return true;
        }
    }
    return false;
}

bool chooseUpdateList(const std::string& address, const std::string& listFolder, UpdateFacts* facts,
                      std::string* listPath, std::string* listDirectory,
                      std::vector<std::string>* written) {
    SideStep step = SideStep::none;
    if (!listDirectoryFor(*facts, listDirectory, &step)) {
        sessionPrint("ERROR: Don't know which TOF List file to use?\n");
        return false;
    }
    *listPath = listFolder + "/" + *listDirectory + "/updatekb4.lst";
    if (readListVersion(*listPath, &facts->listVersion) != 1)
        return false;
    switch (step) {
    case SideStep::none:
        return true;
    case SideStep::lineVoltage: {
        const std::string local = *listDirectory + "/powerLineVoltage.txt";
        getFile(address, controllerPath("ChutewayZIDA/powerLineVoltage.txt"),
                listFolder + "/" + local);
        if (askLineVoltage(listFolder + "/" + local) != 1)
            return false;
        written->push_back(local);
        return true;
    }
    case SideStep::adapterThenSerial:
        if (checkAdapterLogic(address, 0x88) != 1)
            return false;
        [[fallthrough]];
    case SideStep::serial:
        getFile(address, controllerPath("serialnumber.txt"), listFolder + "/serialnumber.txt");
        // A file that cannot be written does not stop the update; an operator
        // who gave no answer at all does.
        switch (askSerialNumber(listFolder + "/serialnumber.txt")) {
        case 1:
            written->push_back("serialnumber.txt");
            return true;
        case 0:
            return false;
        default:
            return true;
        }
    }
    return false;
}
