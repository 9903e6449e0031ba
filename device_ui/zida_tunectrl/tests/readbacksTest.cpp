// The actuals' readouts and the calibration coefficients over the simulated
// driver: the single-actual updates, the indexes without a readout and the
// full refresh on a Q-TOF and a TOF-only instrument as one table, the
// spray chamber check, the prompt on a failing step, every shipped display
// pattern; the coefficient fields and the three labels in hexadecimal or
// decimal from a calculator handed in or the driver's, the quiet error path
// and the edited flag.
#include "QvlTskMTCalc.h"
#include "shell/tuneText.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

// The readouts and the actual each shows (the TOF vacuum row on a Q-TOF).
const std::vector<std::pair<const char*, int32_t>> kReadouts = {
    {"lblSource(0)", 0},           {"lblSource(1)", 1},           {"lblSource(2)", 2},
    {"lblSource(3)", 3},           {"lblSource(7)", 6},           {"lblSource(9)", 8},
    {"lblSource(6)", 7},           {"lblSource(10)", 1},          {"lblSource(11)", 40},
    {"lblDiagnosticValue(0)", 4},  {"lblDiagnosticValue(1)", 5},  {"lblDiagnosticValue(9)", 38},
    {"lblDiagnosticValue(2)", 9},  {"lblDiagnosticValue(3)", 12}, {"lblDiagnosticValue(4)", 10},
    {"lblDiagnosticValue(5)", 13}, {"lblDiagnosticValue(8)", 36},
};

class ReadbacksTest : public TunePanelTest {
  protected:
    ReadbacksTest() { EXPECT_EQ(driver.status(), S_OK); }
    void makePanel(bool tofOnly, Preferences more = {}) {
        Preferences preferences = {{"RunTuneUIInTellurbeckApp", "No"}};
        if (tofOnly) {
            preferences["UseRnDInstrComponentFlagOverrides"] = "Yes";
            preferences["RnDOverride_ThisInstrIsZIDA"] = "No";
            preferences["RnDOverride_ThisInstrIsTOF"] = "Yes";
        }
        for (auto& [name, value] : more)
            preferences[name] = value;
        writePreferences(preferences);
        panel = createPanel();
        ASSERT_TRUE(panel);
        // Each actual a value of its own.
        for (const auto& [readout, actual] : kReadouts)
            driver.instrument().setActual(actual, 100.25 + actual);
        prompts.clear();
    }
    std::string pattern(int32_t actual) {
        Bstr format;
        EXPECT_EQ(driver.as<IQvlMSActuals>()->ActualFormat(actual, &format), S_OK);
        return format.str();
    }
    std::string shown(double value, int32_t actual) { return Format(value, pattern(actual)); }
    std::string text(const char* readout) { return panel->form.get<Label>(readout).caption(); }
    void markAll() {
        for (const auto& [readout, actual] : kReadouts)
            panel->form.get<Label>(readout).setCaption("old");
    }
    std::vector<std::string> changed() {
        std::vector<std::string> out;
        for (const auto& [readout, actual] : kReadouts) {
            if (text(readout) != "old")
                out.emplace_back(readout);
        }
        return out;
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(ReadbacksTest, EachIndexUpdatesItsReadoutsOrAllOfThemOnBothKindsOfInstrument) {
    struct Case {
        double index;
        Variant value;
        // Readouts changed on a Q-TOF and on a TOF-only instrument ("*": all).
        std::vector<std::string> qtof;
        std::vector<std::string> tof;
    };
    const std::vector<std::string> all = {"*"};
    const std::vector<Case> cases = {
        {-999, Variant(int16_t(-999)), all, all},
        {11, Variant(1.0), all, all},
        {4.5, Variant(1.0), all, all},
        {-3, Variant(1.0), all, all},
        {21, Variant(9.0), {}, {}},
        {29, Variant(9.0), {}, {}},
        {37, Variant(9.0), {}, {}},
        {0, Variant(250.0), {"lblSource(0)"}, {"lblSource(0)"}},
        {1, Variant(250.0), {"lblSource(1)", "lblSource(10)"}, {"lblSource(1)", "lblSource(10)"}},
        {5, Variant(1e-6), {"lblDiagnosticValue(1)"}, {}},
        {10, Variant(250.0), {"lblDiagnosticValue(4)"}, {}},
        {13, Variant(250.0), {"lblDiagnosticValue(5)"}, {}},
        {36, Variant(250.0), {"lblDiagnosticValue(8)"}, {}},
        {38, Variant(2e-7), {"lblDiagnosticValue(9)"}, {"lblDiagnosticValue(1)"}},
        {40, Variant(250.0), {"lblSource(11)"}, {"lblSource(11)"}},
        {7, Variant(250.0), {"lblSource(6)"}, {"lblSource(6)"}},
    };
    for (const bool tofOnly : {false, true}) {
        SCOPED_TRACE(tofOnly ? "TOF" : "Q-TOF");
        panel.reset();
        makePanel(tofOnly);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.index);
            markAll();
            const TraceMark mark;
            panel->UpdateAllActuals(c.index, c.value);
            const std::vector<std::string>& expected = tofOnly ? c.tof : c.qtof;
            if (expected == all) {
                // Every row from the driver; the quad vacuum only on a Q-TOF,
                // the TOF vacuum at its position with its actual.
                EXPECT_EQ(changed().size(), tofOnly ? 16u : 17u);
                EXPECT_EQ(mark.count("No actual index provided; updating ALL values"), 1u);
                for (const auto& [readout, actual] : kReadouts) {
                    const int32_t from = tofOnly && actual == 38  ? -1
                                         : tofOnly && actual == 5 ? 5
                                                                  : actual;
                    if (from >= 0) {
                        EXPECT_EQ(text(readout), shown(100.25 + from, from)) << readout;
                    }
                }
                if (tofOnly) {
                    EXPECT_EQ(text("lblDiagnosticValue(9)"), "old");
                }
            } else {
                EXPECT_EQ(changed(), expected);
                for (const std::string& readout : expected) {
                    const int32_t patternOf =
                        c.index == 38 ? (tofOnly ? 5 : 38) : static_cast<int32_t>(c.index);
                    EXPECT_EQ(text(readout.c_str()), shown(CDbl(c.value).value(), patternOf))
                        << readout;
                }
            }
            EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
        }
    }
}

TEST_F(ReadbacksTest, TheVaporizersNoValueShowsTheDriversSheathTemperature) {
    makePanel(false);
    panel->UpdateAllActuals(1, Variant(int16_t(-999)));
    EXPECT_EQ(text("lblSource(1)"), shown(-999, 1));
    EXPECT_EQ(text("lblSource(10)"), shown(101.25, 1));
}

TEST_F(ReadbacksTest, ASprayChamberChangeReevaluatesTheAutotuneButtonsOnce) {
    makePanel(false);
    driver.instrument().setActual(21, 0.0);
    panel->UpdateAllActuals(-999, Variant(int16_t(-999)));
    driver.instrument().setActual(21, 9.0);
    const TraceMark mark;
    for (double index : {21.0, 29.0, 0.0, -999.0})
        panel->UpdateAllActuals(index, Variant(5.0));
    EXPECT_EQ(mark.count("> EnableAutotuneButtonsForInstrumentState"), 1u);
    EXPECT_EQ(panel->m_LastSprayChamberType, 9);
}

TEST_F(ReadbacksTest, AFailingStepPromptsOKGoesOnAndCancelRaises) {
    makePanel(false);
    driver.instrument().setActual(21, 11.0);
    panel->form.get<Label>("lblSource(2)").setCaption("kept");
    prompts.answer(PromptAnswer::Ok);
    panel->UpdateAllActuals(2, Variant("hot"));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_NE(prompts.texts()[0].find("Type mismatch"), std::string::npos) << prompts.texts()[0];
    EXPECT_EQ(prompts.texts()[0].find("initialization"), std::string::npos) << prompts.texts()[0];
    EXPECT_EQ(text("lblSource(2)"), "kept");
    EXPECT_EQ(panel->m_LastSprayChamberType, 11); // the check still ran

    // Without the driver every readout of a full refresh fails on its own.
    ComPtr<_clsTOFGlobals> found = panel->m_Globals;
    ASSERT_EQ(createInstance(CLSID_clsTOFGlobals, panel->m_Globals), S_OK);
    prompts.clear();
    for (int i = 0; i < 4; ++i)
        prompts.answer(PromptAnswer::Ok);
    prompts.answer(PromptAnswer::Cancel);
    EXPECT_THROW(panel->UpdateAllActuals(-999, Variant(int16_t(-999))), VbError);
    panel->m_Globals = found;
    EXPECT_EQ(prompts.count(), 5u);
}

TEST_F(ReadbacksTest, EveryShippedDisplayPatternFormatsASample) {
    makePanel(false);
    int32_t count = 0;
    ASSERT_EQ(driver.as<IQvlMSActuals>()->NumberOfActuals(&count), S_OK);
    ASSERT_GT(count, 40);
    for (int32_t actual = 0; actual < count; ++actual) {
        const std::string format = pattern(actual);
        SCOPED_TRACE(format);
        for (double sample : {1234.5678, -999.0, 0.0, 2.5e-7}) {
            const VbResult<std::string> text = Format(Variant(sample), format);
            ASSERT_TRUE(text) << actual;
            EXPECT_FALSE(text.value().empty());
        }
    }
}

// ---- the coefficients

// A calculator whose records the test sets.
class RecordCalculator : public ComObjectRoot, public IQvlTskMTCalc {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlTskMTCalc>, ComInterface<IDispatch, IQvlTskMTCalc>>;
    MassTimeCoefficients coefficients{};
    MassTimeParameters settings{};
    HRESULT GetBinWidth(double*) override { return E_NOTIMPL; }
    HRESULT GetCoefficients(MassTimeCoefficients* out) override {
        *out = coefficients;
        return S_OK;
    }
    HRESULT PutCoefficients(const MassTimeCoefficients&) override { return E_NOTIMPL; }
    HRESULT ConvertMassToTime(double, double*) override { return E_NOTIMPL; }
    HRESULT ConvertTimesToMasses(const SafeArray*, SafeArray*) override { return E_NOTIMPL; }
    HRESULT ConvertTimeToMass(double, double*) override { return E_NOTIMPL; }
    HRESULT PutCalibrationParameters(const MassTimeParameters&) override { return E_NOTIMPL; }
    HRESULT GetCalibrationParameters(MassTimeParameters* out) override {
        *out = settings;
        return S_OK;
    }
    HRESULT ConvertMassesToTimes(const SafeArray*, SafeArray*) override { return E_NOTIMPL; }
    HRESULT Calibrate(const SafeArray*, const SafeArray*) override { return E_NOTIMPL; }
    HRESULT GetPolarity(int32_t*) override { return E_NOTIMPL; }
    HRESULT GetValueUseFlags(Variant*) override { return E_NOTIMPL; }
};

class CoefficientsTest : public ReadbacksTest {
  protected:
    std::string field(int i) {
        return panel->form.get<TextBox>("txtCalCoef(" + std::to_string(i) + ")").text();
    }
    std::vector<std::string> labels() {
        return {panel->form.get<Label>("lblValueUseFlags").caption(),
                panel->form.get<Label>("lblTraditionalWeighting").caption(),
                panel->form.get<Label>("lblPolynomialWeighting").caption()};
    }
    // The fields a record shows: in microseconds, by the tune library.
    std::vector<std::string> expectedFields(const MassTimeCoefficients& record) {
        MassTimeCoefficients usec{};
        EXPECT_EQ(
            panel->m_TuneLibFunctions->convert_coefficients_nsec_to_usec(record, false, &usec),
            S_OK);
        std::vector<std::string> out;
        for (double value : usec.values)
            out.push_back(Format(value, "0.0000000000E+00"));
        return out;
    }
    std::vector<std::string> fields() {
        std::vector<std::string> out;
        for (int i = 0; i < 8; ++i)
            out.push_back(field(i));
        return out;
    }
    ComPtr<RecordCalculator> calculator = makeComObject<RecordCalculator>();
};

TEST(CoefficientPattern, OneDigitTenDecimalsAndASignedExponentOfTwoDigits) {
    for (const auto& [value, text] : {std::pair{0.0015, "1.5000000000E-03"},
                                      {0.0, "0.0000000000E+00"},
                                      {-0.0015, "-1.5000000000E-03"},
                                      {123456.789, "1.2345678900E+05"},
                                      {6.9e-100, "6.9000000000E-100"}}) {
        EXPECT_EQ(Format(value, "0.0000000000E+00"), text);
    }
}

TEST_F(CoefficientsTest, TheFlagsShowInHexadecimalOnlyForAnExactYes) {
    struct Case {
        const char* preference;
        std::vector<std::vector<std::string>> labels; // for the three settings rows
    };
    const std::vector<std::array<int32_t, 3>> settings = {
        {3, 2, 2}, {255, 19088743, 19088743}, {0, -1, -1}};
    const std::vector<Case> cases = {
        {"Yes",
         {{"0x00003", "0x000002", "0x000002"},
          {"0x0000FF", "0x234567", "0x234567"},
          {"0x00000", "0xFFFFFF", "0xFFFFFF"}}},
        {"No", {{"3", "2", "2"}, {"255", "19088743", "19088743"}, {"0", "-1", "-1"}}},
        {"", {{"3", "2", "2"}, {"255", "19088743", "19088743"}, {"0", "-1", "-1"}}},
        {"yes", {{"3", "2", "2"}, {"255", "19088743", "19088743"}, {"0", "-1", "-1"}}},
    };
    makePanel(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preference);
        // The display reads the preferences as last loaded: load them anew.
        writePreferences(
            {{"RunTuneUIInTellurbeckApp", "No"}, {"ShowCalibFlagsInHex", c.preference}});
        Bstr loaded;
        ASSERT_EQ(panel->m_TunePrefs->GetTunePreference(Bstr("ShowCalibFlagsInHex"), true, &loaded),
                  S_OK);
        calculator->coefficients.values = {0.0015, 20.0, 0, -3e-9, 0, 0, 0, 1e-12};
        for (size_t row = 0; row < settings.size(); ++row) {
            calculator->settings.PolyTermPowerUseFlag = settings[row][0];
            calculator->settings.TraditionalWeighting = settings[row][1];
            calculator->settings.PolynomialWeighting = settings[row][2];
            panel->CalCoeffDirty = true;
            EXPECT_TRUE(panel->UpdateCalibrationCoefficientsWithTheseCoefficients(calculator.get())
                            .isEmpty());
            EXPECT_EQ(labels(), c.labels[row]);
            EXPECT_EQ(fields(), expectedFields(calculator->coefficients));
            EXPECT_FALSE(panel->CalCoeffDirty);
        }
    }
}

TEST_F(CoefficientsTest, AMissingPreferenceOrObjectEndsTheDisplayQuietly) {
    makePanel(false, {{"ShowCalibFlagsInHex", std::nullopt}});
    for (int i = 0; i < 8; ++i)
        panel->form.get<TextBox>("txtCalCoef(" + std::to_string(i) + ")").setText("old");
    panel->form.get<Label>("lblValueUseFlags").setCaption("old flags");
    calculator->coefficients.values = {0.0015, 20.0, 0, 0, 0, 0, 0, 0};
    calculator->settings.PolyTermPowerUseFlag = 3;
    panel->CalCoeffDirty = true;
    const TraceMark mark;
    panel->UpdateCalibrationCoefficientsWithTheseCoefficients(calculator.get());
    // The eight fields are written before the lookup fails.
    EXPECT_EQ(fields(), expectedFields(calculator->coefficients));
    EXPECT_EQ(labels()[0], "old flags");
    EXPECT_TRUE(panel->CalCoeffDirty);
    EXPECT_EQ(mark.count("\t-904"), 1u);
    EXPECT_EQ(prompts.count(), 0u);

    // No object handed in: nothing written, one trace line.
    panel->form.get<TextBox>("txtCalCoef(0)").setText("old");
    const TraceMark none;
    panel->UpdateCalibrationCoefficientsWithTheseCoefficients(nullptr);
    EXPECT_EQ(field(0), "old");
    EXPECT_EQ(none.count("Object variable or With block variable not set\t91"), 1u);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(CoefficientsTest, TheDriversCalibrationIsShownAndClearsTheEditedFlag) {
    makePanel(false, {{"ShowCalibFlagsInHex", "Yes"}});
    ComPtr<IQvlTskMTCalc> current;
    ASSERT_EQ(panel->m_TuneLibFunctions->GetCurrentCalibrationObjFromDD(current.put()), S_OK);
    ASSERT_TRUE(current);
    MassTimeCoefficients record{};
    ASSERT_EQ(current->GetCoefficients(&record), S_OK);
    int16_t key = 'x';
    panel->txtCalCoef_KeyPress(0, key);
    ASSERT_TRUE(panel->CalCoeffDirty);
    panel->UpdateCalibrationCoefficients();
    EXPECT_EQ(fields(), expectedFields(record));
    EXPECT_EQ(labels()[0].rfind("0x", 0), 0u);
    EXPECT_FALSE(panel->CalCoeffDirty);
    // A following write-back writes nothing.
    const TraceMark mark;
    panel->WriteAAndToCoefficientsIfChanged();
    EXPECT_FALSE(panel->CalCoeffDirty);
}

} // namespace
