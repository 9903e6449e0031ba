// DSP parameter sets: the one atom (type 26 or 30) that reconfigures
// acquisition on the board, built from a new setpoint block: points and
// spacing limits, dual gain and peak picking, data ranges, pulser timing, the
// address/data pairs of the bus writes and, with two or more experiments, one
// experiment set per experiment and repeat. Built by the main task under the
// parameter lock; the globals describe the last set sent and are read by the
// data path (stamping, dual-gain merge) on the same task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dspParmSet.h"
#include "parameterBlock.h"

inline constexpr int kMaxDspPoints = 573'440; // largest record the board takes
inline constexpr int kDspPointGranule = 32;   // records are whole multiples of 32 points

// Sample-spacing codes of block word 72 and the board's acquisition modes.
inline constexpr int kSpacing1GHz = 1; // 0 is taken as 1
inline constexpr int kSpacing2GHz = 2;
inline constexpr int kSpacing4GHz = 4;
inline constexpr uint32_t kAcqMode1GHz = 5; // reserved_02 for codes 0 and 1
inline constexpr uint32_t kAcqModeDualGain = 4;

// Fixed bus addresses of the pairs.
inline constexpr uint32_t kFunnelControlAddress = 2052;
inline constexpr uint32_t kPeakPickingAddress = 92;
inline constexpr uint32_t kPeakPickingOn = 0x10005FF;
inline constexpr uint32_t kJitterAddress = 84;
inline constexpr uint32_t kZanborControlAddress = 1336;
inline constexpr uint32_t kMidSlitAddress = 1555;
inline constexpr uint32_t kLens3Address = 1556;
inline constexpr uint32_t kSlitExitAddress = 1562;
inline constexpr uint32_t kCellEntranceAddress = 1553;
inline constexpr uint32_t kDeltaVAddress = 1572;
inline constexpr uint32_t kCellExitAddress = 1561;
inline constexpr uint32_t kZanborLinerAddress = 1331;
inline constexpr uint32_t kAcquisitionPolarityAddress = 240;
inline constexpr uint32_t kZanborFrameAddress = 1334;
// Funnel polarity words of register 2052.
inline constexpr uint32_t kFunnelPolarity16 = 16;
inline constexpr uint32_t kFunnelPolarity20 = 20;
// The mid slit, slicer lens (lens 3) and slit exit go out with every set as
// their own words, whatever their rows' conversions: whether an address is
// one of theirs, the word for a voltage at one of their addresses (0 for any
// other address), and the volts a word written there stands for (0 returned
// for any other address).
bool isSlitLensAddress(uint32_t address);
uint32_t slitLensWord(uint32_t address, float volts);
int slitLensValue(uint32_t address, uint32_t word, double* volts);

// The preamplifier offsets go to the set mirrored about this value (set word
// = 2 x 31,000 - offset, within the row's limits).
inline constexpr float kPreampZeroOffset = 31'000.0f;
// The preamplifier offset, in the row's DAC counts, that a set word carries.
double preampOffsetOfSetWord(uint32_t word);

// Pulser control and acquisition polarity: negative ions (liner above 0), positive.
inline constexpr uint32_t kPulserNegative = kPulserControlNegativeIons;
inline constexpr uint32_t kPulserPositive = kPulserControlPositiveIons;

// A set carries the hold-off time (block word 111) shifted right by this many bits.
inline constexpr uint32_t kAcquisitionHoldOffShift = 3;

// State of the last set sent.
extern int g_acquisitionSpeed;            // 5 (1 GHz), 2, 4 (4 GHz or dual gain), 1 unknown code
extern int g_acquistionJitterMode;        // 1, 2 or 4; jitter is sent at 2
extern double g_dataDelay;                // low-gain channel delay, ns (block word 69)
extern double g_dualGainScale;            // high/low gain ratio (block word 110)
extern uint32_t g_acquisitionHoldOffTime; // block word 111, unshifted
extern int g_Period_tag;                  // parameter index of the last set (its parmTag)
extern float g_modeChange;                // MS/MS word (block 8) of the last set
extern float g_analyzerModeChange;        // quadrupole mass (block 22) of the last set
extern int g_experiment;                  // 1 when the last set carried experiments
extern int g_experimentDSPAtomType;       // 1 when the last set carried experiments
// Dual gain and peak picking persist between sets; a change asks for a calibration.
extern int g_dualGainEnable;
extern int g_dualGainMode; // 0 off, 1-3 merge mode
extern int g_peakPickingEnabled;
extern int gRepeatExperiments; // repeats of the last experiment set (console too)

// Console switches.
extern int g_forceAcqSpeed; // 1: every set takes the two values below
extern int g_forcedAcqSpeed;
extern int g_forcedGainMode;
extern int gZanborModeOverride; // 1: the board runs only the first experiment set
extern int g_fastSwitchDelay;   // settling of a fast-switching experiment, microseconds

// Experiment sets (experiments x repeats) beyond this are cut by cutting the
// repeats, so that one parameter atom stays a bounded amount of work and atom.
inline constexpr int kMaxExperimentSets = 256;

// One varied parameter of an experiment set: its row, its first block word and
// the values of the eight experiments.
struct experimentType {
    int parmIndex;
    int parmOffset;
    float values[kBlockArrayEntries];
};
inline constexpr int kExperimentArrays = e_scan_segments; // 35 arrays, words 65 to 337
extern experimentType g_experimentList[kExperimentArrays];

// n held to the board's largest record and raised to a multiple of 32.
int checkNumberOfPoints(int n);

// The largest counts the acquisition board takes in one DSP set that a client
// sends as it stands (types 26 and 30): records of kMaxDspPoints points (the
// data ranges together no longer), kMaxDspTransients transients (the
// parameter table's limit of "NumberofTransients"), kDspMaxPairs address/data
// pairs per set and per experiment, kDspMaxRanges ranges, kMaxExperimentSets
// experiment sets and kMaxDspRepeats repeats, every experiment set and pair
// the set announces within the atom.
inline constexpr uint32_t kMaxDspTransients = 1'000'000;
inline constexpr int kMaxDspRepeats = 1000;
// True when the board can hold the set; else false with the first count it
// cannot in *why. The atom is `words` long (its length word is not trusted).
bool dspSetFitsBoard(const uint32_t* atom, size_t words, std::string* why);

// Set when a client's own DSP set has gone to the board: the parameter set
// that follows is preceded by eKillAtomQueue, so that it replaces the
// client's set at once, however long that one's round of experiments is.
// Cleared by every eKillAtomQueue sent. Main task only.
extern int g_clientDspSetSent;
// Validates the range list of a record of numDataPoints points; any fault sets
// *nRanges to 0 (ranging off, the whole record is sent).
void checkRanges(int numDataPoints, int32_t* nRanges, const int32_t* rangeStart,
                 const int32_t* rangeLength);
// The arrays whose values differ among the block's experiments, in array
// order; *nExperimentParms their number. None, with 0, for fewer than one
// experiment. In fast switching experiment 1 first gets the opposite polarity.
experimentType* findExperimentParameters(uint32_t* setpoints, int* nExperimentParms);

// What the parameter processing passes to the builder.
struct DspSetRequest {
    uint32_t type;      // eSetDSPParms or eSetDSPParmsInst
    uint32_t source;    // of the parameter atom; 8 leaves dual gain and peak picking alone
    uint32_t signalTag; // header word 3 of the parameter atom
    uint32_t cycleKind; // header word 12: 0 for a parameter atom's set
    int polaritySwitch; // a static-mode high-voltage polarity switch is in progress
};
struct DspSetResult {
    int recalRequired; // dual gain or peak picking changed
    int gainMode;      // 1 when dual gain is being entered
};

// Told of each DSP set's tag and the parameter block it was made from, as the
// set is made and before it is pushed: the emulated board's response reads
// words of it that reach no register. None by default; set at start-up.
using DspSetBlockObserver = void (*)(uint32_t tag, const uint32_t* block);
void setDspSetBlockObserver(DspSetBlockObserver observer);
void noteDspSetBlock(uint32_t tag, const uint32_t* block);

// Builds the set for the block, which it adjusts in place (points, spacing
// code, experiment count, forced values, fast-switching polarity). Takes
// `busWrites` (the change scan's eMSEWrite atom, or none) and frees it.
// Runs under the parameter lock; the new atom belongs to the caller.
uint32_t* makeDSPParmSetAtom(const DspSetRequest& request, uint32_t* block, uint32_t* busWrites,
                             DspSetResult* result);

// The same in two halves. The draft makes every change to the block and to
// the acquisition globals that a set of fewer than two experiments makes (the
// set's tag included); `finishDSPParmSetAtom` then adds the pairs, the
// experiment sets and builds the atom, and changes the block only when the
// set has two experiments or more (`changesBlock`). Between the two the block
// must stay as the draft left it.
struct DspSetDraft {
    DspSetRequest request;
    SdspparmSet set;
    int experiments;
    bool rangesAsked;
    bool changesBlock() const { return experiments >= 2; }
};
DspSetDraft draftDSPParmSet(const DspSetRequest& request, uint32_t* block, DspSetResult* result);
uint32_t* finishDSPParmSetAtom(DspSetDraft& draft, uint32_t* block, uint32_t* busWrites);
