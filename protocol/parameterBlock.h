// The control parameter block CCntlParamsStruct_t: 385 words, one setting
// each, in the parameter atom (type 800), the parameter response (0x40000320)
// and every data container. Words 0-54 and 65-344 are floats, 55-64 and
// 345-376 signed integers, 377-384 the fault flag words.
#pragma once

#include <cstdint>

#include "atom.h"

enum EnumCntlPropsIDs_t : int {
    e_temperature = 0,
    e_vP1 = 1,
    e_vLiner = 2,
    e_vPulse1 = 3,
    e_v2DC = 4,
    e_vM1 = 5,
    e_vM2 = 6,
    e_vMcpBack = 7,
    e_vScint = 8,
    e_parm_vPulse2 = 9,
    e_parm_version = 10,
    e_parm_appiLamp = 11,
    e_parm_extra11 = 12,
    e_parm_appiVoltage = 13,
    e_runRetentionTime = 14,
    e_parm_extra13 = 15,
    e_numberOfPoints = 16,
    e_numberOfTransients = 17,
    e_preampOffset = 18,
    e_parm_extra15 = 19,
    e_parm_extra16 = 20,
    e_zone0 = 21,
    e_analyzer = 22,
    e_zone2 = 23,
    e_zone3 = 24,
    e_zone4 = 25,
    e_zone5 = 26,
    e_gasTemp = 27,
    e_vaporizer = 28,
    e_roughVac = 29,
    e_highVac = 30,
    e_capCur = 31,
    e_chamCur = 32,
    e_coronaVol = 33,
    e_dryingGas = 34,
    e_nebPres = 35,
    e_zone15 = 36,
    e_turbo1Spd = 37,
    e_turbo2Spd = 38,
    e_turbo1Pwr = 39,
    e_turbo2Pwr = 40,
    e_rfDrive = 41,
    e_qdTpDrv = 42,
    e_gasTpDrv = 43,
    e_vapTpDrv = 44,
    e_nebPrDrv = 45,
    e_gasFloDrv = 46,
    e_delaySens = 47,
    e_auxInput = 48,
    e_otherDet = 49,
    e_valve_3 = 50,
    e_valve_4 = 51,
    e_cds_valve = 52,
    e_msstream_valve = 53,
    e_extra_valve3 = 54,
    e_numberOfDataRanges = 55,
    e_long_extra1 = 56,
    e_long_extra2 = 57,
    e_long_extra3 = 58,
    e_long_extra4 = 59,
    e_inletType = 60,
    e_sprayChamberType = 61,
    e_run_state = 62,
    e_period_tag = 63,
    e_experiment_tag = 64,
    e_ion_polarity = 65,
    e_esCap = 73,
    e_esChamber = 81,
    e_esExtra1 = 89,
    e_esExtra2 = 97,
    e_apciCap = 105,
    e_apciChamber = 113,
    e_coronaCur = 121,
    e_coronaCurNeg = 129,
    e_apciExtra1 = 137,
    e_apciExtra2 = 145,
    e_apciExtra3 = 153,
    e_apciExtra4 = 161,
    e_vPMT = 169,
    e_fragUnlnk = 177,
    e_fragment = 185,
    e_skim1 = 193,
    e_skim2 = 201,
    e_octDC1 = 209,
    e_lens1 = 217,
    e_lens2 = 225,
    e_octDC2 = 233,
    e_octDC3 = 241,
    e_ionFocus = 249,
    e_qDC1 = 257,
    e_qDC2 = 265,
    e_slitLeft = 273,
    e_slitRight = 281,
    e_slicer = 289,
    e_quaddc = 297,
    e_octpeak = 305,
    e_octknee = 313,
    e_esl2dc = 321,
    e_esl2en = 329,
    e_esl2ph = 337,
    e_pulse_delay_segments = 345,
    e_pulse_width_segments = 353,
    e_range_start_segments = 361,
    e_range_length_segments = 369,
    e_fault_registers = 377,
    // Entries of arrays that carry other settings.
    e_slicerIndex = 86,
    e_midSlit = 93,
    e_lens3 = 101,
    e_slitExit = 117,
    // Limits.
    e_max_float_props = 55,
    e_max_enum_props = 65,
    e_max_cntl_props = 345,
    e_max_mask_props = 385,
    e_max_num_setpoints = 385,
    e_max_scan_segment_index = 8,
    e_max_data_ranges = 8,
    e_scan_segments = 35,
    e_ccgas = 386,  // bound to index 25 by the parameter table
    e_ccflow = 387, // bound to index 26
};

struct CCntlParamsStruct_t {
    float m_temperature;           // 0
    float m_vP1;                   // 1
    float m_vLiner;                // 2
    float m_vPulse1;               // 3
    float m_v2DC;                  // 4
    float m_vM1;                   // 5
    float m_vM2;                   // 6
    float m_vMcpBack;              // 7
    float m_vScint;                // 8
    float m_vPulse2;               // 9
    float m_parm_version;          // 10
    float m_parm_appiLamp;         // 11
    float m_parm_extra11;          // 12
    float m_parm_appiVoltage;      // 13
    float m_runRetentionTime;      // 14
    float m_parm_extra13;          // 15
    float m_numberOfPoints;        // 16
    float m_numberOfTransients;    // 17
    float m_preampOffset;          // 18
    float m_parm_extra15;          // 19
    float m_parm_extra16;          // 20
    float m_zone0;                 // 21
    float m_analyzer;              // 22
    float m_zone2;                 // 23
    float m_zone3;                 // 24
    float m_zone4;                 // 25
    float m_zone5;                 // 26
    float m_gasTemp;               // 27
    float m_vaporizer;             // 28
    float m_roughVac;              // 29
    float m_highVac;               // 30
    float m_capCur;                // 31
    float m_chamCur;               // 32
    float m_coronaVol;             // 33
    float m_dryingGas;             // 34
    float m_nebPres;               // 35
    float m_zone15;                // 36
    float m_turbo1Spd;             // 37
    float m_turbo2Spd;             // 38
    float m_turbo1Pwr;             // 39
    float m_turbo2Pwr;             // 40
    float m_rfDrive;               // 41
    float m_qdTpDrv;               // 42
    float m_gasTpDrv;              // 43
    float m_vapTpDrv;              // 44
    float m_nebPrDrv;              // 45
    float m_gasFloDrv;             // 46
    float m_delaySens;             // 47
    float m_auxInput;              // 48
    float m_otherDet;              // 49
    float m_valve_3;               // 50
    float m_valve_4;               // 51
    float m_cds_valve;             // 52
    float m_msstream_valve;        // 53
    float m_extra_valve3;          // 54
    int32_t m_lNumberOfDataRanges; // 55
    int32_t m_lExtra1;             // 56
    int32_t m_lExtra2;             // 57
    int32_t m_lExtra3;             // 58
    int32_t m_lExtra4;             // 59
    int32_t m_ulInletType;         // 60
    int32_t m_ulSprayChamberType;  // 61
    int32_t m_lRunState;           // 62
    int32_t m_lPeriodTag;          // 63
    int32_t m_lExperimentTag;      // 64
    float m_ion_polarity[8];       // 65-72
    float m_esCap[8];              // 73-80
    float m_esChamber[8];          // 81-88
    float m_esExtra1[8];           // 89-96
    float m_esExtra2[8];           // 97-104
    float m_apciCap[8];            // 105-112
    float m_apciChamber[8];        // 113-120
    float m_coronaCur[8];          // 121-128
    float m_coronaCurNeg[8];       // 129-136
    float m_apciExtra1[8];         // 137-144
    float m_apciExtra2[8];         // 145-152
    float m_apciExtra3[8];         // 153-160
    float m_apciExtra4[8];         // 161-168
    float m_vPMT[8];               // 169-176
    float m_fragUnlnk[8];          // 177-184
    float m_fragment[8];           // 185-192
    float m_skim1[8];              // 193-200
    float m_skim2[8];              // 201-208
    float m_octDC1[8];             // 209-216
    float m_lens1[8];              // 217-224
    float m_lens2[8];              // 225-232
    float m_octDC2[8];             // 233-240
    float m_octDC3[8];             // 241-248
    float m_ionFocus[8];           // 249-256
    float m_qDC1[8];               // 257-264
    float m_qDC2[8];               // 265-272
    float m_slitLeft[8];           // 273-280
    float m_slitRight[8];          // 281-288
    float m_slicer[8];             // 289-296
    float m_quaddc[8];             // 297-304
    float m_octpeak[8];            // 305-312
    float m_octknee[8];            // 313-320
    float m_esl2dc[8];             // 321-328
    float m_esl2en[8];             // 329-336
    float m_esl2ph[8];             // 337-344
    int32_t m_lfPulseDelays[8];    // 345-352
    int32_t m_lfPulseWidths[8];    // 353-360
    int32_t m_lfRangeStart[8];     // 361-368
    int32_t m_lfRangeLength[8];    // 369-376
    uint32_t m_lfFaults[8];        // 377-384
};
static_assert(sizeof(CCntlParamsStruct_t) == 385 * 4);

inline constexpr int kBlockWords = e_max_num_setpoints;
inline constexpr int kBlockArrayEntries = e_max_scan_segment_index;

// Entries 4 to 7 of the polarity array carry scalar settings.
inline constexpr int e_dataDelay = e_ion_polarity + 4;        // 69
inline constexpr int e_peakPicking = e_ion_polarity + 5;      // 70
inline constexpr int e_dualGainMode = e_ion_polarity + 6;     // 71
inline constexpr int e_acquisitionSpeed = e_ion_polarity + 7; // 72: 1, 2 or 4 GHz

// True for the words carried as signed integers (55-64, 345-376).
constexpr bool blockWordIsInteger(int index) {
    return (index >= e_max_float_props && index < e_max_enum_props) ||
           (index >= e_max_cntl_props && index < e_fault_registers);
}

// The parameter atom and the response: header, setpoint block, readback block.
inline constexpr uint32_t kParmAtomWords = 795;
inline constexpr int kParmSetpointWord = kAtomHeaderWords;                // 25
inline constexpr int kParmReadbackWord = kParmSetpointWord + kBlockWords; // 410
// The firmware's stored blocks: header and one block.
inline constexpr uint32_t kParmStateAtomWords = kParmReadbackWord; // 410
static_assert(kParmAtomWords == kParmReadbackWord + kBlockWords);

// The two blocks of a parameter atom, a response or a data container (which
// keeps the parameter atom's first 795 words).
inline uint32_t* setpointBlock(uint32_t* atom) {
    return atom + kParmSetpointWord;
}
inline const uint32_t* setpointBlock(const uint32_t* atom) {
    return atom + kParmSetpointWord;
}
inline uint32_t* readbackBlock(uint32_t* atom) {
    return atom + kParmReadbackWord;
}
inline const uint32_t* readbackBlock(const uint32_t* atom) {
    return atom + kParmReadbackWord;
}

// The parameter response (0x40000320) has the parameter atom's layout; of its
// header only these words carry information: length 795, type, source 3, the
// run time of the response (float) in word 5, and 0 in words 6 and 12.
inline constexpr uint32_t kParmResponseSource = kSrcServer;
// Readback index 10 holds the firmware version from start-up on.
inline constexpr float kFirmwareVersionReadback = 14.570f;

inline void setParmResponseHeader(uint32_t* atom, float responseRunTime) {
    atom[CAtom::ulLen] = kParmAtomWords;
    atom[CAtom::ulType] = eTypeParameterResponse;
    atom[CAtom::ulSrc] = kParmResponseSource;
    atom[CAtom::m_fTimeStamp] = floatToWord(responseRunTime);
    atom[CAtom::m_ulDataFormat] = 0;
    atom[kCycleTypeWord] = 0;
}

inline float blockFloat(const uint32_t* block, int index) {
    return wordToFloat(block[index]);
}
inline int32_t blockInt(const uint32_t* block, int index) {
    return wordToInt(block[index]);
}
inline void setBlockFloat(uint32_t* block, int index, float v) {
    block[index] = floatToWord(v);
}
inline void setBlockInt(uint32_t* block, int index, int32_t v) {
    block[index] = intToWord(v);
}

// Word `index` of a block as a float: integer words are converted, the others
// read as floats (the fault words therefore read as their bits).
inline float parmValueOffset(const uint32_t* block, int index) {
    return blockWordIsInteger(index) ? static_cast<float>(blockInt(block, index))
                                     : blockFloat(block, index);
}

// The activation run time of a parameter atom: block index 14, atom word 39.
inline float parmAtomRunTime(const uint32_t* atom) {
    return blockFloat(atom + kParmSetpointWord, e_runRetentionTime);
}

// A block asks for fast polarity switching with two or more experiments whose
// first two liner voltages differ.
inline bool asksFastPolaritySwitch(const uint32_t* block) {
    return blockInt(block, e_experiment_tag) > 1 &&
           blockFloat(block, e_esChamber) != blockFloat(block, e_esChamber + 1);
}
