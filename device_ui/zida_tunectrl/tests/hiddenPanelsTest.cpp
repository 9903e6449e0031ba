// The hidden panels over the simulated driver: the engineering access and
// the control set it shows in order, the mode frames' cycle, the fields the
// gestures reveal, the group-ramp shortcuts and the compliance lock on the
// access label. Gestures are the panel's mouse events with the exact
// modifier state (1 Shift, 2 Ctrl, 4 Alt).
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

constexpr int16_t kShift = 1;
constexpr int16_t kShiftCtrl = 3;
constexpr int16_t kShiftCtrlAlt = 7;

class HiddenPanelsTest : public TunePanelTest {
  protected:
    HiddenPanelsTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
        panel = createPanel();
        prompts.clear();
    }
    void gesture(const std::string& control, int16_t shift) {
        MouseEventArgs args;
        args.button = kLeftButton;
        args.shift = shift;
        panel->form.get<Control>(control).raiseMouseUp(args);
    }
    void press(const std::string& control, int16_t shift) {
        MouseEventArgs args;
        args.button = kLeftButton;
        args.shift = shift;
        panel->form.get<Control>(control).raiseMouseDown(args);
    }
    bool shown(const std::string& name) { return panel->form.get<Control>(name).visible(); }
    std::string preference(const std::string& name) {
        Bstr value;
        EXPECT_EQ(panel->m_TunePrefs->GetTunePreference(Bstr(name), true, &value), S_OK);
        return value.str();
    }
    TabStrip& tabs() { return panel->form.get<TabStrip>("SSActiveTabs1"); }
    bool rndTab() { return tabs().tabVisible(tabs().findTabByKey(7)); }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(HiddenPanelsTest, TheAccessGestureOpensAndClosesTheEngineeringControlsInOrder) {
    ASSERT_TRUE(panel);
    ASSERT_FALSE(rndTab());
    // The visibility changes as they happen.
    std::vector<std::string> changed;
    std::vector<ScopedConnection> watching;
    for (Control* control : panel->form.controls()) {
        watching.push_back(control->PropertyChanged.connect([&, control](ControlProperty p) {
            if (p == ControlProperty::Visible || p == ControlProperty::Tabs)
                changed.push_back(control->name());
        }));
    }
    const std::vector<std::string> order = {"cmdOptimizeQuadAMU",
                                            "cmdAutotune(9)",
                                            "chkDisableAbImmuneCalibration",
                                            "cmdAutotune(11)",
                                            "chkAbImmuneTargetAbEnable",
                                            "chkCalibSaveAsXML",
                                            "txtAbImmuneTargetAb",
                                            "txtAbImmuneDeltaAb",
                                            "cmdContinuousProfile",
                                            "cmdAdjAcqRateForProfiling",
                                            "chkEnableAutotuneForAllInstrumentModes",
                                            "SSActiveTabs1",
                                            "cmdUpdateTuneInfo",
                                            "Frame13",
                                            "cmdShowExtendedTuneHistory"};
    // Shift+Ctrl alone does nothing there.
    gesture("lblBackdoorAccess", kShiftCtrl);
    EXPECT_FALSE(rndTab());
    EXPECT_EQ(preference("RnDPluginEnable"), "0");

    gesture("lblBackdoorAccess", kShiftCtrlAlt);
    EXPECT_TRUE(rndTab());
    EXPECT_EQ(preference("RnDPluginEnable"), "1");
    EXPECT_TRUE(panel->m_bEnableTuneUIDuringAutotune);
    for (const std::string& name : order)
        if (name != "SSActiveTabs1") {
            EXPECT_TRUE(shown(name)) << name;
        }
    // Each of the fifteen once, in order (one was already shown: it is set
    // again without a change).
    std::vector<std::string> expected = order;
    std::erase_if(expected, [&](const std::string& name) {
        return std::count(changed.begin(), changed.end(), name) == 0;
    });
    EXPECT_GE(expected.size(), 13u);
    EXPECT_EQ(changed, expected);

    // Again, from the R && D tab: the Autotune tab comes first, then all closes.
    ASSERT_TRUE(tabs().selectTab(tabs().findTabByKey(7)));
    gesture("lblBackdoorAccess", kShiftCtrlAlt);
    EXPECT_FALSE(rndTab());
    EXPECT_EQ(tabs().selectedKey(), 2);
    EXPECT_EQ(preference("RnDPluginEnable"), "0");
    EXPECT_FALSE(panel->m_bEnableTuneUIDuringAutotune);
    for (const std::string& name : order)
        if (name != "SSActiveTabs1") {
            EXPECT_FALSE(shown(name)) << name;
        }
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(HiddenPanelsTest, WithoutThePreferenceInTheFileTheGestureChangesNothingAndReports) {
    ASSERT_TRUE(panel);
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}, {"RnDPluginEnable", std::nullopt}});
    gesture("lblBackdoorAccess", kShiftCtrlAlt);
    EXPECT_FALSE(rndTab());
    EXPECT_FALSE(shown("cmdOptimizeQuadAMU"));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("error[", 0), 0u);
    EXPECT_NE(prompts.texts()[0].find("] in lblBackdoorAccess_MouseUp(): "), std::string::npos);
}

TEST_F(HiddenPanelsTest, TheModeFramesCycleAndTheFieldsFlipOnTheirExactGestures) {
    ASSERT_TRUE(panel);
    // Basic, then R && D, then advanced: the button that leads back is hidden.
    panel->form.get<Control>("fraInstStateUI_Basic").setVisible(true);
    panel->form.get<Control>("FraInstStateUI_Advanced").setVisible(false);
    gesture("fraInstStateUI_Basic", kShiftCtrlAlt);
    EXPECT_TRUE(shown("fraInstStateUI_Basic"));
    gesture("fraInstStateUI_Basic", kShiftCtrl);
    EXPECT_TRUE(shown("fraRAndDUI"));
    EXPECT_FALSE(shown("fraInstStateUI_Basic"));
    EXPECT_FALSE(shown("FraInstStateUI_Advanced"));
    EXPECT_FALSE(shown("cmdInstStateAdvanced"));
    EXPECT_EQ(panel->form.get<Control>("cmdInstStateAdvanced").caption(), "Basic");
    gesture("fraRAndDUI", kShiftCtrl);
    EXPECT_TRUE(shown("FraInstStateUI_Advanced"));
    EXPECT_FALSE(shown("fraRAndDUI"));
    EXPECT_FALSE(shown("fraInstStateUI_Basic"));
    gesture("FraInstStateUI_Advanced", kShiftCtrl);
    EXPECT_TRUE(shown("fraRAndDUI"));
    EXPECT_FALSE(shown("FraInstStateUI_Advanced"));

    // Detector: 7 does nothing, 3 flips its nine fields.
    gesture("fraDetector", kShiftCtrlAlt);
    EXPECT_FALSE(shown("txtDetectorValue(100)"));
    gesture("fraDetector", kShiftCtrl);
    for (const char* name :
         {"lblDetectorName(100)", "txtDetectorValue(100)", "lblDetectorUnits(100)",
          "txtDetectorValue(101)", "txtDetectorValue(102)", "txtSetpointValue(0)"})
        EXPECT_TRUE(shown(name)) << name;
    // TOF: two 3s show and hide the Pusher Offset.
    gesture("fraTOFSPs", kShiftCtrl);
    EXPECT_TRUE(shown("txtMS2Value(9)"));
    EXPECT_EQ(panel->form.get<Control>("lblMS2Name(9)").caption(), "Pusher Offset");
    gesture("fraTOFSPs", kShiftCtrl);
    EXPECT_FALSE(shown("txtMS2Value(9)"));
    EXPECT_FALSE(shown("lblMS2Units(9)"));
    // "Lens 3" with HV slits flips the two slit fields on Shift+Ctrl only.
    bool slits = false;
    ASSERT_EQ(panel->m_Globals->ThisInstrumentHasHVSlitsAndMidSlit(&slits), S_OK);
    ASSERT_TRUE(slits);
    const bool midSlit = shown("txtMidSlit");
    press("lblOptics2Name(11)", kShiftCtrlAlt);
    EXPECT_EQ(shown("txtMidSlit"), midSlit);
    press("lblOptics2Name(11)", kShiftCtrl);
    EXPECT_EQ(shown("txtMidSlit"), !midSlit);
    EXPECT_EQ(shown("txtSlitExit"), !midSlit);
    // Without HV slits: nothing.
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                      {"UseRnDInstrComponentFlagOverrides", "Yes"},
                      {"RnDOverride_ThisInstrIsZIDA", "Yes"},
                      {"RnDOverride_ThisInstrHasHighVoltSlits", "No"}});
    panel = createPanel();
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->m_Globals->ThisInstrumentHasHVSlitsAndMidSlit(&slits), S_OK);
    ASSERT_FALSE(slits);
    const bool plain = shown("txtMidSlit");
    press("lblOptics2Name(11)", kShiftCtrl);
    EXPECT_EQ(shown("txtMidSlit"), plain);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(HiddenPanelsTest, TheLabelsPresetTheGroupRampsTheyName) {
    ASSERT_TRUE(panel);
    Label& group = panel->form.get<Label>("lblRampParamName");
    const auto preset = [&]() {
        return std::vector<std::string>{group.caption(),
                                        panel->form.get<TextBox>("txtRampParamFrom").text(),
                                        panel->form.get<TextBox>("txtRampParamTo").text(),
                                        panel->form.get<TextBox>("txtRampParamStep").text()};
    };
    press("lblCellName(8)", kShift);
    EXPECT_EQ(preset(),
              (std::vector<std::string>{"EverythingBeforeCompressor Offset", "-5", "5", "0.1"}));
    press("lblCellName(8)", kShiftCtrl);
    EXPECT_EQ(group.caption(), "Compressor Offset");
    panel->form.get<Label>("lblOptics2Name(4)").click();
    EXPECT_EQ(group.caption(), "Slits Offset");
    // "Horiz Q" on a 160 cm instrument does nothing.
    bool tube = false;
    ASSERT_EQ(panel->m_Globals->ThisIsA160cmFlightTube(&tube), S_OK);
    ASSERT_TRUE(tube);
    panel->form.get<Label>("lblOptics2Name(2)").click();
    EXPECT_EQ(group.caption(), "Slits Offset");
    // The help clicks of the two frames point the viewer at the background topic.
    panel->HtmlHelpControl1.setProperty(kHelpDispidTopic, Variant(int32_t{56841}));
    panel->form.get<Frame>("fraSourceParameters").click();
    EXPECT_EQ(panel->HtmlHelpControl1.helpTopic, 56820);
}

TEST_F(HiddenPanelsTest, UnderTheComplianceLockTheAccessLabelIsLocked) {
    ASSERT_TRUE(panel);
    panel->m_bComplianceModeActive = true;
    panel->ComplianceMode_LockDownTuneUI();
    EXPECT_FALSE(panel->form.get<Control>("lblBackdoorAccess").enabled());
    // A refresh does not free it.
    panel->EnableTuneUI(true);
    EXPECT_FALSE(panel->form.get<Control>("lblBackdoorAccess").enabled());
}

} // namespace
