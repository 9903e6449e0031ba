// The autotunes end to end on the tunable emulated instrument with the
// tuning side's pauses at 0.01, through the class IAutotune on the real
// driver, as the tune panel starts them: the standard tune on the long-tube
// model (R4807A, compressor) and on the plain Q-TOF (R4802A) moves every
// setpoint it ramps towards the instrument's optimum and leaves a
// calibration that puts every calibrant within 5 ppm; the quick tune on
// both models and the polarity-switching tune end with done (the latter
// with the preamplifier offset back); too little calibrant ends the
// standard tune with -821; an abort written at its second calibration's
// start ends it with 1; with the spectral feed on, the status window off
// screen shows the live spectrum and the standard pane ticked to the end.
// Also the calibration in both polarities from the acquisition view, and
// the abundance reduction of a tuning object on this thread choosing the
// fragmentor. The tune folder is the shipped one, calibrant lists and all.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineSeries>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

#include "AutotuneUI.h"
#include "Kestrune.h"
#include "QtSpectrumPlot.h"
#include "autotuneView.h"
#include "classRegistry.h"
#include "qtServices.h"
#include "rampServer.h"
#include "screenshot.h"
#include "server/autotuneServer.h"
#include "shell/TuneGlobals.h"
#include "shell/variantArrays.h"
#include "spectra/SpectrumParser.h"
#include "support/tuningInstrument.h"
#include "tuneResponse.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneClient.h"

namespace autotuneTunesFirmwareTest {

// The board's axis: t0 where the calibration's search for A starts looking.
constexpr double kBoardT0Ns = 120.0;
constexpr double kBoardNsPerSqrtMz = 1400.0;
constexpr double kTuneSeconds = 240.0;
constexpr double kMostPpm = 5.0;
constexpr int32_t kPreAmpOffset = SetpointIndexes::ePreAmpOffset;
constexpr int32_t kTunePolarity = SetpointIndexes::eTunePolarity;
constexpr int32_t kTuneFragmentor = SetpointIndexes::eTuneFragmentor;

// A setpoint a standard tune ramps: the response row its block word drives,
// the sign from the row's value to the driver's (the mirror's voltage is
// the row's negated), the ramp's step, and where the test puts it first:
// `fromOptimum` away from the row's optimum of `effect` (row units), on the
// steep side of a narrow optimum that the ramp reaches, so that the
// measured feature changes by more than its noise across the ramp. `judged`
// false: the response barely changes within the ramp's reach (the bottom
// slit's optima lie volts away and are shallow), so noise picks the value;
// such a setpoint only has to stay within its ramp's reach.
// The bottom slit's ramp spans 0.8 V about its value. While its optimum
// falls on an edge of the window the ramp moves the window on, up to four
// times, each time from that edge by the window's width less a step, the
// window a step wider: on a flat response noise alone can carry it so far.
double unjudgedReach(double step) {
    double start = -0.4;
    double end = 0.4;
    for (int move = 0; move < 4; ++move) {
        const double width = end - start;
        start = end - 2.0 * step;
        end += width - step;
    }
    return end;
}

struct RampedSetpoint {
    int32_t index;
    const char* row;
    double sign;
    double step;
    std::optional<TuneEffect> effect;
    double fromOptimum;
    bool judged;
};

// The rows of each model's standard tune: the plain Q-TOF ramps the
// octopole 2 DC, the ion focus and the quadrupole DC as well. The two DC
// rows start a width below their optima, on the steep side: at the shipped
// 36 V the octopole sat 0.6 V from its optimum, on a top so flat (3 % over
// the ramp's half span) that the heights' noise decided whether it moved.
// The mid mirror starts 8 V off its optimum, on the 8 V wide line's
// flank, where the tune's 5 V window sees the rise and moves on. The
// shipped default (-1480 V) lies beyond what that window climbs even moved
// on four times (about 45 V) on the long tube, whose optimum lies inside
// its first column's range (-1720 to -1620 V), and 30 V off on the plain
// Q-TOF, on a flat part of the response where the ramp never sees its
// optimum at an edge: a standard tune refines a tuned mirror.
const std::vector<RampedSetpoint>& rampedBy(const std::string& model) {
    static const std::vector<RampedSetpoint> longTube = {
        {SetpointIndexes::eSlitRight, "SlitLeft/Bottom", 1.0, 0.05, {}, 0.0, false},
        {SetpointIndexes::eMidMirror, "VMirrormiddle-FAST", -1.0, 0.5, TuneEffect::width, -8.0,
         true},
    };
    static const std::vector<RampedSetpoint> plain = {
        {SetpointIndexes::eOctDC2, "word 233", 1.0, 0.1, TuneEffect::height, -1.5, true},
        {SetpointIndexes::eIonFocus, "IonFocus", 1.0, 10.0, {}, 0.0, true},
        {SetpointIndexes::eQDC2, "word 265", 1.0, 0.1, TuneEffect::height, -1.5, true},
        {SetpointIndexes::eSlitRight, "SlitLeft/Bottom", 1.0, 0.1, {}, 0.0, false},
        {SetpointIndexes::eMidMirror, "VMirrormiddle-FAST", -1.0, 0.5, TuneEffect::width, -8.0,
         true},
    };
    return model == "R4807A" ? longTube : plain;
}

// Every optimum the shipped response gives the row on the model, in the
// driver's units.
std::vector<double> optimaOf(const RampedSetpoint& s, const std::string& model) {
    std::ifstream in(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt");
    std::vector<std::string> problems;
    std::vector<double> optima;
    for (const TuneResponseLine& l : linesForModel(parseTuneResponse(in, &problems), model))
        if (l.row == s.row)
            optima.push_back(s.sign * l.optimum);
    return optima;
}

// The row's optimum of one effect on the model.
std::optional<double> optimumOf(const RampedSetpoint& s, TuneEffect effect,
                                const std::string& model) {
    std::ifstream in(std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt");
    std::vector<std::string> problems;
    for (const TuneResponseLine& l : linesForModel(parseTuneResponse(in, &problems), model))
        if (l.row == s.row && l.effect == effect)
            return l.optimum;
    return std::nullopt;
}

double distanceToNearest(double value, const std::vector<double>& optima) {
    double best = INFINITY;
    for (const double o : optima)
        best = std::min(best, std::fabs(value - o));
    return best;
}

std::string codes(const AutotuneClientRun& run) {
    std::string text;
    for (const AutotuneStatus& s : run.statuses)
        text += std::to_string(s.code) + " \"" + s.message + "\"\n";
    return text;
}

bool reported(const AutotuneClientRun& run, int32_t code) {
    return std::any_of(run.statuses.begin(), run.statuses.end(),
                       [&](const AutotuneStatus& s) { return s.code == code; });
}

// The default calibrants of the tune polarity within the method's range.
std::vector<double> calibrants() {
    const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
    std::vector<double> masses;
    for (const double m : tune->getDefaultMassList(
             tune->getMassListTypeFromSourceTypeString(tune->getSourceTypeStr()),
             tune->getPolarityStr()))
        if (m >= 100.0 && m <= 1700.0)
            masses.push_back(m);
    return masses;
}

// The largest error (ppm) of the calibrants' peak centres, each averaged
// over three spectra, on the driver's calibration in force.
double worstCalibrantPpm(const std::vector<double>& masses, std::string* detail) {
    const ComPtr<SpectrumParser> parser = makeComObject<SpectrumParser>();
    std::vector<double> sum(masses.size(), 0.0);
    constexpr int kSpectra = 3;
    for (int k = 0; k < kSpectra; ++k) {
        double peakWindow = -1.0;
        const Variant info =
            parser->getPeakInfoForCalibrantMasses(Variant(doubleVector(masses)), peakWindow);
        for (size_t i = 0; i < masses.size(); ++i)
            sum[i] += SpectrumParser::peakInfoRecord(info, enumPeakInfoUnits::amu,
                                                     static_cast<int32_t>(i))
                          .pkCenter;
    }
    double worst = 0.0;
    for (size_t i = 0; i < masses.size(); ++i) {
        const double ppm = (sum[i] / kSpectra - masses[i]) / masses[i] * 1e6;
        *detail += std::to_string(masses[i]) + ": " + std::to_string(ppm) + " ppm\n";
        worst = std::max(worst, std::fabs(ppm));
    }
    return worst;
}

class TunesTest : public ::testing::Test {
  protected:
    static void startInstrument(const std::string& model) {
        model_ = model;
        TuningInstrumentOptions options = TuningInstrumentOptions::tunable(model);
        options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
        // The emulated source never reaches the method's temperatures.
        options.driverSettings.push_back("TuneNoTempCheck=1");
        instrument_ = new TuningInstrument(options);
        if (!instrument_->start(&why_)) {
            delete instrument_;
            instrument_ = nullptr;
            return;
        }
        // No ramp window. The shipped calibrant lists as they are: their
        // first mass (m/z 91) lies below the shipped tune range (100 m/z),
        // and every calibration calibrates over the calibrants inside the
        // range.
        setPreference("AutotuneUI_HideRampUI", "Yes");
    }
    static void TearDownTestSuite() {
        AutotuneServer::waitUntilAllEnded(10000);
        RampServer::waitUntilEnded(10000);
        delete instrument_;
        instrument_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(instrument_, nullptr) << why_;
        setPreference("AbortFlag", "0");
    }
    // Every object of a case gone before the next (the driver serves a few
    // clients only).
    void TearDown() override {
        EXPECT_TRUE(AutotuneServer::waitUntilAllEnded(10000));
        EXPECT_TRUE(RampServer::waitUntilEnded(10000));
    }

    static void setPreference(const std::string& name, const std::string& value) {
        const std::string path = instrument_->tuneFolder() + "TunePreferences.xml";
        std::string text = readWholeFile(path);
        const std::regex element("<" + name + ">[^<]*</" + name + ">");
        const std::string replacement = "<" + name + ">" + value + "</" + name + ">";
        if (std::regex_search(text, element))
            text = std::regex_replace(text, element, replacement);
        else
            text.insert(text.rfind("</TunePreferences>"), "  " + replacement + "\n");
        writeWholeFile(path, text);
    }
    static void setTuneParameter(const std::string& name, const std::string& value) {
        const std::string path = instrument_->tuneFolder() + "TuneParams.xml";
        const std::string text = readWholeFile(path);
        writeWholeFile(path, std::regex_replace(text, std::regex("<" + name + ">[^<]*<"),
                                                "<" + name + ">" + value + "<"));
    }
    // The tune view, where the tunes' setpoints act (the tune panel is in it),
    // and its first spectrum, which a tune would otherwise not wait for: it
    // would judge the last spectrum of the acquisition view. Like an
    // operator, a case then looks for the calibrant (at most half a minute)
    // before it starts a tune.
    static void tuneView() {
        std::string why;
        ASSERT_TRUE(instrument_->tuneView(&why)) << why;
        const ComPtr<SpectrumParser> parser = makeComObject<SpectrumParser>();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (parser->VerifyInstrumentIsShowingValidCalibrantSpectrum() != S_OK &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    // The standard tune with its checks: done, each judged ramped setpoint
    // nearer an optimum than it started (or within a step of one), every
    // other one within its ramp's reach, and the calibrants within 5 ppm
    // afterwards.
    static void standardTuneConverges() {
        tuneView();
        ComPtr<IQvlMSSetpoints> setpoints;
        ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
        struct Start {
            RampedSetpoint s;
            double value;
            std::vector<double> optima;
        };
        std::vector<Start> starts;
        for (const RampedSetpoint& s : rampedBy(model_)) {
            if (s.effect) {
                const std::optional<double> optimum = optimumOf(s, *s.effect, model_);
                ASSERT_TRUE(optimum) << s.row;
                ASSERT_EQ(setpoints->put_SetpointValue(
                              s.index, 0, 0, Variant(s.sign * (*optimum + s.fromOptimum))),
                          S_OK);
            }
            starts.push_back({s, instrument_->setpointValue(s.index), optimaOf(s, model_)});
            ASSERT_FALSE(starts.back().optima.empty()) << s.row;
        }
        const AutotuneClientRun run =
            runAutotuneClient(AUTOTUNE_TYPES::AUTO_STANDARD, kTuneSeconds);
        ASSERT_TRUE(run.finished) << codes(run) << instrument_->driverLog();
        ASSERT_EQ(run.final()->code, 0) << codes(run);
        for (const Start& start : starts) {
            const double end = instrument_->setpointValue(start.s.index);
            const double before = distanceToNearest(start.value, start.optima);
            const double after = distanceToNearest(end, start.optima);
            if (start.s.judged)
                EXPECT_TRUE(after < before || after <= start.s.step * 1.001)
                    << start.s.row << ": " << start.value << " -> " << end << " (" << before
                    << " -> " << after << " from the nearest optimum)";
            else
                EXPECT_LE(std::fabs(end - start.value), unjudgedReach(start.s.step))
                    << start.s.row << ": " << start.value << " -> " << end;
        }
        std::string detail;
        EXPECT_LE(worstCalibrantPpm(calibrants(), &detail), kMostPpm) << detail << codes(run);
    }

    // AUTO_FASTPOLARITYSWITCHING ends done, its last calibration reported,
    // and the preamplifier offset back where it started.
    void polaritySwitchingEndsDone() {
        tuneView();
        const double offset = instrument_->setpointValue(kPreAmpOffset);
        const AutotuneClientRun run =
            runAutotuneClient(AUTOTUNE_TYPES::AUTO_FASTPOLARITYSWITCHING, kTuneSeconds);
        ASSERT_TRUE(run.finished) << codes(run) << instrument_->driverLog();
        EXPECT_EQ(run.final()->code, 0) << codes(run);
        EXPECT_TRUE(reported(run, 134)) << codes(run);
        EXPECT_EQ(instrument_->setpointValue(kPreAmpOffset), offset);
    }

    static TuningInstrument* instrument_;
    static std::string model_;
    static std::string why_;
};

TuningInstrument* TunesTest::instrument_ = nullptr;
std::string TunesTest::model_;
std::string TunesTest::why_;

// The emulated board's own model: 160 cm flight tube, compressor.
class LongTubeTunesTest : public TunesTest {
  protected:
    static void SetUpTestSuite() { startInstrument("R4807A"); }
};

// The plain Q-TOF.
class QtofTunesTest : public TunesTest {
  protected:
    static void SetUpTestSuite() { startInstrument("R4802A"); }
};

TEST_F(LongTubeTunesTest, TheStandardTuneMovesItsSetpointsTowardsTheOptimaAndCalibrates) {
    standardTuneConverges();
}

TEST_F(QtofTunesTest, TheStandardTuneMovesItsSetpointsTowardsTheOptimaAndCalibrates) {
    standardTuneConverges();
}

TEST_F(LongTubeTunesTest, TheQuickTuneOfTheLongTubeEndsWithDone) {
    tuneView();
    const AutotuneClientRun run = runAutotuneClient(AUTOTUNE_TYPES::AUTO_QUICK, kTuneSeconds);
    ASSERT_TRUE(run.finished) << codes(run) << instrument_->driverLog();
    EXPECT_EQ(run.final()->code, 0) << codes(run);
    // The model's own quick tune: no source optics or resolution pair.
    EXPECT_FALSE(reported(run, 89) || reported(run, 95)) << codes(run);
    EXPECT_TRUE(reported(run, 100)) << codes(run);
}

// The plain Q-TOF's quick tune: the optics pair (vertical quadrupole and
// bottom slit), then the mid mirror and the calibration.
TEST_F(QtofTunesTest, TheQuickTuneOfThePlainQTofEndsWithDone) {
    tuneView();
    const AutotuneClientRun run = runAutotuneClient(AUTOTUNE_TYPES::AUTO_QUICK, kTuneSeconds);
    ASSERT_TRUE(run.finished) << codes(run) << instrument_->driverLog();
    EXPECT_EQ(run.final()->code, 0) << codes(run);
    for (const int32_t code :
         {AUTOTUNE_STATUS::QK_OPTIMIZE_SOURCE_START, AUTOTUNE_STATUS::QK_OPTIMIZE_VERTQ_START,
          AUTOTUNE_STATUS::QK_OPTIMIZE_RESOLUTION_START, AUTOTUNE_STATUS::QK_AXIS_CAL_END})
        EXPECT_TRUE(reported(run, code)) << code << "\n" << codes(run);
}

TEST_F(LongTubeTunesTest, ThePolaritySwitchingTuneEndsWithDoneAndTheOffsetBack) {
    polaritySwitchingEndsDone();
}

TEST_F(QtofTunesTest, ThePolaritySwitchingTuneEndsWithDoneAndTheOffsetBack) {
    polaritySwitchingEndsDone();
}

TEST_F(LongTubeTunesTest, TooLittleCalibrantEndsTheStandardTuneWithItsText) {
    tuneView();
    const std::string params = instrument_->tuneFolder() + "TuneParams.xml";
    const std::string shipped = readWholeFile(params);
    setTuneParameter("MinimumAcceptableAbundance", "1e15");
    const AutotuneClientRun run = runAutotuneClient(AUTOTUNE_TYPES::AUTO_STANDARD, kTuneSeconds);
    writeWholeFile(params, shipped);
    ASSERT_TRUE(run.finished) << codes(run);
    EXPECT_EQ(run.final()->code, -821);
    EXPECT_EQ(run.final()->message,
              "Insufficient number of calibrant ions detected in current spectral data for "
              "Autotune to continue.\r\n\r\nCalibration solution in Bottle B may have run out, "
              "or there may be a hardware or configuration problem.");
}

TEST_F(LongTubeTunesTest, AnAbortAtTheSecondCalibrationEndsTheStandardTuneWithOne) {
    tuneView();
    ComPtr<_AbortHelper> abort;
    ASSERT_EQ(createInstance(CLSID_AbortHelper, abort), S_OK);
    AutotuneClientOptions options;
    options.onStatus = [&](const AutotuneStatus& s) {
        if (s.code == AUTOTUNE_STATUS::STD_AXIS_CAL2_START) {
            Variant ignored;
            EXPECT_EQ(abort->TriggerAbort(&ignored), S_OK);
        }
    };
    const AutotuneClientRun run =
        runAutotuneClient(AUTOTUNE_TYPES::AUTO_STANDARD, kTuneSeconds, options);
    ASSERT_TRUE(run.finished) << codes(run);
    EXPECT_EQ(run.final()->code, 1) << codes(run);
    EXPECT_TRUE(reported(run, AUTOTUNE_STATUS::STD_AXIS_CAL2_START)) << codes(run);
    EXPECT_FALSE(reported(run, AUTOTUNE_STATUS::STD_AXIS_CAL2_END)) << codes(run);
}

// The status window off screen while a standard tune runs with the spectral
// feed: the plot draws the emulated spectrum from the signal buffer service
// and the standard pane is ticked to its last step as the tune ends.
TEST_F(LongTubeTunesTest, TheWindowShowsTheLiveSpectrumAndTheStandardPaneTickedToTheEnd) {
    tuneView();
    setPreference("ShowSpectralFeedInAutotune", "Yes");
    useOffscreenPlatform();
    static int argc = 1;
    static char name[] = "e2e_tests";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> application;
    if (!QApplication::instance())
        application = std::make_unique<QApplication>(argc, argv);
    const QtUiServices services;
    installQtAutotuneView();
    AutotuneClientOptions options;
    options.showUi = true;
    options.idle = [] { QApplication::processEvents(QEventLoop::AllEvents, 5); };
    bool seen = false;
    options.ended = [&](_IAutotune&) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        AutotuneUI* window = nullptr;
        // The last status drawn (Check41 ticked) and a spectrum in the plot.
        while (std::chrono::steady_clock::now() < until) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* ui = dynamic_cast<AutotuneUI*>(w))
                    window = ui;
            if (window && window->checkBox("Check41")->checkState() == Qt::Checked &&
                window->spectrumPlot()->series()->count() > 0)
                break;
        }
        ASSERT_NE(window, nullptr);
        seen = true;
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->pane("StdAutotuneStatus")->isVisible());
        EXPECT_GT(window->spectrumPlot()->series()->count(), 100);
        EXPECT_EQ(window->checkBox("Check41")->checkState(), Qt::Checked);
        EXPECT_EQ(window->checkBox("Check39")->checkState(), Qt::Checked);
        EXPECT_EQ(window->checkBox("Check38")->checkState(), Qt::Checked);
        EXPECT_FALSE(window->checkBox("Check32")->isVisible()); // no octopole DC on 160 cm
        EXPECT_FALSE(saveScreenshot(*window, "autotuneWindowStandardTune",
                                    screenshotFolder(QTOF_SCREENSHOT_DIR))
                         .empty());
    };
    const AutotuneClientRun run =
        runAutotuneClient(AUTOTUNE_TYPES::AUTO_STANDARD, kTuneSeconds, options);
    setPreference("ShowSpectralFeedInAutotune", "No");
    ASSERT_TRUE(run.finished) << codes(run);
    EXPECT_EQ(run.final()->code, 0) << codes(run);
    EXPECT_TRUE(seen);
    // The object's end unloads its window.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (AutotuneServer::running() > 0 && std::chrono::steady_clock::now() < until)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    uninstallQtAutotuneView();
}

// From the acquisition view: both polarities calibrated in turn, the
// driver's calibration of each then puts that polarity's calibrants within
// 5 ppm, and polarity, tune transients, calibrant and view are as before.
TEST_F(QtofTunesTest, BothPolaritiesAreCalibratedFromTheAcquisitionViewAndPutBack) {
    // Each tune polarity keeps its own setpoint values, and the instrument
    // takes its ions from the liner's sign: the negative tune's liner is
    // the positive one's negated, as a tune of that polarity leaves it.
    tuneView();
    {
        ComPtr<IQvlMSSetpoints> setpoints;
        ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
        Variant linerDefault;
        ASSERT_EQ(setpoints->SetpointDefaultValue(SetpointIndexes::eVLiner, &linerDefault), S_OK);
        const double liner = CDbl(linerDefault).valueOr(0.0);
        ASSERT_LT(liner, 0.0);
        ASSERT_EQ(setpoints->put_SetpointValue(kTunePolarity, 0, 0, Variant(int16_t{1})), S_OK);
        ASSERT_EQ(setpoints->put_SetpointValue(SetpointIndexes::eVLiner, 0, 0, Variant(-liner)),
                  S_OK);
        ASSERT_EQ(setpoints->put_SetpointValue(kTunePolarity, 0, 0, Variant(int16_t{0})), S_OK);
    }
    ComPtr<IMSControl> control;
    ASSERT_EQ(instrument_->driver().queryInterface(control), S_OK);
    ASSERT_EQ(control->put_ViewContext(ViewContext_Acquisition), S_OK);
    ComPtr<_TuneGlobals> tune;
    ASSERT_EQ(createInstance(CLSID_TuneGlobals, tune), S_OK);
    int32_t transientsIndex = 0;
    ASSERT_EQ(tune->GetNumTransTuneSPForCurrentSamplingRate(&transientsIndex), S_OK);
    const double polarity = instrument_->setpointValue(kTunePolarity);
    const double transients = instrument_->setpointValue(transientsIndex);
    MSCalibrateSolution solution = Calibrate_None;
    ASSERT_EQ(control->get_CalibrateSolution(&solution), S_OK);

    ComPtr<_IAutotune> autotune;
    ASSERT_EQ(createInstance(kProgId_IAutotune, autotune), S_OK);
    bool result = false;
    ASSERT_EQ(autotune->CalibrateTOFMassAxisInBothPolarities(&result), S_OK);
    autotune.reset();
    EXPECT_TRUE(result) << instrument_->driverLog();

    ::ViewContext view = ViewContext_Tune;
    ASSERT_EQ(control->get_ViewContext(&view), S_OK);
    EXPECT_EQ(view, ViewContext_Acquisition);
    EXPECT_EQ(instrument_->setpointValue(kTunePolarity), polarity);
    EXPECT_EQ(instrument_->setpointValue(transientsIndex), transients);
    MSCalibrateSolution after = Calibrate_A;
    ASSERT_EQ(control->get_CalibrateSolution(&after), S_OK);
    EXPECT_EQ(after, solution);

    // Each polarity's calibration, in the tune view where the tune polarity acts.
    tuneView();
    for (const int16_t p : {int16_t{0}, int16_t{1}}) {
        SCOPED_TRACE(p);
        ComPtr<IQvlMSSetpoints> setpoints;
        ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
        ASSERT_EQ(setpoints->put_SetpointValue(kTunePolarity, 0, 0, Variant(p)), S_OK);
        // The spectra of the polarity before the switch still come for a while.
        std::string detail;
        double worst = INFINITY;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            detail.clear();
            worst = worstCalibrantPpm(calibrants(), &detail);
        } while (worst > kMostPpm && std::chrono::steady_clock::now() < until);
        EXPECT_LE(worst, kMostPpm) << detail;
    }
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
    ASSERT_EQ(
        setpoints->put_SetpointValue(kTunePolarity, 0, 0, Variant(static_cast<int16_t>(polarity))),
        S_OK);
}

namespace {

class RecordingHost final : public TuningHost {
  public:
    AutotuneModule& module() override { return module_; }
    int32_t requestedAutotuneMode() override { return AUTOTUNE_TYPES::AUTO_STANDARD; }
    void reportStatus(int32_t, const std::string&) override {}
    AutotuneModule module_;
};

} // namespace

// Through the tuning object's own procedure, with the reduction enabled and
// the saturation threshold below the most abundant calibrant: the fragmentor
// ramp's steps in range are those whose abundances the emulated fragmentor
// response brings under the threshold, and the chosen value is the one of
// largest magnitude among them, inside the ramp, written to the driver.
TEST_F(QtofTunesTest, TheReductionWritesTheInRangeFragmentorOfLargestMagnitude) {
    tuneView();
    setPreference("AAAEnable_WithoutVRQ", "Yes");
    setPreference("AutotuneUI_HideRampUI", "Yes");
    const std::vector<double> masses = calibrants();
    ComPtr<_TuneGlobals> tune;
    ASSERT_EQ(createInstance(CLSID_TuneGlobals, tune), S_OK);
    // Twice the transients, so that the most abundant calibrant stands well
    // above the 100,000 counts below which nothing is reduced; the
    // fragmentor below 170 V, where the abundances are judged against their
    // ranges (from 170 V on the dual-gain threshold alone counts).
    int32_t transientsIndex = 0;
    ASSERT_EQ(tune->GetNumTransTuneSPForCurrentSamplingRate(&transientsIndex), S_OK);
    const double transients = instrument_->setpointValue(transientsIndex);
    double value = 0.0;
    ASSERT_EQ(
        tune->SetMSSetpointValueByIdx(transientsIndex, 2.0 * transients, 0.0, 0.0f, false, &value),
        S_OK);
    ASSERT_EQ(tune->SetMSSetpointValueByIdx(kTuneFragmentor, 120.0, 0.0, 0.0f, true, &value), S_OK);
    // The most abundant calibrant's height now, on the threshold's scale:
    // the threshold at half of it puts 120 V out of range and the ramp's
    // lowest steps, where the fragmentor's rise has cut the abundances to
    // about a third, in range.
    const ComPtr<SpectrumParser> parser = makeComObject<SpectrumParser>();
    double most = 0.0;
    for (const double m : masses) {
        double a = 0.0;
        ASSERT_EQ(parser->GetPeakAttribute(PeakCalculationtype::abund, m, 0.5, false, true, &a),
                  S_OK);
        most = std::max(most, a);
    }
    ASSERT_GT(most, 150000.0);
    double scale = 1.0;
    ASSERT_EQ(tune->GetNumTransScalingFactor(&scale), S_OK);
    setTuneParameter("MaxAbBeforeSaturationOccursOnHiGainChannel",
                     std::to_string(0.5 * most / scale));
    setTuneParameter("AbundanceReductionTechnology_MinAbForLowMass", "1");
    setTuneParameter("AbundanceReductionTechnology_MinAbForMostAbundantMass", "1");
    setTuneParameter("AbundanceReductionTechnology_MinAbForHighMass", "1");

    RecordingHost host;
    const auto queue = std::make_shared<QueueExecutor>();
    const ExecutorBinding binding(queue);
    CTuningAlgorithms tuning(host);
    tuning.InitializeAutotuneLogFiles();
    Variant list(doubleVector(masses));
    try {
        tuning.ToggleAbundanceReductionTechnologyIfNecessary(list);
    } catch (const VbError& e) {
        ADD_FAILURE() << e.number() << " " << e.description();
    }
    tuning.CloseAutotuneLogFiles();

    // The log's walk through the ramp: each step's value and verdict.
    std::string log;
    for (const auto& entry :
         std::filesystem::directory_iterator(instrument_->tuneFolder() + "Logfiles"))
        if (entry.path().filename().string().starts_with("AutotuneLog_"))
            log += readWholeFile(entry.path().string());
    std::vector<double> inRange;
    std::vector<double> outOfRange;
    const std::regex verdict("Frag\\[(-?[0-9.]+)\\]: (in range|out of range)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), verdict);
         it != std::sregex_iterator(); ++it)
        ((*it)[2] == "in range" ? inRange : outOfRange).push_back(std::stod((*it)[1]));
    ASSERT_FALSE(inRange.empty()) << log;
    ASSERT_FALSE(outOfRange.empty()) << log;
    const double chosen = *std::max_element(inRange.begin(), inRange.end(), [](double a, double b) {
        return std::fabs(a) < std::fabs(b);
    });
    std::smatch written;
    ASSERT_TRUE(
        std::regex_search(log, written, std::regex("Setting chosen Fragmentor value: (-?[0-9.]+)")))
        << log;
    EXPECT_DOUBLE_EQ(std::stod(written[1]), chosen);
    EXPECT_EQ(instrument_->setpointValue(kTuneFragmentor), chosen);
    // Inside the ramp (10 to 150 V): the response's rise brought the most
    // abundant calibrant over the threshold before the ramp's end.
    EXPECT_GT(std::fabs(chosen), 10.0);
    EXPECT_LT(std::fabs(chosen), 150.0);
    for (const double v : outOfRange)
        EXPECT_GT(std::fabs(v), std::fabs(chosen)) << "a step out of range below the choice";
    EXPECT_EQ(tune->SetMSSetpointValueByIdx(transientsIndex, transients, 0.0, 0.0f, false, &value),
              S_OK);
}

} // namespace autotuneTunesFirmwareTest
