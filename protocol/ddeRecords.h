// Records of the data-dependent setup atom (type 108) and the control atom
// (type 109): the driver builds them, the firmware relays them unchanged and
// the decision engine applies them. Every record is packed (a double may sit
// at an offset that is not a multiple of 8), so it is only ever read and
// written as bytes through memcpy. The cycle records are in ddeCycle.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "atom.h"

// Guard word of every setup atom (s_DDESetup_Header::AccessControl): the
// driver writes it, the engine applies no setup that lacks it.
inline constexpr int32_t kDDESetupAccessControl = 0x0DDE0108;

// Control states (payload word 0 of a 109 atom) and the engine's control state.
enum EDDEStatus : int32_t {
    DDE_PAUSE = 100,
    DDE_EXIT = 200,
    DDE_CONTINUE = 300,
    DDE_STATUS = 400,
};

// Experiment codes: the int32 after the calibration coefficients of a setup.
enum EDDEExperiment : int32_t {
    DDE_CALIBRATIONUPDATE = 50, // only the coefficients are taken over
    DDE_AUTOMSMS = 400,
    DDE_HIGHLOWCOLLISION = 500,
    DDE_TARGETEDMSMS = 3000, // runs as 500 while the high-low marker file exists
};

// Cycle modes (s_DDECycle::m_lReserved_01).
enum EDDECycleMode : int32_t {
    DDE_AUTOMSMSCYCLE = 0,
    DDE_TARGETEDMSMSCYCLE = 1,
    DDE_HIGHLOWCOLLISIONCYCLE = 3,
};

inline constexpr uint32_t kDDECtrlAtomWords = kAtomHeaderWords + 1; // 26
inline constexpr int kDDECtrlStateWord = 0;                         // payload word

#pragma pack(push, 1)

struct s_DDESetup_Header {
    int32_t AccessControl;    // kDDESetupAccessControl
    int32_t MaxNumPrecursors; // 0: nothing is selected
    int32_t InclusionElements;
    int32_t ExclusionElements;
    int32_t CalibrationParms;
    int32_t CIDTableEntries;
    int32_t NumberTransientEntries;
    int32_t digest;
    int32_t runstate;
    int32_t lReserved01;
    int32_t lReserved02;
    int32_t lReserved03;
};

// One inclusion-list entry; the exclusion list uses the same record.
struct s_PeakInclusion {
    double peakCenter; // m/z
    double centerMass;
    double startPeak;
    double endPeak;
    double width; // ppm (exclusion: m/z units when lReserved02 is 1)
    double shift;
    int32_t iCharge;
    double fragmenter;      // volts
    double collisionEnergy; // volts; -1 or less: from the collision-energy table
    int32_t starttime;      // tenths of a second
    int32_t endtime;        // tenths of a second
    int32_t startcounter;
    int32_t endcounter;
    uint32_t attribute;
    int32_t lReserved01; // inclusion: isolation width code, negative: the experiment's
    int32_t lReserved02; // inclusion: MS/MS transients; exclusion: 1 = width in m/z
    int32_t lReserved03;
    int32_t lReserved04;
    double dReserved01; // inclusion: abundance of the precursor found
    double dReserved02; // inclusion: flight time of its peak, ns
};
using s_PeakExclusion = s_PeakInclusion;

struct s_PeakFinderSetup {
    double thresholdMSAbs; // counts
    double thresholdMSRel; // percent
    double thresholdMSMSAbs;
    double thresholdMSMSRel;
    double amuWindowSize;
    int32_t lReserved01;
    double dReserved01; // default matching window, ppm
};

struct s_CIDTable {
    double mass;
    double collisionEnergy;
    int32_t charge;
    int32_t parm2;
    int32_t iJustOneSlope; // 1: slope_Z1/offset_Z1 for every charge
    double slope_Z1;
    double offset_Z1;
    double slope_Z2;
    double offset_Z2;
    double slope_Z3;
    double offset_Z3;
    double slope_Z4;
    double offset_Z4;
    int32_t lReserved01;
    int32_t lReserved02;
    double dReserved01; // slope for an unknown charge
    double dReserved02; // offset for an unknown charge
};

struct s_NumTransientTable {
    double mass;
    int32_t numTransients;
    int32_t parm1;
    int32_t parm2;
    int32_t lReserved01;
    int32_t lReserved02;
    double dReserved01;
    double dReserved02;
};

struct s_ExpSpecifier {
    int32_t isolationWidth; // 1 narrow, 2 medium, 3 wide
    int32_t starttime;
    int32_t endtime; // exclusion time, ms
    int32_t startcounter;
    int32_t endcounter; // MS/MS spectra of one precursor before it is excluded
    double scanRangeStartMS;
    double scanRangeEndMS;
    double scanRangeStartMSMS;
    double scanRangeEndMSMS;
    int32_t numTransientsMS;
    int32_t numTransientsMSMS;
    int32_t ionizationMode_MS;
    int32_t ionizationMode_MSMS;
    int32_t iChargePreference;
    int32_t iFirstPreferredCharge;
    int32_t iSecondPreferredCharge;
    int32_t iThirdPreferredCharge;
    int32_t iForthPreferredCharge;
    double narrowIsoWindowWidth;
    double narrowIsoWindowTolerance;
    double narrowIsoMassTolerance;
    double narrowIsoWindowShift;
    double mediumIsoWindowWidth;
    double mediumIsoWindowTolerance;
    double mediumIsoMassTolerance;
    double mediumIsoWindowFactor;
    double wideIsoWindowWidth;
    double wideIsoWindowTolerance;
    double wideIsoMassTolerance;
    double wideIsoWindowFactor;
    int32_t lReserved01; // fifth preferred charge
    int32_t lReserved02; // precursor abs. threshold
    int32_t lReserved03; // MS/MS transient mode: 1 or 3 switch the transient ramp on
    double dReserved01;  // interleaved survey scans, per second
    double dReserved02;
    double dReserved03;
};

inline constexpr int kExtraParmsReserved = 20;

struct s_DE_ExtraParms {
    int32_t lPreferredOnly;
    int32_t useMS2AccLimit;
    double dPurityStringency; // percent on the wire
    double dPurityCutoff;     // percent on the wire
    double dTargetMS2TIC;     // counts
    int32_t lIsotopModel;
    int32_t useDynPrecursorRejection;
    double dPrecursorThresholdAbs; // counts
    double dPrecursorThresholdPct; // percent of the highest survey peak
    double dReserved[kExtraParmsReserved];
};

#pragma pack(pop)

static_assert(sizeof(s_DDESetup_Header) == 48);
static_assert(offsetof(s_DDESetup_Header, CalibrationParms) == 16);
static_assert(offsetof(s_DDESetup_Header, runstate) == 32);
static_assert(offsetof(s_DDESetup_Header, lReserved03) == 44);

static_assert(sizeof(s_PeakInclusion) == 120);
static_assert(offsetof(s_PeakInclusion, width) == 32);
static_assert(offsetof(s_PeakInclusion, iCharge) == 48);
static_assert(offsetof(s_PeakInclusion, fragmenter) == 52);
static_assert(offsetof(s_PeakInclusion, collisionEnergy) == 60);
static_assert(offsetof(s_PeakInclusion, starttime) == 68);
static_assert(offsetof(s_PeakInclusion, endtime) == 72);
static_assert(offsetof(s_PeakInclusion, attribute) == 84);
static_assert(offsetof(s_PeakInclusion, lReserved01) == 88);
static_assert(offsetof(s_PeakInclusion, lReserved02) == 92);
static_assert(offsetof(s_PeakInclusion, dReserved01) == 104);
static_assert(offsetof(s_PeakInclusion, dReserved02) == 112);

static_assert(sizeof(s_PeakFinderSetup) == 52);
static_assert(offsetof(s_PeakFinderSetup, amuWindowSize) == 32);
static_assert(offsetof(s_PeakFinderSetup, lReserved01) == 40);
static_assert(offsetof(s_PeakFinderSetup, dReserved01) == 44);

static_assert(sizeof(s_CIDTable) == 116);
static_assert(offsetof(s_CIDTable, iJustOneSlope) == 24);
static_assert(offsetof(s_CIDTable, slope_Z1) == 28);
static_assert(offsetof(s_CIDTable, offset_Z1) == 36);
static_assert(offsetof(s_CIDTable, slope_Z2) == 44);
static_assert(offsetof(s_CIDTable, slope_Z3) == 60);
static_assert(offsetof(s_CIDTable, slope_Z4) == 76);
static_assert(offsetof(s_CIDTable, offset_Z4) == 84);
static_assert(offsetof(s_CIDTable, lReserved01) == 92);
static_assert(offsetof(s_CIDTable, lReserved02) == 96);
static_assert(offsetof(s_CIDTable, dReserved01) == 100);
static_assert(offsetof(s_CIDTable, dReserved02) == 108);

static_assert(sizeof(s_NumTransientTable) == 44);
static_assert(offsetof(s_NumTransientTable, numTransients) == 8);
static_assert(offsetof(s_NumTransientTable, lReserved02) == 24);
static_assert(offsetof(s_NumTransientTable, dReserved01) == 28);
static_assert(offsetof(s_NumTransientTable, dReserved02) == 36);

static_assert(sizeof(s_ExpSpecifier) == 220);
static_assert(offsetof(s_ExpSpecifier, endcounter) == 16);
static_assert(offsetof(s_ExpSpecifier, scanRangeStartMS) == 20);
static_assert(offsetof(s_ExpSpecifier, scanRangeEndMSMS) == 44);
static_assert(offsetof(s_ExpSpecifier, numTransientsMS) == 52);
static_assert(offsetof(s_ExpSpecifier, ionizationMode_MSMS) == 64);
static_assert(offsetof(s_ExpSpecifier, iChargePreference) == 68);
static_assert(offsetof(s_ExpSpecifier, iFirstPreferredCharge) == 72);
static_assert(offsetof(s_ExpSpecifier, iForthPreferredCharge) == 84);
static_assert(offsetof(s_ExpSpecifier, narrowIsoWindowWidth) == 88);
static_assert(offsetof(s_ExpSpecifier, narrowIsoWindowShift) == 112);
static_assert(offsetof(s_ExpSpecifier, mediumIsoWindowWidth) == 120);
static_assert(offsetof(s_ExpSpecifier, mediumIsoWindowFactor) == 144);
static_assert(offsetof(s_ExpSpecifier, wideIsoWindowWidth) == 152);
static_assert(offsetof(s_ExpSpecifier, wideIsoWindowFactor) == 176);
static_assert(offsetof(s_ExpSpecifier, lReserved01) == 184);
static_assert(offsetof(s_ExpSpecifier, lReserved03) == 192);
static_assert(offsetof(s_ExpSpecifier, dReserved01) == 196);
static_assert(offsetof(s_ExpSpecifier, dReserved02) == 204);
static_assert(offsetof(s_ExpSpecifier, dReserved03) == 212);

static_assert(sizeof(s_DE_ExtraParms) == 216);
static_assert(offsetof(s_DE_ExtraParms, dPurityStringency) == 8);
static_assert(offsetof(s_DE_ExtraParms, dPurityCutoff) == 16);
static_assert(offsetof(s_DE_ExtraParms, dTargetMS2TIC) == 24);
static_assert(offsetof(s_DE_ExtraParms, lIsotopModel) == 32);
static_assert(offsetof(s_DE_ExtraParms, useDynPrecursorRejection) == 36);
static_assert(offsetof(s_DE_ExtraParms, dPrecursorThresholdAbs) == 40);
static_assert(offsetof(s_DE_ExtraParms, dPrecursorThresholdPct) == 48);
static_assert(offsetof(s_DE_ExtraParms, dReserved) == 56);

// Byte positions of the records inside a setup atom's payload, which follow
// from the header's five counts alone (nothing in the payload describes
// itself). Computed in 64 bits from counts taken as at least 0, so that any
// header gives offsets without overflow.
struct DDESetupLayout {
    uint64_t inclusion;      // I x s_PeakInclusion
    uint64_t exclusion;      // E x s_PeakExclusion
    uint64_t peakFinder;     // s_PeakFinderSetup
    uint64_t cidTable;       // C x s_CIDTable
    uint64_t numTransTable;  // N x s_NumTransientTable
    uint64_t expSpecifier;   // s_ExpSpecifier
    uint64_t calibration;    // P x double
    uint64_t experimentCode; // int32
    uint64_t extraParms;     // s_DE_ExtraParms
    uint64_t payloadBytes;   // end of the extra parameters
    uint64_t atomWords;      // ulLen the counts require, header included
};

DDESetupLayout locateDDESetup(const s_DDESetup_Header& header);

// 1 when every count meets its lower limit (I, E, C, N at least 1, P at least 2).
int ddeSetupCountsValid(const s_DDESetup_Header& header);

// A setup atom's words for the given counts with every record zero but the
// header's guard and counts (the form the driver fills). Returns ulLen.
// `words` must hold locateDDESetup(counts).atomWords words.
uint32_t initDDESetupAtom(uint32_t* words, const s_DDESetup_Header& counts);

// Packed records at a byte offset of a payload, copied out or in.
template <class T>
T readDDERecord(const uint32_t* payload, uint64_t byteOffset) {
    static_assert(std::is_trivially_copyable_v<T>);
    T record;
    std::memcpy(&record, reinterpret_cast<const unsigned char*>(payload) + byteOffset, sizeof(T));
    return record;
}

template <class T>
void writeDDERecord(uint32_t* payload, uint64_t byteOffset, const T& record) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(reinterpret_cast<unsigned char*>(payload) + byteOffset, &record, sizeof(T));
}
