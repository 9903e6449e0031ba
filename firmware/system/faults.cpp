// Fault texts, internal faults, masks and the fault states (see faults.h).
// runStateSem guards every fault word, the masks, the two fault states and
// the serial-link counters; traces are written after it is given back.
#include "faults.h"

#include <cmath>
#include <cstring>

#include "atom.h"
#include "ionFunnel.h"
#include "sideFiles.h"
#include "systemAtoms.h"
#include "trace.h"

const char* const g_InstrumentFaultStrings[kFaultBits] = {
    "PLX software driver not responding",                                    // 0
    "PLX software driver internal error",                                    // 1
    "PLX PCI tranceiver not responding",                                     // 2
    "Error #3",                                                              // 3
    "Error #4",                                                              // 4
    "Error #5",                                                              // 5
    "Error #6",                                                              // 6
    "Error #7",                                                              // 7
    "DSP interface FPGA not responding  ",                                   // 8
    "DSP interface FPGA internal error",                                     // 9
    "DSP firmware not found",                                                // 10
    "DSP boot error",                                                        // 11
    "DSP not responding",                                                    // 12
    "DSP memory check failed",                                               // 13
    "Error #14",                                                             // 14
    "Error #15",                                                             // 15
    "DDE firmware not found",                                                // 16
    "DDE engine not responding",                                             // 17
    "Error #18",                                                             // 18
    "Error #19",                                                             // 19
    "Error #20",                                                             // 20
    "Error #21",                                                             // 21
    "Error #22",                                                             // 22
    "Hexapole 2 RF fault",                                                   // 23
    "Acquisition PCA not responding           ",                             // 24
    "Acquisiiton PCA internal error",                                        // 25
    "Acqusition  PCA calibration required",                                  // 26
    "Acquisition PCA calibration failed",                                    // 27
    "Acquisition PCA serial link error",                                     // 28
    "Error #29",                                                             // 29
    "Slicer heater current undershoot (less than 0.05A)",                    // 30
    "Could not (re)initialize ion funnel",                                   // 31
    "High voltage controller not responding",                                // 32
    "Liner high voltage fault",                                              // 33
    "Middle mirror high voltage fault",                                      // 34
    "Back mirror high voltage fault",                                        // 35
    "MCP high voltage fault",                                                // 36
    "Scintilator high voltage fault",                                        // 37
    "Accelerator focus high voltage fault",                                  // 38
    "Pusher high voltage fault",                                             // 39
    "Puller high voltage fault",                                             // 40
    "Electronic pulser fault: pusher channel",                               // 41
    "Electronic pulser fault: puller channel",                               // 42
    "Electronic pulser internal error",                                      // 43
    "Slicer can't move away from home",                                      // 44
    "Slicer can't find home",                                                // 45
    "Slicer driver fault",                                                   // 46
    "Slicer position unknown",                                               // 47
    "Mainboard #1 not responding",                                           // 48
    "Mainboard #2 not responding",                                           // 49
    "Quad frequency dip failed",                                             // 50
    "Source i-button not detected",                                          // 51
    "Nebulizer duty cycle out of bounds",                                    // 52
    "Quad heater sensor open",                                               // 53
    "Drying gas heater sensor open",                                         // 54
    "APCI/APPI/MM/X-ESI heater sensor open",                                 // 55
    "Unplugged USB device without first turning off USB device, reboot KB4", // 56
    "APPI Source RS-232 Cable unplugged",                                    // 57
    "Slicer heater current overshoot (greater than 0.15A)",                  // 58
    "Slicer heater undervoltage (less than 15V)",                            // 59
    "Slicer USB cable is not connected.  Reconnect and reboot KB4.",         // 60
    "Slicer communication not responding as expected.",                      // 61
    "Could not initialize slicer communications port!!",                     // 62
    "Could not initialize slicer message queue!!",                           // 63
    "Insufficient rough vacuum",                                             // 64
    "Turbo pump #1 overcurrent detected",                                    // 65
    "Turbo pump #2 overcurrent detected",                                    // 66
    "Turbo pump #1 is not at 90%  ",                                         // 67
    "Turbo pump #2 is not at 90%",                                           // 68
    "Insufficient high vacuum",                                              // 69
    "Funnel system fault could not be cleared",                              // 70
    "Funnel dc RFPING low, auto-shutdown of RF board",                       // 71
    "Funnel dc rail overshoot",                                              // 72
    "Funnel dc rail undervoltage",                                           // 73
    "Funnel dc rail timeout",                                                // 74
    "Funnel dc1 undervoltage",                                               // 75
    "Funnel dc clamp max",                                                   // 76
    "Funnel dc fan failure",                                                 // 77
    "Funnel dc dac out of range",                                            // 78
    "Funnel dc dutycycle drive at max",                                      // 79
    "Funnel dc rf att set in turbo",                                         // 80
    "Funnel low pressure rf calibration failed",                             // 81
    "Funnel low pressure rf voltage",                                        // 82
    "Funnel low pressure rf drive over max",                                 // 83
    "Funnel low pressure rf coarse cal not done",                            // 84
    "Funnel low pressure rf fine cal not done",                              // 85
    "Funnel low pressure rf dac out of range",                               // 86
    "Funnel low pressure rf pid failed to converge",                         // 87
    "Funnel low pressure rf coarse cal no valid peak",                       // 88
    "Funnel low pressure rf coarse cal no valid freq",                       // 89
    "Funnel low pressure rf fine cal no valid peak",                         // 90
    "Funnel low pressure rf fine cal no valid freq",                         // 91
    "Funnel low pressure rf volts max or off",                               // 92
    "Funnel low pressure rf i or v too high coarse cal",                     // 93
    "Funnel high pressure rf calibration failed",                            // 94
    "Funnel high pressure rf voltage",                                       // 95
    "Fragmentor fault",                                                      // 96
    "N/A R4807A L2 #97",                                                     // 97
    "Octopole 1 DC fault",                                                   // 98
    "Octopole Shroud fault",                                                 // 99
    "Lens 1 DC fault",                                                       // 100
    "Lens 2 DC fault",                                                       // 101
    "MS Post-Filter DC fault",                                               // 102
    "N/A R4807A L8 #103",                                                    // 103
    "HEX 3 DC fault",                                                        // 104
    "HEX 2 DC fault",                                                        // 105
    "Puller offset fault",                                                   // 106
    "Ion guide shroud fault",                                                // 107
    "Lens 2 RF fault",                                                       // 108
    "Octopole RF fault",                                                     // 109
    "N/A R4807A #110",                                                       // 110
    "U- Driver fault",                                                       // 111
    "U+ Driver fault",                                                       // 112
    "RFPA fault",                                                            // 113
    "U+/U- Rail fault",                                                      // 114
    "Low vacuum pumpdown fault",                                             // 115
    "N/A R4807A #116",                                                       // 116
    "N/A R4807A #117",                                                       // 117
    "N/A R4807A #118",                                                       // 118
    "High vacuum not ready",                                                 // 119
    "Slicer heater voltage fault",                                           // 120
    "PMT power supply fault",                                                // 121
    "APCI power supply fault",                                               // 122
    "Capillary high voltage fault",                                          // 123
    "Kelpo controller fault",                                                // 124
    "Turbo pump fan fault",                                                  // 125
    "Electronics module fan #1 fault",                                       // 126
    "Leak detected",                                                         // 127
    "Mainboard 1 Lens power supply fault",                                   // 128
    "APCI heater timeout",                                                   // 129
    "Drying gas heater timeout",                                             // 130
    "Quadrupole heater timeout",                                             // 131
    "Zone 4 timeout",                                                        // 132
    "Reference mass pressure timeout ",                                      // 133
    "Drying gas flow timeout",                                               // 134
    "Nebulizer pressure timeout ",                                           // 135
    "High vacuum gauge fault",                                               // 136
    "Valve PCA cable not connected",                                         // 137
    "Octopole PCA cable not connected",                                      // 138
    "RFPA cable not connected",                                              // 139
    "Kelpo PCA cable not connected",                                         // 140
    "Flow controller cable not connected",                                   // 141
    "HED cable not connected",                                               // 142
    "Mainboard #1 lens driver cable not connected",                          // 143
    "Error #144",                                                            // 144
    "Source door opened",                                                    // 145
    "APCI needle removed",                                                   // 146
    "Selector valve fault",                                                  // 147
    "AC zero cross not detected",                                            // 148
    "Turbo pump #1 spin up timeout",                                         // 149
    "Error #150",                                                            // 150
    "Error #151",                                                            // 151
    "APCI/APCI/MM/X-ESI Thermal Runaway",                                    // 152
    "Drying Gas Thermal Runaway",                                            // 153
    "Quadrupole Thermal runaway",                                            // 154
    "Error #155",                                                            // 155
    "Error #156",                                                            // 156
    "Error #157",                                                            // 157
    "Mainboard #1 shutdown in progress",                                     // 158
    "Hardware shutdown line active",                                         // 159
    "MS1 Post filter DC fault",                                              // 160
    "Collision cell entrance DC fault",                                      // 161
    "Collision cell hexapole 1 DC fault",                                    // 162
    "Slicer Body fault",                                                     // 163
    "Declerator fault",                                                      // 164
    "Ion focus fault",                                                       // 165
    "Barrier fault",                                                         // 166
    "N/A R4807A  L20 #167",                                                  // 167
    "Bottom slit fault",                                                     // 168
    "Ion Extractor",                                                         // 169
    "Slicer Exit fault",                                                     // 170
    "Top slit fault",                                                        // 171
    "Collision Cell RF fault",                                               // 172
    "Rear Octopole RF fault",                                                // 173
    "Collision Cell Delta V fault",                                          // 174
    "U-Driver Fault MS2",                                                    // 175
    "U+Driver Fault MS2",                                                    // 176
    "RFPA Fault MS2",                                                        // 177
    "U+/U- Rail Fault MS2",                                                  // 178
    "Funnel high pressure rf drive over max",                                // 179
    "Funnel high pressure rf coarse cal not done",                           // 180
    "Funnel high pressure rf fine cal not done",                             // 181
    "Funnel high pressure rf dac out of range",                              // 182
    "Funnel high pressure rf pid failed to converge",                        // 183
    "Funnel high pressure rf coarse cal no valid peak",                      // 184
    "Funnel high pressure rf coarse cal no valid freq",                      // 185
    "Funnel high pressure rf fine cal no valid peak",                        // 186
    "Funnel high pressure rf fine cal no valid freq",                        // 187
    "Funnel high pressure rf volts max or off",                              // 188
    "Electronics module fan #3 fault",                                       // 189
    "Electronics module fan #2 fault",                                       // 190
    "Funnel high pressure rf i or v too high coarse cal",                    // 191
    "Mainboard 2 lens power supply fault",                                   // 192
    "Zone 9 timeout",                                                        // 193
    "Zone 10 timeout",                                                       // 194
    "Zone 11 timeout",                                                       // 195
    "Zone 12 timeout",                                                       // 196
    "Zone 13 timeout",                                                       // 197
    "Zone 14 timeout",                                                       // 198
    "Zone 15 timeout",                                                       // 199
    "Error #200",                                                            // 200
    "Error #201",                                                            // 201
    "Collision cell driver cable not connected",                             // 202
    "Error #203",                                                            // 203
    "Error #204",                                                            // 204
    "Flow controller cable not connected",                                   // 205
    "Error #206",                                                            // 206
    "Mainboard 2 lens driver cable not connected",                           // 207
    "Error #208",                                                            // 208
    "Error #209",                                                            // 209
    "Error #210",                                                            // 210
    "Error #211",                                                            // 211
    "AC Line Zero Cross fault",                                              // 212
    "Turbo pump #2 spinup timeout",                                          // 213
    "Error #214",                                                            // 214
    "Error #215",                                                            // 215
    "Zone 9 Runaway",                                                        // 216
    "Zone 10 Runaway",                                                       // 217
    "Zone 11 Runaway",                                                       // 218
    "Error #219",                                                            // 219
    "Error #220",                                                            // 220
    "Error #221",                                                            // 221
    "Mainboard #2 shutdown in progress",                                     // 222
    "Mainboard #2 shutdown State Status Reg 3 or 4",                         // 223
};

namespace {

constexpr int kBitsPerWord = 32;
constexpr int kFirstMainboardWord = 3; // words 3-6 mirror the mainboard status registers
constexpr int kLastMainboardWord = 6;
constexpr int kHardwareShutdownFault = 159;   // bit 31 of word 4: cannot be masked
constexpr int kMainboard2ShutdownFault = 223; // bit 31 of word 6: cannot be masked
constexpr uint32_t kSourceDoorMaskBit = 1u << (kFaultSourceDoor % kBitsPerWord);

constexpr uint32_t kMb1Status1Address = 1024;
constexpr uint32_t kMb1Status2Address = 1025;
constexpr uint32_t kMb2Status1Address = 1536;
constexpr uint32_t kMb2Status2Address = 1537;
constexpr uint32_t kMb1FaultMask1Address = 1027;
constexpr uint32_t kMb1FaultMask2Address = 1028;
constexpr uint32_t kMb2FaultMask1Address = 1539;
constexpr uint32_t kMb2FaultMask2Address = 1540;
constexpr uint32_t kClearLatchedFaults = 0xFFFFFFFFu;

constexpr double kGaugeGraceSeconds = 20.0;
constexpr double kSerdesWindowSeconds = 86400.0; // one day
constexpr int kSerdesFaultsAllowed = 20;

bool validFault(int whichFault) {
    return whichFault >= 0 && whichFault < kFaultBits;
}

uint32_t faultBit(int whichFault) {
    return 1u << (whichFault % kBitsPerWord);
}

// The mainboard fault mask that enables the status bits of fault word 3-6.
unsigned* mainboardMaskOfWord(instrumentStateType* s, int word) {
    switch (word) {
    case 3:
        return &s->mainboard1FaultMask1;
    case 4:
        return &s->mainboard1FaultMask2;
    case 5:
        return &s->mainboard2FaultMask1;
    default:
        return &s->mainboard2FaultMask2;
    }
}

// The status words ANDed with their masks, as fault words 3-6.
void maskedMainboardWords(const instrumentStateType* s, unsigned out[4]) {
    out[0] = s->mainboard1Status1 & s->mainboard1FaultMask1;
    out[1] = s->mainboard1Status2 & s->mainboard1FaultMask2;
    out[2] = s->mainboard2Status1 & s->mainboard2FaultMask1;
    out[3] = s->mainboard2Status2 & s->mainboard2FaultMask2;
}

void downloadMainboardMasks(const char* trace) {
    instrumentStateType* s = &g_InstrumentState;
    debugTrace(1, "%s", trace);
    if (!s->systemQ) {
        debugTrace(1, "maskFault():  system engine not running; masks kept for its start.\r\n");
        return;
    }
    instrumentStateType masks;
    {
        RunStateLock lock(s);
        masks = *s;
    }
    sendSystemAtom(s->systemQ, makeFaultMaskAtom(&masks));
}

// The mask change of maskFault (mask = 1) or unmaskFault (mask = 0).
void changeMask(int whichFault, bool mask) {
    const char* name = mask ? "maskFault" : "unmaskFault";
    if (!validFault(whichFault)) {
        debugTrace(1, "%s():  Invalid fault specified (!0-255): %d\r\n", name, whichFault);
        return;
    }
    const int word = whichFault / kBitsPerWord;
    debugTrace(1, "%s(word=%d,bit=%d)\r\n", name, word, whichFault % kBitsPerWord);
    instrumentStateType* s = &g_InstrumentState;
    const uint32_t bit = faultBit(whichFault);
    if (word < kFirstMainboardWord || word > kLastMainboardWord) {
        RunStateLock lock(s);
        if (mask)
            s->internalFaultMasks[word] |= bit;
        else
            s->internalFaultMasks[word] &= ~bit;
        return;
    }
    if (whichFault == kHardwareShutdownFault || whichFault == kMainboard2ShutdownFault)
        return;
    {
        RunStateLock lock(s);
        unsigned* enable = mainboardMaskOfWord(s, word);
        if (mask)
            *enable &= ~bit;
        else
            *enable |= bit;
    }
    downloadMainboardMasks(mask ? "maskFault():  Downloading mainboard fault mask.\r\n"
                                : "unmaskFault():  Downloading mainboard fault mask.\r\n");
}

} // namespace

RunStateLock::RunStateLock(const instrumentStateType* state) : sem_(state->runStateSem) {
    if (sem_ >= 0)
        semTake(sem_, WAIT_FOREVER);
}

RunStateLock::~RunStateLock() {
    if (sem_ >= 0)
        semGive(sem_);
}

const char* faultText(int whichFault) {
    return validFault(whichFault) ? g_InstrumentFaultStrings[whichFault] : nullptr;
}

void setInternalFault(int whichFault, int faultIsRecoverable) {
    if (!validFault(whichFault))
        return;
    instrumentStateType* s = &g_InstrumentState;
    const int word = whichFault / kBitsPerWord;
    const uint32_t bit = faultBit(whichFault);
    unsigned newWord = 0;
    bool masked = false;
    {
        RunStateLock lock(s);
        unsigned* words = faultIsRecoverable ? s->internalRecoverableFaultRegs
                                             : s->internalUnrecoverableFaultRegs;
        words[word] |= bit;
        newWord = words[word];
        masked = (s->internalFaultMasks[word] & bit) != 0;
    }
    if (!faultIsRecoverable)
        debugTrace(1, "setInternalFault(): IUFR %d, wF %d fW %d fB %d\r\n",
                   static_cast<int>(newWord), whichFault, word, whichFault % kBitsPerWord);
    if (masked)
        return;
    debugTrace(2, "%s",
               faultIsRecoverable ? "setInternalFault():  Recoverable firmware fault: \r\n"
                                  : "setInternalFault():  Unrecoverable firmware fault:\r\n");
    const char* text = faultText(whichFault);
    if (text)
        debugTrace(2, "     %s\r\n", text);
    else
        debugTrace(2, "     Error #%d\r\n", whichFault);
}

void clearInternalFaults() {
    instrumentStateType* s = &g_InstrumentState;
    RunStateLock lock(s);
    for (int w = 0; w < kFaultWords; ++w) {
        s->internalRecoverableFaultRegs[w] = 0;
        s->internalUnrecoverableFaultRegs[w] = 0;
        s->internalFaultMasks[w] = 0;
    }
}

int internalFaultActive(int whichFault) {
    if (!validFault(whichFault)) {
        debugTrace(1, "interalFaultActive():  Invalid fault specified (!0-255): %d\r\n",
                   whichFault);
        return 0;
    }
    const instrumentStateType* s = &g_InstrumentState;
    const int word = whichFault / kBitsPerWord;
    RunStateLock lock(s);
    return ((s->internalRecoverableFaultRegs[word] | s->internalUnrecoverableFaultRegs[word]) &
            faultBit(whichFault)) != 0;
}

void raiseFaultOnce(int whichFault, const char* trace) {
    if (internalFaultActive(whichFault))
        return;
    debugTrace(1, "%s", trace);
    setInternalFault(whichFault, 1);
}

void maskFault(int whichFault) {
    changeMask(whichFault, true);
}

void unmaskFault(int whichFault) {
    changeMask(whichFault, false);
}

void maskAllActiveFaults() {
    unsigned published[kFaultWords];
    {
        RunStateLock lock(&g_InstrumentState);
        std::memcpy(published, g_InstrumentState.publishedFaultRegs, sizeof published);
    }
    for (int n = 0; n < kFaultBits; ++n)
        if (published[n / kBitsPerWord] & faultBit(n))
            maskFault(n);
}

int reportFaultBits(const unsigned* faultWords) {
    int any = 0;
    for (int n = 0; n < kFaultBits; ++n) {
        if (!(faultWords[n / kBitsPerWord] & faultBit(n)))
            continue;
        any = 1;
        const char* text = faultText(n);
        if (text)
            debugTrace(1, "     %s [#%d:%0d:%0d]\r\n", text, n, n / kBitsPerWord, n % kBitsPerWord);
        else
            debugTrace(1, "     Error #%d [#%d:%0d:%0d]\r\n", n, n, n / kBitsPerWord,
                       n % kBitsPerWord);
    }
    return any;
}

void publishInstrumentState(instrumentStateType* s) {
    s->publishedRunState = s->internalRunState;
    unsigned mainboard[4];
    maskedMainboardWords(s, mainboard);
    for (int i = 0; i < kFaultWords; ++i) {
        unsigned w = (s->internalUnrecoverableFaultRegs[i] | s->internalRecoverableFaultRegs[i]) &
                     ~s->internalFaultMasks[i];
        if (i >= kFirstMainboardWord && i <= kLastMainboardWord)
            w |= mainboard[i - kFirstMainboardWord];
        s->publishedFaultRegs[i] = w;
    }
}

void updateFWFaultStatus(instrumentStateType* s) {
    unsigned active[kFaultWords];
    bool any = false;
    bool report = false;
    {
        RunStateLock lock(s);
        for (int i = 0; i < kFaultWords; ++i) {
            active[i] =
                (s->internalUnrecoverableFaultRegs[i] | s->internalRecoverableFaultRegs[i]) &
                ~s->internalFaultMasks[i];
            any = any || active[i] != 0;
        }
        report = any && s->firmwareFaultState == kFaultStateClear;
        if (any)
            s->firmwareFaultState = kFaultStateFault;
        else
            s->firmwareFaultState = kFaultStateClear;
    }
    if (report) {
        debugTrace(1, "updateFWFaultStatus():  Instrument firmware fault detected: \r\n");
        reportFaultBits(active);
    }
}

void updateFWFunnelFaultStatus(instrumentStateType* s) {
    RunStateLock lock(s);
    s->firmwareFaultState = kFaultStateFault;
}

void updateHWFaultStatus(instrumentStateType* s, double now) {
    unsigned mainboard[4];
    maskedMainboardWords(s, mainboard);
    const bool any = mainboard[0] || mainboard[1] || mainboard[2] || mainboard[3];
    if (any && std::abs(now - s->lastTimePumpedDown) < kGaugeGraceSeconds) {
        s->ignoreVacuumGaugeFaults = 1;
        s->ignoreVacuumGaugeFaultsUntil = now + kGaugeGraceSeconds;
    } else if (!any && s->ignoreVacuumGaugeFaults && now >= s->ignoreVacuumGaugeFaultsUntil) {
        s->ignoreVacuumGaugeFaults = 0;
    }
    if (any && s->hardwareFaultState == kFaultStateClear) {
        debugTrace(1, "processStatusReadbacks():  Instrument hardware fault detected:\r\n");
        unsigned words[kFaultWords] = {};
        for (int i = 0; i < 4; ++i)
            words[kFirstMainboardWord + i] = mainboard[i];
        reportFaultBits(words);
        s->hardwareFaultState = kFaultStateFault;
    } else if (!any && !gFunnelClearFaults && !gFunnelCalibrate) {
        s->hardwareFaultState = kFaultStateClear;
    }
}

void processPermanentFunnelFault(int faultID) {
    gFunnelRFHighPressureFault = faultID;
    setInternalFault(faultID, 0);
    const char* text = faultText(faultID);
    debugTrace(1, " %s [%0d]\r\n", text ? text : "Unknown funnel fault", faultID);
    updateFWFunnelFaultStatus(&g_InstrumentState);
}

void getRequiredFaultMasks(instrumentStateType* s) {
    debugTrace(1, "getRequiredFaultMasks():\r\n");
    {
        RunStateLock lock(s);
        s->mainboard1FaultMask1 = kMainboard1FaultMask1;
        s->mainboard1FaultMask2 = kMainboard1FaultMask2;
        s->mainboard2FaultMask1 = kMainboard2FaultMask1;
        s->mainboard2FaultMask2 = kMainboard2FaultMask2;
    }
    if (!g_disableDesolvationAssembly)
        return;
    maskFault(kFaultDryingGasSensorOpen);
    {
        RunStateLock lock(s);
        s->mainboard1FaultMask2 &= ~kSourceDoorMaskBit;
    }
    debugTrace(1, "getRequiredFaultMasks():  Disable source open door & drying gas heater sensor "
                  "open.\r\n");
}

void sendDesolvationAssembly() {
    instrumentStateType* s = &g_InstrumentState;
    if (g_disableDesolvationAssembly)
        maskFault(kFaultDryingGasSensorOpen);
    else
        unmaskFault(kFaultDryingGasSensorOpen);
    {
        RunStateLock lock(s);
        if (g_disableDesolvationAssembly)
            s->mainboard1FaultMask2 &= ~kSourceDoorMaskBit;
        else
            s->mainboard1FaultMask2 |= kSourceDoorMaskBit;
    }
    downloadMainboardMasks("sendDesolvationAssembly():  Downloading mainboard fault mask.\r\n");
}

uint32_t* makeFaultMaskAtom(const instrumentStateType* s) {
    return makeSystemBusAtom({busWriteOp(kMb1FaultMask1Address, s->mainboard1FaultMask1),
                              busWriteOp(kMb1FaultMask2Address, s->mainboard1FaultMask2),
                              busWriteOp(kMb2FaultMask1Address, s->mainboard2FaultMask1),
                              busWriteOp(kMb2FaultMask2Address, s->mainboard2FaultMask2)});
}

uint32_t* makeFaultRecoveryAtom() {
    return makeSystemBusAtom({busWriteOp(kMb1Status1Address, kClearLatchedFaults),
                              busWriteOp(kMb1Status2Address, kClearLatchedFaults, kNoTag),
                              busWriteOp(kMb2Status1Address, kClearLatchedFaults, kNoTag),
                              busWriteOp(kMb2Status2Address, kClearLatchedFaults, kNoTag)});
}

void clearRecoverableFaults(instrumentStateType* s) {
    RunStateLock lock(s);
    std::memset(s->internalRecoverableFaultRegs, 0, sizeof s->internalRecoverableFaultRegs);
}

void flagSerdesFault(const uint32_t* atom) {
    flagSerdesFault(atom, linuxTime());
}

void flagSerdesFault(const uint32_t* atom, double now) {
    switch (payloadWord(atom, 0)) {
    case 2:
        debugTrace(1, "flagSerdesFault():!!  SERIAL LINK DATA TIMEOUT!!\r\n");
        break;
    case 3:
        debugTrace(1, "flagSerdesFault():!!  SERIAL LINK RECEIVE ERROR!!\r\n");
        break;
    case 1:
        debugTrace(1, "flagSerdesFault():!!  SERIAL LINK OUT OF SYNC!!\r\n");
        break;
    default:
        debugTrace(1, "flagSerdesFault():!!  DSP ISSUES SERDES WARNING!\r\n");
        break;
    }
    instrumentStateType* s = &g_InstrumentState;
    int counted = 0;
    {
        RunStateLock lock(s);
        if (now - s->lastSerdesErrorTime >= kSerdesWindowSeconds) {
            s->numSerdesFaults = 1;
            s->lastSerdesErrorTime = now;
            counted = 1;
        } else {
            counted = s->numSerdesFaults++;
        }
        if (counted > kSerdesFaultsAllowed) {
            s->numSerdesFaults = 0;
            s->serdesErrorActive = 1;
            s->lastSerdesErrorTime = now;
        }
    }
    if (counted > kSerdesFaultsAllowed) {
        setInternalFault(kFaultAcqBoardInternal, 1);
        setInternalFault(kFaultSerialLink, 1);
    }
}

void instrumentSpecificTweaks(instrumentStateType* s) {
    if (std::strcmp(g_serialNumber, "LP00000002") == 0) {
        debugTrace(1, "instrumentSpecificTweaks():  LP2 detected.  Masking quad snsr open\r\n");
        maskFault(kFaultQuadSensorOpen);
        s->lp2Specials = 1;
    } else if (std::strcmp(g_serialNumber, "LP00000004") == 0) {
        debugTrace(1, "instrumentSpecificTweaks():  LP4 detected.  Masking leak fault\r\n");
        maskFault(kFaultLeak);
    }
}
