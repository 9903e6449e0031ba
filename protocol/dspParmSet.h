// The DSP parameter set: the atom (type 26 or 30) that reconfigures acquisition
// on the board. A 25-word header, the 420-word SdspparmSet, then with experiments
// the experiment sets and their address/data pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "atom.h"

inline constexpr int kDspPulsers = 8;
inline constexpr int kDspMaxPairs = 100; // address/data pairs of one set
inline constexpr int kDspMaxRanges = 8;  // e_max_data_ranges
inline constexpr int kDspMaxExperiments = 8;

// Words of SdspparmSet::pulserControl: the ions the pulser pushes.
inline constexpr uint32_t kPulserControlNegativeIons = 0x147;
inline constexpr uint32_t kPulserControlPositiveIons = 0x140;

struct SdspPulserParms {
    uint32_t ulGenerator;
    uint32_t ulDelay;
    uint32_t ulWidth;
};

struct SdspparmSet {
    uint32_t m_ulSignalTag;                   // set word 0
    uint32_t m_ulTimeSegTag;                  // 1
    uint32_t runTime;                         // 2
    uint32_t nPoints;                         // 3
    uint32_t nTransients;                     // 4
    uint32_t parmTag;                         // 5: index under which the applied state is saved
    uint32_t fakeDataRate;                    // 6
    uint32_t ms1ms2modechange;                // 7
    uint32_t pulserControl;                   // 8: 0x147 negative ions, 0x140 positive
    uint32_t preampOffsetA;                   // 9
    uint32_t preampOffsetB;                   // 10
    SdspPulserParms pulserParms[kDspPulsers]; // 11-34
    int32_t nParms;                           // 35: address/data pairs in data/address
    int32_t nExperimentParms;                 // 36
    int32_t nExperiments;                     // 37
    int32_t nRepeat_experiments;              // 38
    uint32_t experimentData[8][10];           // 39-118, unused
    uint32_t experimentAddress[8][10];        // 119-198, unused
    uint32_t data[kDspMaxPairs];              // 199-298
    uint32_t address[kDspMaxPairs];           // 299-398
    int32_t nRanges;                          // 399
    uint32_t rangeStart[kDspMaxRanges];       // 400-407
    uint32_t rangeLength[kDspMaxRanges];      // 408-415
    uint32_t reserved_01;                     // 416: 1 with experiments
    uint32_t reserved_02;                     // 417: acquisition mode
    uint32_t reserved_03;                     // 418: acquisition hold-off
    uint32_t reserved_04;                     // 419
};
inline constexpr int kDspParmSetWords = 420;
static_assert(sizeof(SdspparmSet) == kDspParmSetWords * 4);

// Per experiment and repeat, following the set (experiment-major).
struct DSPExperimentSets {
    uint32_t nPoints;
    uint32_t nTransients;
    int32_t nParms;
    uint32_t parmSettlingtime; // microseconds
    uint32_t reserved_01;      // 1: an MS/MS experiment
    uint32_t reserved_02;
    uint32_t reserved_03; // an MS/MS experiment's isolation window: 1 narrow, 2 medium, 3 wide
    uint32_t reserved_04;
};
static_assert(sizeof(DSPExperimentSets) == 8 * 4);

struct DSPAddressDataSets {
    uint32_t address;
    uint32_t data;
};
static_assert(sizeof(DSPAddressDataSets) == 2 * 4);

// Atom words of a single set (header and SdspparmSet).
inline constexpr uint32_t kDspParmSetAtomWords = kAtomHeaderWords + kDspParmSetWords; // 445

// A set atom of `words` words taken apart: the set, its first `experiments`
// experiment sets and each one's pairs, as far as the words hold them.
// `complete` when the atom is exactly its set, experiment sets and pairs.
struct DspSetParts {
    SdspparmSet set{};
    std::vector<DSPExperimentSets> experiments;
    std::vector<std::vector<DSPAddressDataSets>> pairs; // per experiment set
    bool complete = false;
};
DspSetParts splitDspSet(const uint32_t* atom, size_t words, uint32_t experiments);
