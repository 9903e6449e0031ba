// The revision table of the instrument's 11 devices and its reply, the
// instrument flavour, the override files of the controller folder and the
// configuration file "config.txt" (see mainboards.h). The table is written by
// several threads (engine, decision-engine launch, board link, main task) and
// read by the main task; g_revisionLock makes every copy of a text whole.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "atom.h"
#include "atomMakers.h"
#include "mainboards.h"
#include "settings.h"
#include "sideFiles.h"
#include "trace.h"
#include "velmond.h"

int g_modelTurboManufacture = 0;
double g_xesiPowerLineVoltage = 0.1;
int g_mainACBoardRev = 0;
int g_instrumentFlavor = kFlavorWithBit15;
int g_forceInstrumentFlavor = 0;
int g_forceInstrumentFlavorValue = 23;

namespace {

constexpr int kRevisionTextChars = kDeviceRevisionChars - 1; // 39
constexpr double kDefaultPowerLineFraction = 0.1;
constexpr uint32_t kFlavorBit = 0x8000;
constexpr int kKernelWordChars = 19;

const char* const DEVICE_NAMES[kDeviceRevisions] = {
    "Instrument Firmware    ", "DSP Firmware           ", "Decision Engine        ",
    "Plx/Dsp Fpga Logic     ", "Mainboard 1 Logic      ", "Mainboard 2 Logic      ",
    "Acquisition Board Logic", "Zanbor Logic           ", "ZIRI Serial Number     ",
    "Funnel DC Firmware     ", "Funnel RF Firmware     ",
};

std::mutex g_revisionLock;
// "UNKNOWN" until set; the firmware's own revision from the start.
struct RevisionTexts {
    char text[kDeviceRevisions][kDeviceRevisionChars];
    RevisionTexts() {
        for (char* t : text)
            std::snprintf(t, kDeviceRevisionChars, "%s", "UNKNOWN");
        std::snprintf(text[0], kDeviceRevisionChars, "%s", kFirmwareVersion);
    }
};
RevisionTexts g_revisionTexts;

bool validDevice(int id) {
    return id >= 0 && id < kDeviceRevisions;
}

char* deviceText(int id) {
    return g_revisionTexts.text[id];
}

// The first blank-separated word of a text, at most `chars` characters.
void firstWord(const char* text, char* out, size_t chars) {
    size_t i = 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    while (text[i] && text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && i < chars) {
        out[i] = text[i];
        ++i;
    }
    out[i] = '\0';
}

struct RevisionText {
    char text[kDeviceRevisionChars];
};

// A whole copy of a device's text, taken under the table's lock.
RevisionText revisionCopy(int id) {
    RevisionText copy;
    std::lock_guard lock(g_revisionLock);
    std::snprintf(copy.text, sizeof copy.text, "%s", deviceText(id));
    return copy;
}

bool writeAll(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(fd, text, left);
        if (n <= 0)
            return false;
        text += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// One "key<TAB>value<CR><LF>" line.
bool writeConfigLine(int fd, const char* key, const char* value) {
    char line[160];
    std::snprintf(line, sizeof line, "%s\t%s\r\n", key, value);
    return writeAll(fd, line);
}

} // namespace

// ---- Revision table -------------------------------------------------------------

void initDeviceRevisions(instrumentStateType* s) {
    // Texts set before the engine started (board link, decision engine) stay.
    std::lock_guard lock(g_revisionLock);
    for (int i = 0; i < kDeviceRevisions; ++i)
        s->deviceRevision[i] = g_revisionTexts.text[i];
    std::snprintf(g_revisionTexts.text[0], kDeviceRevisionChars, "%s", kFirmwareVersion);
    std::snprintf(g_revisionTexts.text[8], kDeviceRevisionChars, "%s", g_serialNumber);
}

void setRevision(int id, const char* text) {
    if (!validDevice(id)) {
        debugTrace(1, "setRevision():  Error bad device id: %d\r\n", id);
        return;
    }
    if (!text)
        text = "UNKNOWN";
    if (std::strlen(text) > static_cast<size_t>(kRevisionTextChars))
        debugTrace(1, ",setRevision():  Revision string too long.  Truncated to %d chars\r\n",
                   kDeviceRevisionChars);
    std::lock_guard lock(g_revisionLock);
    char* dest = deviceText(id);
    const size_t n = strnlen(text, kRevisionTextChars);
    std::memcpy(dest, text, n);
    dest[n] = '\0';
}

const char* getRevision(int id) {
    if (!validDevice(id)) {
        debugTrace(1, "getRevision():  Error bad device id: %d\r\n", id);
        return nullptr;
    }
    return deviceText(id);
}

uint32_t* makeSubsystemRevisionAtom() {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kRevisionAtomWords;
    header[CAtom::ulType] = eRevisionReply;
    header[CAtom::ulSrc] = kSrcServer;
    uint32_t* atom = allocateAtom(header);
    revisionStruct_t table{};
    table.nRevisions = kRevisionDevices;
    {
        std::lock_guard lock(g_revisionLock);
        for (int i = 0; i < kRevisionDevices; ++i) {
            std::memcpy(table.data[i].subsystemName, DEVICE_NAMES[i], std::strlen(DEVICE_NAMES[i]));
            const char* text = deviceText(i);
            // The record is zero-filled: a copy of at most 39 characters stays terminated.
            std::memcpy(table.data[i].subsystemRevision, text, strnlen(text, kRevisionTextChars));
        }
    }
    writeRecord(atomPayload(atom), table);
    return atom;
}

void showRevisions() {
    debugTrace(1, "  Instrument Firmware/Logic Revisions:  \r\n");
    for (int i = 0; i < kDeviceRevisions; ++i)
        debugTrace(1, "     %s:  %s\r\n", DEVICE_NAMES[i], revisionCopy(i).text);
}

void detectInstrumentFlavor() {
    const unsigned long value = std::strtoul(revisionCopy(6).text, nullptr, 16);
    g_instrumentFlavor = (value & kFlavorBit) ? kFlavorWithBit15 : kFlavorWithoutBit15;
    debugTrace(1, "detectInstrumentFlavor():  Setting instrument flavor to %lx\r\n", value);
}

int getInstrumentFlavor() {
    if (g_forceInstrumentFlavor)
        return g_forceInstrumentFlavorValue;
    const int setting = instrumentFlavourSetting();
    return setting >= 0 ? setting : g_instrumentFlavor;
}

// ---- Override files ---------------------------------------------------------------

int instrumentOverride(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    const int present = f ? 1 : 0;
    if (f)
        std::fclose(f);
    debugTrace(2, "InstrumentOverride(): file:%s, return %d\r\n", path.c_str(), present);
    return present;
}

double readPowerLineVoltage(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return kDefaultPowerLineFraction;
    double percent = -1.0;
    const int read = std::fscanf(f, "%lf", &percent);
    std::fclose(f);
    if (read != 1 || !(percent >= 0.0 && percent <= 100.0))
        return kDefaultPowerLineFraction;
    return percent / 100.0;
}

int mainBoardACRev(const std::string& path) {
    int rev = 0;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char line[64] = "";
        if (std::fgets(line, sizeof line, f)) {
            char* end = nullptr;
            const long value = std::strtol(line, &end, 10);
            if (end != line && (value == 0 || value == 1))
                rev = static_cast<int>(value);
        }
        std::fclose(f);
    }
    debugTrace(2, "mainBoardACRev(): file:%s, return %d\r\n", path.c_str(), rev);
    return rev;
}

// ---- Configuration file -------------------------------------------------------

int getKernelVersion(char* buffer, size_t size) {
    utsname system{};
    if (size == 0 || uname(&system) != 0)
        return -1;
    char word[kKernelWordChars + 1];
    firstWord(system.release, word, kKernelWordChars);
    std::snprintf(buffer, size, "%s", word);
    return 0;
}

int keelboardGeneration(const char* kernel, const char* processor) {
    if (std::strstr(kernel, "2.4.31")) {
        debugTrace(1, "This is a Keelboard 4!\r\n");
        return 4;
    }
    if (std::strstr(kernel, "2.4.33.3")) {
        debugTrace(1, "This is a Keelboard 5!\r\n");
        return 5;
    }
    if (std::strstr(kernel, "2.6.29.6-smp")) {
        debugTrace(1, "This is a Keelboard 6 or 7!\r\n");
        const int generation = std::strstr(processor, "Atom") ? 6 : 7;
        debugTrace(1, "This is a Keelboard %d!\r\n", generation);
        return generation;
    }
    debugTrace(1, "Couldn't determine Keelboard version!\r\n");
    return 0;
}

const char* getPlxDriverVersion() {
    struct stat info {};
    const std::string folder = baseFolder() + "/PlxLinux";
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? "6.10" : "4.2";
}

int writeConfigToFile() {
    char kernel[kKernelWordChars + 1];
    if (getKernelVersion(kernel, sizeof kernel) != 0) {
        debugTrace(1, "Error sending command to retrieve kernel version!\r\n");
        debugTrace(1, "Can't get kernel version.\r\n");
        return -1;
    }
    utsname system{};
    char processor[sizeof system.machine] = "";
    if (std::strstr(kernel, "2.6.29.6-smp")) {
        if (uname(&system) != 0) {
            debugTrace(1, "Error sending command to retrieve processor type!\r\n");
            debugTrace(1, "Can't get processor type!\r\n");
            return -1;
        }
        firstWord(system.machine, processor, sizeof processor - 1);
    }
    const int generation = keelboardGeneration(kernel, processor);
    const char* plx = getPlxDriverVersion();

    const std::string path = controllerFile("config.txt");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        debugTrace(1, "Can not open: %s \r\n", path.c_str());
        return -1;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", generation);
    bool ok = writeConfigLine(fd, "KeelboardType", number) &&
              writeConfigLine(fd, "FirmwareVersion", kFirmwareVersion) &&
              writeConfigLine(fd, "DSPVersion", revisionCopy(1).text) &&
              writeConfigLine(fd, "DecisionEngineVersion", revisionCopy(2).text) &&
              writeConfigLine(fd, "KernelVersion", kernel) &&
              writeConfigLine(fd, "PlxDriverVersion", plx) &&
              writeConfigLine(fd, "Funnel DC Firmware Version", revisionCopy(9).text) &&
              writeConfigLine(fd, "Funnel RF Firmware Version", revisionCopy(10).text);
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (!ok) {
        debugTrace(1, "Can not write: %s \r\n", path.c_str());
        return -1;
    }
    return 1;
}
