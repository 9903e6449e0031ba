// What the autotune launch takes from the pages that run the quadrupole
// tunes, the Lens 2 optimisation, the calibration before a tune and the
// abundance adjustment, and the two instrument-state records it keeps.
// Each need has the least behaviour until its page sets it: the quadrupole
// tune warning and the abundance adjustment answer true, the Lens 2
// parameters are found (empty), the rest trace their name and do nothing.
// The tune report is the panel's own unless a test sets `tuneReport`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "Kestrune.h"

struct AutotuneLaunchNeeds {
    // One run of the TOF pane's sequences; the launch itself when unset.
    std::function<void(int16_t index)> launchAutotune;
    std::function<bool(bool bCheckTune)> showQuadTuneWarning;
    std::function<void(int16_t index)> calibrateIfNeededBeforeAutotune;
    std::function<void()> initQuadTuneWithUISettings;
    // Fills the Lens 2 parameters of the source's mass-list type and the
    // polarity; false when the tune parameters lack them.
    std::function<bool(const std::string& massListType, const std::string& polarity,
                       QuadLens2RFParams& params)>
        getQuadLens2RFParams;
    std::function<void(bool bInitial, bool bCheck, typeLens2TuneResult& results,
                       std::string& message)>
        performRequestedQuadTune;
    std::function<void(const typeLens2TuneResult& results, bool bLens2RF)>
        writeLens2RFSetpointsToDrive;
    std::function<bool()> autoAdjustAbundances;
    std::function<void(bool bRestore)> restoreQuadAMUInUIAfterAutotune;
    std::function<void()> closeQuadTuneCsvLog;
    std::function<void(const std::string& kind, int32_t reportType,
                       const typeLens2TuneResult& results)>
        tuneReport;
};

// The instrument state kept around a tune: the mass-range choice (128), the
// sampling rate (18), the high-resolution mode (150) and the gain channel
// (149). `stored` is false until the first store.
struct PreAutotuneInstrumentState {
    int16_t massRange = 0;
    int16_t samplingRate = 0;
    bool highResEnabled = false;
    int16_t gainChannelSelect = 0;
    bool stored = false;
};

// The autotune launch's tune kinds, by button index.
struct AutotuneKind {
    std::string name;
    int32_t autotuneType = 0;
    int32_t reportType = 0;
};
AutotuneKind autotuneKindForIndex(int16_t index);
