// Vacuum states, the pump-down and vent sequences, the vent valve, the ion
// gauges around a gas-flow fault and the gauge and turbo conversions (see
// vacuum.h). The engine thread owns every field used here; the inlet control
// shadow is changed under the parameter lock, as the conversions change it.
#include "vacuum.h"

#include <cmath>

#include "conversions.h"
#include "mainboards.h"
#include "systemAtoms.h"
#include "trace.h"

const char* const vacuumStatusStrings[8] = {
    "Booting",
    "Turbos are spinning down",
    "Turbos are spinning up",
    "Establishing rough vacuum",
    "Pumping down to high vacuum",
    "System is pumped down",
    "System is vented",
    "System is waiting for rough pump to turn off",
};

int g_fakeHVAC = 0;
float g_fakeValueHVAC1 = 0.0f;
float g_fakeValueHVAC2 = 0.0f;

namespace {

constexpr double kRoughPumpStopSeconds = 50.0;
constexpr float kTurboStoppedPercent = 25.0f;
constexpr float kTurboAtSpeedPercent = 90.0f;
constexpr float kPumpedDownTorr = 3e-6f; // reached below this
constexpr float kStayPumpedTorr = 6e-6f; // kept up to this
constexpr float kRoughEnoughTorr = 5.0f; // turbos may start below this
constexpr float kGaugeFaultTorr = 999.0f;
constexpr int kTentativeHighVacuumReadings = 5;
constexpr int kTentativeTurboReadings = 1; // the third low reading is believed
constexpr uint32_t kVentValveBit = 0x08;

constexpr uint32_t kFlowZoneAddresses[4] = {1094, 1095, 1093, 1605};

bool gaugesOn(uint32_t word) {
    return (word & kVacGauges) == kVacGauges;
}
bool gaugesOff(uint32_t word) {
    return (word & kVacGauges) == 0;
}

void setRequiredWords(instrumentStateType* s, uint32_t words) {
    s->vacuumControlRegister1 = words;
    s->vacuumControlRegister2 = words;
}

// Sets or clears the gauge bits of one word, traced with the word before and after.
void switchGauges(const char* name, const char* reg, unsigned* word, bool on) {
    const unsigned before = *word;
    *word = on ? before | kVacGauges : before & ~kVacGauges;
    debugTrace(2, "%s():  %s=0x%x value=0x%x\r\n", name, reg, before, *word);
}

// The ion gauges in both required and both polled words.
void switchAllGauges(instrumentStateType* s, const char* name, bool on) {
    switchGauges(name, "vacReg1", &s->vacuumControlRegister1, on);
    switchGauges(name, "vacReg2", &s->vacuumControlRegister2, on);
    switchGauges(name, "actVacReg1", &s->actualVacControlReg1, on);
    switchGauges(name, "actVacReg2", &s->actualVacControlReg2, on);
}

} // namespace

const char* vacuumStateName(int state) {
    return state >= 0 && state < 8 ? vacuumStatusStrings[state] : "Unknown";
}

void getCurrentVacuumState(instrumentStateType* s, double now) {
    const float highVacuum = (s->lp2Specials || s->mainBoardRev > 18) ? s->highVac2 : s->highVac;
    const uint32_t w1 = s->actualVacControlReg1;
    const uint32_t w2 = s->actualVacControlReg2;
    int state;
    if (!(w1 & kVacRoughPump)) {
        state =
            now - s->pumpOffTime > kRoughPumpStopSeconds ? kVacuumVented : kVacuumRoughPumpStopping;
    } else if (!(w1 & kVacTurbos) || !(w2 & kVacTurbos)) {
        state = (s->turbo1Speed > kTurboStoppedPercent || s->turbo2Speed > kTurboStoppedPercent)
                    ? kVacuumSpinningDown
                    : kVacuumRoughing;
    } else if (s->turbo1Speed <= kTurboAtSpeedPercent || s->turbo2Speed <= kTurboAtSpeedPercent) {
        state = kVacuumSpinningUp;
    } else if (gaugesOff(w1)) {
        debugTrace(2, "getCurrentVacuumState():  High vac gauge off: PUMPING DOWN\r\n");
        state = kVacuumPumpingDown;
    } else if (s->currentVacuumState == kVacuumPumpedDown) {
        state = kVacuumPumpedDown;
        if (highVacuum > kStayPumpedTorr) {
            debugTrace(1, "getCurrentVacuumState():  High vac press too high(%e): PUMPING DOWN\r\n",
                       static_cast<double>(highVacuum));
            state = kVacuumPumpingDown;
        }
    } else if (highVacuum < kPumpedDownTorr) {
        state = kVacuumPumpedDown;
    } else {
        debugTrace(2, "getCurrentVacuumState():  default state: PUMPING DOWN\r\n");
        state = kVacuumPumpingDown;
    }
    if (state == kVacuumPumpedDown) {
        s->lastTimePumpedDown = now;
    } else if (state == kVacuumPumpingDown && s->ignoreVacuumGaugeFaults &&
               now < s->ignoreVacuumGaugeFaultsUntil) {
        debugTrace(1,
                   "systemEngine():  Recent mainboard shutdown.  Ignoring vacuum gauge fault.\r\n");
        state = kVacuumPumpedDown;
    }
    s->currentVacuumState = state;
}

void getRequiredVacControlRegs(instrumentStateType* s) {
    s->updateVentValve = 0;
    int target = s->desiredVacuumState;
    if (target < 0 || target > 7)
        return;
    if (target != kVacuumPumpedDown && target != kVacuumVented) {
        debugTrace(1,
                   "getRequiredVacuumControlRegs():  Invalid target state!  Set to pumpdown\r\n");
        target = s->desiredVacuumState = kVacuumPumpedDown;
    }
    const int current = s->currentVacuumState;
    if (target == kVacuumPumpedDown) {
        switch (current) {
        case kVacuumRoughing:
        case kVacuumVented:
            if (s->ventValveState) {
                s->ventValveState = 0;
                s->updateVentValve = 1;
            }
            setRequiredWords(s, s->roughVac < kRoughEnoughTorr ? kVacWordsTurbos : kVacWordsRough);
            break;
        case kVacuumSpinningDown:
        case kVacuumSpinningUp:
            setRequiredWords(s, kVacWordsTurbos);
            break;
        case kVacuumPumpingDown:
        case kVacuumPumpedDown:
            setRequiredWords(s, kVacWordsHighVac);
            break;
        default: // booting, or the rough pump still stopping: unchanged
            break;
        }
        return;
    }
    switch (current) {
    case kVacuumBooting:
        break;
    case kVacuumRoughing:
    case kVacuumRoughPumpStopping:
        setRequiredWords(s, kVacWordsVent);
        break;
    case kVacuumVented:
        setRequiredWords(s, kVacWordsVent);
        if (!s->ventValveState) {
            s->ventValveState = 1;
            s->updateVentValve = 1;
        }
        break;
    default: // turbos running: stop them with the rough pump on
        setRequiredWords(s, kVacWordsRough);
        break;
    }
}

bool enablingHighVacGauge(const instrumentStateType* last, const instrumentStateType* now) {
    return gaugesOn(now->vacuumControlRegister1) && gaugesOff(last->vacuumControlRegister1);
}

bool turningOffRoughPump(const instrumentStateType* last, const instrumentStateType* now) {
    return (last->vacuumControlRegister1 & kVacRoughPump) &&
           !(now->vacuumControlRegister1 & kVacRoughPump);
}

uint32_t* makeVacuumControlAtom(const instrumentStateType* s) {
    return makeSystemBusAtom({busWriteOp(kVacuumControl1Address, s->vacuumControlRegister1),
                              busWriteOp(kVacuumControl2Address, s->vacuumControlRegister2)});
}

uint32_t* makeVentValveControlAtom(int on) {
    uint32_t word;
    lockParms();
    if (on)
        g_inletControlRegister_1 |= kVentValveBit;
    else
        g_inletControlRegister_1 &= ~kVentValveBit;
    word = g_inletControlRegister_1;
    unlockParms();
    return makeSystemBusAtom({busWriteOp(kInletControlRegister1Address, word)});
}

uint32_t* makeHighVacEnableAtom(instrumentStateType* s) {
    switchAllGauges(s, "makeHighVacEnableAtom", true);
    return makeVacuumControlAtom(s);
}

uint32_t* makeHighVacDisableAtom(instrumentStateType* s) {
    switchAllGauges(s, "makeHighVacDisableAtom", false);
    return makeSystemBusAtom({busWriteOp(kVacuumControl1Address, s->actualVacControlReg1),
                              busWriteOp(kVacuumControl2Address, s->actualVacControlReg2)});
}

uint32_t* makeFlowSetpointQueryAtom() {
    return makeSystemBusAtom({busReadOp(kFlowZoneAddresses[0], kTagFlowSetpoints),
                              busReadOp(kFlowZoneAddresses[1]), busReadOp(kFlowZoneAddresses[2]),
                              busReadOp(kFlowZoneAddresses[3])});
}

void captureFlowSetpoints(instrumentStateType* s, const uint32_t* atom) {
    if (busOpCount(atom) != 4) {
        debugTrace(1, "captureFlowSetpoints():  Bad atom format!\r\n");
        return;
    }
    for (int i = 0; i < 4; ++i)
        s->flowSetpoints[i] = busOp(atom, i).value;
}

uint32_t* makeFlowSetpointRefreshAtom(const instrumentStateType* s) {
    xActionType ops[4];
    for (int i = 0; i < 4; ++i)
        ops[i] = busWriteOp(kFlowZoneAddresses[i], s->flowSetpoints[i]);
    return makeSystemBusAtom(ops, 4);
}

uint32_t* makeFlowSetpointResetAtom() {
    xActionType ops[4];
    for (int i = 0; i < 4; ++i)
        ops[i] = busWriteOp(kFlowZoneAddresses[i], 0);
    return makeSystemBusAtom(ops, 4);
}

bool flowFaultActive(const instrumentStateType* s) {
    return (s->mainboard1Status2 & 0xE0u) != 0 || (s->mainboard2Status2 & 0x20u) != 0;
}

// ---- Readbacks ------------------------------------------------------------------

float highVacuumFromRaw(uint32_t raw, float floorTorr) {
    float torr;
    if (g_mainACBoardRev) {
        const float volts = static_cast<float>(raw) * 0.001220703125f;
        torr = std::pow(10.0f, -(volts + 3.0f)) * 2.272f;
    } else {
        torr = std::pow(10.0f, static_cast<float>(raw) * 10.0f / 4096.0f - 10.0f);
    }
    return torr < floorTorr ? kGaugeFaultTorr : torr;
}

// Evaluated in double and stored as float: above 4.945 V the seventh-degree
// polynomial sums terms of some 10^8 torr to a few hundred, which single
// precision turns into noise of hundreds of torr (even below the 5-torr turbo
// start at atmosphere's edge).
float roughVacuumFromRaw(uint32_t raw) {
    const double x = static_cast<double>(raw) * 0.001220703125 * 1.10681;
    double torr;
    if (x <= 2.842) {
        torr =
            ((((((0.0020209521035 * x - 0.020686516159) * x + 0.094706717562) * x - 0.22851221698) *
                   x +
               0.3431398142) *
                  x -
              0.10902742405) *
                 x +
             0.091225738708) *
                x -
            0.033114122859;
    } else if (x <= 4.945) {
        torr = (0.072294948746 * x * x - 0.023222519703 * x + 0.10311295434) /
               (((-0.0068656810268 * x + 0.074382021328) * x - 0.3986063871) * x + 1.0);
    } else {
        torr = ((((((17039.048857 * x - 538887.77795) * x + 7097033.1066) * x - 49816080.153) * x +
                  196553071.14) *
                     x -
                 413297822.47) *
                    x +
                361816005.34);
    }
    return static_cast<float>(torr);
}

float turboSpeedFromRaw(uint32_t raw) {
    return static_cast<float>(raw) * 100.0f / 4095.0f;
}

void fileFlightTubeGauge(instrumentStateType* s, uint32_t raw) {
    const float torr =
        g_fakeHVAC ? g_fakeValueHVAC2 : highVacuumFromRaw(raw, kFlightTubeGaugeFloor);
    debugTrace(3, "processStatusReadbacks():  High Vacuum 1: %e\r\n", static_cast<double>(torr));
    if (torr < kPumpedDownTorr) {
        s->highVac2 = torr;
        s->faultHighVacuum1Count = 0;
    } else if (s->faultHighVacuum1Count < kTentativeHighVacuumReadings) {
        ++s->faultHighVacuum1Count;
        debugTrace(1, "processStatusReadbacks(): Tentative poor high vacuum fault(%e)\r\n",
                   static_cast<double>(torr));
    } else {
        s->highVac2 = torr;
    }
}

void fileQuadGauge(instrumentStateType* s, uint32_t raw) {
    s->highVac = g_fakeHVAC ? g_fakeValueHVAC1 : highVacuumFromRaw(raw, kQuadGaugeFloor);
    debugTrace(3, "processStatusReadbacks():  High Vacuum 2: %e\r\n",
               static_cast<double>(s->highVac));
}

void fileRoughGauge(instrumentStateType* s, uint32_t raw) {
    s->roughVac = roughVacuumFromRaw(raw);
}

void fileTurboSpeed(instrumentStateType* s, int turbo, uint32_t raw) {
    float& speed = turbo == 1 ? s->turbo1Speed : s->turbo2Speed;
    int& count = turbo == 1 ? s->faultTurboSpeed1Count : s->faultTurboSpeed2Count;
    const float value = turboSpeedFromRaw(raw);
    if (value >= kTurboAtSpeedPercent) {
        speed = value;
        count = 0;
    } else if (count > kTentativeTurboReadings) {
        speed = value;
        count = 0;
    } else {
        ++count;
    }
}

void displayVacuumStatus() {
    instrumentStateType s;
    {
        RunStateLock lock(&g_InstrumentState);
        s = g_InstrumentState;
    }
    debugTrace(1, "Current vacuum status: %s\r\n", vacuumStateName(s.currentVacuumState));
    debugTrace(1, "Target vacuum state  : [%s]\r\n", vacuumStateName(s.desiredVacuumState));
    debugTrace(1, "Vacuum control reg 1:  0x%x\r\n", s.vacuumControlRegister1);
    debugTrace(1, "Vacuum control reg 2:  0x%x\r\n", s.vacuumControlRegister2);
    debugTrace(1, "Mainboard 1 Status 1:  0x%x\r\n", s.mainboard1Status1);
    debugTrace(1, "Mainboard 1 Status 2:  0x%x\r\n", s.mainboard1Status2);
    debugTrace(1, "Mainboard 2 Status 1:  0x%x\r\n", s.mainboard2Status1);
    debugTrace(1, "Mainboard 2 Status 2:  0x%x\r\n", s.mainboard2Status2);
    debugTrace(1, "Rough vacuum :  %.2g\r\n", static_cast<double>(s.roughVac));
    debugTrace(1, "Quad  vacuum :  %.2g\r\n", static_cast<double>(s.highVac));
    debugTrace(1, "TOF   vacuum :  %.2g\r\n", static_cast<double>(s.highVac2));
    debugTrace(1, "Turbo 1 Speed:  %.2f\r\n", static_cast<double>(s.turbo1Speed));
    debugTrace(1, "Turbo 2 Speed:  %.2f\r\n", static_cast<double>(s.turbo2Speed));
}
