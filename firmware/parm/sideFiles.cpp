// Readers and writers of the parameter engine's site files. Each reads lines
// of at most 255 characters with comma-separated fields; a malformed line is
// ignored or gives the documented defaults, never a partial value.
#include "sideFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "fieldText.h"
#include "settings.h"
#include "trace.h"

rampType_t* g_rampStructure = nullptr;
float g_dynamicParms[3] = {kDefaultDdsMHz, 0.0f, 0.0f};
char g_serialNumber[kSerialNumberChars] = "NO_SERIAL_NUMBER";
gpIonJitteringType_t g_ionJittering = 0;
int g_disableDesolvationAssembly = 0;

namespace {

constexpr int kSideFieldChars = 19;

void setDynamicDefaults() {
    g_dynamicParms[0] = kDefaultDdsMHz;
    g_dynamicParms[1] = 0.0f;
    std::snprintf(g_serialNumber, sizeof g_serialNumber, "%s", kNoSerialNumber);
}

// A step line: gauge voltage and pressure, both finite.
int readRampStep(const FieldTexts& fields, rampElement_t* step) {
    float volts, torr;
    if (!decimalFloat(fields[0], &volts) || !decimalFloat(fields[1], &torr))
        return 0;
    *step = rampElement_t{0, 0, 0.0f, volts, torr};
    return 1;
}

} // namespace

int rampingReadFile(const char* path) {
    FILE* file = std::fopen(path, "r");
    if (!file) {
        debugTrace(1, "Can Not Open: %s \r\n", path);
        return -1;
    }
    rampType_t* table = nullptr;
    int capacity = 0;
    int steps = 0;
    LineBuffer line;
    FieldTexts fields;
    while (readFileLine(file, line)) {
        const int n = splitFields(line, 4, kSideFieldChars, true, fields);
        if (!table) {
            if (n < 4) {
                if (n >= 2)
                    debugTrace(2, "rampingReadFile():  step before the table line ignored: %s\r\n",
                               line);
                continue;
            }
            table = static_cast<rampType_t*>(bMalloc(sizeof(rampType_t)));
            if (!table)
                break;
            std::memset(table, 0, sizeof *table);
            table->controlElement = decimalInt(fields[0]);
            table->rampedElement = decimalInt(fields[1]);
            table->activeWithIsolationWidth = decimalInt(fields[3]);
            const int announced = decimalInt(fields[2]);
            capacity = std::clamp(announced, 0, kMaxRampSteps);
            if (capacity != announced)
                debugTrace(1, "rampingReadFile():  ERROR: %d steps announced, table holds %d.\r\n",
                           announced, capacity);
            continue;
        }
        if (n < 2)
            continue;
        if (steps == capacity) {
            debugTrace(1, "rampingReadFile():  ERROR: more than %d steps; ignored: %s\r\n",
                       capacity, line);
            continue;
        }
        if (readRampStep(fields, &table->steps[steps]))
            ++steps;
        else
            debugTrace(1, "rampingReadFile():  ERROR: step is not two numbers: %s\r\n", line);
    }
    std::fclose(file);
    if (!table) {
        debugTrace(1, "rampingReadFile():  ERROR: no table line in %s\r\n", path);
        return -1;
    }
    if (steps < capacity)
        debugTrace(1, "rampingReadFile():  %d of %d steps read.\r\n", steps, capacity);
    table->numTableSteps = steps;
    bFree(g_rampStructure);
    g_rampStructure = table;
    return 1;
}

int keepRoughVacTable() {
    if (!g_rampStructure)
        return 0;
    g_roughVac = *g_rampStructure;
    bFree(g_rampStructure);
    g_rampStructure = nullptr;
    return 1;
}

int dynamicParmsReadFile(const char* path) {
    FILE* file = std::fopen(path, "r");
    if (!file) {
        setDynamicDefaults();
        debugTrace(1, "Can Not Open:%s Setting DDS[%.4f]Mhz UAUB[%d] SN[%s] Defaults.\r\n", path,
                   static_cast<double>(g_dynamicParms[0]), truncToInt(g_dynamicParms[1]),
                   g_serialNumber);
        return -1;
    }
    int fromFile = 0;
    LineBuffer line;
    FieldTexts fields;
    while (readFileLine(file, line)) {
        float dds, flag;
        if (splitFields(line, 3, kFieldBuffer - 1, true, fields) == 3 &&
            decimalFloat(fields[0], &dds) && decimalFloat(fields[1], &flag)) {
            g_dynamicParms[0] = dds;
            g_dynamicParms[1] = flag;
            std::snprintf(g_serialNumber, sizeof g_serialNumber, "%s", fields[2]);
            fromFile = 1;
            debugTrace(1, "dynamicParmsReadFile(): Values: DDS %.4f UA/UB %d SN %s\r\n",
                       static_cast<double>(dds), truncToInt(flag), g_serialNumber);
        } else {
            setDynamicDefaults();
            fromFile = 0;
            debugTrace(1,
                       "dynamicParmsReadFile(): ERROR in %s file, Setting Defaults DDS %.4f "
                       "UA/UB %d SN=%s\r\n",
                       path, static_cast<double>(g_dynamicParms[0]), truncToInt(g_dynamicParms[1]),
                       g_serialNumber);
        }
    }
    std::fclose(file);
    return fromFile;
}

int dynamicParmsWriteFile(const char* path) {
    char text[kSerialNumberChars + 48];
    const int n =
        std::snprintf(text, sizeof text, "%.4f,%d,%s\n", static_cast<double>(g_dynamicParms[0]),
                      truncToInt(g_dynamicParms[1]), g_serialNumber);
    const std::string fresh = std::string(path) + ".new";
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    bool written = fd >= 0 && n > 0 && write(fd, text, static_cast<size_t>(n)) == n;
    if (fd >= 0) {
        uid_t uid = 0;
        gid_t gid = 0;
        giveToControllerAccount(fd, &uid, &gid);
        written = fsync(fd) == 0 && written;
        written = close(fd) == 0 && written;
    }
    if (!written || std::rename(fresh.c_str(), path) != 0) {
        unlink(fresh.c_str());
        debugTrace(1, "dynamicParmsWriteFile(): Can not write %s\r\n", path);
        return -1;
    }
    debugTrace(1, "dynamicParmsWriteFile(): Values: DDS %.4f UA/UB %d SN %s\r\n",
               static_cast<double>(g_dynamicParms[0]), truncToInt(g_dynamicParms[1]),
               g_serialNumber);
    return 1;
}

std::string ionJitteringFile() {
    return controllerFile("ionJitter.txt");
}

int ionJitteringReadFile(const char* path) {
    FILE* file = std::fopen(path, "r");
    if (!file) {
        debugTrace(1, "Can Not Open: %s \r\n", path);
        return -1;
    }
    LineBuffer line;
    FieldTexts fields;
    while (readFileLine(file, line)) {
        if (splitFields(line, 2, kSideFieldChars, false, fields) != 2)
            continue;
        const uint32_t value = static_cast<uint32_t>(decimalInt(fields[0])) & kJitterValueMask;
        const uint32_t enable = decimalInt(fields[1]) != 0 ? kJitterEnableBit : 0;
        g_ionJittering = (g_ionJittering & ~(kJitterValueMask | kJitterEnableBit)) | value | enable;
        debugTrace(2, "ionJitteringReadFile: 0x%x,%d\r\n", value, enable ? 1 : 0);
    }
    std::fclose(file);
    return 1;
}

int giveToControllerAccount(int fd, uid_t* uid, gid_t* gid) {
    const std::string& account = ownerAccount();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return 0;
    *uid = found->pw_uid;
    *gid = found->pw_gid;
    return fchown(fd, found->pw_uid, found->pw_gid) == 0 ? 1 : -1;
}

int ionJitteringWriteFile(const char* path) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        debugTrace(1, "ionJitterinWriteFile: Can not create %s \r\n", path);
        return -1;
    }
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%d,%d",
                                static_cast<int>(g_ionJittering & kJitterValueMask),
                                (g_ionJittering & kJitterEnableBit) ? 1 : 0);
    if (write(fd, text, static_cast<size_t>(n)) != n) {
        debugTrace(1, "ionJitterinWriteFile: Can not write %s \r\n", path);
        close(fd);
        return -1;
    }
    debugTrace(2, "ionJitterinWriteFile: Update jitter value *0x%x \r\n", g_ionJittering);
    uid_t uid = 0;
    gid_t gid = 0;
    switch (giveToControllerAccount(fd, &uid, &gid)) {
    case 1:
        debugTrace(2, "ionJitterinWriteFile: uid=%d, gid=%d\r\n", static_cast<int>(uid),
                   static_cast<int>(gid));
        break;
    case 0:
        debugTrace(2, "ionJitterinWriteFile: no account %s, owner kept\r\n",
                   ownerAccount().c_str());
        break;
    default:
        debugTrace(1, "ionJitterinWriteFile: uid=%d, gid=%d not set\r\n", static_cast<int>(uid),
                   static_cast<int>(gid));
        break;
    }
    close(fd);
    return 1;
}

int writeMessageFiles(const char* path, const char* message) {
    FILE* file = std::fopen(path, "a");
    if (!file) {
        debugTrace(1, "Can Not Open: %s \r\n", path);
        return -1;
    }
    std::fputs(message, file);
    std::fflush(file);
    fsync(fileno(file));
    std::fclose(file);
    return 1;
}

int disableDesolvationAssembly() {
    const std::string marker = specialModeMarker();
    FILE* file = std::fopen(marker.c_str(), "r");
    if (!file) {
        debugTrace(1, "disableDesolvationAssembly(): Can not open %s \r\n", marker.c_str());
        return 0;
    }
    std::fclose(file);
    return 1;
}
