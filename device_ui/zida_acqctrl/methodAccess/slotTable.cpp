// The slot names and the lookup orders of the editor's slot tables; the
// lookups run in the editor's fixed order, setpoints in two groups with the
// actuals between them.
#include "methodAccess/slotTable.h"

#include <initializer_list>
#include <utility>

#include "methodAccess/capabilities.h"
#include "prompt.h"
#include "shell/editorErrors.h"
#include "trace.h"

namespace {

constexpr SetpointSlotName kSetpointSlots[kSetpointSlotCount] = {
    {"VCapES", false},                         // 0
    {"VCapChip", false},                       // 1
    {"VCapMicroES", false},                    // 2
    {"VCapAPPI", false},                       // 3
    {"CoronaPositive", false},                 // 4
    {"CoronaNegative", false},                 // 5
    {"Skim1", false},                          // 6
    {"OctPeak", false},                        // 7
    {"PMT", false},                            // 8
    {"numTrans", false},                       // 9
    {"numPts", false},                         // 10
    {"GasTemp", false},                        // 11
    {"VaporAPCI", false},                      // 12
    {"DryingGas", false},                      // 13
    {"NebPres", false},                        // 14
    {"Polarity", false},                       // 15
    {"Fragment", false},                       // 16
    {"StopTime", false},                       // 17
    {"SaveDelta", false},                      // 18
    {"SprayChamType", false},                  // 19
    {"StopMode", false},                       // 20
    {"StorageMode", false},                    // 21
    {"MinRangeNotUsed", false},                // 22
    {"MaxRangeNotUsed", false},                // 23
    {nullptr, false},                          // 24
    {"DivertValve", false},                    // 25
    {nullptr, false},                          // 26
    {nullptr, false},                          // 27
    {"PreAmpOffset", false},                   // 28
    {"CDS", false},                            // 29
    {nullptr, false},                          // 30
    {nullptr, false},                          // 31
    {nullptr, false},                          // 32
    {nullptr, false},                          // 33
    {nullptr, false},                          // 34
    {"Skim2", false},                          // 35
    {"OctDC1", false},                         // 36
    {"OctDC2", false},                         // 37
    {"OctDC3", false},                         // 38
    {"IonFocus", false},                       // 39
    {nullptr, false},                          // 40
    {"QDC1", false},                           // 41
    {"QDC2", false},                           // 42
    {"SlitLeft", false},                       // 43
    {"SlitRight", false},                      // 44
    {"Slicer", false},                         // 45
    {"Vp1", false},                            // 46
    {"VLiner", false},                         // 47
    {"VPulse", false},                         // 48
    {"V2Pulse", false},                        // 49
    {"V2DC", false},                           // 50
    {"Vm1", false},                            // 51
    {"Vm2", false},                            // 52
    {"Vmcpback", false},                       // 53
    {"Scint", false},                          // 54
    {"Lens2", false},                          // 55
    {"PulseDelay", false},                     // 56
    {"PulseWidth", false},                     // 57
    {nullptr, false},                          // 58
    {"NoTemp", false},                         // 59
    {nullptr, false},                          // 60
    {nullptr, false},                          // 61
    {nullptr, false},                          // 62
    {nullptr, false},                          // 63
    {nullptr, false},                          // 64
    {nullptr, false},                          // 65
    {nullptr, false},                          // 66
    {nullptr, false},                          // 67
    {nullptr, false},                          // 68
    {nullptr, false},                          // 69
    {nullptr, false},                          // 70
    {nullptr, false},                          // 71
    {nullptr, false},                          // 72
    {nullptr, false},                          // 73
    {nullptr, false},                          // 74
    {nullptr, false},                          // 75
    {nullptr, false},                          // 76
    {nullptr, false},                          // 77
    {nullptr, false},                          // 78
    {nullptr, false},                          // 79
    {nullptr, false},                          // 80
    {nullptr, false},                          // 81
    {"RefMasses", false},                      // 82
    {"ScansToAvg", false},                     // 83
    {"PeakDetWin", false},                     // 84
    {"PeakDetThrsld", false},                  // 85
    {"CenThrshldAbs", false},                  // 86
    {"CenThrshldRel", false},                  // 87
    {"VCapMALDI", false},                      // 88
    {"APPIUV", false},                         // 89
    {"FastPolarityEnabled", false},            // 90
    {"VCapMultimode", false},                  // 91
    {"Vaporizer", false},                      // 92
    {nullptr, false},                          // 93
    {"MultimodeSource", false},                // 94
    {"MSMSMode", false},                       // 95
    {"TuneFileName", false},                   // 96
    {"Lens1", false},                          // 97
    {"L2RFEnable", false},                     // 98
    {"L2RFPhase", false},                      // 99
    {"L2RFV", false},                          // 100
    {"OctOff", false},                         // 101
    {"HexRF", false},                          // 102
    {"DDECollEng", true},                      // 103
    {"HVSpare", false},                        // 104
    {"POSpare", false},                        // 105
    {"AMUGain", false},                        // 106
    {"AMUOffset", false},                      // 107
    {"MassGain", false},                       // 108
    {"MassOffset", false},                     // 109
    {"QuadDC", false},                         // 110
    {"MassDAC", false},                        // 111
    {"numAbuns", true},                        // 112
    {"DDECollEngEnable", true},                // 113
    {"DDECIDTable", true},                     // 114
    {"MinRangeSurvey", false},                 // 115
    {"MaxRangeSurvey", false},                 // 116
    {"numTransSurvey", false},                 // 117
    {"CenThrshldAbsSurvey", false},            // 118
    {"CenThrshldRelSurvey", false},            // 119
    {"ActiveExclusionEnabled", true},          // 120
    {"ExcludedAfter", true},                   // 121
    {"ReleaseAfter", true},                    // 122
    {"CenThrshldAbsIon", true},                // 123
    {"CenThrshldRelIon", true},                // 124
    {"MinRangeIon", true},                     // 125
    {"MaxRangeIon", true},                     // 126
    {"numTransIon", true},                     // 127
    {"AutoOn", true},                          // 128
    {"CollEngSlope", true},                    // 129
    {"CollEngOffset", true},                   // 130
    {"AMUWindowSize", true},                   // 131
    {"Oct2RF", false},                         // 132
    {nullptr, false},                          // 133
    {"CCFlow", false},                         // 134
    {"CCGas", false},                          // 135
    {"QuadTemp", false},                       // 136
    {"ExclusionMinMass", true},                // 137
    {"ExclusionMaxMass", true},                // 138
    {"SaveDelta", false},                      // 139
    {"MinRangeTarget", false},                 // 140
    {"MaxRangeTarget", false},                 // 141
    {"numTransTarget", false},                 // 142
    {"TargetMSFreq", true},                    // 143
    {"MinRangeTargetIon", true},               // 144
    {"MaxRangeTargetIon", true},               // 145
    {"numTransTargetIon", true},               // 146
    {"TargetIsoWidth", true},                  // 147
    {"DDECollEngEnableTarget", true},          // 148
    {"CIDTableTarget", true},                  // 149
    {"CollEngSlopeTarget", true},              // 150
    {"CollEngOffsetTarget", true},             // 151
    {"CollEngTarget", true},                   // 152
    {"TargetPrecursors", true},                // 153
    {"ActiveExclusionEnabledTarget", true},    // 154
    {"ExcludedAfterTarget", true},             // 155
    {"ReleaseAfterTarget", true},              // 156
    {"TargetOn", true},                        // 157
    {"TargetMass", true},                      // 158
    {"TargetCharge", true},                    // 159
    {"TargetRetTime", true},                   // 160
    {"TargetDeltaRetTime", true},              // 161
    {"TargetTableIsoWidth", true},             // 162
    {"TargetCollEng", true},                   // 163
    {"TargetScanRate", true},                  // 164
    {"PrecMass", true},                        // 165
    {"PrecDeltaMass", true},                   // 166
    {"AutoMS2Charge", true},                   // 167
    {"AutoMS2PrecType", true},                 // 168
    {"AutoMS2RetTime", true},                  // 169
    {"AutoMS2DeltaRetTime", true},             // 170
    {"IAutoMS2IosWidth", true},                // 171
    {"Isolation Width", true},                 // 172
    {"AutoPrefState", true},                   // 173
    {"AutoDefDeltaRT", true},                  // 174
    {"TargetDefDeltaRT", true},                // 175
    {"TargetDeltaCollEng", true},              // 176
    {"AutoDeltaCollEng", true},                // 177
    {"AutoCollEng", true},                     // 178
    {"AutoDefDeltaMass", true},                // 179
    {"ChargingVolt", false},                   // 180
    {"TargetSlope+1", true},                   // 181
    {"TargetOffset+1", true},                  // 182
    {"TargetSlope+2", true},                   // 183
    {"TargetOffset+2", true},                  // 184
    {"TargetSlope+3", true},                   // 185
    {"TargetOffset+3", true},                  // 186
    {"TargetSlope>+3", true},                  // 187
    {"TargetOffset>+3", true},                 // 188
    {"AutoSlope+1", true},                     // 189
    {"AutoOffset+1", true},                    // 190
    {"AutoSlope+2", true},                     // 191
    {"AutoOffset+2", true},                    // 192
    {"AutoSlope+3", true},                     // 193
    {"AutoOffset+3", true},                    // 194
    {"AutoSlope>+3", true},                    // 195
    {"AutoOffset>+3", true},                   // 196
    {"RefNeb", false},                         // 197
    {"MinRangeTune", false},                   // 198
    {"MaxRangeTune", false},                   // 199
    {"PeakWidth", false},                      // 200
    {"GasTempTune", false},                    // 201
    {"DryingGasTune", false},                  // 202
    {"NebPresTune", false},                    // 203
    {"VCapESTune", false},                     // 204
    {"VCapMultimodeTune", false},              // 205
    {"VCapNanoESTune", false},                 // 206
    {"VCapAPPITune", false},                   // 207
    {"VCapMALDITune", false},                  // 208
    {"VCapChipTune", false},                   // 209
    {"FragmentTune", false},                   // 210
    {"Skim1Tune", false},                      // 211
    {"OctPeakTune", false},                    // 212
    {"TargetDefZ", true},                      // 213
    {"TargetDefIsoWidth", true},               // 214
    {"TargetMSFreqEnabled", true},             // 215
    {"VCapAPCI", false},                       // 216
    {"VCapAPCITune", false},                   // 217
    {"VaporAPCITune", false},                  // 218
    {"SprayChamTypeTune", false},              // 219
    {"enumLenOfTrans", false},                 // 220
    {"MinRangeTOF", false},                    // 221
    {"MaxRangeTOF", false},                    // 222
    {"MinRangeTargetMS1", false},              // 223
    {"MaxRangeTargetMS1", false},              // 224
    {"MinRangeAutoMS1", false},                // 225
    {"MaxRangeAutoMS1", false},                // 226
    {"MinRangeTargetMS2", true},               // 227
    {"MaxRangeTargetMS2", true},               // 228
    {"MinRangeAutoMS2", true},                 // 229
    {"MaxRangeAutoMS2", true},                 // 230
    {"MinRangeTuneEx", false},                 // 231
    {"MaxRangeTuneEx", false},                 // 232
    {"PolarityTune", false},                   // 233
    {"ChargingVoltTune", false},               // 234
    {"IsoWindowShift", false},                 // 235
    {"IsoWindowFactor", false},                // 236
    {"QuadPeakWidthReserved", false},          // 237
    {"AutoSortCharge", true},                  // 238
    {"AutoActiveDelay", true},                 // 239
    {"numTransTune", false},                   // 240
    {"Lens2RFVoltTable", false},               // 241
    {"Lens2RFMassTable", false},               // 242
    {"CollEnergyTune", false},                 // 243
    {"VaporizerTune", false},                  // 244
    {"HighResolutionEnabled", false},          // 245
    {"GainChannel", false},                    // 246
    {"HighGainT0Offset", false},               // 247
    {"LowGainPreampOffset", false},            // 248
    {"DualGainLowHighRatio", false},           // 249
    {"numTransTune2GHz", false},               // 250
    {"numTransTune4GHz", false},               // 251
    {"numTrans2GHz", false},                   // 252
    {"numTransTarget2GHz", false},             // 253
    {"numTransTargetIon2GHz", true},           // 254
    {"numTransSurvey2GHz", false},             // 255
    {"numTransIon2GHz", true},                 // 256
    {"numTrans4GHz", false},                   // 257
    {"numTransTarget4GHz", false},             // 258
    {"numTransTargetIon4GHz", true},           // 259
    {"numTransSurvey4GHz", false},             // 260
    {"numTransIon4GHz", true},                 // 261
    {"CoronaPositiveTune", false},             // 262
    {"CoronaNegativeTune", false},             // 263
    {"SheathGasTempTune", false},              // 264
    {"SheathGasFlowTune", false},              // 265
    {"SheathGasTemp", false},                  // 266
    {"SheathGasFlow", false},                  // 267
    {"FastPolarityTuneEnabled", false},        // 268
    {"ViewContext", false},                    // 269
    {"FastPolSwDel", false},                   // 270
    {"VCapXESI", false},                       // 271
    {"VCapXESITune", false},                   // 272
    {"NozzleVoltage", false},                  // 273
    {"NozzleVoltageTune", false},              // 274
    {"PrecursorAbundBasedScanSpeed", true},    // 275
    {"ExclMediumAndWideIsolationRange", true}, // 276
    {"AcquisitionRateTune", false},            // 277
    {"AcquisitionRateMS", false},              // 278
    {"AcquisitionRateMSMS", false},            // 279
    {"Hex2DC", false},                         // 280
    {"Hex2RF", false},                         // 281
    {"Hex2DV", false},                         // 282
    {"Hex3DC", false},                         // 283
    {"ExtractorDC", false},                    // 284
    {"AcqHoldOffDelayTime", false},            // 285
    {"PreAmpOffsetGeneral", false},            // 286
    {"PreAmpOffset2GHzDualGain", false},       // 287
    {"PreAmpOffset4GHzHighResolution", false}, // 288
    {"AutoMSMSPreferredOnly", true},           // 289
    {"PurityFunction", true},                  // 290
    {"PurityStringency", true},                // 291
    {"PurityCutoff", true},                    // 292
    {"DEDeveloperParameters", true},           // 293
    {"IsotopeModel", true},                    // 294
    {"AutoMultipleCE", true},                  // 295
    {"TargetMultipleCE", true},                // 296
    {"FunnelDC", false},                       // 297
    {"FunnelDeltaV1", false},                  // 298
    {"FunnelRF_HP", false},                    // 299
    {"FunnelDeltaV2", false},                  // 300
    {"FunnelRF_LP", false},                    // 301
    {"TargetMS2TIC", true},                    // 302
    {"UseMS2AccLimit", true},                  // 303
    {"UseDynPrecursorRejection", true},        // 304
    {"VCapGCAPCI", false},                     // 305
    {"CESlopesAuto", true},                    // 306
    {"CEOffsetsAuto", true},                   // 307
    {"CESlopesTarget", true},                  // 308
    {"CEOffsetsTarget", true},                 // 309
    {"CERampChargeAuto", true},                // 310
    {"CERampChargeTarget", true},              // 311
    {"SlicerPositionTune", false},             // 312
    {"CollEnergy", false},                     // 313
    {"FunnelDC_Acq", false},                   // 314
    {"FunnelRF_HP_Acq", false},                // 315
    {"FunnelRF_LP_Acq", false},                // 316
};

constexpr const char* kActualSlots[kActualSlotCount] = {
    "GasTemp",         // 0
    "Vapor",           // 1
    "DryingGas",       // 2
    "NebPres",         // 3
    "RoughVac",        // 4
    "OctKnee",         // 5
    "CapCur",          // 6
    "ChamCur",         // 7
    "CoronaVol",       // 8
    "Turbo1Spd",       // 9
    "Turbo2Spd",       // 10
    "Turbo3Spd",       // 11
    "Turbo1Pwr",       // 12
    "Turbo2Pwr",       // 13
    "Turbo3Pwr",       // 14
    "GasTpDrv",        // 15
    "VapTpDrv",        // 16
    "NebPrDrv",        // 17
    nullptr,           // 18
    "DivertValve",     // 19
    "SprayChamType",   // 20
    "FaultReg",        // 21
    "ExperIndex",      // 22
    "Polarity",        // 23
    "Status",          // 24
    "StopTime",        // 25
    "APPIUV",          // 26
    nullptr,           // 27
    "VCapES",          // 28
    nullptr,           // 29
    nullptr,           // 30
    nullptr,           // 31
    nullptr,           // 32
    "QuadTemp",        // 33
    "CDS",             // 34
    "CCFlow",          // 35
    "HighVac",         // 36
    "FirmwareVersion", // 37
    "SerialNumber",    // 38
    "Vapor",           // 39
    "RefNeb",          // 40
};

// Slot ranges, first and last inclusive, in lookup order.
using SlotRanges = std::initializer_list<std::pair<int32_t, int32_t>>;

constexpr SlotRanges kFirstSetpointLookups = {
    {0, 3},     {88, 88},   {91, 91},   {4, 5},     {262, 263}, {6, 8},     {18, 18},   {9, 12},
    {216, 216}, {305, 305}, {92, 92},   {13, 17},   {139, 139}, {19, 23},   {35, 35},   {101, 102},
    {36, 36},   {280, 284}, {37, 39},   {41, 55},   {97, 98},   {100, 100}, {99, 99},   {241, 242},
    {56, 57},   {113, 113}, {112, 112}, {114, 114}, {306, 316}, {210, 211}, {198, 199}, {231, 232},
    {201, 209}, {212, 212}, {217, 218}, {244, 244}, {219, 219}, {233, 234}, {243, 243}, {245, 249},
    {82, 87},   {59, 59},   {25, 25},   {95, 96},   {104, 105}, {108, 109}, {106, 107}, {110, 110},
    {28, 28},   {286, 288}, {29, 29},   {90, 90},   {268, 268}, {94, 94},   {111, 111}, {132, 132},
    {134, 136}, {250, 261}, {264, 267}, {269, 276}, {289, 304}};

constexpr SlotRanges kActualLookups = {{0, 0},   {2, 2},   {1, 1},   {3, 4}, {36, 36}, {6, 17},
                                       {19, 26}, {28, 28}, {33, 35}, {5, 5}, {37, 40}};

constexpr SlotRanges kSecondSetpointLookups = {
    {115, 122}, {125, 127}, {123, 124}, {103, 103}, {129, 130}, {172, 172}, {137, 138},
    {131, 131}, {173, 173}, {128, 128}, {165, 171}, {178, 178}, {140, 143}, {215, 215},
    {144, 164}, {175, 175}, {174, 174}, {213, 214}, {176, 177}, {179, 196}, {200, 200},
    {197, 197}, {220, 230}, {235, 240}, {89, 89},   {277, 279}, {285, 285}};

// A failed lookup: traced, a beep, and the question. OK clears the error
// (the slot keeps -1); Cancel raises it to the caller of the build.
void lookupFailed(EditorThreadState& state, const VbError& error) {
    TraceObj trace;
    const std::string type = InstrumentTypeString(state);
    trace.TR_PRINT(type + " " + uiErrorText("", error));
    trace.TR_PRINT("Beep");
    const PromptAnswer answer =
        showPrompt("WARNING! qvlmsconfiguration.xml is out of sync!\r\n\r\n"
                   "Click OK to Ignore, Cancel to Continue with error.",
                   type + " UI Initialization Error", PromptButtons::OkCancel, PromptIcon::Warning);
    if (answer == PromptAnswer::Cancel)
        throw error;
}

template <class Lookup>
void lookUp(EditorThreadState& state, int32_t* table, const char* name, Lookup lookup) {
    int32_t index = -1;
    const HRESULT hr = lookup(Bstr(name), &index);
    if (FAILED(hr)) {
        lookupFailed(state, vbErrorFromCall(hr));
        return;
    }
    *table = index;
}

void lookUpSetpoints(EditorThreadState& state, SlotRanges ranges) {
    for (const auto& [first, last] : ranges)
        for (int32_t slot = first; slot <= last; ++slot) {
            const SetpointSlotName& s = kSetpointSlots[slot];
            int32_t* target = &state.ParmIntNameArray[slot];
            if (s.dataDependent)
                lookUp(state, target, s.name, [&](const Bstr& n, int32_t* i) {
                    return state.g_QvlMSDDESetpoint->DDESetpointIndex(n, i);
                });
            else
                lookUp(state, target, s.name, [&](const Bstr& n, int32_t* i) {
                    return state.g_QvlMSSetpoints->SetpointIndex(n, i);
                });
        }
}

} // namespace

const SetpointSlotName& setpointSlotName(int32_t slot) {
    return kSetpointSlots[slot];
}

const char* actualSlotName(int32_t slot) {
    return kActualSlots[slot];
}

void InitParmAndActualIntNameArrays(EditorThreadState& state) {
    TraceObj trace;
    trace.TR_ENTRY(5, "InitParmAndActualIntNameArrays");
    if (!state.g_QvlMSSetpoints) {
        trace.TR_PRINT("Error g_QvlMSSetpoints is Nothing");
        return;
    }
    if (!state.g_QvlMSDDESetpoint) {
        trace.TR_PRINT("Error g_QvlMSDDESetpoint is Nothing");
        return;
    }
    if (!state.g_QvlMSActuals) {
        trace.TR_PRINT("Error g_QvlMSActuals is Nothing");
        return;
    }
    state.ParmIntNameArray.fill(-1);
    lookUpSetpoints(state, kFirstSetpointLookups);
    state.ActualIntNameArray.fill(-1);
    for (const auto& [first, last] : kActualLookups)
        for (int32_t slot = first; slot <= last; ++slot)
            lookUp(
                state, &state.ActualIntNameArray[slot], kActualSlots[slot],
                [&](const Bstr& n, int32_t* i) { return state.g_QvlMSActuals->ActualIndex(n, i); });
    lookUpSetpoints(state, kSecondSetpointLookups);
}
