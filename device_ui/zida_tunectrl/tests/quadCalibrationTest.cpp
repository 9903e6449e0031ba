// The quadrupole calibrations over the simulated driver, whose profile
// answers are a plain script, and a peak finder that answers the peaks each
// case gives (or the peaks of a quadrupole model that follows the DAC words
// in the driver): the corrections and their limits with the numbers worked
// out by hand, the window rule, the stop tests, the run log's rows against
// golden text, the traces, errors and boxes, the manual calibrations with
// the tune transients put back on every exit, and a manual calibration that
// brings a modelled quadrupole's widths within tolerance.
#include <cmath>
#include <deque>
#include <regex>

#include "quadTuneTestSupport.h"

namespace {

// Peaks by profile, in the order the profiles are taken; once the queue is
// empty the model (when set) answers from the profile's centre mass.
class QueuedPeakFinder : public ComObjectRoot, public IProfilePeakFinder {
  public:
    using Interfaces = ComInterfaces<ComInterface<IProfilePeakFinder>,
                                     ComInterface<IDispatch, IProfilePeakFinder>>;
    struct Peak {
        double center = 0.0; // 0 with width 0: no peak found
        double width = 0.0;
        double height = 0.0;
    };
    std::deque<Peak> queue;
    std::function<Peak(double profiledMass)> model;
    int searches = 0;

    HRESULT FindPeaks(const SafeArray* abundances, double firstMz, double mzStep, const Variant&,
                      IQvlTskPeakList** list) override {
        ++searches;
        Peak peak;
        if (!queue.empty()) {
            peak = queue.front();
            queue.pop_front();
        } else if (model) {
            int32_t upper = 0;
            abundances->upperBound(1, &upper);
            peak = model(firstMz + mzStep * upper / 2.0);
        }
        ComPtr<CQvlTskPeakList> made = makeComObject<CQvlTskPeakList>();
        if (peak.width > 0.0 || peak.center != 0.0) {
            int32_t at = 0;
            made->Append(&at);
            PeakAttribs p{};
            p.pkCenter = peak.center;
            p.pkFWHM = peak.width;
            p.pkHeight = peak.height;
            made->Replace(at, p);
        }
        *list = made.detach();
        return S_OK;
    }
};

class QuadCalibrationTest : public QuadTuneTest {
  protected:
    QuadCalibrationTest() {
        driver.instrument().setProfileScript(wholeProfile());
        controls = {&widthGainBox, &widthOffsetBox, &massGainBox, &massOffsetBox,
                    &stepBox,      &windowBox,      &status};
        ComPtr<_TuneGlobals> tuneGlobals;
        EXPECT_EQ(createInstance(CLSID_TuneGlobals, tuneGlobals), S_OK);
        EXPECT_EQ(tuneGlobals->GetNumTransTuneSPForCurrentSamplingRate(&transientsIndex), S_OK);
    }
    // The module on a peak width's parameters (as a manual calibration or
    // the automatic one once it reached that peak width reads them) in
    // automatic or manual operation, with a short profile request of
    // targets 500 and 1500.
    void start(bool manual, const std::string& peakWidth = "Narrow") {
        initialize(true, peakWidth);
        quad.ManualOperation = manual;
        quad.BuildQuadProfileParams(profile);
        profile.mz1 = 500.0f;
        profile.mz2 = 1500.0f;
        profile.window = 6.0f;
        profile.steps = 4;
        profile.step = 1.5f;
    }
    void setWords(int32_t peakWidth, double wg, double wo, double mg, double mo) {
        for (const auto& [index, value] : {std::pair{SetpointIndexes::eWidthGain, wg},
                                           std::pair{SetpointIndexes::eWidthOffset, wo},
                                           std::pair{SetpointIndexes::eMassGain, mg},
                                           std::pair{SetpointIndexes::eMassOffset, mo}}) {
            std::vector<double> values = dacArray(index);
            values[static_cast<size_t>(peakWidth)] = value;
            putDacArray(index, values);
        }
    }
    double word(int32_t index, int32_t peakWidth) {
        return dacArray(index)[static_cast<size_t>(peakWidth)];
    }
    QuadCalResult record(int16_t wg, int16_t wo, int16_t mg, int16_t mo) {
        QuadCalResult r;
        r.WidthGain = wg;
        r.WidthOffset = wo;
        r.MassGain = mg;
        r.MassOffset = mo;
        return r;
    }
    void peaks(std::initializer_list<QueuedPeakFinder::Peak> list) {
        finder->queue.insert(finder->queue.end(), list);
    }
    // The rows of the run log after its header of that kind.
    std::vector<std::string> logLines() {
        quad.CloseQuadTuneLog();
        std::vector<std::string> lines;
        for (const std::string& name : logFiles()) {
            const std::string text = read("Logfiles/" + name);
            for (size_t at = 0; at < text.size();) {
                const size_t end = text.find("\r\n", at);
                lines.push_back(text.substr(at, end - at));
                at = end == std::string::npos ? text.size() : end + 2;
            }
        }
        return lines;
    }
    std::vector<std::string> fields(const std::string& row) {
        std::vector<std::string> out;
        for (size_t at = 0;;) {
            const size_t comma = row.find(", ", at);
            out.push_back(row.substr(at, comma - at));
            if (comma == std::string::npos)
                return out;
            at = comma + 2;
        }
    }
    double transients() { return driver.setpointValue(transientsIndex); }
    // Writes of the four DAC arrays so far (the profiles write the
    // scintillator too).
    size_t writeCount() {
        size_t n = 0;
        for (const auto& w : driver.instrument().setpointWrites())
            n += w.index >= SetpointIndexes::eMassGain && w.index <= SetpointIndexes::eWidthOffset;
        return n;
    }

    ComPtr<QueuedPeakFinder> finder = makeComObject<QueuedPeakFinder>();
    ScopedClassRegistration finderClass{
        ClassInfo{CLSID_ProfilePeakFinder, "", "", "queued peak finder", "Both"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(
            ComPtr<IUnknown>(static_cast<IUnknown*>(finder.get()))))};
    TextBox widthGainBox{"txtMS1Value(4)"};
    TextBox widthOffsetBox{"txtMS1Value(5)"};
    TextBox massGainBox{"txtMS1Value(6)"};
    TextBox massOffsetBox{"txtMS1Value(7)"};
    TextBox windowBox{"txtMS1Value(11)"};
    TextBox stepBox{"txtMS1Value(12)"};
    ProfileParams profile;
    int32_t transientsIndex = 0;
};

// ---- the peak-width adjustment ------------------------------------------

using QuadPeakWidthTest = QuadCalibrationTest;

// One pass from a first measurement, the words the pass writes and the
// corrections its row logs (d_o, d_g).
TEST_F(QuadPeakWidthTest, CorrectionsFollowTheMeasuredWidthsWithTheirLimits) {
    struct Case {
        const char* name;
        bool manual;
        bool deltaLimits;
        QueuedPeakFinder::Peak first, second;
        double dOffset, dGain; // DAC counts
        double wg, wo, mg, mo; // the words written
    };
    // Narrow: target width 0.7, K 2000 (a 4000 m/z quadrupole); 204.75
    // counts per m/z of offset, 16.38 per m/z of gain correction. Words
    // start at 2000, 2000, 1200, 2048.
    const Case cases[] = {
        // slope (0.8 - 0.6) / 1000 = 0.0002: gain correction -0.4 m/z, offset
        // correction 0.1 + 500.1 x 0.0002 = 0.20002 m/z.
        {"slope",
         true,
         true,
         {500.1, 0.6, 5000},
         {1500.1, 0.8, 5000},
         -204.75 * 0.20002,
         16.38 * 0.4,
         2007,
         1959,
         1200,
         2048},
        // slope 12.65 / 1000: gain correction -25.3 m/z, limited to -10 with
        // the delta limits off or on; the offset correction to +2.
        {"width limits",
         true,
         false,
         {500.0, 1.0, 5000},
         {1500.0, 13.65, 5000},
         -204.75 * 2,
         163.8,
         2164,
         1590,
         1200,
         2048},
        {"width limits with the delta limits on",
         true,
         true,
         {500.0, 1.0, 5000},
         {1500.0, 13.65, 5000},
         -204.75 * 2,
         163.8,
         2164,
         1590,
         1200,
         2048},
        // The mass axis (widths 0.2 too wide: the width offset 40.95 counts
        // up): ratio 1012.65 / 1000, the mass gain correction -25.3 m/z kept
        // without the delta limits (-414.414 counts), the mass offset
        // correction 6.325 m/z (+1295.04) ...
        {"mass unlimited",
         false,
         false,
         {500.0, 0.9, 5000},
         {1512.65, 0.9, 5000},
         204.75 * 0.2,
         0.0,
         2000,
         2041,
         786,
         3343},
        // ... and -10 m/z (-163.8 counts) and +2 m/z (+409.5, halves to even)
        // with them.
        {"mass limited",
         false,
         true,
         {500.0, 0.9, 5000},
         {1512.65, 0.9, 5000},
         204.75 * 0.2,
         0.0,
         2000,
         2041,
         1036,
         2458},
        // A correction worth 3 counts moves the record's 1200 to 1203.
        {"mass from the record",
         false,
         true,
         {500.5, 0.9, 5000},
         {500.5 + 1000.0 * (1.0 - 3.0 / 32760.0), 0.9, 5000},
         204.75 * 0.2,
         0.0,
         2000,
         2041,
         1203,
         std::round(2048 + 204.75 * (500 * (1.0 - 3.0 / 32760.0) - 500.5))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replaceInParams(std::string("<EnableDeltaLimits>1<"),
                        std::string("<EnableDeltaLimits>") + (c.deltaLimits ? "1" : "0") + "<");
        replaceInParams("<MaxDeltaGain>100</MaxDeltaGain>", "<MaxDeltaGain>10</MaxDeltaGain>");
        replaceInParams("<MaxDeltaGain>100</MaxDeltaGain>", "<MaxDeltaGain>10</MaxDeltaGain>");
        start(c.manual);
        setWords(kPeakWidthNarrow, 2000, 2000, 1200, 2048);
        // The pass's own profiles then meet the target.
        peaks({c.first, c.second, {500.0, 0.7, 5000}, {1500.0, 0.7, 5000}});
        QuadCalResult r = record(2000, 2000, 1200, 2048);
        EXPECT_TRUE(quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.05f, 6, r, false, 1));
        EXPECT_NEAR(word(SetpointIndexes::eWidthGain, 0), c.wg, 0.5);
        EXPECT_NEAR(word(SetpointIndexes::eWidthOffset, 0), c.wo, 0.5);
        EXPECT_NEAR(word(SetpointIndexes::eMassGain, 0), c.mg, 0.5);
        EXPECT_NEAR(word(SetpointIndexes::eMassOffset, 0), c.mo, 0.5);
        EXPECT_EQ(r.MassGain, static_cast<int16_t>(std::lround(c.mg)));
        const std::vector<std::string> lines = logLines();
        ASSERT_GE(lines.size(), 4u);
        const std::vector<std::string> pass = fields(lines[3]);
        ASSERT_EQ(pass.size(), 14u) << lines[3];
        EXPECT_NEAR(std::stod(pass[9]), c.dOffset, 1e-3) << lines[3];
        EXPECT_NEAR(std::stod(pass[10]), c.dGain, 1e-3) << lines[3];
        std::filesystem::remove_all(file("Logfiles"));
        std::filesystem::create_directories(file("Logfiles"));
        write("TuneParams.xml", shippedParams);
    }
}

TEST_F(QuadPeakWidthTest, TheWindowRuleSizesTheNextProfiles) {
    initialize(false);
    QuadTuneParams p = quad.params();
    p.WindowShrinkFactor = 2;
    p.WindowShrinkOffset = 0.1f;
    p.MaxWindow = 30.0f;
    p.MinWindow = 4.0f;
    struct Case {
        float dev1, width1, dev2, width2, target;
        std::optional<float> keep;
        float window;
    };
    const Case cases[] = {
        {0.3f, 0.8f, 0.0f, 0.5f, 0.7f, {}, 4.0f},   // 0.6 + 2 + 1.4
        {0.3f, 0.8f, 0.0f, 0.5f, 1.5f, {}, 5.0f},   // at least 2 x 1.5 + 2
        {-0.3f, 0.8f, 1.0f, 1.35f, 0.7f, {}, 6.0f}, // 2 + 2 + 2.5 = 6.5, to even
        {0.0f, 0.5f, 0.0f, 0.5f, 0.7f, {}, 4.0f},   // 2.8 -> 3, raised to MinWindow
        {5.0f, 10.0f, 0.0f, 1.0f, 0.7f, {}, 30.0f}, // within MaxWindow
        {0.3f, 0.8f, 0.0f, 0.5f, 0.7f, 9.0f, 9.0f}, // a pass that moved the mass axis
        {0.3f, 0.8f, 0.0f, 0.5f, 1.25f, {}, 4.0f},  // 4.5 -> 4 (the floor's own rounding)
    };
    for (const Case& c : cases)
        EXPECT_EQ(quadNextWindow(p, c.dev1, c.width1, c.dev2, c.width2, c.target, c.keep), c.window)
            << c.dev1 << " " << c.width1 << " " << c.target;
}

TEST_F(QuadPeakWidthTest, StopsWithoutCorrectingAtTheLimitWithinToleranceOrOutOfOrder) {
    start(false);
    setWords(kPeakWidthNarrow, 2000, 2000, 1200, 2048);
    // The iteration limit 0: the first measurement and row 0 only.
    peaks({{500.0, 0.9, 5000}, {1500.0, 0.9, 5000}});
    QuadCalResult r = record(2000, 2000, 1200, 2048);
    size_t writes = writeCount();
    EXPECT_TRUE(quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.1f, 0, r, false, 1));
    EXPECT_EQ(finder->searches, 2);
    EXPECT_EQ(writeCount(), writes);
    EXPECT_DOUBLE_EQ(r.Width1, static_cast<double>(0.9f));
    EXPECT_FLOAT_EQ(profile.window, 6.0f);

    // Both widths within the tolerance (twice 0.1 / 0.7 relative): no box,
    // no write, no window change; the record holds the profile measured,
    // whose window, steps and step the calibration's next step takes.
    peaks({{500.0, 0.85, 5000}, {1500.0, 0.56, 5000}});
    r.ProfileSteps = 0;
    r.ProfileStep = 0.0;
    EXPECT_TRUE(quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.1f, 6, r, false, 2));
    EXPECT_EQ(writeCount(), writes);
    EXPECT_EQ(widthGainBox.text(), "");
    EXPECT_FLOAT_EQ(profile.window, 6.0f);
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_DOUBLE_EQ(r.ProfileWindow, 6.0);
    EXPECT_EQ(r.ProfileSteps, profile.steps);
    EXPECT_DOUBLE_EQ(r.ProfileStep, static_cast<double>(profile.step));
    EXPECT_GT(r.ProfileSteps, 0);

    // Targets out of order: no correction and no profile in the pass, one
    // row more with the values as they were.
    profile.mz2 = 500.0f;
    peaks({{500.0, 0.9, 5000}, {500.0, 0.9, 5000}});
    EXPECT_TRUE(quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.1f, 6, r, false, 1));
    EXPECT_EQ(finder->searches, 6);
    EXPECT_EQ(writeCount(), writes);
    const std::vector<std::string> lines = logLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].substr(1), lines.back().substr(1));
    EXPECT_EQ(lines.back().substr(0, 3), "1, ");
}

TEST_F(QuadPeakWidthTest, AThreePassRunLogsItsRowsAndTracesEachStage) {
    start(false, "Medium"); // target 1.3
    setWords(kPeakWidthMedium, 2000, 2000, 1200, 2048);
    // Widths 1.5 / 1.7, then 1.4 / 1.45, then 1.35 / 1.5, then 1.3 / 1.3;
    // the centres 0.25 off (within the mass threshold 0.39).
    peaks({{500.25, 1.5, 8000},
           {1500.25, 1.75, 7000},
           {500.25, 1.375, 8100},
           {1500.25, 1.5, 7100},
           {500.25, 1.25, 8200},
           {1500.25, 1.5, 7200},
           {500.25, 1.3125, 8300},
           {1500.25, 1.375, 7300}});
    QuadCalResult r = record(2000, 2000, 1200, 2048);
    TraceMark mark;
    EXPECT_TRUE(quad.AdjustPeakWidth(profile, kPeakWidthMedium, 0.05f, 3, r, false, 1));
    const std::vector<std::string> lines = logLines();
    // Pass 1: slope 0.25 / 1000, gain correction -0.5 m/z (+8.19 counts),
    // offset correction -0.2 + 500.25 x 0.00025 (+15.34 counts); the window
    // the larger of round(4.5) = 4 and round(5) = 5. Pass 3 lies at the
    // floor 2 x 1.3 + 2 = 4.6, whole: 5.
    const std::vector<std::string> golden = {
        "Adjusting Peak Width...14:07:09",
        "n, mz1(actual), mz2(actual), pw1, pw2, ab1, ab2, dm1, dm2, d_o, d_g, mass window, widtho, "
        "widthg",
        "0, 500.25, 1500.25, 1.5, 1.75, 8000, 7000, -0.200000047683716, -0.450000047683716, 0, 0, "
        "6, 2000, 2000",
        "1, 500.25, 1500.25, 1.375, 1.5, 8100, 7100, -0.0750000476837158, -0.200000047683716, "
        "15.3434616719951, 8.19000038900413, 5, 2015, 2008",
        "2, 500.25, 1500.25, 1.25, 1.5, 8200, 7200, 0.0499999523162842, -0.200000047683716, "
        "2.55298571761796, 4.09500019450206, 5, 2018, 2012",
        "3, 500.25, 1500.25, 1.3125, 1.375, 8300, 7300, -0.0125000476837158, "
        "-0.0750000476837158, -35.8440383280049, 8.19000038900413, 5, 1982, 2020",
    };
    EXPECT_EQ(lines, golden);
    EXPECT_EQ(r.Iterations, 3);
    EXPECT_EQ(r.WidthOffset, 1982);
    EXPECT_EQ(r.WidthGain, 2020);
    EXPECT_EQ(r.Peak2.abundance, 7300);
    EXPECT_EQ(dacArray(SetpointIndexes::eWidthOffset)[1], 1982.0);
    EXPECT_EQ(widthOffsetBox.text(), "1982");
    EXPECT_EQ(stepBox.text(), "1.25");
    EXPECT_EQ(windowBox.text(), "5");
    std::vector<std::string> stages;
    const std::regex stage(".* - AdjustPeakWidth: (1\\.[0-9]+ *)$");
    for (const std::string& line : mark.lines()) {
        std::smatch m;
        if (std::regex_match(line, m, stage) && stages.size() < 11)
            stages.push_back(m[1]);
    }
    // (The trace keeps no trailing blanks: "1.7" was written with twelve.)
    EXPECT_EQ(stages, (std::vector<std::string>{"1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7",
                                                "1.8", "1.9", "1.10", "1.11"}));
    // The status window: the start line, the first measurement (with the
    // step it was profiled at), each pass's next profile and result.
    EXPECT_NE(status.text().find("\r\nPW Window: 6.  Step: 1.50\r\nWG: 2000  WO: 2000  MG: 1200  "
                                 "MO: 2048\r\nResult for PW Iteration: 0 Window: 6.  Step: 1.50"),
              std::string::npos)
        << status.text();
    EXPECT_NE(status.text().find("\r\n\r\nNext profile: Window: 5 Step: 1.25\r\nWG: 2008 WO: 2015 "
                                 "MG: 1200 MO: 2048\r\nResult for PW Iteration: 1"),
              std::string::npos)
        << status.text();
}

TEST_F(QuadPeakWidthTest, TooLittleCalibrantAndTheFaultHookRaiseWithTheRoutinesName) {
    start(false);
    const int32_t minimum = quad.params().MinAbundance;
    // The mz2 abundance is not checked.
    peaks({{500.0, 0.7, static_cast<double>(minimum)}, {1500.0, 0.7, 1.0}});
    QuadCalResult r = record(2000, 2000, 1200, 2048);
    EXPECT_TRUE(quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.1f, 6, r, false, 1));

    peaks({{500.0, 0.7, minimum - 1.0}});
    try {
        quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.1f, 6, r, false, 1);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(99,
                             "Error[99] in AdjustPeakWidth(): Abundance for mass 500 is too low "
                             "for accurate tuning.\r\n\r\nPlease make sure there is sufficient "
                             "calibrant and that the TOF is tuned and calibrated.\r\n\r\nWG: "
                             "2000  WO: 2000  MG: 1200  MO: 2048",
                             "Quad Autotune Profile"));
    }
    EXPECT_FALSE(quad.quadTuneLogOpen());

    writePreferences({{"TriggerError_QuadTuneAdjustPeakWidth", "Yes"},
                      {"TriggerErrorin_TriggerErrorNumber", "1234"},
                      {"TriggerErrorin_TriggerErrorString", "Injected"}});
    TraceMark mark;
    try {
        quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.1f, 6, r, false, 1);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(1234, "Error[1234] in AdjustPeakWidth(): Injected", ""));
    }
    EXPECT_EQ(mark.count("Error[1234] in AdjustPeakWidth(): Injected"), 1u);
    // A manual calibration checks no abundance.
    writePreferences({});
    start(true);
    peaks({{500.0, 0.7, 1.0}, {1500.0, 0.7, 1.0}});
    EXPECT_TRUE(quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.1f, 6, r, false, 1));
}

TEST_F(QuadPeakWidthTest, ManualOperationPostsNothingAndNeverMovesTheMassAxis) {
    start(true);
    setWords(kPeakWidthNarrow, 2000, 2000, 1200, 2048);
    // Centres 2 m/z off, far beyond the mass threshold.
    peaks({{502.0, 0.9, 5000}, {1502.0, 0.9, 5000}, {502.0, 0.7, 5000}, {1502.0, 0.7, 5000}});
    QuadCalResult r = record(2000, 2000, 1200, 2048);
    EXPECT_TRUE(quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.1f, 6, r, false, 1));
    EXPECT_EQ(status.text(), "");
    EXPECT_EQ(word(SetpointIndexes::eMassGain, 0), 1200.0);
    EXPECT_EQ(word(SetpointIndexes::eMassOffset, 0), 2048.0);
    EXPECT_NE(word(SetpointIndexes::eWidthOffset, 0), 2000.0);
}

TEST_F(QuadPeakWidthTest, TheOperatorsNoLeavesThePassUnwrittenAndAClampIsTraced) {
    replaceInParams("<InteractiveAutoTune>0<", "<InteractiveAutoTune>1<");
    start(false);
    setWords(kPeakWidthNarrow, 9990, 2000, 1200, 2048);
    // Widths rising steeply with the mass: the gain correction (-14.6 m/z,
    // +239 counts) pushes the width gain beyond the driver's 10000; the
    // offset correction 3.65 m/z is limited to 2.
    peaks({{500.0, 0.7, 5000}, {1500.0, 8.0, 5000}});
    QuadCalResult r = record(9990, 2000, 1200, 2048);
    prompts.answer(PromptAnswer::No);
    TraceMark mark;
    EXPECT_FALSE(quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.1f, 6, r, false, 1));
    EXPECT_EQ(mark.count("Warning: WidthGain reset from 9990 to 10000"), 1u);
    EXPECT_EQ(word(SetpointIndexes::eWidthGain, 0), 9990.0);
    EXPECT_NE(status.text().find("Next profile: Window:"), std::string::npos);
    EXPECT_TRUE(quad.quadTuneLogOpen());
    const auto requests = prompts.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].caption, "Quad PW Cal");
    EXPECT_EQ(requests[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(requests[0].text,
              "Next Iteration: 1\r\nWindow (step): 17 (4.25)\r\nGain : 10000\r\n"
              "DeltaGain (amu): 239.148005638272 (-14.6000003442168)\r\nOffset : 1590\r\n"
              "DeltaOffset (amu): -409.5 (2)\r\nmz1: 500\r\nmz2: 1500\r\npw1: 0.7\r\npw2: 8\r\n"
              "delta pw mz1: 0\r\ndelta pw mz2: -7.30000001192093\r\n\r\n\r\n"
              "Continue with PW Calibration?");
}

TEST_F(QuadPeakWidthTest, AMissingPeakShowsItsBoxAndAnAbortClosesTheLog) {
    start(true);
    quad.OpenQuadTuneLog(); // the run's log, opened by an earlier step
    peaks({{500.0, 0.9, 5000}, {0.0, 0.0, 0.0}});
    QuadCalResult r = record(2000, 2000, 1200, 2048);
    TraceMark mark;
    EXPECT_FALSE(quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.1f, 6, r, false, 1));
    EXPECT_EQ(mark.count("ERROR: No peaks found for mz2 1500."), 1u);
    const auto requests = prompts.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "No peaks were found for mz2 1500.\r\nCheck calibrant solution.");
    EXPECT_EQ(requests[0].caption, "Q-TOF Quad Tune - Calibrate Peak Width");
    EXPECT_EQ(requests[0].icon, PromptIcon::Warning);
    EXPECT_TRUE(quad.quadTuneLogOpen());

    // The flag set after the first profile of a pass.
    finder->model = [&](double) {
        quad.QuadTuneAbortRequested = finder->searches > 2;
        return QueuedPeakFinder::Peak{500.0, 0.9, 5000};
    };
    EXPECT_FALSE(quad.AdjustPeakWidth(profile, kPeakWidthNarrow, 0.1f, 6, r, false, 1));
    EXPECT_FALSE(quad.quadTuneLogOpen());
}

// ---- the mass-axis adjustment -------------------------------------------

using QuadMassAxisTest = QuadCalibrationTest;

TEST_F(QuadMassAxisTest, CorrectionsFollowTheMeasuredCentresWithTheirLimits) {
    struct Case {
        const char* name;
        bool deltaLimits;
        const char* maxDeltaGain;
        double mg, mo; // the words written
    };
    // Targets 500 and 1500 measured at 500.2 and 1500.6: ratio 1.0004, the
    // gain correction -0.8 m/z (-13.104 counts), the offset correction
    // 500 x 1.0004 - 500.2 = 0.
    const Case cases[] = {
        {"free", false, "100", 1200 - 13.104, 2048},
        {"limit 0", true, "0", 1200, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("TuneParams.xml", shippedParams);
        replaceInParams("<EnableDeltaLimits>1<",
                        std::string("<EnableDeltaLimits>") + (c.deltaLimits ? "1" : "0") + "<");
        // The second MaxDeltaGain is the mass axis's.
        std::string text = read("TuneParams.xml");
        const size_t axis = text.find("<CalMassAxis>");
        const size_t at = text.find("<MaxDeltaGain>100<", axis);
        text.replace(at, 18, std::string("<MaxDeltaGain>") + c.maxDeltaGain + "<");
        write("TuneParams.xml", text);
        start(false);
        setWords(kPeakWidthNarrow, 2000, 2000, 1200, 2048);
        peaks({{500.2, 0.7, 5000}, {1500.6, 0.7, 5000}, {500.0, 0.7, 5000}, {1500.0, 0.7, 5000}});
        QuadCalResult r = record(2000, 2000, 1200, 2048);
        EXPECT_TRUE(quad.AdjustMassAxis(profile, kPeakWidthNarrow, 0.1f, 6, r, false));
        EXPECT_NEAR(word(SetpointIndexes::eMassGain, 0), std::round(c.mg), 1e-9);
        EXPECT_NEAR(word(SetpointIndexes::eMassOffset, 0), c.mo, 1e-9);
        EXPECT_EQ(word(SetpointIndexes::eWidthGain, 0), 2000.0);
        const std::vector<std::string> lines = logLines();
        ASSERT_GE(lines.size(), 4u);
        const std::vector<std::string> pass = fields(lines[3]);
        ASSERT_EQ(pass.size(), 15u) << lines[3];
        EXPECT_NEAR(std::stod(pass[11]), c.mg - 1200, 0.01) << lines[3];
        EXPECT_NEAR(std::stod(pass[10]), 0.0, 0.01) << lines[3];
        std::filesystem::remove_all(file("Logfiles"));
        std::filesystem::create_directories(file("Logfiles"));
    }
}

TEST_F(QuadMassAxisTest, WithinToleranceTheStepsCapAndAClampedGain) {
    start(false);
    setWords(kPeakWidthNarrow, 2000, 2000, 1200, 2048);
    // 0.05 and -0.08 off with a tolerance of 0.1: done at once.
    peaks({{500.05, 0.7, 5000}, {1499.92, 0.7, 5000}});
    QuadCalResult r = record(2000, 2000, 1200, 2048);
    const size_t writes = writeCount();
    EXPECT_TRUE(quad.AdjustMassAxis(profile, kPeakWidthNarrow, 0.1f, 6, r, false));
    EXPECT_EQ(writeCount(), writes);

    // 40 steps with MaxSteps 30 (and the mass gain at the driver's limit).
    replaceInParams("<MaxSteps>100<", "<MaxSteps>30<");
    start(false);
    profile.steps = 40;
    setWords(kPeakWidthNarrow, 2000, 2000, 9995, 2048);
    // Centres 0.2 % too close together: the gain 65.5 counts up.
    peaks({{500.0, 0.7, 5000}, {1498.0, 0.7, 5000}, {500.0, 0.7, 5000}, {1500.0, 0.7, 5000}});
    r = record(2000, 2000, 9995, 2048);
    TraceMark mark;
    EXPECT_TRUE(quad.AdjustMassAxis(profile, kPeakWidthNarrow, 0.1f, 6, r, false));
    EXPECT_EQ(profile.steps, 30);
    EXPECT_EQ(driver.instrument().profileRequests().back().steps, 31);
    EXPECT_EQ(mark.count("Warning: MassGain reset from 9995 to 10000"), 1u);
    EXPECT_EQ(word(SetpointIndexes::eMassGain, 0), 10000.0);
    EXPECT_EQ(r.MassGain, 10000);
}

TEST_F(QuadMassAxisTest, ReusedResultsWithoutPassesProfileNothing) {
    start(false);
    QuadCalResult r = record(2000, 2000, 1200, 2048);
    r.ActualMz1 = 500.5;
    r.ActualMz2 = 1500.5;
    r.Width1 = 0.75;
    r.Width2 = 0.8;
    EXPECT_TRUE(quad.AdjustMassAxis(profile, kPeakWidthNarrow, 0.1f, 0, r, true));
    EXPECT_EQ(finder->searches, 0);
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Adjusting Mass Axis...14:07:09");
    EXPECT_EQ(lines[1], "n, m1(actual), m2(actual), pw1, pw2, ab1, ab2, dm1, dm2, tol, d_o, d_g, "
                        "mass window, axiso, axisg");
    EXPECT_EQ(lines[2], "0, 500.5, 1500.5, 0.75, 0.8, , 0, -0.5, -0.5, 0.1, 0, 0, 6, 2048, 1200");
}

TEST_F(QuadMassAxisTest, AnErrorIsOnlyTracedAndTheStatusWindowSaysWhy) {
    start(false);
    driver.instrument().setProfileScript(
        [](const Request&, int, std::vector<double>*, std::vector<double>*) { return S_OK; });
    QuadCalResult r = record(2000, 2000, 1200, 2048);
    TraceMark mark;
    EXPECT_FALSE(quad.AdjustMassAxis(profile, kPeakWidthNarrow, 0.1f, 6, r, false));
    EXPECT_EQ(mark.count("Error: Error[-1] in TuneProfile(): [TuneProfile.Error: No profile "
                         "masses returned!]; failed with Mass gain[1200] and offset[2048]"),
              1u);
    EXPECT_NE(status.text().find("\r\nMass axis calibration stopped: Error[-1] in TuneProfile(): "
                                 "[TuneProfile.Error: No profile masses returned!]"),
              std::string::npos)
        << status.text();
    EXPECT_FALSE(quad.quadTuneLogOpen());
    // In manual operation nothing is posted.
    start(true);
    status.setText("");
    EXPECT_FALSE(quad.AdjustMassAxis(profile, kPeakWidthNarrow, 0.1f, 6, r, false));
    EXPECT_EQ(status.text(), "");
}

// ---- the manual calibrations --------------------------------------------

class QuadManualCalibrationTest : public QuadCalibrationTest {
  protected:
    QuadManualCalibrationTest() {
        start(true);
        widthGainBox.setText("2000");
        widthOffsetBox.setText("2000");
        massGainBox.setText("1200.4");
        massOffsetBox.setText("2048.5");
        profile.transients = 777;
        host.onWait = [&] { during = transients(); };
    }
    // A quadrupole whose peaks follow the DAC words of the Narrow peak width
    // (centre m (1 + g) + b, width W0 + G m, each term linear in one word
    // with the slopes of the module's conversions: the mass axis rising with
    // its words, the width falling with its own), true at 2090, 2020, 2070
    // and 2656.
    void modelTheQuadrupole() {
        finder->model = [this](double m) {
            const auto at = [&](int32_t index) { return word(index, kPeakWidthNarrow); };
            const double g = (at(SetpointIndexes::eMassGain) - 2090) / 32760.0;
            const double b = (at(SetpointIndexes::eMassOffset) - 2020) / 204.75;
            const double slope = (2070 - at(SetpointIndexes::eWidthGain)) / 32760.0;
            const double w0 = 0.7 + (2656 - at(SetpointIndexes::eWidthOffset)) / 204.75;
            return QueuedPeakFinder::Peak{m * (1 + g) + b, w0 + slope * m, 20000};
        };
    }
    double during = 0.0;
};

TEST_F(QuadManualCalibrationTest, PeakWidthStartsFromTheBoxesAndPutsTheTransientsBackOnEveryExit) {
    const double before = transients();
    // Done: the record from the boxes (the mass words through a single,
    // halves to even), the result box under its title.
    peaks({{500.0, 0.7, 5000}, {1500.0, 0.72, 5000}});
    quad.CalibratePeakWidth(profile, kPeakWidthNarrow);
    EXPECT_EQ(during, 777.0);
    EXPECT_EQ(transients(), before);
    auto requests = prompts.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].caption, "Quad - Calibrate Peak Width");
    EXPECT_EQ(requests[0].buttons, PromptButtons::OkCancel);
    EXPECT_NE(requests[0].text.find("Mass Gain: \t1200\r\nMass Offset: \t2048"), std::string::npos)
        << requests[0].text;

    // A missing peak: its box, then the result box marked not completed.
    peaks({{500.0, 0.7, 5000}, {0.0, 0.0, 0.0}});
    quad.CalibratePeakWidth(profile, kPeakWidthNarrow);
    requests = prompts.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].caption, "Q-TOF Quad Tune - Calibrate Peak Width");
    EXPECT_EQ(requests[2].caption, "Quad - Calibrate Peak Width - not completed");
    EXPECT_EQ(transients(), before);

    // Never ready: the error shown, no result box.
    host.ready = false;
    quad.CalibratePeakWidth(profile, kPeakWidthNarrow);
    requests = prompts.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].text, "Instrument never came ready");
    EXPECT_EQ(requests[3].caption, "Q-TOF Quad Tune - Calibrate Peak Width");
    EXPECT_EQ(requests[3].icon, PromptIcon::Warning);
    EXPECT_EQ(transients(), before);

    // An error of the adjustment (a profile that never comes).
    host.ready = true;
    driver.instrument().setProfileScript(
        [](const Request&, int, std::vector<double>*, std::vector<double>*) { return S_OK; });
    TraceMark mark;
    quad.CalibratePeakWidth(profile, kPeakWidthNarrow);
    EXPECT_EQ(mark.count("Error: Error[-1] in AdjustPeakWidth(): Error[-1] in TuneProfile()"), 1u);
    requests = prompts.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[4].caption, "Q-TOF Quad Tune - Calibrate Peak Width");
    EXPECT_EQ(transients(), before);
    // A box that holds no number ends it the same way.
    driver.instrument().setProfileScript(wholeProfile());
    widthGainBox.setText("abc");
    quad.CalibratePeakWidth(profile, kPeakWidthNarrow);
    EXPECT_EQ(prompts.requests().size(), 6u);
    EXPECT_EQ(transients(), before);
}

TEST_F(QuadManualCalibrationTest, MassAxisShowsTheFinalRecordAndNothingOnTheWay) {
    const double before = transients();
    peaks({{500.3, 0.7, 5000}, {1500.3, 0.7, 5000}, {500.0, 0.7, 5000}, {1500.02, 0.7, 5000}});
    quad.CalibrateMassAxis(profile, kPeakWidthNarrow);
    EXPECT_EQ(during, 777.0);
    EXPECT_EQ(transients(), before);
    EXPECT_EQ(status.text(), "");
    auto requests = prompts.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].caption, "Quad - Calibrate Mass Axis");
    // One pass: the offset 0.3 m/z (61.425 counts) lower.
    EXPECT_NE(requests[0].text.find("Mass Offset: \t1987"), std::string::npos) << requests[0].text;
    EXPECT_EQ(massOffsetBox.text(), "1987");

    peaks({{0.0, 0.0, 0.0}});
    TraceMark mark;
    quad.CalibrateMassAxis(profile, kPeakWidthNarrow);
    EXPECT_EQ(mark.count("ERROR: No peaks found for mz1 500"), 1u);
    requests = prompts.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].caption, "Q-TOF Quad Tune - Calibrate Mass Axis");
    EXPECT_EQ(requests[2].caption, "Quad - Calibrate Mass Axis - not completed");

    host.ready = false;
    quad.CalibrateMassAxis(profile, kPeakWidthNarrow);
    requests = prompts.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].text, "Instrument never came ready");
    EXPECT_EQ(transients(), before);

    // An error that ends the adjustment (a profile that never comes): the
    // adjustment answers only false, and the box says why before the
    // result box marked not completed.
    host.ready = true;
    driver.instrument().setProfileScript(
        [](const Request&, int, std::vector<double>*, std::vector<double>*) { return S_OK; });
    quad.CalibrateMassAxis(profile, kPeakWidthNarrow);
    requests = prompts.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[4].text, "Error[-1] in TuneProfile(): [TuneProfile.Error: No profile "
                                "masses returned!]");
    EXPECT_EQ(requests[4].caption, "Q-TOF Quad Tune - Calibrate Mass Axis");
    EXPECT_EQ(requests[4].icon, PromptIcon::Warning);
    EXPECT_EQ(requests[5].caption, "Quad - Calibrate Mass Axis - not completed");
    EXPECT_EQ(transients(), before);
    // A later calibration that ends well shows no stale reason.
    driver.instrument().setProfileScript(wholeProfile());
    peaks({{500.0, 0.7, 5000}, {1500.0, 0.7, 5000}});
    quad.CalibrateMassAxis(profile, kPeakWidthNarrow);
    requests = prompts.requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[6].caption, "Quad - Calibrate Mass Axis");
}

// On the modelled quadrupole one calibration from words well off the truth
// brings both widths within the tolerance.
TEST_F(QuadManualCalibrationTest, APeakWidthCalibrationConvergesOnAModelledQuadrupole) {
    modelTheQuadrupole();
    setWords(kPeakWidthNarrow, 2048, 2400, 2090, 2020);
    widthGainBox.setText("2048");
    widthOffsetBox.setText("2400");
    massGainBox.setText("2090");
    massOffsetBox.setText("2020");
    quad.CalibratePeakWidth(profile, kPeakWidthNarrow);
    ASSERT_EQ(prompts.requests().size(), 1u);
    EXPECT_EQ(prompts.requests()[0].caption, "Quad - Calibrate Peak Width");
    const QueuedPeakFinder::Peak low = finder->model(500.0);
    const QueuedPeakFinder::Peak high = finder->model(1500.0);
    EXPECT_NEAR(low.width, 0.7, quad.params().WidthTolerance);
    EXPECT_NEAR(high.width, 0.7, quad.params().WidthTolerance);
    EXPECT_NEAR(word(SetpointIndexes::eWidthOffset, kPeakWidthNarrow), 2656, 3);
    EXPECT_NEAR(word(SetpointIndexes::eWidthGain, kPeakWidthNarrow), 2070, 3);
}

// A mass-axis calibration from a gain and offset off the truth (the peaks
// 0.4 m/z low at 500 and 0.1 high at 1500) brings both centres within the
// mass tolerance.
TEST_F(QuadManualCalibrationTest, AMassAxisCalibrationConvergesOnAModelledQuadrupole) {
    modelTheQuadrupole();
    setWords(kPeakWidthNarrow, 2070, 2656, 2106, 1887);
    widthGainBox.setText("2070");
    widthOffsetBox.setText("2656");
    massGainBox.setText("2106");
    massOffsetBox.setText("1887");
    EXPECT_LT(finder->model(500.0).center, 500.0 - 0.3);
    EXPECT_GT(finder->model(1500.0).center, 1500.0 + 0.05);
    quad.CalibrateMassAxis(profile, kPeakWidthNarrow);
    ASSERT_EQ(prompts.requests().size(), 1u);
    EXPECT_EQ(prompts.requests()[0].caption, "Quad - Calibrate Mass Axis");
    EXPECT_NEAR(finder->model(500.0).center, 500.0, quad.params().MassTolerance);
    EXPECT_NEAR(finder->model(1500.0).center, 1500.0, quad.params().MassTolerance);
}

} // namespace
