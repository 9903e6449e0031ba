// The notification dispatcher over the simulated driver, as one table of
// locations and values with what each does to the panel, its traces and its
// setpoint-log lines; the flags on every path; the error path and the next
// delivery; the whole-panel refresh in its order; the range and rate
// transfers of the TOF sub-tab.
#include <filesystem>
#include <functional>
#include <span>

#include "shell/tuneText.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

class NotificationDispatchTest : public TunePanelTest {
  protected:
    NotificationDispatchTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences({{"LogSetpointTraffic", "Yes"}, {"RunTuneUIInTellurbeckApp", "No"}});
        panel = createPanel();
    }
    void dispatch(const std::string& location, const Variant& value) {
        panel->m_DDNotifier_DeviceDriverNotificationOfChange(1, location, "VARIANT", value);
        EXPECT_FALSE(panel->m_bInDDNotificationHandler) << location;
        EXPECT_FALSE(panel->m_bUpdatingUIFromDDNotification) << location;
    }
    std::string setpointLog() const {
        const std::string path = tuneFolder_.file("Logfiles/SetpointLog.txt");
        return std::filesystem::exists(path) ? readWholeFile(path) : "";
    }
    // A line of the setpoint log: its time stamp, "==> " and the text.
    static bool hasLogLine(const std::string& log, const std::string& text) {
        for (size_t at = log.find("==> " + text); at != std::string::npos;
             at = log.find("==> " + text, at + 1)) {
            const size_t end = at + 4 + text.size();
            if (end == log.size() || log[end] == '\r' || log[end] == '\n')
                return true;
        }
        return false;
    }
    std::string setpointLabel(int32_t index) {
        Bstr label;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->SetpointLabel(index, &label), S_OK);
        return label.str();
    }
    std::string actualLabel(int32_t index) {
        Bstr label;
        EXPECT_EQ(driver.as<IQvlMSActuals>()->ActualLabel(index, &label), S_OK);
        return label.str();
    }
    static Variant doubles(std::vector<double> values) {
        SafeArray array(VT_R8, {{static_cast<uint32_t>(values.size()), 0}});
        for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i)
            array.putElement(std::span<const int32_t>(&i, 1), Variant(values[i]));
        return Variant(std::move(array));
    }
    Variant setpoint(int32_t index) {
        Variant value;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->get_SetpointValue(index, 0, 0, &value), S_OK);
        return value;
    }
    bool enabled(const char* name) { return panel->form.get<Control>(name).enabled(); }
    int selected(const char* group) { return panel->form.getOptionGroup(group).selectedIndex(); }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(NotificationDispatchTest, EachLocationRunsItsRowsAndLogsItsLine) {
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->m_bUIInitialized);
    struct Case {
        const char* what;
        std::string location;
        Variant value;
        std::function<void()> before;
        std::vector<std::string> logged;    // in the setpoint log
        std::vector<std::string> traced;    // in the trace
        std::vector<std::string> notTraced; // absent from the trace
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"a setpoint by index, segments unread",
         "ParameterValueFromIndex(101,0,7)",
         Variant(5.0),
         nullptr,
         {"Notify: Setpoint[101, " + setpointLabel(101) + "] = 5"},
         {"location = ParameterValueFromIndex(101,0,7); value = 5", "> UpdateAllSetpoints"},
         {},
         nullptr},
        {"a setpoint with an array",
         "ParameterValueFromIndex(80,0,0)",
         doubles({1, 2.5, 3}),
         nullptr,
         {"Notify: Setpoint[80, " + setpointLabel(80) + "] = [1, 2.5, 3]"},
         {},
         {},
         nullptr},
        {"an actual refreshes all",
         "NonscanActualsValueFromIndex(3)",
         Variant(2.5),
         nullptr,
         {"Notify: Actual[3, " + actualLabel(3) + "] = 2.5"},
         {"> UpdateAllActuals"},
         {},
         nullptr},
        {"a named actual while they are not processed",
         "REG[ACTUAL].OBJ[1].NDR[GASTEMP]",
         Variant(300.0),
         [this] { panel->m_bProcessNDRActualsUpdates = false; },
         {},
         {"location = REG[ACTUAL].OBJ[1].NDR[GASTEMP]; value = 300"},
         {"Notify:", "> UpdateAllActuals"},
         nullptr},
        {"a named actual while they are",
         "REG[ACTUAL].OBJ[1].NDR[GASTEMP]",
         Variant(300.0),
         [this] { panel->m_bProcessNDRActualsUpdates = true; },
         {"Notify: Actual[0, " + actualLabel(0) + "] = 300"},
         {"> UpdateAllActuals"},
         {},
         nullptr},
        {"the control state passes the named-actual test but has no actual",
         "REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]",
         Variant(int32_t(4)),
         [this] { panel->m_bProcessNDRActualsUpdates = true; },
         {"Notify: Updating Control State"},
         {"ControlState just changed to 4"},
         {"Notify: Actual"},
         [this] {
             EXPECT_TRUE(enabled("cmdVent"));
             EXPECT_TRUE(enabled("cmdPumpDown"));
         }},
        {"a bad calibrant value",
         "CalibrateSolution",
         Variant(int32_t(3)),
         [this] { panel->form.getOptionGroup("optCalibSelection").select(1); },
         {"Notify: CDS[3]"},
         {"Received bad CDS state value for GUI update"},
         {},
         [this] {
             EXPECT_EQ(selected("optCalibSelection"), 1);
             EXPECT_TRUE(enabled("optCalibSelection(2)")); // ready: enabled
         }},
        {"a run state other than ready",
         "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]",
         Variant(int32_t(1)),
         [this] {
             driver.instrument().setRunState(1);
             panel->form.getOptionGroup("optCalibSelection").select(2);
         },
         {"Notify: RunState[1]"},
         {"using MS Control state value"},
         {},
         [this] {
             EXPECT_EQ(selected("optCalibSelection"), 0);
             for (const char* option :
                  {"optCalibSelection(0)", "optCalibSelection(1)", "optCalibSelection(2)"})
                 EXPECT_FALSE(enabled(option)) << option;
             driver.instrument().setRunState(2);
         }},
        {"the LC stream to the MS",
         "LCStreamToMS",
         Variant::fromBool(true),
         nullptr,
         {"Notify: Divert Value[True]"},
         {"about to set divertValve position to MS"},
         {},
         [this] { EXPECT_EQ(selected("optDivertValveValue"), 1); }},
        {"the LC stream to waste",
         "REG[ACTUAL].OBJ[1].NDR[LCSTREAMTOMS]",
         Variant::fromBool(false),
         nullptr,
         {"Notify: Divert Value[False]"},
         {"about to set divertValve position to Waste"},
         {},
         [this] { EXPECT_EQ(selected("optDivertValveValue"), 0); }},
        {"not ready",
         "REG[ACTUAL].OBJ[1].NDR[NRDYSTATE]",
         Variant::fromBool(true),
         nullptr,
         {"Notify: NRdyState[True]"},
         {},
         {},
         nullptr},
        {"a tune file loaded",
         "LoadTuneParameters",
         Variant("Autotune.tun"),
         nullptr,
         {"Notify: Tune File Loaded", "  Updating Entire UI", "  Done updating Entire UI"},
         {"> UpdateAllUI"},
         {},
         [this] {
             EXPECT_EQ(panel->form.get<TextBox>("txtTuneFileName").text(), "Autotune.tun");
             EXPECT_EQ(panel->form.get<TextBox>("txtCurrentTuneFile").text(), "Autotune.tun");
         }},
        {"a location no test knows",
         "CurrentTimeSegment",
         Variant(int32_t(0)),
         nullptr,
         {},
         {"location = CurrentTimeSegment; value = 0"},
         {"Notify:"},
         nullptr},
        {"a setpoint location without a parenthesis",
         "ParameterValueFromIndex",
         Variant(1.0),
         nullptr,
         {},
         {"Subscript out of range\t9"},
         {"Notify:"},
         nullptr},
        {"an empty location",
         "",
         Variant(1.0),
         nullptr,
         {},
         {"location = ; value = 1", "Subscript out of range\t9"},
         {"Notify:"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        const std::string logBefore = setpointLog();
        const TraceMark mark;
        dispatch(c.location, c.value);
        const std::string logged = setpointLog().substr(logBefore.size());
        for (const std::string& line : c.logged)
            EXPECT_TRUE(hasLogLine(logged, line)) << line << "\n" << logged;
        if (c.logged.empty()) {
            EXPECT_EQ(logged.find("Notify:"), std::string::npos) << logged;
        }
        EXPECT_EQ(mark.count("> m_DDNotifier_DeviceDriverNotificationOfChange"), 1u);
        std::string lines;
        for (const std::string& line : mark.lines())
            lines += line + "\n";
        for (const std::string& part : c.traced)
            EXPECT_GE(mark.count(part), 1u) << part << "\n" << lines;
        for (const std::string& part : c.notTraced)
            EXPECT_EQ(mark.count(part), 0u) << part;
        if (c.check)
            c.check();
    }
}

TEST_F(NotificationDispatchTest, OutsideTheTuneViewOnlyTheEntryIsTraced) {
    ASSERT_TRUE(panel);
    ComPtr<IMSControl> control = driver.as<IMSControl>();
    ASSERT_EQ(control->put_ViewContext(ViewContext_Acquisition), S_OK);
    ASSERT_EQ(selected("optDivertValveValue"), 0); // the initialisation's refresh
    const TraceMark mark;
    dispatch("LCStreamToMS", Variant::fromBool(true));
    EXPECT_EQ(mark.count("> m_DDNotifier_DeviceDriverNotificationOfChange"), 1u);
    EXPECT_EQ(mark.count("location = "), 0u);
    EXPECT_EQ(selected("optDivertValveValue"), 0);
}

TEST_F(NotificationDispatchTest, ControlStatesEnableTheVacuumButtons) {
    ASSERT_TRUE(panel);
    struct Case {
        int32_t state;
        bool vent;
        bool pumpDown;
    };
    for (const Case& c : {Case{2, true, false}, Case{3, false, false}, Case{4, true, true},
                          Case{5, false, false}}) {
        SCOPED_TRACE(c.state);
        dispatch("REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]", Variant(c.state));
        EXPECT_EQ(enabled("cmdVent"), c.vent);
        EXPECT_EQ(enabled("cmdPumpDown"), c.pumpDown);
    }
    // Without a value the driver's state is read.
    driver.instrument().setControlState(4);
    panel->UpdateVentAndPumpDownButtonStates();
    EXPECT_TRUE(enabled("cmdPumpDown"));
}

TEST_F(NotificationDispatchTest, ThePolaritySetpointSelectsItsOption) {
    ASSERT_TRUE(panel);
    for (const auto& [value, option] : {std::pair{0, 0}, {1, 1}, {0, 0}}) {
        SCOPED_TRACE(value);
        ASSERT_EQ(driver.putSetpoint(119, Variant(int16_t(value))), S_OK);
        panel->UpdatePolaritySetpointValueInUI();
        EXPECT_EQ(selected("optIonPolarity"), option);
    }
}

TEST_F(NotificationDispatchTest, AnUpdaterThatFailsEndsOnlyItsNotification) {
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->m_DDNotifier);
    frmDDNotificationTimer& buffer = *panel->m_DDNotifier;
    ManualTimer& clock = timer();
    // The echoes of the initialisation's refresh go first.
    for (int tick = 0; tick < 100 && buffer.changesQueued() > 0; ++tick)
        clock.tick();
    ASSERT_EQ(buffer.changesQueued(), 0u);
    const TraceMark mark;
    // Not a control state: the conversion fails inside the updater.
    buffer.m_pQvlMSDD_NotifyChanged(1, "REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]", "VARIANT",
                                    Variant("closed"));
    buffer.m_pQvlMSDD_NotifyChanged(1, "LCStreamToMS", "VARIANT", Variant::fromBool(true));
    clock.tick();
    EXPECT_EQ(mark.count("Type mismatch\t13"), 1u);
    EXPECT_FALSE(panel->m_bInDDNotificationHandler);
    EXPECT_EQ(selected("optDivertValveValue"), 0);
    EXPECT_TRUE(clock.running());
    clock.tick();
    EXPECT_EQ(selected("optDivertValveValue"), 1);
}

TEST_F(NotificationDispatchTest, TheWholePanelRefreshRunsItsStepsInOrder) {
    ASSERT_TRUE(panel);
    const std::string tuneFile = tuneValueText(setpoint(37));
    ASSERT_FALSE(tuneFile.empty());
    const TraceMark mark;
    panel->UpdateAllUI();
    std::vector<std::string> steps;
    const std::vector<std::string> expected = {
        "UpdateMSControlState", "UpdateCalibrantDeliverySystemGUI", "UpdateDivertValveGUI",
        "UpdateCalibrationCoefficients", "UpdatePolaritySetpointValueInUI",
        // the source change, under its trace name, refreshing the fields
        "SelectSourceType_Click", "UpdateAllSetpoints", "UpdateAllActuals", "UpdateAllSetpoints",
        "UpdateUIAndUIStateVariablesForInstrumentState()", "UpdateVentAndPumpDownButtonStates",
        "ValidateAndStoreQuadAMUInput"};
    for (const std::string& line : mark.lines()) {
        for (const std::string& step : expected) {
            const std::string entry = "> " + step;
            // The instrument state's update runs once a setpoint it reads.
            if (line.size() >= entry.size() &&
                line.compare(line.size() - entry.size(), entry.size(), entry) == 0 &&
                (steps.empty() || steps.back() != step))
                steps.push_back(step);
        }
    }
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(panel->form.get<TextBox>("txtTuneFileName").text(), tuneFile);
    EXPECT_EQ(panel->form.get<TextBox>("txtCurrentTuneFile").text(), tuneFile);
    const std::string log = setpointLog();
    EXPECT_TRUE(hasLogLine(log, "  Updating Entire UI"));
    EXPECT_LT(log.find("==>   Updating Entire UI"), log.find("==>   Done updating Entire UI"));
}

TEST_F(NotificationDispatchTest, TheRangeOfTheInstrumentStateIsShownAndWrittenBack) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(driver.putSetpoint(128, Variant(int16_t(1))), S_OK);
    const Variant mins = setpoint(135);
    ASSERT_TRUE(mins.vt() & VT_ARRAY) << "range setpoint without an array";
    int32_t upper = -1;
    ASSERT_EQ(mins.parray()->upperBound(1, &upper), S_OK);
    ASSERT_GE(upper, 1);
    std::vector<double> lows(static_cast<size_t>(upper + 1), 100.0);
    std::vector<double> highs(static_cast<size_t>(upper + 1), 1700.0);
    lows[1] = 120.0;
    highs[1] = 3200.0;
    ASSERT_EQ(driver.putSetpoint(135, doubles(lows)), S_OK);
    ASSERT_EQ(driver.putSetpoint(136, doubles(highs)), S_OK);
    panel->UpdateMinAndMaxRangeInGUIFromDriver();
    TextBox& minBox = panel->form.get<TextBox>("txtAdvancedMS2Value(2)");
    TextBox& maxBox = panel->form.get<TextBox>("txtAdvancedMS2Value(3)");
    EXPECT_EQ(minBox.text(), "120");
    EXPECT_EQ(maxBox.text(), "3200");

    minBox.setText("150");
    maxBox.setText("3000");
    panel->WriteNewMinAndMaxRangesToDriver();
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    // Element 1 changed, the others sent back as they were.
    lows[1] = 150.0;
    highs[1] = 3000.0;
    EXPECT_EQ(tuneValueText(setpoint(135)), tuneValueText(doubles(lows)));
    EXPECT_EQ(tuneValueText(setpoint(136)), tuneValueText(doubles(highs)));

    // A text that is no number: the box turns light red and nothing is written.
    minBox.setText("low");
    panel->WriteNewMinAndMaxRangesToDriver();
    EXPECT_EQ(minBox.backColor(), kColorInvalid);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0],
              "Invalid input for Min Range or Max Range in Manual Tune - TOF tab");
}

TEST_F(NotificationDispatchTest, AnAcquisitionTimeOfOneSecondGivesTheTransientsOfOneSpectrum) {
    ASSERT_TRUE(panel);
    ComPtr<_clsTOFGlobals> globals = panel->m_Globals;
    double expected = 0.0;
    ASSERT_EQ(globals->CalcNumTransientsForScanRate(1.0, &expected), S_OK);
    panel->form.get<TextBox>("txtAdvancedMS2Value(7)").setText("1000");
    panel->UpdateNumberOfTransientsPerSpectrum();
    int32_t index = 0;
    ASSERT_EQ(panel->m_TuneLibFunctions->GetNumTransTuneSPForCurrentSamplingRate(&index), S_OK);
    EXPECT_DOUBLE_EQ(driver.setpointValue(index), expected);
    EXPECT_EQ(panel->form.get<TextBox>("txtAdvancedMS2Value(0)").text(),
              CStr(roundHalfEven(expected)));

    // And back: the rate, rounded to hundredths, shown and written as 172.
    const TraceMark mark;
    panel->UpdateUIAcquisitionRateAndTimeFromNumTrans(static_cast<int32_t>(expected));
    double rate = 0.0;
    ASSERT_EQ(globals->CalcScanRateBasedOnNumTransients(static_cast<int32_t>(expected), &rate),
              S_OK);
    EXPECT_EQ(panel->form.get<TextBox>("txtAdvancedMS2Value(6)").text(),
              CStr(Round(rate, 2).value()));
    EXPECT_DOUBLE_EQ(driver.setpointValue(172), Round(rate, 2).value());
    EXPECT_EQ(mark.count("ScanTime = "), 1u);

    // An empty time fails the statement.
    panel->form.get<TextBox>("txtAdvancedMS2Value(7)").setText("");
    EXPECT_THROW(panel->UpdateNumberOfTransientsPerSpectrum(), VbError);
}

TEST_F(NotificationDispatchTest, EmptyRangeArraysGiveTheirMessageAndChangeNothing) {
    ASSERT_TRUE(panel);
    TextBox& minBox = panel->form.get<TextBox>("txtAdvancedMS2Value(2)");
    TextBox& maxBox = panel->form.get<TextBox>("txtAdvancedMS2Value(3)");
    for (const int32_t empty : {135, 136}) {
        SCOPED_TRACE(empty);
        driver.answerSetpoint(empty, Variant());
        prompts.clear();
        minBox.setText("kept");
        maxBox.setText("kept too");
        panel->UpdateMinAndMaxRangeInGUIFromDriver();
        EXPECT_EQ(minBox.text(), "kept");
        EXPECT_EQ(maxBox.text(), "kept too");

        // A valid entry is not written either.
        minBox.setText("150");
        maxBox.setText("3000");
        const size_t writes = driver.instrument().setpointWrites().size();
        panel->WriteNewMinAndMaxRangesToDriver();
        EXPECT_EQ(driver.instrument().setpointWrites().size(), writes);
        EXPECT_EQ(prompts.texts(),
                  std::vector<std::string>(2, "vMinRange or vMaxRange from DD is empty"));
        driver.answerSetpoint(empty, std::nullopt);
    }
}

TEST_F(NotificationDispatchTest, ARateOfZeroLeavesTheTimeBox) {
    ASSERT_TRUE(panel);
    // So many transients that the rate rounds to 0 spectra a second.
    const int32_t transients = 2'000'000'000;
    double rate = -1.0;
    ASSERT_EQ(panel->m_Globals->CalcScanRateBasedOnNumTransients(transients, &rate), S_OK);
    ASSERT_EQ(rate, 0.0);
    // The driver refuses a rate below its minimum: the setpoint keeps what is put.
    driver.answerSetpoint(172, Variant(1.0));
    TextBox& time = panel->form.get<TextBox>("txtAdvancedMS2Value(7)");
    time.setText("500");
    const TraceMark mark;
    panel->UpdateUIAcquisitionRateAndTimeFromNumTrans(transients);
    EXPECT_EQ(panel->form.get<TextBox>("txtAdvancedMS2Value(6)").text(), "0");
    EXPECT_EQ(driver.setpointValue(172), 0.0);
    EXPECT_EQ(time.text(), "500");
    EXPECT_EQ(mark.count("dScanRate = 0"), 1u);
    EXPECT_EQ(mark.count("ScanTime = "), 0u);
    EXPECT_EQ(mark.count("into UI.AcqTime"), 0u);
    driver.answerSetpoint(172, std::nullopt);
}

TEST_F(NotificationDispatchTest, ThePolarityOptionSelectedByTheRefreshRefreshesAgainInside) {
    ASSERT_TRUE(panel);
    OptionGroup& polarity = panel->form.getOptionGroup("optIonPolarity");
    polarity.select(0);
    panel->form.getOptionGroup("optMS1Mode").select(1);
    panel->setRampParameterName("TOF Energy Offset");
    // Another client switched the driver to negative.
    ASSERT_EQ(driver.putSetpoint(119, Variant(int16_t(1))), S_OK);
    std::vector<bool> negativeAtClick;
    ScopedConnection watch =
        polarity.Click.connect([&](int) { negativeAtClick.push_back(polarity.option(1).value()); });
    const size_t writes = driver.instrument().setpointWrites().size();
    const TraceMark mark;
    panel->UpdateAllUI();
    EXPECT_EQ(negativeAtClick, std::vector<bool>{true});
    EXPECT_EQ(mark.count("> UpdateAllUI"), 2u);
    EXPECT_EQ(mark.count("> optIonPolarity_Click"), 1u);
    EXPECT_EQ(mark.count("Setting TunePolarity SP to 1"), 1u);
    EXPECT_EQ(mark.count("> ValidateAllSetpointFields"), 1u);
    EXPECT_EQ(mark.count("> InitializeSourceParameterAndCellGasSetpointValues"), 0u);
    // The calibrant masses of the new polarity, the Ramp frame refreshed;
    // each of the two refreshes re-applies the source, mass list included.
    ASSERT_TRUE(panel->m_CalMassList);
    EXPECT_EQ(mark.count("> LoadMassList"), 3u);
    EXPECT_EQ(mark.count("> InitProfileMassListCombos"), 3u);
    EXPECT_EQ(mark.count("> txtTOFEnergyOffSet_MouseDown"), 1u);
    // The polarity written again as the driver holds it; "Total Ion" chosen.
    std::vector<std::pair<int32_t, double>> puts;
    const auto all = driver.instrument().setpointWrites();
    for (size_t i = writes; i < all.size(); ++i) {
        if (all[i].index == 119 || all[i].index == 69)
            puts.emplace_back(all[i].index, all[i].value);
    }
    EXPECT_EQ(puts, (std::vector<std::pair<int32_t, double>>{{69, 0.0}, {119, 1.0}}));
    EXPECT_EQ(selected("optMS1Mode"), 0);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_TRUE(hasLogLine(setpointLog(), "Writing Polarity[119]; new value[1]"));
}

TEST_F(NotificationDispatchTest, APolaritySwitchRechoosesTheRampedSetpointAroundItsNewValue) {
    ASSERT_TRUE(panel);
    OptionGroup& polarity = panel->form.getOptionGroup("optIonPolarity");
    polarity.select(0);
    // No parameter chosen yet: nothing to follow, nothing reported, the design texts kept.
    ASSERT_EQ(panel->form.get<Label>("lblRampParamName").caption(), "");
    const TraceMark none;
    polarity.select(1);
    EXPECT_EQ(none.count("No ramp parameter chosen"), 1u);
    EXPECT_EQ(none.count("] in optIonPolarity_Click(): "), 0u);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_EQ(panel->form.get<TextBox>("txtRampParamFrom").text(), "10");

    // Lens1 chosen in negative at 4; the driver keeps 3 for positive, the range follows it.
    constexpr int32_t kLens1 = 77;
    ASSERT_EQ(driver.putSetpoint(kLens1, Variant(4.0)), S_OK);
    panel->UpdateGUIRampParameterValues(kLens1);
    EXPECT_EQ(panel->form.get<TextBox>("txtRampParamFrom").text(), "3");
    const TraceMark chosen;
    polarity.select(0);
    ASSERT_EQ(driver.setpointValue(kLens1), 3.0);
    EXPECT_EQ(chosen.count("No ramp parameter chosen"), 0u);
    EXPECT_EQ(panel->form.get<TextBox>("txtRampParamFrom").text(), "2");
    EXPECT_EQ(panel->form.get<TextBox>("txtRampParamTo").text(), "4");
    EXPECT_EQ(panel->form.get<TextBox>("txtRampParamStep").text(), "0.1");
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(NotificationDispatchTest, ASourceFreshlySelectedIsInitialisedOnTheFirstPolaritySwitchOnly) {
    ASSERT_TRUE(panel);
    OptionGroup& polarity = panel->form.getOptionGroup("optIonPolarity");
    polarity.select(0);
    panel->m_SourceInitializedPolarities = "One";
    const TraceMark mark;
    polarity.select(1);
    EXPECT_EQ(panel->m_SourceInitializedPolarities, "Both");
    EXPECT_EQ(driver.setpointValue(119), 1.0);
    polarity.select(0);
    EXPECT_EQ(driver.setpointValue(119), 0.0);
    EXPECT_EQ(mark.count("> InitializeSourceParameterAndCellGasSetpointValues"), 1u);
    // Only the switch to "Negative" validates the fields.
    EXPECT_EQ(mark.count("> ValidateAllSetpointFields"), 1u);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    // Before the initialisation ends the options do nothing.
    panel->m_bUIInitialized = false;
    const TraceMark before;
    polarity.select(1);
    EXPECT_EQ(before.count("Setting TunePolarity SP to "), 0u);
    EXPECT_EQ(driver.setpointValue(119), 0.0);
}

TEST_F(NotificationDispatchTest, TheMS1ModeShowsItsFramesAndKeepsTheQuadAMUOutOfADispatch) {
    ASSERT_TRUE(panel);
    OptionGroup& modes = panel->form.getOptionGroup("optMS1Mode");
    modes.select(0);
    panel->m_strQuadAMUTotalIon = "5";
    panel->m_strQuadAMUIsolation = "0.7";
    struct Case {
        int mode;
        bool inDispatch;
        bool profileShown;
        std::vector<std::pair<int32_t, double>> puts;
    };
    for (const Case& c :
         {Case{2, false, true, {{83, 0.7}, {69, 1.0}}},
          Case{1, false, false, {{83, 0.7}, {69, 1.0}}}, Case{0, true, false, {{69, 0.0}}}}) {
        SCOPED_TRACE(c.mode);
        display->calls.clear();
        panel->m_bInDDNotificationHandler = c.inDispatch;
        const size_t writes = driver.instrument().setpointWrites().size();
        modes.select(c.mode);
        panel->m_bInDDNotificationHandler = false;
        std::vector<std::pair<int32_t, double>> puts;
        const auto all = driver.instrument().setpointWrites();
        for (size_t i = writes; i < all.size(); ++i)
            puts.emplace_back(all[i].index, all[i].value);
        EXPECT_EQ(puts, c.puts);
        EXPECT_EQ(panel->form.get<Control>("frmProfile").visible(), c.profileShown);
        EXPECT_EQ(panel->form.get<Control>("cmdCalibrateMassAxis").visible(), c.profileShown);
        EXPECT_EQ(panel->form.get<Control>("frmRamp").visible(), !c.profileShown);
        EXPECT_EQ(display->calls,
                  std::vector<std::string>{c.profileShown ? "SetSpecDisplay(2,0,2)"
                                                          : "SetSpecDisplay(0,1,1)"});
    }
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(NotificationDispatchTest, TheTuneHistoryShowsTheRangeOfItsLastTOFRecord) {
    ASSERT_TRUE(panel);
    Label& range = panel->form.get<Label>("lblCurrentlyTuneMassRange");
    const auto history = [](int last) {
        std::string text;
        for (int i = 0; i < 8; ++i)
            text += "Tune " + std::to_string(i) + "|Standard|" + std::to_string(100 * (i + 1)) +
                    "-1700|Positive#";
        return text + std::to_string(last);
    };
    struct Case {
        std::string history;
        std::string caption; // after "was" was shown
    };
    for (const Case& c :
         {Case{history(4), "500-1700 m/z"}, Case{history(0), "100-1700 m/z"},
          Case{history(5), "600-1700 m/z"}, Case{history(2), "was"}, Case{history(7), "was"},
          Case{"Info", "Not Tuned"}, Case{"None", "Not Tuned"}, Case{"a|b|c#1", "Not Tuned"},
          Case{"x#x#x#x#x#x#x#x#1", "Not Tuned"}}) {
        SCOPED_TRACE(c.history);
        range.setCaption("was");
        panel->UpdateAllSetpoints(118, Variant(c.history));
        EXPECT_EQ(range.caption(), c.caption);
    }
    // A history off its format (fewer records, short records) counts as
    // none written: never read past.
}

TEST_F(NotificationDispatchTest, TheCheckButtonSaysNotYet) {
    ASSERT_TRUE(panel);
    panel->form.get<CommandButton>("cmdCalCoef(1)").click();
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"The Check Tune is not yet implemented."});
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
}

} // namespace
