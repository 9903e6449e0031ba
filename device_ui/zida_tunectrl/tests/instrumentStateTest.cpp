// The Instrument State tab over the simulated driver: the state variables
// and the options that show them, the Mass Range list by mode, the change
// warnings, Enter in a box, the slicer mode, Apply's write with and without
// a change, and a driver range the mode does not offer.
#include <regex>

#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

class InstrumentStateTest : public TunePanelTest {
  protected:
    InstrumentStateTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writeTuneParams("0");
        makePanel(false);
    }
    // A Q-TOF with or without the 160 cm flight tube.
    void makePanel(bool tube160) {
        panel.reset();
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                          {"UseRnDInstrComponentFlagOverrides", "Yes"},
                          {"RnDOverride_ThisInstrIsZIDA", "Yes"},
                          {"RnDOverride_ThisInstrIsTOF", "No"},
                          {"RnDOverride_ThisInstrHas160cmFlightTube", tube160 ? "Yes" : "No"}});
        panel = createPanel();
        bool tube = !tube160;
        EXPECT_EQ(panel->m_Globals->ThisIsA160cmFlightTube(&tube), S_OK);
        EXPECT_EQ(tube, tube160);
        prompts.clear();
    }
    // The shipped tune parameters with PreRelease set.
    void writeTuneParams(const std::string& preRelease) {
        const std::string shipped =
            readWholeFile(std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/TuneParams.xml");
        write("TuneParams.xml", std::regex_replace(shipped, std::regex("<PreRelease>[^<]*<"),
                                                   "<PreRelease>" + preRelease + "<"));
    }
    OptionGroup& group(const char* name) { return panel->form.getOptionGroup(name); }
    ComboBox& box(int index) {
        return panel->form.get<ComboBox>("cmbInstrumentStateValue(" + std::to_string(index) + ")");
    }
    struct State {
        int32_t rate;
        bool highRes;
        int32_t gain;
        friend bool operator==(const State&, const State&) = default;
    };
    State state() const {
        return {panel->m_SamplingRate, panel->m_bHighResEnabled, panel->m_GainChannelSelect};
    }
    void setState(State s) {
        panel->UpdateUIAndUIStateVariablesForInstrumentState(18, s.rate);
        panel->UpdateUIAndUIStateVariablesForInstrumentState(150, s.highRes ? 1.0 : 0.0);
        panel->UpdateUIAndUIStateVariablesForInstrumentState(149, s.gain);
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(InstrumentStateTest, TheModesAndTheRAndDControlsFollowTheStateRules) {
    ASSERT_TRUE(panel);
    struct Case {
        const char* what;
        State from;
        std::function<void()> click;
        State to;
        int mode; // the instrument mode option selected, -1 none
        int gainOption;
    };
    const std::vector<Case> cases = {
        {"Extended Dynamic Range from high resolution",
         {3, true, 0},
         [&] { group("optAdv4GHzInstrumentState").select(2); },
         {2, false, 3},
         2,
         3},
        {"Dual at 4 GHz",
         {3, false, 0},
         [&] { group("optGainChannelSelect").select(3); },
         {3, false, 0},
         1,
         0},
        {"high resolution at 2 GHz with dual gain",
         {2, false, 3},
         [&] { panel->form.get<CheckBox>("chkPeakPicking").setChecked(true); },
         {3, true, 0},
         0,
         0},
        {"2 GHz with high gain",
         {3, false, 0},
         [&] {
             group("optSamplingRate").select(2);
             group("optGainChannelSelect").select(1);
         },
         {2, false, 1},
         -1,
         1},
        {"1 GHz",
         {3, true, 0},
         [&] { group("optAdv4GHzInstrumentState").select(3); },
         {1, false, 0},
         3,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setState(c.from);
        c.click();
        EXPECT_EQ(state(), c.to);
        EXPECT_EQ(group("optAdv4GHzInstrumentState").selectedIndex(), c.mode);
        EXPECT_EQ(group("optSamplingRate").selectedIndex(), c.to.rate);
        EXPECT_EQ(group("optGainChannelSelect").selectedIndex(), c.gainOption);
        EXPECT_EQ(panel->form.get<CheckBox>("chkPeakPicking").value() == CheckValue::Checked,
                  c.to.highRes);
    }
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

// A 160 cm tube has no 1 GHz mode, but the driver's default tune runs at
// 1 GHz: the option shows that state, selected and not to be chosen again,
// below the tube's own modes, until another mode is chosen.
TEST_F(InstrumentStateTest, TheDriversOneGHzStateShowsSelectedOnA160cmTube) {
    makePanel(true);
    ASSERT_TRUE(panel);
    ASSERT_EQ(driver.putSetpoint(18, Variant(int16_t{1})), S_OK);
    ASSERT_EQ(driver.putSetpoint(149, Variant(int16_t{0})), S_OK);
    panel->UpdateInstrumentStateUIFromDriver();
    OptionGroup& modes = group("optAdv4GHzInstrumentState");
    const OptionButton& oneGHz = modes.option(3);
    EXPECT_EQ(modes.selectedIndex(), 3);
    EXPECT_TRUE(oneGHz.visible());
    EXPECT_FALSE(oneGHz.enabled());
    EXPECT_TRUE(modes.option(4).visible());
    EXPECT_GT(oneGHz.top(), modes.option(4).top());
    // Extended Dynamic Range chosen: the 1 GHz state is gone from the modes.
    modes.select(2);
    EXPECT_EQ(state(), (State{2, false, 3}));
    EXPECT_FALSE(oneGHz.visible());
    EXPECT_EQ(modes.selectedIndex(), 2);
    // The driver at 1 GHz again (a notification of the rate) shows it again.
    panel->UpdateUIAndUIStateVariablesForInstrumentState(18, 1.0);
    EXPECT_TRUE(oneGHz.visible());
    EXPECT_EQ(modes.selectedIndex(), 3);
}

TEST_F(InstrumentStateTest, TheLastMassRangeIsOfferedOnlyInAnExtendedMode) {
    ASSERT_TRUE(panel);
    setState({1, false, 0});
    ASSERT_EQ(box(2).listCount(), 3);
    EXPECT_EQ(box(2).list(2), "Extended (20000 m/z)");
    box(2).setListIndex(2);
    // Leaving 1 GHz takes the entry away and the selection moves back.
    setState({2, false, 0});
    EXPECT_EQ(box(2).listCount(), 2);
    EXPECT_EQ(box(2).listIndex(), 1);
    setState({1, false, 0});
    EXPECT_EQ(box(2).listCount(), 3);
    EXPECT_EQ(box(2).listIndex(), 1);

    // With the 160 cm flight tube the extended mode is 2 GHz without dual gain.
    makePanel(true);
    ASSERT_TRUE(panel);
    setState({2, false, 0});
    EXPECT_EQ(box(2).listCount(), 3);
    EXPECT_EQ(group("optAdv4GHzInstrumentState").selectedIndex(), 4);
    setState({1, false, 0});
    EXPECT_EQ(box(2).listCount(), 2);
    setState({2, false, 3});
    EXPECT_EQ(box(2).listCount(), 2);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(InstrumentStateTest, TheWarningIsShownForARealChangeOrAlwaysBeforeRelease) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(driver.putSetpoint(128, Variant(int16_t(1))), S_OK);
    ASSERT_EQ(driver.putSetpoint(162, Variant::fromBool(false)), S_OK);
    panel->UpdateInstrumentStateUIFromDriver();
    ASSERT_EQ(box(2).listIndex(), 1);
    prompts.clear();
    // No real change: the sampling rate, polarity switching off.
    group("optSamplingRate").select(1);
    box(3).setListIndex(1);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    // A new range, and polarity switching on.
    box(2).setListIndex(2);
    box(2).setListIndex(1);
    box(3).setListIndex(0);
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_EQ(prompts.requests()[0].caption, "ZIRI Instrument State Change");
    EXPECT_NE(prompts.texts()[0].find("Changes to the Instrument State will not take effect"),
              std::string::npos);
    EXPECT_EQ(prompts.texts()[0].find("Quad AMU"), std::string::npos);
    // The first entry on a Q-TOF carries the Quad AMU note.
    box(3).setListIndex(1);
    prompts.clear();
    box(2).setListIndex(0);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_NE(prompts.texts()[0].find("manual adjustment and optimization of the Quad AMU"),
              std::string::npos);

    // Before release: the short message on every change.
    writeTuneParams("1");
    double reread = 0.0;
    ASSERT_EQ(panel->m_TuneParams->GetAutotuneLimitValue(Bstr("gainParams"), Bstr("PreRelease"),
                                                         true, &reread),
              S_OK);
    prompts.clear();
    group("optSamplingRate").select(3);
    box(3).setListIndex(0);
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_NE(prompts.texts()[1].find("A change in the Mass Range will require a recalibration"),
              std::string::npos);
    EXPECT_NE(prompts.requests()[1].caption.find(" Mass Range Change"), std::string::npos);
}

TEST_F(InstrumentStateTest, EnterWritesTheMassRangeAloneAndTheSlicerKeepsOrRecallsItsPosition) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(driver.putSetpoint(162, Variant::fromBool(false)), S_OK);
    panel->m_bInstrumentStateEventsEnabled = false;
    box(2).setListIndex(0);
    box(3).setListIndex(0);
    panel->m_bInstrumentStateEventsEnabled = true;
    const size_t before = driver.instrument().setpointWrites().size();
    box(3).raiseKeyUp({13, 0});
    box(3).raiseKeyUp({65, 0});
    const auto writes = driver.instrument().setpointWrites();
    ASSERT_EQ(writes.size(), before + 1);
    EXPECT_EQ(writes.back().index, 128);
    EXPECT_EQ(writes.back().value, 0.0);

    // The slicer mode: a position of the other kind is recalled from the tune parameters.
    ASSERT_EQ(driver.putSetpoint(196, Variant(6.0)), S_OK);
    group("optSlicerPosition").select(-1);
    group("optSlicerPosition").select(1);
    EXPECT_EQ(panel->m_SlicerPosition, 0.0); // MostRecentWidePosition
    group("optSlicerPosition").select(0);
    EXPECT_EQ(panel->m_SlicerPosition, 6.0);
}

// The display's plots of the whole range end at the top of the driver's mass
// range (the number after "(" of the range's entry), told at the panel's
// start, when Enter or Apply writes a new range and when the panel takes the
// driver's state again after a change made elsewhere.
TEST_F(InstrumentStateTest, TheSpectrumDisplayEndsAtTheTopOfTheDriversMassRange) {
    ASSERT_TRUE(panel);
    const auto lastTop = [&] {
        for (auto call = display->calls.rbegin(); call != display->calls.rend(); ++call)
            if (call->rfind("SetMassRangeTop(", 0) == 0)
                return *call;
        return std::string("none");
    };
    const auto topOf = [&](int range) {
        const std::string entry = box(2).list(range);
        const size_t open = entry.find('(');
        return "SetMassRangeTop(" + entry.substr(open + 1, entry.find(' ', open) - open - 1) + ")";
    };
    ASSERT_GE(box(2).listCount(), 2);
    const int started = static_cast<int>(driver.setpointValue(128));
    EXPECT_EQ(lastTop(), topOf(started));
    const int other = started == 0 ? 1 : 0;
    ASSERT_NE(topOf(other), topOf(started));

    // Enter in the box writes the range alone.
    panel->m_bInstrumentStateEventsEnabled = false;
    box(2).setListIndex(other);
    panel->m_bInstrumentStateEventsEnabled = true;
    box(2).raiseKeyUp({13, 0});
    ASSERT_EQ(driver.setpointValue(128), other);
    EXPECT_EQ(lastTop(), topOf(other));

    // Apply.
    box(2).setListIndex(started);
    panel->WriteInstrumentStateToDriver();
    ASSERT_EQ(driver.setpointValue(128), started);
    EXPECT_EQ(lastTop(), topOf(started));

    // A range set elsewhere, the panel refreshed.
    ASSERT_EQ(driver.putSetpoint(128, Variant(int16_t(other))), S_OK);
    panel->UpdateAllUI();
    EXPECT_EQ(lastTop(), topOf(other));
}

TEST_F(InstrumentStateTest, ApplyWritesTheStateAndAsksForTheScanRateOnlyAfterAChange) {
    ASSERT_TRUE(panel);
    panel->UpdateInstrumentStateUIFromDriver();
    const double range = driver.setpointValue(128);
    const size_t pauses = time_.pauseKinds().size();
    TraceMark mark;
    panel->WriteInstrumentStateToDriver();
    EXPECT_EQ(mark.count("> SetDefaultScanRate"), 0u);
    EXPECT_EQ(time_.pauseKinds().size(), pauses + 3);
    EXPECT_EQ(driver.setpointValue(128), range);

    // A range the mode does not offer shows no entry and is left as it is.
    ASSERT_EQ(driver.putSetpoint(18, Variant(int16_t(3))), S_OK);
    ASSERT_EQ(driver.putSetpoint(128, Variant(int16_t(2))), S_OK);
    panel->UpdateInstrumentStateUIFromDriver();
    EXPECT_EQ(box(2).listIndex(), -1);
    const size_t before = driver.instrument().setpointWrites().size();
    panel->WriteInstrumentStateToDriver();
    const auto writes = driver.instrument().setpointWrites();
    for (size_t i = before; i < writes.size(); ++i)
        EXPECT_NE(writes[i].index, 128);
    EXPECT_EQ(driver.setpointValue(128), 2.0);

    // A new range asks for the default scan rate.
    box(2).setListIndex(0);
    const TraceMark changed;
    panel->WriteInstrumentStateToDriver();
    EXPECT_EQ(changed.count("> SetDefaultScanRate"), 1u);
    EXPECT_EQ(driver.setpointValue(128), 0.0);
}

} // namespace
