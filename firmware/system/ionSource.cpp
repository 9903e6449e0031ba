// Source changes, heater zone parameters and limits, heater control with its
// clamps and interlocks, and the heater readbacks (see ionSource.h). The
// engine thread owns the actual setpoints, limits and interlocks; requests and
// readbacks that other threads reach are read and written under runStateSem.
#include "ionSource.h"
#include "appi.h"

#include <algorithm>

#include "conversions.h"
#include "faults.h"
#include "mainboards.h"
#include "systemAtoms.h"
#include "trace.h"

namespace {

const char* const kSourceNames[15] = {
    "ESI",
    "APCI",
    "APPI",
    "KELPO",
    "NANO SPRAY",
    "WENDLOCK",
    "DUAL ESI",
    "MALDI",
    "MALDI PDF",
    "DUAL NANOSPRAY",
    "X-ESI",
    "REMOVABLE SOURCE",
    "VORTALINE LITE",
    "GC-APCI",
    "DUAL VRQ ESI",
};

// Heater counts per degree and the X-ESI setpoint mapping.
constexpr float kSourceCountsPerDegree = 5.0f;
constexpr float kSourceCountsPerDegreeRev4 = 3.9990234375f;
constexpr float kZoneCountsPerDegree = 7.998046875f;
constexpr float kXesiSetpointOffset = 10.256f;
constexpr float kXesiSetpointSlope = 0.4872f;
constexpr int kZoneRevision4 = 4;

// Readback scales.
constexpr uint32_t kSensorOpen = 4095;
constexpr float kSourceFullScale = 819.0f;
constexpr float kSourceFullScaleRev4 = 1023.75f;
constexpr float kZoneFullScale = 512.0f;
constexpr float kReadbackCounts = 4095.0f;

// Interlocks.
constexpr float kQuadInterlockTurboPercent = 50.0f;
constexpr float kKelpoMinNebulizerPsi = 14.5f;
constexpr float kDutyCycleLow = 30.0f;
constexpr float kDutyCycleHigh = 65.0f;
constexpr float kXesiNoFlowPsi = 0.2f;
constexpr unsigned kKelpoDutyCycleReadings = 0x7;  // three consecutive polls
constexpr unsigned kXesiDutyCycleReadings = 0xFFF; // twelve consecutive polls

// Zone parameter registers of zone n: 1120+n, 1104+n, 1136+n, 1280+n, 1264+n, 1360+n.
struct ZoneParameters {
    uint32_t r1120, r1104, r1136, r1280, r1264, r1360;
};
constexpr ZoneParameters kDryingGasZone = {982, 126, 1965, 200, 191, 20};
constexpr ZoneParameters kQuadZone = {4013, 110, 0, 60, 255, 119};

void addZone(xActionType* ops, int* n, int zone, const ZoneParameters& p) {
    const uint32_t z = static_cast<uint32_t>(zone);
    ops[(*n)++] = busWriteOp(1120 + z, p.r1120);
    ops[(*n)++] = busWriteOp(1104 + z, p.r1104);
    ops[(*n)++] = busWriteOp(1136 + z, p.r1136);
    if (zone == 1) {
        ops[(*n)++] = busWriteOp(1280 + z, p.r1280);
        ops[(*n)++] = busWriteOp(1264 + z, p.r1264);
    } else {
        ops[(*n)++] = busWriteOp(1264 + z, p.r1264);
        ops[(*n)++] = busWriteOp(1280 + z, p.r1280);
    }
    ops[(*n)++] = busWriteOp(1360 + z, p.r1360);
}

// The source heater off, then the three zones' parameters.
uint32_t* makeHeaterInitAtom(const char* name, const ZoneParameters& sourceZone) {
    debugTrace(1, "%s(): active\r\n", name);
    xActionType ops[19];
    int n = 0;
    ops[n++] = busWriteOp(kSourceHeaterAddress, 0);
    addZone(ops, &n, 1, sourceZone);
    addZone(ops, &n, 2, kDryingGasZone);
    addZone(ops, &n, 3, kQuadZone);
    return makeSystemBusAtom(ops, n);
}

void setLimits(instrumentStateType* s, float dryingGas, float quad, float sourceHeater) {
    s->dgasHeaterSetpointLimit = dryingGas;
    s->quadHeaterSetpointLimit = quad;
    s->apciHeaterSetpointLimit = sourceHeater;
}

bool xesiSource(int type) {
    return type == kSourceXESI || type == kSourceDualVrqESI;
}

// Bus counts of a temperature; a negative request never becomes a huge word.
uint32_t heaterCounts(float value) {
    return static_cast<uint32_t>(std::max(0, truncToInt(value)));
}

struct SheathGasStep {
    float temperature;
    float flow;
};
constexpr SheathGasStep g_sheathGasTemperatureAndFlow[] = {
    {0.0f, 2.0f}, {150.0f, 3.5f}, {200.0f, 4.5f}, {250.0f, 5.5f}, {300.0f, 6.5f}, {350.0f, 7.5f},
};

// The flag is also set by the requests of other threads.
void requestHeaterRefresh(instrumentStateType* s) {
    RunStateLock lock(s);
    s->heaterRefreshRequired = 1;
}

// One out-of-bounds nebulizer reading enters the shift register; when its low
// bits in `readings` are all set (so many consecutive polls) fault 52 is raised.
void noteNebulizerReading(instrumentStateType* s, unsigned readings, const char* faultTrace,
                          const char* suspectTrace, float dutyCycle, float pressure) {
    s->nebDelayReadbacks |= 1;
    if ((s->nebDelayReadbacks & readings) == readings) {
        debugTrace(1, faultTrace, static_cast<double>(dutyCycle), static_cast<double>(pressure));
        setInternalFault(kFaultNebulizerDutyCycle, 1);
    } else if (suspectTrace) {
        debugTrace(1, suspectTrace, static_cast<double>(dutyCycle), static_cast<double>(pressure));
    }
}

void releaseKelpoInterlock(instrumentStateType* s, const char* first, const char* second) {
    if (!s->kelpoHeaterInterlockActive)
        return;
    s->kelpoHeaterInterlockActive = 0;
    if (first)
        debugTrace(1, "%s", first);
    debugTrace(1, "%s", second);
    requestHeaterRefresh(s);
}

} // namespace

const char* sourceTypeName(int code) {
    return code >= 0 && code < 15 ? kSourceNames[code] : "UNKNOWN SOURCE";
}

float xesiSheathGasFlowMin(float temperature) {
    for (int i = static_cast<int>(std::size(g_sheathGasTemperatureAndFlow)) - 1; i >= 0; --i)
        if (temperature >= g_sheathGasTemperatureAndFlow[i].temperature)
            return g_sheathGasTemperatureAndFlow[i].flow;
    return 0.0f;
}

// ---- Zone initialisation and limits -----------------------------------------------

uint32_t* makeESIHeaterInitAtom(instrumentStateType* s) {
    s->dgasHeaterParmsInitialized = 1;
    s->quadHeaterParmsInitialized = 1;
    return makeHeaterInitAtom("makeESIHeaterInitAtom", {0, 0, 0, 0, 0, 2});
}

uint32_t* makeAPCIHeaterInitAtom(instrumentStateType*) {
    return makeHeaterInitAtom("makeAPCIHeaterInitAtom", {1894, 384, 0, 171, 191, 29});
}

uint32_t* makeAPPIHeaterInitAtom(instrumentStateType*) {
    return makeHeaterInitAtom("makeAPPIHeaterInitAtom", {1894, 384, 0, 171, 191, 29});
}

uint32_t* makeKelpoHeaterInitAtom(instrumentStateType*) {
    return makeHeaterInitAtom("makeKelpoHeaterInitAtom", {1868, 51, 127, 93, 102, 20});
}

uint32_t* makeXESIHeaterInitAtom(instrumentStateType* s) {
    const uint32_t r1281 = s->mainBoardZoneRev == kZoneRevision4 ? 212 : 171;
    const uint32_t r1265 = heaterCounts(static_cast<float>(g_xesiPowerLineVoltage * 255.0));
    return makeHeaterInitAtom("makeXESIHeaterInitAtom", {982, 126, 1965, r1281, r1265, 29});
}

void setESIHeaterLimits(instrumentStateType* s) {
    setLimits(s, 450.0f, 150.0f, 0.0f);
}
void setAPCIHeaterLimits(instrumentStateType* s) {
    setLimits(s, 450.0f, 150.0f, 500.0f);
}
void setGCAPCIHeaterLimits(instrumentStateType* s) {
    setLimits(s, 365.0f, 150.0f, 500.0f);
}
void setAPPIHeaterLimits(instrumentStateType* s) {
    setLimits(s, 450.0f, 150.0f, 500.0f);
}
void setKelpoHeaterLimits(instrumentStateType* s) {
    setLimits(s, 450.0f, 150.0f, 250.0f);
}
void setXESIHeaterLimits(instrumentStateType* s) {
    setLimits(s, 450.0f, 150.0f, 800.0f);
}

// ---- Source change and heater control ---------------------------------------------

void processSourceChange(atomQStruct* systemQ, instrumentStateType* s) {
    int type = s->ibState.ibSourceType;
    debugTrace(1, "processSourceChange():  Implementing changes for %s\r\n", sourceTypeName(type));
    if (s->apciHeaterSetpointActual != 0.0f) {
        debugTrace(1, "processSourceChange():  Disabling apci/appi/kelpo heater\r\n");
        s->apciHeaterSetpointActual = 0.0f;
        sendSystemAtom(systemQ, makeHeaterControlAtom(s));
    }
    uint32_t* zones = nullptr;
    switch (type) {
    case kSourceAPCI:
        debugTrace(1, "processSourceChange():  Setting apci heater coefficients.\r\n");
        setAPCIHeaterLimits(s);
        zones = makeAPCIHeaterInitAtom(s);
        break;
    case kSourceAPPI:
        appiSetVoltageDefault();
        debugTrace(1, "processSourceChange():  Setting appi heater coefficients.\r\n");
        setAPPIHeaterLimits(s);
        zones = makeAPPIHeaterInitAtom(s);
        appiLampOff();
        break;
    case kSourceKelpo:
        debugTrace(1, "processSourceChange():  Setting kelpo heater coefficients.\r\n");
        setKelpoHeaterLimits(s);
        zones = makeKelpoHeaterInitAtom(s);
        break;
    case kSourceXESI:
        debugTrace(1, "processSourceChange():  Setting xesi heater coefficients.\r\n");
        setXESIHeaterLimits(s);
        zones = makeXESIHeaterInitAtom(s);
        break;
    case kSourceGCAPCI:
        debugTrace(1, "processSourceChange():  Setting gc-apci heater coefficients.\r\n");
        {
            RunStateLock lock(s);
            s->nebPressure = 0.0f;
        }
        setGCAPCIHeaterLimits(s);
        zones = makeESIHeaterInitAtom(s);
        break;
    case kSourceDualVrqESI:
        debugTrace(1, "processSourceChange():  Setting dual vrq esi heater coefficients.\r\n");
        setXESIHeaterLimits(s);
        zones = makeXESIHeaterInitAtom(s);
        break;
    case 0:
    case 4:
    case 5:
    case 6:
    case 9:
    case kSourceUnknown:
    case 16:
        setESIHeaterLimits(s);
        zones = makeESIHeaterInitAtom(s);
        break;
    default:
        debugTrace(1, "processSourceChange():  SOURCE NOT SUPPORTED!\r\n");
        debugTrace(1, "processSourceChange():  Default to ESI\r\n");
        type = kSourceESI;
        setESIHeaterLimits(s);
        zones = makeESIHeaterInitAtom(s);
        break;
    }
    debugTrace(1, "processSourceChange():  Downloading new heater parameters\r\n");
    sendSystemAtom(systemQ, zones);
    requestHeaterRefresh(s);
    s->sourceChangeInProgress = 0;
    debugTrace(1, "processSourceChange():  Publishing new source type\r\n");
    RunStateLock lock(s);
    s->publishedSourceType = type;
}

void processHeaterControl(atomQStruct* systemQ, instrumentStateType* s) {
    float source, dryingGas, quad, drive;
    int type;
    {
        // Requests above their limit are overwritten with the limit.
        RunStateLock lock(s);
        s->apciHeaterSetpointRequested =
            std::min(s->apciHeaterSetpointRequested, s->apciHeaterSetpointLimit);
        s->dgasHeaterSetpointRequested =
            std::min(s->dgasHeaterSetpointRequested, s->dgasHeaterSetpointLimit);
        s->quadHeaterSetpointRequested =
            std::min(s->quadHeaterSetpointRequested, s->quadHeaterSetpointLimit);
        source = s->apciHeaterSetpointRequested;
        dryingGas = s->dgasHeaterSetpointRequested;
        quad = s->quadHeaterSetpointRequested;
        drive = s->nebPresDriveSetpointRequested;
        type = s->publishedSourceType;
    }
    bool change = false;

    if (s->vaporizerHeaterNotAllowed || s->kelpoHeaterInterlockActive) {
        if (s->apciHeaterSetpointActual > 0.0f) {
            debugTrace(1, "processHeaterControl():  Kelpo/Vortaline/Vaporizer heater interlock: "
                          "Disabling heater\r\n");
            debugTrace(1, "processHeaterControl():  Stream value: CDS\r\n");
            sendSystemAtom(systemQ, makeSSVAtom(kInletStreamSelectCds));
            change = true;
        }
        s->apciHeaterSetpointActual = 0.0f;
    } else if (source != s->apciHeaterSetpointActual) {
        s->apciHeaterSetpointActual = source;
        change = true;
    }

    if (s->quadHeaterInterlockActive) {
        if (s->quadHeaterSetpointActual > 0.0f) {
            debugTrace(1, "processHeaterControl():  Vacuum heater interlock.  Disabling quad "
                          "heater\r\n");
            s->quadHeaterSetpointActual = 0.0f;
            change = true;
        }
        if (s->dgasHeaterSetpointActual > 0.0f) {
            debugTrace(1, "processHeaterControl():  Vacuum heater interlock.  Disabling dgas "
                          "heater\r\n");
            s->dgasHeaterSetpointActual = 0.0f;
            change = true;
        }
    } else {
        if (quad != s->quadHeaterSetpointActual) {
            s->quadHeaterSetpointActual = quad;
            change = true;
        }
        if (dryingGas != s->dgasHeaterSetpointActual) {
            s->dgasHeaterSetpointActual = dryingGas;
            change = true;
        }
    }

    if (xesiSource(type)) {
        float apciTemp;
        {
            RunStateLock lock(s);
            apciTemp = s->apciTemp;
        }
        const float minAct = xesiSheathGasFlowMin(apciTemp);
        const float minSet = xesiSheathGasFlowMin(source);
        debugTrace(2, "processHeaterControl():  sheath gas minAct=%.1f minSet=%.1f req=%.1f\r\n",
                   static_cast<double>(minAct), static_cast<double>(minSet),
                   static_cast<double>(drive));
        if (minAct <= drive && minSet <= drive) {
            if (s->nebPresDriveSetpointActual == drive) {
                requestHeaterRefresh(s);
            } else {
                s->nebPresDriveSetpointActual = drive;
                debugTrace(2, "processHeaterControl(): new sheath gas flow=%.1f\r\n",
                           static_cast<double>(drive));
                change = true;
            }
        } else {
            if (minSet > minAct) {
                if (s->nebPresDriveSetpointActual != minSet) {
                    s->nebPresDriveSetpointActual = minSet;
                    change = true;
                }
            } else if (s->nebPresDriveSetpointActual < minAct) {
                s->nebPresDriveSetpointActual = minAct;
                change = true;
            }
            requestHeaterRefresh(s);
        }
    } else if (drive != s->nebPresDriveSetpointActual) {
        s->nebPresDriveSetpointActual = drive;
        change = true;
    }

    if (change) {
        debugTrace(1, "procesHeaterControl():  Downloading heater setpoints\r\n");
        sendSystemAtom(systemQ, makeHeaterControlAtom(s));
    }
}

uint32_t* makeHeaterControlAtom(const instrumentStateType* s) {
    float source = s->apciHeaterSetpointActual;
    if (xesiSource(s->publishedSourceType))
        source = std::max(0.0f, (source - kXesiSetpointOffset) / kXesiSetpointSlope);
    const float scale =
        s->mainBoardZoneRev == kZoneRevision4 ? kSourceCountsPerDegreeRev4 : kSourceCountsPerDegree;
    const int drive = nebPresDrvToMse(s->nebPresDriveSetpointActual);
    return makeSystemBusAtom(
        {busWriteOp(kSourceHeaterAddress, heaterCounts(source * scale)),
         busWriteOp(kDryingGasHeaterAddress,
                    heaterCounts(s->dgasHeaterSetpointActual * kZoneCountsPerDegree)),
         busWriteOp(kQuadHeaterAddress,
                    heaterCounts(s->quadHeaterSetpointActual * kZoneCountsPerDegree)),
         busWriteOp(kNebulizerDriveAddress, static_cast<uint32_t>(std::max(0, drive)))});
}

uint32_t* makeSSVAtom(uint32_t mask) {
    uint32_t word;
    lockParms();
    g_inletControlRegister_1 = (g_inletControlRegister_1 & ~kInletStreamValve) | mask;
    word = g_inletControlRegister_1;
    unlockParms();
    return makeSystemBusAtom({busWriteOp(kInletControlRegister1Address, word)});
}

// ---- Requests and readbacks ----------------------------------------------------

namespace {

void request(float instrumentStateType::*field, float value) {
    instrumentStateType* s = &g_InstrumentState;
    RunStateLock lock(s);
    s->*field = value;
    s->heaterRefreshRequired = 1;
}

float readback(float instrumentStateType::*field) {
    const instrumentStateType* s = &g_InstrumentState;
    RunStateLock lock(s);
    return s->*field;
}

} // namespace

void setQuadHeater(float temperature) {
    request(&instrumentStateType::quadHeaterSetpointRequested, temperature);
}
float getQuadHeater() {
    return readback(&instrumentStateType::quadTemp);
}
void setDGasHeater(float temperature) {
    request(&instrumentStateType::dgasHeaterSetpointRequested, temperature);
}
float getDGasHeater() {
    return readback(&instrumentStateType::dgasTemp);
}
void setAPCIHeater(float temperature) {
    request(&instrumentStateType::apciHeaterSetpointRequested, temperature);
}
float getAPCIHeater() {
    return readback(&instrumentStateType::apciTemp);
}
void setSecondSprayPres(float drive) {
    request(&instrumentStateType::nebPresDriveSetpointRequested, drive);
}
float getSecondSprayPres() {
    return readback(&instrumentStateType::nebPresDrive);
}

int sourceType() {
    const instrumentStateType* s = &g_InstrumentState;
    RunStateLock lock(s);
    return s->publishedSourceType == kSourceUnknown ? -1 : s->publishedSourceType;
}

void resetHeaterZones() {
    instrumentStateType* s = &g_InstrumentState;
    if (!s->systemQ)
        return;
    sendSystemAtom(s->systemQ, makeESIHeaterInitAtom(s));
}

void displayHeaterStatus() {
    instrumentStateType s;
    {
        RunStateLock lock(&g_InstrumentState);
        s = g_InstrumentState;
    }
    debugTrace(1, "APCI/APPI/MM/X-ESI temperature: %.2f\r\n", static_cast<double>(s.apciTemp));
    debugTrace(1, "Drying gas temperature  : %.2f\r\n", static_cast<double>(s.dgasTemp));
    debugTrace(1, "Quad temperature        : %.2f\r\n", static_cast<double>(s.quadTemp));
    if (s.publishedSourceType == kSourceKelpo) {
        if (s.kelpoHeaterInterlockActive)
            debugTrace(1, "Multi Mode heater disabled because of low nebulizer pressure\r\n");
        if (internalFaultActive(kFaultNebulizerDutyCycle))
            debugTrace(1, "Multi mode heater fault active.  Nebulizer duty cycle beyond allowed "
                          "limits\r\n");
        debugTrace(1, "Nebulizer pressure =%0.2f\r\n", static_cast<double>(s.nebPressure));
        debugTrace(1, "Nebulizer duty cycle=%0.2f\r\n", static_cast<double>(s.nebDutyCycle));
    }
    if (s.vaporizerHeaterNotAllowed)
        debugTrace(1, "Obsolete main board logic detected [0x%x].  Vaporizer heater disabled.\r\n",
                   static_cast<unsigned>(s.mainBoardRev));
}

void fileHeaterReadback(instrumentStateType* s, uint32_t address, uint32_t raw) {
    const float value = static_cast<float>(raw);
    int published, lastKnown;
    {
        RunStateLock lock(s);
        published = s->publishedSourceType;
        lastKnown = s->lastKnownSourceType;
    }
    // Converted before the lock is taken: the drive conversion asks sourceType().
    float converted = 0.0f;
    float instrumentStateType::*field = nullptr;
    int sensorOpenFault = -1;
    const char* sensorOpenTrace = nullptr;
    switch (address) {
    case kSourceTemperatureAddress: {
        const float fullScale =
            s->mainBoardZoneRev == kZoneRevision4 ? kSourceFullScaleRev4 : kSourceFullScale;
        converted = value * fullScale / kReadbackCounts;
        const bool watched = published == kSourceKelpo || published == kSourceAPCI ||
                             published == kSourceAPPI || xesiSource(lastKnown);
        if (watched && raw == kSensorOpen) {
            sensorOpenFault = kFaultSourceSensorOpen;
            sensorOpenTrace = "processStatusReadbacks():  APCI/APPI/MM/X-ESI/DUAL-VRQ-ESI Heater "
                              "sensor open!\r\n";
        }
        if (xesiSource(lastKnown))
            converted = converted * kXesiSetpointSlope + kXesiSetpointOffset;
        field = &instrumentStateType::apciTemp;
        break;
    }
    case kDryingGasTemperatureAddress:
        converted = value * kZoneFullScale / kReadbackCounts;
        if (raw == kSensorOpen) {
            sensorOpenFault = kFaultDryingGasSensorOpen;
            sensorOpenTrace = "processStatusReadbacks():  Drying gas heater sensor open!\r\n";
        }
        field = &instrumentStateType::dgasTemp;
        break;
    case kQuadTemperatureAddress:
        converted = value * kZoneFullScale / kReadbackCounts;
        if (raw == kSensorOpen) {
            sensorOpenFault = kFaultQuadSensorOpen;
            sensorOpenTrace = "processStatusReadbacks():  Quad heater sensor open!\r\n";
        }
        field = &instrumentStateType::quadTemp;
        break;
    case kNebulizerDriveReadbackAddress:
        converted = mseToNebPresDrv(raw);
        field = &instrumentStateType::nebPresDrive;
        break;
    case kNebulizerPressureAddress:
        converted = value * 125.0f / 4096.0f - 12.5f;
        field = &instrumentStateType::nebPressure;
        break;
    case kNebulizerDutyCycleAddress:
        converted = value * 100.0f / 16777215.0f;
        field = &instrumentStateType::nebDutyCycle;
        break;
    default:
        return;
    }
    {
        RunStateLock lock(s);
        s->*field = converted;
    }
    // Raised once: a sensor that stays open is not reported again until recovery.
    if (sensorOpenFault >= 0)
        raiseFaultOnce(sensorOpenFault, sensorOpenTrace);
}

void runHeaterInterlocks(instrumentStateType* s) {
    float pressure, dutyCycle;
    int type;
    {
        RunStateLock lock(s);
        pressure = s->nebPressure;
        dutyCycle = s->nebDutyCycle;
        type = s->publishedSourceType;
    }
    const bool turbosLow =
        s->turbo1Speed < kQuadInterlockTurboPercent || s->turbo2Speed < kQuadInterlockTurboPercent;
    if (turbosLow && !s->quadHeaterInterlockActive) {
        debugTrace(1, "processStatusReadbacks():  Quad heater vacuum interlock engaged.\r\n");
        s->quadHeaterInterlockActive = 1;
        requestHeaterRefresh(s);
    } else if (!turbosLow && s->quadHeaterInterlockActive) {
        debugTrace(1, "processStatusReadbacks():  Quad heater vacuum interlock disengaged.\r\n");
        s->quadHeaterInterlockActive = 0;
        requestHeaterRefresh(s);
    }

    s->nebInfoUpdated = 1;
    s->nebDelayReadbacks <<= 1;
    const bool dutyFault = internalFaultActive(kFaultNebulizerDutyCycle) != 0;

    if (type == kSourceKelpo) {
        if (pressure < kKelpoMinNebulizerPsi && !s->kelpoHeaterInterlockActive) {
            debugTrace(1, "processStatusReadbacks():  Nebulizer pressure low: (%0.2f)\r\n",
                       static_cast<double>(pressure));
            debugTrace(1, "  Kelpo heater interlock engaged\r\n");
            s->kelpoHeaterInterlockActive = 1;
            requestHeaterRefresh(s);
        } else if (pressure >= kKelpoMinNebulizerPsi && s->kelpoHeaterInterlockActive) {
            debugTrace(1, "processStatusReadbacks:  Neb pressure OK:(%0.2f)\r\n",
                       static_cast<double>(pressure));
            releaseKelpoInterlock(s, nullptr, "  Kelpo heater interlock disengaged\r\n");
        }
        if ((dutyCycle < kDutyCycleLow || dutyCycle > kDutyCycleHigh) &&
            pressure > kKelpoMinNebulizerPsi && !dutyFault)
            noteNebulizerReading(s, kKelpoDutyCycleReadings,
                                 "processStatusReadbacks1():  Neb duty cycle/press (%0.2f)(%0.2f) "
                                 "out of bounds!  Pulling system fault\r\n",
                                 "processStatusReadbacks1(): Neb duty cycle suspected "
                                 "fault.(%0.2f)(%0.2f)\r\n",
                                 dutyCycle, pressure);
    } else if (xesiSource(type)) {
        releaseKelpoInterlock(s, "processStatusReadbacks:  Neb pressure OK\r\n",
                              "  XESI heater interlock disengaged\r\n");
        if (dutyCycle > kDutyCycleHigh && !dutyFault)
            noteNebulizerReading(s, kXesiDutyCycleReadings,
                                 "processStatusReadbacks2():  Neb duty cycle/press (%0.2f)(%0.2f) "
                                 "out of bounds!  Pulling system fault\r\n",
                                 nullptr, dutyCycle, pressure);
        else if (dutyCycle < kDutyCycleLow && pressure < kXesiNoFlowPsi && !dutyFault)
            noteNebulizerReading(s, kXesiDutyCycleReadings,
                                 "processStatusReadbacks3():  Neb duty cycle (%0.2f)(%0.2f) out of "
                                 "bounds!  Pulling system fault\r\n",
                                 "processStatusReadbacks3(): Neb duty cycle/press (%0.2f)(%0.2f) "
                                 "suspected fault.\r\n",
                                 dutyCycle, pressure);
    } else if (type == kSourceAPCI || type == kSourceAPPI) {
        releaseKelpoInterlock(s, nullptr, "  APCI/APPI heater interlock disengaged\r\n");
    }
}
