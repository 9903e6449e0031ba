// The parameter engine's site files and the system engine's override files
// as the controller folder holds them, read by the readers start-up, the
// console and the mainboard revision reply call: the rough-vacuum table (then
// kept as the conversion table and interpolated), the dynamic parameters,
// the ion jitter, the power-line voltage and the AC-mainboard override. Byte
// 0 picks the file, the rest is its content. Whatever the lines say, the
// table keeps at most its steps, the serial number stays terminated, the
// values stay within their documented ranges.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "controller/ownKeys.h"
#include "conversions.h"
#include "mainboards.h"
#include "settings.h"
#include "sideFiles.h"

namespace {

char g_folder[] = "/tmp/sideFilesFuzzXXXXXX"; // the base folder: BASE/ChutewayZIDA/<file>

void cleanUp() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

void initOnce() {
    static bool done = false;
    if (done)
        return;
    done = true;
    leaveNoIpcObjects();
    if (!mkdtemp(g_folder))
        std::abort();
    setSetting(Setting::baseFolder, g_folder);
    std::filesystem::create_directories(controllerFile(""));
    std::atexit(cleanUp);
}

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

std::string writeControllerFile(const char* name, const uint8_t* data, size_t size) {
    const std::string path = controllerFile(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    return path;
}

void roughVacuum(const uint8_t* data, size_t size) {
    const std::string path = writeControllerFile("roughVac.txt", data, size);
    if (rampingReadFile(path.c_str()) != 1) {
        check(g_rampStructure == nullptr);
        return;
    }
    check(g_rampStructure != nullptr);
    check(g_rampStructure->numTableSteps >= 0 && g_rampStructure->numTableSteps <= kMaxRampSteps);
    check(keepRoughVacTable() == 1 && g_rampStructure == nullptr);
    // The conversions interpolate any gauge voltage over the table.
    for (const float volts : {-1.0f, 0.0f, 0.375f, 2.2f, 5.659f, 10.0f, 1e30f})
        (void)gplinearInterpolation(volts, &g_roughVac);
    for (int i = 0; i < g_roughVac.numTableSteps; ++i)
        (void)gplinearInterpolation(g_roughVac.steps[i].controlValue, &g_roughVac);
}

void dynamicParameters(const uint8_t* data, size_t size) {
    const std::string path = writeControllerFile("dynamicParms.txt", data, size);
    const int read = dynamicParmsReadFile(path.c_str());
    check(read == 0 || read == 1);
    check(std::memchr(g_serialNumber, '\0', sizeof g_serialNumber) != nullptr);
}

void ionJitter(const uint8_t* data, size_t size) {
    g_ionJittering = 0;
    const std::string path = writeControllerFile("ionJitter.txt", data, size);
    check(ionJitteringReadFile(path.c_str()) == 1);
    check((g_ionJittering & ~(kJitterValueMask | kJitterEnableBit)) == 0);
}

void powerLine(const uint8_t* data, size_t size) {
    const double fraction =
        readPowerLineVoltage(writeControllerFile("powerLineVoltage.txt", data, size));
    check(fraction >= 0.0 && fraction <= 1.0);
}

void acMainboard(const uint8_t* data, size_t size) {
    const int rev = mainBoardACRev(writeControllerFile("MainBoardACOverride.txt", data, size));
    check(rev == 0 || rev == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    initOnce();
    if (size < 1)
        return 0;
    const uint8_t which = data[0];
    ++data;
    --size;
    switch (which % 5) {
    case 0:
        roughVacuum(data, size);
        break;
    case 1:
        dynamicParameters(data, size);
        break;
    case 2:
        ionJitter(data, size);
        break;
    case 3:
        powerLine(data, size);
        break;
    default:
        acMainboard(data, size);
        break;
    }
    return 0;
}
