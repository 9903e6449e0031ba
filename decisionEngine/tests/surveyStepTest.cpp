// The survey-spectrum step on containers built in memory: thresholds, scan
// range, bin width and first-sample time, the samples it will use, tags,
// periods and MS/MS spectra, the control states, the armed run and the
// calibration refresh.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "decision/ddeState.h"
#include "decision/massTime.h"
#include "engineFixture.h"
#include "isotopes/eicTracker.h"
#include "parameterBlock.h"
#include "runtime/deTrace.h"
#include "worker/processDataAtom.h"

namespace surveyStepTest {

using Words = std::vector<uint32_t>;

// 2,000 samples of baseline 100 with two peaks of 5,000 counts, at samples
// 500 and 1,200.
std::vector<int> twoPeaks() {
    std::vector<int> y(2000);
    for (int i = 0; i < 2000; ++i) {
        double v = 100.0;
        for (double at : {500.0, 1200.0})
            v += 5000.0 * std::exp(-0.5 * (i - at) * (i - at) / 4.0);
        y[i] = static_cast<int>(std::lround(v));
    }
    return y;
}

struct Spectrum {
    std::vector<int> samples = twoPeaks();
    uint32_t format = kFormatFull;
    float points = -1.0f; // block's point count; -1: the samples' count
    float mode = 1.0f;    // samples per ns
    float holdOffNs = 0.0f;
    float vScint = 0.0f;
    int32_t periodTag = 1;
    int32_t runState = 2; // READY
    uint32_t rangeStart = 0;
    int32_t ranges = 1;
};

Words container(const Spectrum& s) {
    const bool ranges = s.format % kPackedFormatOffset == kFormatRanges;
    const size_t head = ranges ? kFirstRangePointsWord : kContainerHeadWords;
    Words c(head + s.samples.size(), 0);
    c[CAtom::ulLen] = static_cast<uint32_t>(c.size());
    c[CAtom::ulType] = eDataContainer;
    c[CAtom::m_ulDataFormat] = s.format;
    c[CAtom::m_fTimeStamp] = floatToWord(12.5f);
    uint32_t* block = setpointBlock(c.data());
    setBlockFloat(block, e_numberOfPoints,
                  s.points >= 0.0f ? s.points : static_cast<float>(s.samples.size()));
    setBlockFloat(block, e_numberOfTransients, 1000.0f);
    setBlockFloat(block, e_vScint, s.vScint);
    setBlockInt(block, e_period_tag, s.periodTag);
    setBlockInt(block, e_experiment_tag, 1);
    setBlockInt(block, e_run_state, 7);
    setBlockInt(block, e_numberOfDataRanges, ranges ? s.ranges : 0);
    setBlockFloat(block, e_acquisitionSpeed, s.mode);
    setBlockFloat(block, e_apciCap + 6, s.holdOffNs);
    setBlockInt(readbackBlock(c.data()), e_run_state, s.runState);
    if (ranges) {
        c[kFirstRangeCountWord] = static_cast<uint32_t>(s.samples.size());
        c[kFirstRangeStartWord] = s.rangeStart;
    }
    for (size_t i = 0; i < s.samples.size(); ++i)
        c[head + i] = static_cast<uint32_t>(s.samples[i]);
    return c;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class SurveyStepTest : public EngineStateTest {
  protected:
    void SetUp() override {
        EngineStateTest::SetUp();
        g_DDE_STATUS = DDE_CONTINUE;
        g_experiment = DDE_AUTOMSMS;
        pg_PeakFinderSetup->thresholdMSAbs = 2000.0;
        pg_PeakFinderSetup->thresholdMSRel = 0.1;
        pg_DDESetup->CalibrationParms = 2;
        pg_DDESetup->MaxNumPrecursors = 3; // so that the selection does not pause the engine
        pg_calibrationParms[0] = 0.6896;
        pg_calibrationParms[1] = 0.12;
    }
    void TearDown() override {
        destroyEICTracker(pg_EICTracker);
        EngineStateTest::TearDown();
    }
    // DE.log emptied.
    void restartLog() {
        closeLogFiles();
        openLogFiles((base_ + "/DE").c_str());
    }
    void process(const Spectrum& s) { process(container(s)); }
    void process(const Words& c) {
        processed_ = c;
        processDataAtom(processed_.data(), -1);
    }
    Words processed_;
};

TEST_F(SurveyStepTest, ThresholdsOutsideTheirRangesTakeTheDefaults) {
    struct Case {
        double abs, pct;
        const char* line;
    };
    const Case cases[] = {
        {0.5, 0.001, "MS1 threshold = 2000.000000 and 0.001000 Pct"},
        {1e9, 0.0, "MS1 threshold = 2000.000000 and 0.100000 Pct"},
        {5000.0, 150.0, "MS1 threshold = 5000.000000 and 0.100000 Pct"},
        {NAN, NAN, "MS1 threshold = 2000.000000 and 0.100000 Pct"},
    };
    for (const Case& c : cases) {
        pg_PeakFinderSetup->thresholdMSAbs = c.abs;
        pg_PeakFinderSetup->thresholdMSRel = c.pct;
        process(Spectrum{});
        EXPECT_NE(traced().find(c.line), std::string::npos) << c.line;
    }
}

TEST_F(SurveyStepTest, TheWholeSpectrumIsSearchedWithoutACalibration) {
    process(Spectrum{});
    const std::string log = traced();
    for (const char* line :
         {"DDE Status = DDE_CONTINUE\n", "number of transients = 1000\n",
          "number of points in spectrum = 2000\n",
          "ERROR: invalid A and/or T0 in DDESetup atom. Using full mass range.\n",
          "Width of one bin in nsec = 1.000000\n",
          " at 2000.0 cts, 0.100 pct - 2000 pts, 0.0-0.0 ns, 1.0 ns bin\n", "number of peaks = 2\n",
          "MESSAGE: save TTI setpoints in pg_params\n", "MESSAGE: g_pg_params set to VALID\n",
          "Perform IRM\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_NE(log.find("PF: 2 peaks found in "), std::string::npos) << log;
    EXPECT_EQ(g_numpeaks, 2);
    EXPECT_NEAR(pg_PeakLoc[1].peakCenter, 1200.0, 0.05);
    EXPECT_EQ(g_pg_params, 1);
    EXPECT_EQ(pg_params->m_lPeriodTag, 1);
    EXPECT_EQ(std::memcmp(pg_params, setpointBlock(processed_.data()), sizeof *pg_params), 0);
}

TEST_F(SurveyStepTest, TheScanRangeIsClampedAndConvertedToFlightTime) {
    g_A = 0.6896;
    g_T0 = 0.12;
    pg_ExpSpecifier->scanRangeStartMS = 10.0;
    pg_ExpSpecifier->scanRangeEndMS = 4000.0;
    pg_ExpSpecifier->scanRangeStartMSMS = 50.0;
    pg_ExpSpecifier->scanRangeEndMSMS = 2000.0;
    process(Spectrum{});
    const std::string log = traced();
    EXPECT_NE(log.find("MS1 range [20.000000,3000.000000]   MS2 range [50.000000,2000.000000]\n"),
              std::string::npos)
        << log;
    char range[64];
    std::snprintf(range, sizeof range, "%.1f-%.1f ns", mass2time(20.0), mass2time(3000.0));
    EXPECT_NE(log.find(range), std::string::npos) << range;
    EXPECT_NE(log.find("WARNING: no peaks found\n"), std::string::npos) << "no peak after 6.6 us";
    EXPECT_EQ(g_numpeaks, 0);
    EXPECT_DOUBLE_EQ(g_MS1RangeStart, 20.0);
    EXPECT_DOUBLE_EQ(g_MS1RangeEnd, 3000.0);

    pg_ExpSpecifier->scanRangeStartMSMS = 2500.0; // not below the end (2000)
    process(Spectrum{});
    EXPECT_EQ(occurrences(traced(), "ERROR: invalid A and/or T0 in DDESetup atom."), 1u);
    EXPECT_NE(traced().find("0.0-0.0 ns"), std::string::npos) << "the full range";
}

TEST_F(SurveyStepTest, TheAcquisitionModeGivesTheBinWidth) {
    struct Case {
        float mode;
        const char* width; // empty: peak finding skipped
        double apexNs;
    };
    const Case cases[] = {
        {0.0f, "Width of one bin in nsec = 1.000000", 1200.0},
        {2.0f, "Width of one bin in nsec = 0.500000", 600.0},
        {4.0f, "Width of one bin in nsec = 0.250000", 300.0},
        {10.0f, "Width of one bin in nsec = 0.100000", 120.0},
        {7.0f, "", 0.0},
        {-1.0f, "", 0.0},
        {NAN, "", 0.0},
    };
    for (const Case& c : cases) {
        restartLog();
        Spectrum s;
        s.mode = c.mode;
        process(s);
        const std::string log = traced();
        if (*c.width) {
            EXPECT_NE(log.find(c.width), std::string::npos) << c.mode;
            ASSERT_EQ(g_numpeaks, 2) << c.mode;
            EXPECT_NEAR(pg_PeakLoc[1].peakCenter, c.apexNs, 0.05) << c.mode;
        } else {
            EXPECT_NE(log.find("is not supported; no peak finding in this spectrum."),
                      std::string::npos)
                << c.mode;
            EXPECT_EQ(log.find("PF: "), std::string::npos) << c.mode;
            EXPECT_EQ(g_numpeaks, 0);
        }
        EXPECT_EQ(log.find("Running old CoreFW...") != std::string::npos, c.mode == 0.0f);
    }
}

TEST_F(SurveyStepTest, AOneRangeContainerTimesItsSamplesFromTheRangeStartAndHoldOff) {
    Spectrum s;
    s.format = kFormatRanges;
    s.points = 60000.0f; // the full spectrum's
    s.rangeStart = 1000;
    s.mode = 2.0f;
    s.holdOffNs = 2000.0f;
    process(s);
    ASSERT_EQ(g_numpeaks, 2) << traced();
    EXPECT_NEAR(pg_PeakLoc[0].peakCenter, 2500.0 + 500 * 0.5, 0.05) << "first sample at 2,500 ns";
    EXPECT_NE(traced().find(" - 2000 pts, "), std::string::npos) << "the range's own count";

    s.ranges = 2;
    process(s);
    EXPECT_NE(traced().find("processDataAtom(): only 1 data range supported here.\r\n"),
              std::string::npos);
}

TEST_F(SurveyStepTest, SamplesThatDoNotLieInTheContainerAreNotSearched) {
    struct Case {
        const char* name;
        Words words;
    };
    Spectrum tooMany;
    tooMany.points = 2001.0f;
    Words negative = container(Spectrum{});
    setBlockFloat(setpointBlock(negative.data()), e_numberOfPoints, -5.0f);
    Words rangePastEnd = container([] {
        Spectrum s;
        s.format = kFormatRanges;
        return s;
    }());
    rangePastEnd[kFirstRangeCountWord] = 2001;
    Words rangeHeadCut = container(Spectrum{});
    rangeHeadCut[CAtom::m_ulDataFormat] = kFormatRanges;
    rangeHeadCut.resize(kFirstRangeCountWord + 1);
    rangeHeadCut[CAtom::ulLen] = static_cast<uint32_t>(rangeHeadCut.size());
    Spectrum packed;
    packed.format = kFormatPackedFull;
    const Case cases[] = {
        {"a count past ulLen", container(tooMany)}, {"a negative count", negative},
        {"a range count past ulLen", rangePastEnd}, {"a range head cut short", rangeHeadCut},
        {"a packed container", container(packed)},
    };
    for (const Case& c : cases) {
        restartLog();
        process(c.words);
        const std::string log = traced();
        EXPECT_NE(log.find("do not lie inside its"), std::string::npos) << c.name;
        EXPECT_EQ(log.find("PF: "), std::string::npos) << c.name;
        EXPECT_EQ(g_numpeaks, 0) << c.name;
    }
}

TEST_F(SurveyStepTest, AnMsMsSpectrumOutsideACycleOnlyWarnsAndKeepsItsTags) {
    for (uint32_t format : {kFormatFull, kFormatPackedFull, kFormatPackedRanges}) {
        restartLog();
        Spectrum s;
        s.format = format;
        s.vScint = 50.0f;
        s.periodTag = 7 + static_cast<int32_t>(format);
        process(s);
        const std::string log = traced();
        EXPECT_NE(log.find("WARNING: CoreFW is performing unexpected MS2 cycle. DE waits for "
                           "completion.\n"),
                  std::string::npos)
            << format;
        EXPECT_EQ(log.find("DDE Status"), std::string::npos) << format;
        EXPECT_EQ(log.find("do not lie inside"), std::string::npos) << format;
        EXPECT_EQ(g_rescuePeriodTag, s.periodTag) << format;
    }
}

TEST_F(SurveyStepTest, WhileACycleIsAtTheFirmwareOnlyTheTagsAreKept) {
    g_DDEControlFlag = kCycleAtFirmware;
    Spectrum s;
    s.periodTag = 9;
    process(s);
    EXPECT_EQ(g_rescuePeriodTag, 9);
    EXPECT_EQ(g_rescueExperimentTag, 1);
    EXPECT_EQ(g_rescueRunState, 7);
    EXPECT_EQ(traced(), "");
}

TEST_F(SurveyStepTest, ANewPeriodWhileContinuingPausesAndThePauseIsReportedOnce) {
    process(Spectrum{}); // saves the setpoints of period 1
    ASSERT_EQ(g_pg_params, 1);
    Spectrum next;
    next.periodTag = 2;
    process(next);
    EXPECT_NE(traced().find("IMPORTANT MESSAGE: New period detected (2 <- 1)\n"),
              std::string::npos);
    EXPECT_EQ(g_DDE_STATUS, DDE_PAUSE);
    EXPECT_EQ(g_processState, kProcessIdle);
    EXPECT_EQ(pg_params->m_lPeriodTag, 2);
    process(next);
    process(next);
    EXPECT_EQ(occurrences(traced(), "DDE Status = DDE_PAUSE\n"), 1u);
    EXPECT_EQ(occurrences(traced(), "IMPORTANT MESSAGE"), 1u);
}

TEST_F(SurveyStepTest, OtherControlStatesAndExperimentsStopBeforeThePeakFinder) {
    g_DDE_STATUS = DDE_STATUS;
    process(Spectrum{});
    g_DDE_STATUS = 12345;
    process(Spectrum{});
    EXPECT_NE(traced().find("DDE Status = DDE_STATUS\n"), std::string::npos);
    EXPECT_NE(traced().find("ERROR: Unknown DDE Status\n"), std::string::npos);
    EXPECT_EQ(traced().find("MS1 threshold"), std::string::npos);

    g_DDE_STATUS = DDE_CONTINUE;
    g_experiment = DDE_TARGETEDMSMS;
    process(Spectrum{});
    const std::string log = traced();
    EXPECT_NE(log.find("Width of one bin in nsec = 1.000000\n"), std::string::npos);
    EXPECT_EQ(log.find("PF: "), std::string::npos);
    EXPECT_NE(log.find("MESSAGE: peak-finder is only activated for MS1 (survey) and in "
                       "Auto-MS/MS mode\n"),
              std::string::npos);
    EXPECT_NE(log.find("Perform IRM\n"), std::string::npos) << "the selection still runs";
}

TEST_F(SurveyStepTest, AnArmedRunDiscardsTheChromatogramTracker) {
    pg_DE_ExtraParms->dReserved[1] = 50.0;
    pg_DE_ExtraParms->dReserved[3] = 2.0; // minutes
    // A tracker of an earlier run with five chromatograms of its own.
    pg_EICTracker = std::make_unique<EICTracker>(0.0f, 10.0f);
    s_PeakLoc earlier[5] = {};
    for (int k = 0; k < 5; ++k)
        earlier[k].mzAccurate = 1000.0 + 10.0 * k;
    pg_EICTracker->updateTracker(1.0f, earlier, 5);
    Spectrum armed;
    armed.runState = 3;
    process(armed);
    EXPECT_NE(traced().find("processDataAtom():  RUN STATE = ARMED.\r\n"), std::string::npos);
    // The survey's grouping starts a new tracker with the survey's two peaks.
    ASSERT_NE(pg_EICTracker, nullptr);
    EXPECT_EQ(pg_EICTracker->EICCount(), 2u);
    EXPECT_DOUBLE_EQ(g_pctOfMaxAbund, 50.0);
    EXPECT_DOUBLE_EQ(g_expirationTimeSec, 120.0);

    pg_EICTracker = std::make_unique<EICTracker>(0.0f, 10.0f);
    Spectrum running;
    running.runState = 4;
    process(running);
    EXPECT_NE(traced().find("processDataAtom():  RUN STATE = RUNNING.\r\n"), std::string::npos);
    EXPECT_NE(pg_EICTracker, nullptr) << "only arming starts the run afresh";
}

TEST_F(SurveyStepTest, TheCalibrationRefreshProposesTheSetupsCoefficients) {
    struct Case {
        int count;
        double a, t0;
        double expectedA, expectedT0;
        const char* line;
    };
    const Case cases[] = {
        {2, 0.6896, 0.12, 0.6896, 0.12, "CALIBRATION: 2 parameters (A=0.689600 (0.000000)"},
        {21, 0.6896, 0.12, 0.5, 1.0, "Error: Number of calibration parameters is invalid (21)"},
        {1, 0.6896, 0.12, 0.5, 1.0, "Error: Number of calibration parameters is invalid (1)"},
        {2, -0.1, 0.12, 0.5, 1.0, "Error: Invalide A term of -0.100000"},
        {4, 0.7, 0.1, 0.7, 0.1, "c[0]=0.000000e+00  c[1]=0.000000e+00  \n"},
    };
    for (const Case& c : cases) {
        pg_DDESetup->CalibrationParms = c.count;
        pg_calibrationParms[0] = c.a;
        pg_calibrationParms[1] = c.t0;
        g_a[0] = g_a[1] = 3.0;
        IRM();
        EXPECT_DOUBLE_EQ(g_ANew, c.expectedA) << c.line;
        EXPECT_DOUBLE_EQ(g_T0New, c.expectedT0) << c.line;
        EXPECT_NE(traced().find(c.line), std::string::npos) << c.line;
    }
    EXPECT_EQ(g_a[0], 0.0);
}

} // namespace surveyStepTest
