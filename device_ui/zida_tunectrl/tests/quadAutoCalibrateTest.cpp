// The automatic quadrupole calibration with a scripted double of its two
// adjustment steps, over the simulated driver and the shipped parameters:
// the calls of the initial and the normal mode, which step that gives up
// ends the calibration, the windows handed on between steps, the DAC words
// written before each peak width, the status and log lines, the interactive
// displays, the switch to an initial tune, and the tune transients and the
// run log on every exit.
#include "quadTuneTestSupport.h"

namespace {

// The two steps as the calibration calls them: each call recorded with the
// profile it was handed; the answer and what it leaves in the record are
// the test's.
class ScriptedSteps : public QuadCalibrationSteps {
  public:
    struct Call {
        char kind; // 'W' peak width, 'M' mass axis
        int32_t index;
        float tolerance;
        int16_t iterations;
        bool reuse;
        int16_t factor; // 0 for the mass axis
        float window, step;
        int16_t steps;
        friend bool operator==(const Call&, const Call&) = default;
    };
    std::vector<Call> calls;
    // Called with the call's number (from 1); the answer of the step.
    std::function<bool(size_t, ProfileParams&, QuadCalResult&)> script;

    bool AdjustPeakWidth(ProfileParams& p, int32_t index, float tolerance, int16_t iterations,
                         QuadCalResult& r, bool reuse, int16_t factor) override {
        calls.push_back(
            {'W', index, tolerance, iterations, reuse, factor, p.window, p.step, p.steps});
        return script ? script(calls.size(), p, r) : true;
    }
    bool AdjustMassAxis(ProfileParams& p, int32_t index, float tolerance, int16_t iterations,
                        QuadCalResult& r, bool reuse) override {
        calls.push_back({'M', index, tolerance, iterations, reuse, 0, p.window, p.step, p.steps});
        return script ? script(calls.size(), p, r) : true;
    }
    std::string kinds() const {
        std::string text;
        for (const Call& c : calls)
            text += std::string(1, c.kind) + std::to_string(c.index);
        return text;
    }
};

class QuadAutoCalibrateTest : public QuadTuneTest {
  protected:
    QuadAutoCalibrateTest() {
        quad.setCalibrationSteps(&steps);
        ComPtr<_TuneGlobals> tuneGlobals;
        EXPECT_EQ(createInstance(CLSID_TuneGlobals, tuneGlobals), S_OK);
        EXPECT_EQ(tuneGlobals->GetNumTransTuneSPForCurrentSamplingRate(&transientsIndex), S_OK);
        // Wide away from the defaults: no initial tune is due.
        putDacArray(SetpointIndexes::eWidthGain, {2001, 2011, 2021, 0});
        putDacArray(SetpointIndexes::eWidthOffset, {2002, 2012, 2022, 0});
        putDacArray(SetpointIndexes::eMassGain, {2003, 2013, 2023, 0});
        putDacArray(SetpointIndexes::eMassOffset, {2004, 2014, 2024, 0});
        EXPECT_EQ(driver.putSetpoint(SetpointIndexes::ePeakWidth, Variant(int16_t{2})), S_OK);
        host.onWait = [&] { during = transients(); };
    }
    double transients() { return driver.setpointValue(transientsIndex); }
    // Wide is put off the defaults first unless `wideAsItIs` (an initial
    // calibration leaves it on them, which would make the next an initial one).
    bool run(bool initial) {
        if (!wideAsItIs)
            for (const auto& [index, value] : {std::pair{SetpointIndexes::eWidthGain, 2021.0},
                                               std::pair{SetpointIndexes::eWidthOffset, 2022.0},
                                               std::pair{SetpointIndexes::eMassGain, 2023.0},
                                               std::pair{SetpointIndexes::eMassOffset, 2024.0}}) {
                std::vector<double> words = dacArray(index);
                words[kPeakWidthWide] = value;
                putDacArray(index, words);
            }
        initialize(false);
        bool flag = initial;
        const bool done = quad.QuadAutoCalibrate(flag, record);
        flagAfter = flag;
        return done;
    }
    std::vector<std::string> logLines() {
        std::vector<std::string> lines;
        const std::string text = read("Logfiles/" + logFiles().at(0));
        for (size_t at = 0; at < text.size();) {
            const size_t end = text.find("\r\n", at);
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 2;
        }
        return lines;
    }

    ScriptedSteps steps;
    bool wideAsItIs = false;
    QuadCalResult record;
    bool flagAfter = false;
    int32_t transientsIndex = 0;
    double during = 0.0;
};

using Call = ScriptedSteps::Call;

TEST_F(QuadAutoCalibrateTest, EachModeCallsItsStepsWithTheirTolerancesLimitsAndReuse) {
    // Each step leaves the window 8, 40 steps and the step 0.2 in the record.
    steps.script = [](size_t, ProfileParams&, QuadCalResult& r) {
        r.ProfileWindow = 8;
        r.ProfileSteps = 40;
        r.ProfileStep = 0.2;
        return true;
    };
    const double before = transients();
    ASSERT_TRUE(run(true));
    // Wide 0.3 / 0.25, Medium 0.15 / 0.15, Narrow 0.1 / 0.1; six passes each;
    // the first profile Wide's own (24 m/z, 48 steps), Medium's first the
    // window Wide found, Narrow's its own 60 steps.
    const std::vector<Call> initial = {
        {'W', 2, 0.3f, 6, false, 2, 24.0f, 0.5f, 48}, {'M', 2, 0.25f, 6, true, 0, 8.0f, 0.2f, 40},
        {'W', 2, 0.3f, 6, true, 1, 8.0f, 0.2f, 40},   {'W', 1, 0.15f, 6, false, 1, 8.0f, 0.2f, 40},
        {'M', 1, 0.15f, 6, true, 0, 8.0f, 0.2f, 40},  {'W', 1, 0.15f, 6, true, 1, 8.0f, 0.2f, 40},
        {'W', 0, 0.1f, 1, false, 1, 8.0f, 0.13f, 60}, {'M', 0, 0.1f, 1, true, 0, 10.0f, 0.25f, 40},
        {'W', 0, 0.1f, 6, true, 1, 8.0f, 0.2f, 40},   {'M', 0, 0.1f, 6, true, 0, 8.0f, 0.2f, 40},
        {'W', 0, 0.1f, 6, true, 1, 8.0f, 0.2f, 40}};
    EXPECT_EQ(steps.calls, initial);
    EXPECT_TRUE(flagAfter);
    EXPECT_EQ(during, static_cast<double>(quad.params().TOFTransients));
    EXPECT_EQ(transients(), before);
    EXPECT_EQ(driver.setpointValue(SetpointIndexes::ePeakWidth), 0.0);
    EXPECT_FALSE(quad.quadTuneLogOpen());

    steps.calls.clear();
    ASSERT_TRUE(run(false));
    // The normal mode starts each peak width at 4 x its target + 4.
    const std::vector<Call> normal = {
        {'W', 2, 0.3f, 6, false, 1, 20.0f, 0.42f, 48}, {'M', 2, 0.25f, 6, true, 0, 8.0f, 0.2f, 40},
        {'W', 1, 0.15f, 6, false, 1, 9.2f, 0.2f, 45},  {'M', 1, 0.15f, 6, true, 0, 8.0f, 0.2f, 40},
        {'W', 0, 0.1f, 6, false, 1, 6.8f, 0.11f, 60},  {'M', 0, 0.1f, 6, true, 0, 8.0f, 0.11f, 40}};
    EXPECT_EQ(steps.calls, normal);
    EXPECT_FALSE(flagAfter);
    EXPECT_EQ(transients(), before);
    EXPECT_EQ(driver.setpointValue(SetpointIndexes::ePeakWidth), 0.0);
}

TEST_F(QuadAutoCalibrateTest, WhichStepThatGivesUpEndsTheCalibration) {
    // Initial mode: the Medium mass axis and Narrow's second and last peak
    // widths go on; every other step ends it. Normal mode: every step.
    const struct {
        bool initial;
        std::string stops; // per call: 's' ends, 'g' goes on
    } modes[] = {{true, "ssssgsssgsg"}, {false, "ssssss"}};
    for (const auto& mode : modes) {
        const size_t total = mode.initial ? 11 : 6;
        for (size_t failing = 1; failing <= total; ++failing) {
            SCOPED_TRACE(std::to_string(mode.initial) + " call " + std::to_string(failing));
            steps.calls.clear();
            steps.script = [&](size_t call, ProfileParams&, QuadCalResult& r) {
                r.ProfileWindow = 8;
                r.ProfileSteps = 40;
                return call != failing;
            };
            const double before = transients();
            TraceMark mark;
            const bool stops = mode.stops[failing - 1] == 's';
            EXPECT_EQ(run(mode.initial), !stops);
            EXPECT_EQ(steps.calls.size(), stops ? failing : total);
            EXPECT_EQ(mark.count("Error[0] in QuadAutoCalibrate():"), stops ? 1u : 0u);
            EXPECT_EQ(transients(), before);
            EXPECT_FALSE(quad.quadTuneLogOpen());
        }
    }
    // A failed normal mass axis still keeps its record.
    steps.calls.clear();
    steps.script = [](size_t call, ProfileParams&, QuadCalResult& r) {
        r.ActualMz1 = 363.5;
        return call != 2;
    };
    EXPECT_FALSE(run(false));
    EXPECT_DOUBLE_EQ(quad.GetQuadCalResults()[2].ActualMz1, 363.5);
    EXPECT_EQ(quad.GetQuadCalResults()[2].PeakWidthIndex, 2);
}

TEST_F(QuadAutoCalibrateTest, TheInitialModeCarriesWordsAndWindowsFromStepToStep) {
    struct Narrow {
        double found, next;
    };
    for (const Narrow& n : {Narrow{10, 12}, Narrow{14, 18}}) {
        steps.calls.clear();
        steps.script = [&](size_t call, ProfileParams&, QuadCalResult& r) {
            r.ProfileSteps = 40;
            r.ProfileWindow = call == 7 ? n.found : 8;
            if (call == 3) { // Wide's last step
                r.WidthGain = 2111;
                r.WidthOffset = 2112;
                r.MassGain = 2113;
                r.MassOffset = 2114;
            }
            if (call == 6) // Medium's last
                r.WidthGain = 2222;
            return true;
        };
        ASSERT_TRUE(run(true));
        // The Narrow mass axis after its first peak width: 1.25 times the
        // window found, whole (17.5 to the even 18).
        EXPECT_FLOAT_EQ(steps.calls[7].window, static_cast<float>(n.next));
        EXPECT_FLOAT_EQ(steps.calls[7].step, static_cast<float>(quadRound2(n.next / 40)));
    }
    // Wide from the defaults, Medium from Wide's words, Narrow from Medium's.
    EXPECT_EQ(dacArray(SetpointIndexes::eWidthGain), (std::vector<double>{2222, 2111, 2048, 0}));
    EXPECT_EQ(dacArray(SetpointIndexes::eWidthOffset), (std::vector<double>{2112, 2112, 2048, 0}));
    EXPECT_EQ(dacArray(SetpointIndexes::eMassGain), (std::vector<double>{2113, 2113, 2048, 0}));
    EXPECT_EQ(dacArray(SetpointIndexes::eMassOffset), (std::vector<double>{2114, 2114, 2048, 0}));
    // The normal mode starts each peak width from the words the driver holds.
    steps.calls.clear();
    std::vector<int16_t> startWords;
    steps.script = [&](size_t call, ProfileParams&, QuadCalResult& r) {
        if (call % 2 == 1)
            startWords.push_back(r.WidthGain);
        return true;
    };
    ASSERT_TRUE(run(false));
    EXPECT_EQ(startWords, (std::vector<int16_t>{2021, 2111, 2222}));
}

TEST_F(QuadAutoCalibrateTest, StatusAndLogLinesAndTheInteractiveDisplays) {
    replaceInParams("<InteractiveAutoTune>0<", "<InteractiveAutoTune>1<");
    replaceInParams("<EnableWiderTolerance>0<", "<EnableWiderTolerance>1<");
    steps.script = [](size_t, ProfileParams&, QuadCalResult& r) {
        r.ProfileWindow = 8;
        r.ProfileSteps = 40;
        r.ActualMz1 = 363.04;
        r.Width1 = 4.06;
        r.ActualMz2 = 1722.58;
        r.Width2 = 3.97;
        return true;
    };
    ASSERT_TRUE(run(true));
    const std::string results = "\r\nmz1 mass: 363. mz1 PW: 4.1\r\nmz2 mass: 1722.6 mz2 PW: 4.";
    EXPECT_EQ(status.text(), "\r\nQuad Initial Calibration\r\nmz1: 362.9 mz2: 1722.7"
                             "\r\n\r\nWide - PeakWidth(1) Target=4 +/- 0.6"
                             "\r\n\r\nWide - Mass Axis Tolerance Target=0.25"
                             "\r\nWide - PeakWidth(2) Target=4 +/- 0.3"
                             "\r\nResults for Wide:" +
                                 results +
                                 "\r\nMedium - PeakWidth(1) Target=1.3 +/- 0.15"
                                 "\r\nMedium - Mass Axis Tolerance Target=0.15"
                                 "\r\nMedium - PeakWidth(2) Target=1.3 +/- 0.15"
                                 "\r\nResults for Medium:" +
                                 results +
                                 "\r\nNarrow PeakWidth(1) Target=0.7 +/- 0.1"
                                 "\r\nNarrow - Mass Axis Tolerance(1) Target=0.1"
                                 "\r\nNarrow - PeakWidth Target=0.7 +/- 0.1"
                                 "\r\nNarrow - Mass Axis Tolerance Target=0.1"
                                 "\r\nNarrow - PeakWidth Target=0.7 +/- 0.1"
                                 "\r\nResults for Narrow:" +
                                 results);
    const std::vector<std::string> log = logLines();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[0], "");
    EXPECT_EQ(log[1], "Quad Initial Autotune: ESI Positive");
    EXPECT_EQ(log[2], "Started: 14:07:09");
    EXPECT_EQ(log[3], "Wide - PeakWidth(1) Target=4 +/- 0.6");
    EXPECT_EQ(log[4], "Wide - Mass Axis Tolerance Target=0.25");
    EXPECT_EQ(log.back(), "Narrow - PeakWidth Target=0.7 +/- 0.1");
    std::vector<std::string> captions;
    for (const PromptRequest& r : prompts.requests())
        captions.push_back(r.caption);
    const std::string pw = "Quad - Calibrate Peak Width - ";
    const std::string ma = "Quad - Calibrate Mass Axis - ";
    EXPECT_EQ(captions,
              (std::vector<std::string>{pw + "Wide", ma + "Wide", pw + "Wide", pw + "Medium",
                                        ma + "Medium", pw + "Medium", pw + "Narrow", ma + "Narrow",
                                        pw + "Narrow", pw + "Narrow", ma + "Narrow"}));

    // The normal mode: its target lines and two displays per peak width.
    status.setText("");
    prompts.requests();
    const size_t shown = prompts.count();
    ASSERT_TRUE(run(false));
    EXPECT_EQ(status.text().find("\r\nQuad Calibration\r\nmz1: 362.9 mz2: 1722.7\r\n\r\nWide - "
                                 "PeakWidth Target=4\r\nWide - Mass Axis Tolerance Target=0.25"
                                 "\r\nResults for Wide:"),
              0u)
        << status.text();
    EXPECT_NE(status.text().find("\r\n\r\nNarrow PeakWidth Target=0.7\r\nNarrow - Mass Axis"),
              std::string::npos);
    EXPECT_EQ(prompts.count() - shown, 6u);
}

TEST_F(QuadAutoCalibrateTest, AnInitialTuneIsDueWhenWideHoldsTheDefaults) {
    putDacArray(SetpointIndexes::eMassGain, {2003, 2013, 2048, 0});
    putDacArray(SetpointIndexes::eMassOffset, {2004, 2014, 2048, 0});
    wideAsItIs = true;
    TraceMark mark;
    ASSERT_TRUE(run(false));
    EXPECT_TRUE(flagAfter);
    EXPECT_EQ(steps.calls.size(), 11u);
    EXPECT_EQ(mark.count("WARNING: Initial tune required! Will do initial tune!"), 1u);
    EXPECT_EQ(status.text().substr(0, 42), "\r\nWARNING: Initial calibration required.\r\n");
    const std::vector<std::string> log = logLines();
    EXPECT_EQ(log.at(1), "Quad Initial Autotune: ESI Positive");
}

// A quad autotune's final calibration follows the Narrow step without a new
// initialisation: when Wide's width words never left the defaults it turns
// initial, and Wide is then calibrated to its own target, not Narrow's.
TEST_F(QuadAutoCalibrateTest, AnInitialTuneAfterTheNarrowStepTakesWidesOwnParameters) {
    ASSERT_TRUE(run(false));
    ASSERT_EQ(quad.params().Width, 0.7f) << "Narrow's parameters loaded last";
    for (const int32_t index : {SetpointIndexes::eWidthGain, SetpointIndexes::eWidthOffset}) {
        std::vector<double> words = dacArray(index);
        words[kPeakWidthWide] = 2048;
        putDacArray(index, words);
    }
    steps.calls.clear();
    bool flag = false;
    ASSERT_TRUE(quad.QuadAutoCalibrate(flag, record));
    EXPECT_TRUE(flag);
    ASSERT_EQ(steps.calls.size(), 11u);
    EXPECT_EQ(steps.calls.front(), (Call{'W', 2, 0.3f, 6, false, 2, 24.0f, 0.5f, 48}));
    EXPECT_NE(status.text().find("Wide - PeakWidth(1) Target=4 +/- 0.3"), std::string::npos);
}

TEST_F(QuadAutoCalibrateTest, ErrorsAreRaisedWithTheRoutinesNameAndTheTransientsBack) {
    const double before = transients();
    host.ready = false;
    try {
        run(false);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(-1, "Error[-1] in QuadAutoCalibrate(): Instrument never came ready",
                             "QuadAutoCalibrate"));
    }
    EXPECT_EQ(transients(), before);
    EXPECT_FALSE(quad.quadTuneLogOpen());
    EXPECT_TRUE(steps.calls.empty());

    host.ready = true;
    steps.script = [](size_t call, ProfileParams&, QuadCalResult&) {
        if (call == 4)
            throw VbError(99, "Error[99] in AdjustPeakWidth(): low", "Quad Autotune Profile");
        return true;
    };
    try {
        run(true);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(99,
                             "Error[99] in QuadAutoCalibrate(): Error[99] in AdjustPeakWidth(): "
                             "low",
                             "Quad Autotune Profile"));
    }
    EXPECT_EQ(transients(), before);
    EXPECT_FALSE(quad.quadTuneLogOpen());

    writePreferences({{"TriggerError_QuadAutoCalibrate", "Yes"},
                      {"TriggerErrorin_TriggerErrorNumber", "77"},
                      {"TriggerErrorin_TriggerErrorString", "Injected"}});
    steps.calls.clear();
    try {
        run(false);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e, VbError(77, "Error[77] in QuadAutoCalibrate(): Injected", ""));
    }
    EXPECT_TRUE(steps.calls.empty());
}

} // namespace
