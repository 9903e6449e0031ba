// The survey-spectrum step. The container's marks ("begin processDataAtom",
// "end processDataAtom") are made by its caller; here the tags and run state
// are followed, a survey spectrum in DDE_CONTINUE is peak-found where it lies
// in the segment, its setpoints kept, the calibration refreshed and the
// selection run, ending in submitDDECycle when the selection leaves a cycle
// waiting. Worker thread only.
#include "worker/processDataAtom.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "dataContainer.h"
#include "decision/ddeLists.h"
#include "decision/ddeState.h"
#include "decision/doPeakFind.h"
#include "decision/massTime.h"
#include "decision/peakInvestigation.h"
#include "isotopes/eicTracker.h"
#include "parameterBlock.h"
#include "runtime/deTiming.h"
#include "runtime/deTrace.h"
#include "runtime/numericCuts.h"
#include "worker/ddeSetup.h"

namespace {

// Instrument run states of the readback block.
enum : int32_t {
    kRunFaulted = 1,
    kRunReady = 2,
    kRunArmed = 3,
    kRunRunning = 4,
};

constexpr double kLowestThresholdAbs = 1.0;
constexpr double kHighestThresholdAbs = 1e8;
constexpr double kDefaultThresholdAbs = 2000.0;
constexpr double kLowestThresholdPct = 0.001;
constexpr double kHighestThresholdPct = 100.0;
constexpr double kDefaultThresholdPct = 0.1;
constexpr double kLowestScanMz = 20.0;
constexpr double kHighestScanMz = 3000.0;

// The acquisition mode (sampling rate in samples per ns): 1 to 4, 10 for
// 0.1 ns bins, 0 from firmware that does not set it (1 ns bins).
constexpr float kHighestDirectMode = 4.0f;
constexpr float kTenthNsMode = 10.0f;
constexpr double kTenthNsBin = 0.1;

// Extra parameters read when a run is armed (dReserved elements).
constexpr int kChromatogramPercent = 1;
constexpr int kChromatogramExpiryMinutes = 3;
constexpr double kSecondsPerMinute = 60.0;

// A peak finder's "no peak found", read as an empty peak table.
constexpr int kNoPeaksResult = -4;

constexpr int kMinCalibrationParms = 2;
constexpr int kMaxIRMCalibrationParms = 20;
constexpr double kDefaultA = 0.5;
constexpr double kDefaultT0 = 1.0;

// Where the samples of a container lie: usable only from format 0 or 1 and
// only when the run of samples lies inside the container's length.
struct Samples {
    const int* data = nullptr;
    long count = 0;
    uint32_t firstIndex = 0; // of the first sample in the full spectrum
    bool usable = false;
};

// False when a one-range container announces more ranges (traced).
bool findSamples(const uint32_t* container, Samples* s) {
    const uint32_t length = container[CAtom::ulLen];
    const uint32_t format = container[CAtom::m_ulDataFormat];
    const uint32_t* block = setpointBlock(container);
    if (format == kFormatRanges) {
        if (blockInt(block, e_numberOfDataRanges) > 1) {
            deTrace("processDataAtom(): only 1 data range supported here.\r\n");
            return false;
        }
        if (length < static_cast<uint32_t>(kFirstRangePointsWord))
            return true;
        const uint32_t count = container[kFirstRangeCountWord];
        s->count = static_cast<long>(count);
        s->firstIndex = container[kFirstRangeStartWord];
        s->data = reinterpret_cast<const int*>(container + kFirstRangePointsWord);
        s->usable = count <= length - kFirstRangePointsWord;
        return true;
    }
    s->count = cutToInt(blockFloat(block, e_numberOfPoints));
    s->data = reinterpret_cast<const int*>(container + kContainerHeadWords);
    s->usable = format == kFormatFull && s->count >= 0 &&
                static_cast<uint64_t>(s->count) <= length - kContainerHeadWords;
    return true;
}

void takeRescueTags(const uint32_t* block) {
    g_rescuePeriodTag = blockInt(block, e_period_tag);
    g_rescueExperimentTag = blockInt(block, e_experiment_tag);
    g_rescueRunState = blockInt(block, e_run_state);
}

// A run was armed: the run's chromatograms start afresh with the settings of
// the setup in force, and the rolling exclusion list is searched from its
// start (and emptied unless rolling mode keeps it).
void startRunTracking() {
    startRollingExclusionRun();
    const s_DE_ExtraParms extra = *pg_DE_ExtraParms;
    g_pctOfMaxAbund = extra.dReserved[kChromatogramPercent];
    g_expirationTimeSec = extra.dReserved[kChromatogramExpiryMinutes] * kSecondsPerMinute;
    destroyEICTracker(pg_EICTracker);
}

void traceRunState(int32_t state) {
    switch (state) {
    case kRunFaulted:
        deTrace("processDataAtom():  RUN STATE = FAULTED.\r\n");
        break;
    case kRunReady:
        if (tracingSpectra())
            deTrace("processDataAtom():  RUN STATE = READY.\r\n");
        break;
    case kRunRunning:
        deTrace("processDataAtom():  RUN STATE = RUNNING.\r\n");
        break;
    case kRunArmed:
        deTrace("processDataAtom():  RUN STATE = ARMED.\r\n");
        startRunTracking();
        break;
    default:
        break;
    }
}

// True when the spectrum is to be processed in the control state in force.
bool continuing() {
    const int status = g_DDE_STATUS;
    const int reported = g_iLastDDE_STATUS;
    g_iLastDDE_STATUS = status;
    switch (status) {
    case DDE_CONTINUE:
        deTrace("DDE Status = DDE_CONTINUE\n");
        return true;
    case DDE_PAUSE:
        if (reported != DDE_PAUSE)
            deTrace("DDE Status = DDE_PAUSE\n");
        return false;
    case DDE_STATUS:
        deTrace("DDE Status = DDE_STATUS\n");
        return false;
    default:
        deTrace("ERROR: Unknown DDE Status\n");
        return false;
    }
}

// The bin width in ns of the acquisition mode, traced; false (traced) for a
// mode the engine does not know.
bool binWidthOf(float mode, double* width) {
    if (mode == 0.0f) {
        deTrace("Running old CoreFW...\n");
        *width = 1.0;
    } else if (mode > 0.0f && mode <= kHighestDirectMode) {
        *width = 1.0 / static_cast<double>(mode);
    } else if (mode == kTenthNsMode) {
        *width = kTenthNsBin;
    } else {
        deTrace("ERROR: acquisition mode %f is not supported; no peak finding in this spectrum.\n",
                static_cast<double>(mode));
        return false;
    }
    deTrace("Width of one bin in nsec = %f\n", *width);
    return true;
}

struct Thresholds {
    double abs;
    double pct;
};

Thresholds surveyThresholds() {
    const s_PeakFinderSetup setup = *pg_PeakFinderSetup;
    Thresholds t{setup.thresholdMSAbs, setup.thresholdMSRel};
    if (!(t.abs >= kLowestThresholdAbs && t.abs <= kHighestThresholdAbs))
        t.abs = kDefaultThresholdAbs;
    if (!(t.pct >= kLowestThresholdPct && t.pct <= kHighestThresholdPct))
        t.pct = kDefaultThresholdPct;
    deTrace("MS1 threshold = %f and %f Pct\n", t.abs, t.pct);
    return t;
}

// The survey range of the setup as flight times (ns); 0 and 0, the whole
// spectrum, without a usable calibration or range.
void surveyRange(double* startNs, double* endNs) {
    *startNs = *endNs = 0.0;
    if (g_A > 0.0) {
        // Copied out of the packed record before they are compared.
        const double ms1Start = pg_ExpSpecifier->scanRangeStartMS;
        const double ms1End = pg_ExpSpecifier->scanRangeEndMS;
        const double ms2Start = pg_ExpSpecifier->scanRangeStartMSMS;
        const double ms2End = pg_ExpSpecifier->scanRangeEndMSMS;
        g_MS1RangeStart = ms1Start < kLowestScanMz ? kLowestScanMz : ms1Start;
        g_MS1RangeEnd = ms1End > kHighestScanMz ? kHighestScanMz : ms1End;
        g_MS2RangeStart = ms2Start < kLowestScanMz ? kLowestScanMz : ms2Start;
        g_MS2RangeEnd = ms2End > kHighestScanMz ? kHighestScanMz : ms2End;
        deTrace("MS1 range [%f,%f]   MS2 range [%f,%f]\n", g_MS1RangeStart, g_MS1RangeEnd,
                g_MS2RangeStart, g_MS2RangeEnd);
        if (g_MS1RangeStart < g_MS1RangeEnd && g_MS2RangeStart < g_MS2RangeEnd) {
            *startNs = mass2time(g_MS1RangeStart);
            *endNs = mass2time(g_MS1RangeEnd);
            return;
        }
    }
    deTrace("ERROR: invalid A and/or T0 in DDESetup atom. Using full mass range.\n");
}

// The survey's peak finding; the peak count or the finder's negative code.
int findSurveyPeaks(const uint32_t* container, const Samples& samples, const Thresholds& t) {
    const uint32_t* block = setpointBlock(container);
    double startNs = 0.0;
    double endNs = 0.0;
    surveyRange(&startNs, &endNs);
    double width = 0.0;
    if (!binWidthOf(blockFloat(block, e_acquisitionSpeed), &width))
        return 0;
    if (!samples.usable) {
        deTrace("ERROR: the samples of the spectrum (format %u, %ld samples) do not lie inside "
                "its %u words; no peak finding in this spectrum.\n",
                container[CAtom::m_ulDataFormat], samples.count, container[CAtom::ulLen]);
        return 0;
    }
    double firstNs = static_cast<double>(samples.firstIndex) * width +
                     static_cast<double>(blockFloat(block, kHoldOffWord));
    if (!(firstNs > 0.0))
        firstNs = 0.0;

    markTime("begin DoPeakFind");
    const auto begin = std::chrono::steady_clock::now();
    const int found =
        DoPeakFind(samples.count, samples.data, firstNs, startNs, endNs, t.abs, t.pct, width);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    markTime("end DoPeakFind");
    markMetric("numPeaks", static_cast<float>(found));
    deTrace("PF: %d peaks found in %.3f ms at %.1f cts, %.3f pct - %d pts, %.1f-%.1f ns, %.1f ns "
            "bin\n",
            found, ms, t.abs, t.pct, static_cast<int>(samples.count), startNs, endNs, width);
    return found;
}

} // namespace

void processDataAtom(const uint32_t* container, int socket) {
    const uint32_t* block = setpointBlock(container);
    if (g_DDEControlFlag == kCycleAtFirmware) {
        takeRescueTags(block);
        return;
    }
    Samples samples;
    if (!findSamples(container, &samples))
        return;
    const float timeStamp = wordToFloat(container[CAtom::m_fTimeStamp]);
    if (tracingSpectra())
        deTrace("processDataAtom():  Run time = %.2f\r\n", static_cast<double>(timeStamp));
    traceRunState(blockInt(readbackBlock(container), e_run_state));

    takeRescueTags(block);
    if (g_pg_params == 1) {
        if (g_rescuePeriodTag > pg_params->m_lPeriodTag) {
            deTrace("IMPORTANT MESSAGE: New period detected (%ld <- %ld)\n",
                    static_cast<long>(g_rescuePeriodTag),
                    static_cast<long>(pg_params->m_lPeriodTag));
            if (g_DDE_STATUS == DDE_CONTINUE) {
                g_DDE_STATUS = DDE_PAUSE;
                g_processState = kProcessIdle;
                g_DDEControlFlag = kNoCycle;
            }
        }
        pg_params->m_lPeriodTag = g_rescuePeriodTag;
        pg_params->m_lExperimentTag = g_rescueExperimentTag;
        pg_params->m_lRunState = g_rescueRunState;
    }
    if (blockFloat(block, e_vScint) != 0.0f) {
        deTrace("WARNING: CoreFW is performing unexpected MS2 cycle. DE waits for completion.\n");
        return;
    }
    if (!continuing())
        return;
    deTrace("number of transients = %d\n", cutToInt(blockFloat(block, e_numberOfTransients)));
    deTrace("number of points in spectrum = %d\n", cutToInt(blockFloat(block, e_numberOfPoints)));
    const Thresholds thresholds = surveyThresholds();

    int found = 0;
    const bool survey = g_experiment == DDE_AUTOMSMS;
    if (survey) {
        found = findSurveyPeaks(container, samples, thresholds);
    } else {
        double width = 0.0;
        binWidthOf(blockFloat(block, e_acquisitionSpeed), &width);
    }
    if (found == kNoPeaksResult)
        found = 0;
    if (found < 0) {
        deTrace("ERROR: peakfinder reports error = %d\n", found);
        g_numpeaks = 0;
        return;
    }
    if (survey && found == 0) {
        deTrace("WARNING: no peaks found\n");
        g_numpeaks = 0;
        return;
    }
    g_numpeaks = found;
    if (survey)
        deTrace("number of peaks = %d\n", found);
    else
        deTrace("MESSAGE: peak-finder is only activated for MS1 (survey) and in Auto-MS/MS mode\n");

    if (g_processState == kProcessIdle) {
        deTrace("MESSAGE: save TTI setpoints in pg_params\n");
        std::memcpy(pg_params, block, sizeof(CCntlParamsStruct_t));
        deTrace("MESSAGE: g_pg_params set to VALID\n");
        g_pg_params = 1;
    }
    IRM();
    peakInvestigation(block, timeStamp);
    if (g_DDEControlFlag == kCycleWaiting)
        submitDDECycle(socket);
}

void IRM() {
    deTrace("Perform IRM\n");
    const int count = pg_DDESetup->CalibrationParms;
    if (count < kMinCalibrationParms || count > kMaxIRMCalibrationParms) {
        deTrace("Error: Number of calibration parameters is invalid (%d)\n", count);
        deTrace("IRM: Default parameters used (A=0.5 and T0=1.0)\n");
        g_ANew = kDefaultA;
        g_T0New = kDefaultT0;
        return;
    }
    g_ANew = pg_calibrationParms[0];
    g_T0New = pg_calibrationParms[1];
    if (!(g_ANew > 0.0)) {
        deTrace("Error: Invalide A term of %f\n", g_ANew);
        deTrace("IRM: Default parameters used (A = 0.5 and T0 = 1.0)\n");
        g_ANew = kDefaultA;
        g_T0New = kDefaultT0;
        return;
    }
    deTrace("CALIBRATION: %d parameters (A=%f (%f), T0=%f (%f))\n", count, g_ANew, g_A, g_T0New,
            g_T0);
    if (count < kMinCalibrationParms + 1)
        return;
    std::string terms;
    for (int k = 0; k < count - kMinCalibrationParms; ++k) {
        g_a[k] = 0.0;
        char term[32];
        std::snprintf(term, sizeof term, "c[%d]=%e  ", k, g_a[k]);
        terms += term;
    }
    deTrace("%s\n", terms.c_str());
}
