// The Quad sub-tab's settings over the simulated driver, the calibration
// setpoints (80, 81, 78, 79) and the isolation-window setpoints (138-140)
// described by the test: the profile masses from the default calibrant list
// of the tune folder, m/z 1 kept not above m/z 2, the step size, the
// peak-width change, the isolation-window copy at two decimals, the Quad AMU
// text kept per MS1 mode, the profile settings and their checks, and the
// Lens 2 table switches. The tune parameters give the profile window the
// limits 1 to 30 and the medium isolation factor 1.234.
#include <filesystem>

#include "describedSetpoints.h"
#include "quadTuneTypes.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace quadTabTest {

constexpr int32_t kWidthGain = 80;
constexpr int32_t kWidthOffset = 81;
constexpr int32_t kMassGain = 78;
constexpr int32_t kMassOffset = 79;
constexpr int32_t kQuadAMU = 83;
constexpr int32_t kIsoShift = 138;
constexpr int32_t kIsoFactor = 139;
constexpr int32_t kReserved = 140;
constexpr OleColor kUntouched = 0x00123456u;
constexpr int kEnter = 13;

Variant reals(std::vector<double> values) {
    SafeArray array(VT_R8, {{static_cast<uint32_t>(values.size()), 0}});
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i)
        array.putElement(std::span<const int32_t>(&i, 1), Variant(values[i]));
    return Variant(std::move(array));
}

std::vector<double> realsOf(const Variant& value) {
    std::vector<double> out;
    const SafeArray* array = value.parray();
    if (!array)
        return out;
    int32_t lower = 0;
    int32_t upper = -1;
    array->lowerBound(1, &lower);
    array->upperBound(1, &upper);
    for (int32_t i = lower; i <= upper; ++i) {
        Variant element;
        array->getElement(std::span<const int32_t>(&i, 1), element);
        out.push_back(CDbl(element).value());
    }
    return out;
}

// The shipped tune parameters with the window limits 1 to 30 and the
// medium isolation factor 1.234.
std::string tuneParameters() {
    std::string xml = readWholeFile(std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/TuneParams.xml");
    const auto replace = [&](const std::string& from, const std::string& to) {
        const size_t at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            xml.replace(at, from.size(), to);
    };
    replace("<QuadProfileWindow_Min>0.5</QuadProfileWindow_Min>",
            "<QuadProfileWindow_Min>1</QuadProfileWindow_Min>");
    // The isolation values of the tests, whatever the shipped file holds:
    // narrow shift 0.3, medium factor 1.234, wide factor 1.5.
    replace("<IsoWindowShift>0</IsoWindowShift>", "<IsoWindowShift>0.3</IsoWindowShift>");
    replace("<IsoWindowFactor>-0.5</IsoWindowFactor>", "<IsoWindowFactor>1.234</IsoWindowFactor>");
    replace("<IsoWindowFactor>-0.5</IsoWindowFactor>", "<IsoWindowFactor>1.5</IsoWindowFactor>");
    return xml;
}

class QuadTabTest : public TunePanelTest {
  protected:
    QuadTabTest() {
        EXPECT_EQ(driver.status(), S_OK);
        write("TuneParams.xml", tuneParameters());
        panel = createPanel();
        if (!panel)
            return;
        described = makeComObject<DescribedSetpoints>(driver.as<IQvlMSSetpoints>());
        EXPECT_EQ(panel->m_Globals->put_ISetpoints(described.get()), S_OK);
        for (int32_t index : {kWidthGain, kWidthOffset, kMassGain, kMassOffset}) {
            DescribedSetpoints::Descriptor& d = (*described)[index];
            d.type = 1028;
            d.min = -100;
            d.max = 100;
            d.defaultValue = reals({5, 5, 5});
            d.toggle = false;
            const double base = index;
            d.value = reals({10 + base, 20 + base, 30 + base});
        }
        DescribedSetpoints::Descriptor& amu = (*described)[kQuadAMU];
        amu.type = 4;
        amu.min = 0;
        amu.max = 2000;
        amu.defaultValue = Variant(150.0);
        amu.toggle = false;
        (*described)[kIsoShift].value = reals({0.3, 0, 0});
        (*described)[kIsoFactor].value = reals({0, 1.23, 1});
        (*described)[kReserved].value = Variant(0.0);
        EXPECT_EQ(driver.putSetpoint(119, Variant(int16_t(0))), S_OK);
        EXPECT_EQ(driver.as<IMSControl>()->put_ViewContext(ViewContext_Tune), S_OK);
        panel->form.getOptionGroup("optIonPolarity").select(0);
        ComboBox& source = panel->form.get<ComboBox>("SelectSourceType");
        source.addItem("ESI", 0, -1);
        source.setListIndex(0);
        // As the initialisation fills them.
        ComboBox& widths = combo("cmbSelectPeakWidth");
        for (const char* width : {"Narrow", "Medium", "Wide"})
            widths.addItem(width);
        for (const auto& [name, items] : {std::pair<const char*, std::vector<const char*>>{
                                              "cmbProfileAverages", {"1", "2", "4"}},
                                          {"cmbProfileTransients", {"1000", "5000"}},
                                          {"cmbProfileNumSteps", {"10", "20", "30", "200"}}}) {
            for (const char* item : items)
                combo(name).addItem(item);
            combo(name).setListIndex(1);
        }
        EXPECT_EQ(createInstance(CLSID_CalMassList, panel->m_CalMassList), S_OK);
    }
    ComboBox& combo(const char* name) { return panel->form.get<ComboBox>(name); }
    TextBox& box(const std::string& name) { return panel->form.get<TextBox>(name); }
    // A default calibrant list of these positive masses.
    void massList(const std::vector<double>& masses) {
        std::string xml = "<?xml version=\"1.0\"?>\n<ZIDA_MassListConfiguration>\n"
                          "  <Configuration IonSource=\"ESI\" IonPolarity=\"Positive\">\n"
                          "    <MassList>\n";
        for (double mass : masses)
            xml += "      <mass Used=\"1\">" + CStr(mass) + "</mass>\n";
        xml += "    </MassList>\n  </Configuration>\n</ZIDA_MassListConfiguration>\n";
        std::filesystem::create_directories(file("MassLists"));
        write("MassLists/default_calibration_mass_list.xml", xml);
    }
    std::vector<std::string> items(const char* name) {
        std::vector<std::string> out;
        for (const ListItem& item : combo(name).items())
            out.push_back(item.text);
        return out;
    }
    std::vector<double> values(int32_t index) { return realsOf(*(*described)[index].value); }
    // The profile masses, window and the four calibration boxes a case starts from.
    void profile(const std::string& mz1, const std::string& mz2, const std::string& window) {
        for (const auto& [name, text] : {std::pair{"cmbMZ1", mz1}, std::pair{"cmbMZ2", mz2}}) {
            combo(name).clear();
            combo(name).addItem(text);
            combo(name).setListIndex(0);
        }
        // The peak width first: its change shows the driver's values.
        combo("cmbSelectPeakWidth").setListIndex(1);
        box("txtMS1Value(11)").setText(window);
        for (int element = 4; element <= 7; ++element)
            box("txtMS1Value(" + std::to_string(element) + ")").setText(std::to_string(element));
        prompts.clear();
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    ComPtr<DescribedSetpoints> described;
};

TEST_F(QuadTabTest, TheProfileMassesComeFromTheDefaultListAndKeepTheirOrder) {
    ASSERT_TRUE(panel);
    massList({118.0863, 322.0481, 622.029, 922.0098, 1221.9906, 1521.9715, 1821.9523, 2121.9331,
              2421.914, 2721.8948});
    panel->InitProfileMassListCombos();
    EXPECT_EQ(items("cmbMZ1").size(), 10u);
    EXPECT_EQ(items("cmbMZ1"), items("cmbMZ2"));
    EXPECT_EQ(items("cmbMZ1")[0], "118.1");
    EXPECT_EQ(combo("cmbMZ1").text(), "322.0");  // the second
    EXPECT_EQ(combo("cmbMZ2").text(), "2121.9"); // the eighth

    // Above m/z 2: m/z 2 moves to the entry after it, the last to the last.
    combo("cmbMZ1").setListIndex(8);
    EXPECT_EQ(combo("cmbMZ2").listIndex(), 9);
    combo("cmbMZ1").setListIndex(9);
    EXPECT_EQ(combo("cmbMZ2").listIndex(), 9);
    // Below m/z 1: m/z 1 moves to the entry before it; equal masses stay.
    combo("cmbMZ2").setListIndex(3);
    EXPECT_EQ(combo("cmbMZ1").listIndex(), 2);
    combo("cmbMZ2").setListIndex(0);
    EXPECT_EQ(combo("cmbMZ1").listIndex(), 0);

    // Five masses: only m/z 1 is chosen.
    massList({118.0863, 322.0481, 622.029, 922.0098, 1221.9906});
    panel->InitProfileMassListCombos();
    EXPECT_EQ(items("cmbMZ2").size(), 5u);
    EXPECT_EQ(combo("cmbMZ1").text(), "322.0");
    EXPECT_EQ(combo("cmbMZ2").listIndex(), -1);

    // No list: one empty entry in each, nothing chosen, nothing shown.
    std::filesystem::remove(file("MassLists/default_calibration_mass_list.xml"));
    panel->InitProfileMassListCombos();
    EXPECT_EQ(items("cmbMZ1"), std::vector<std::string>{""});
    EXPECT_EQ(items("cmbMZ2"), std::vector<std::string>{""});
    EXPECT_EQ(combo("cmbMZ1").listIndex(), -1);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(QuadTabTest, TheStepSizeFollowsAUsableWindowAndTheSteps) {
    ASSERT_TRUE(panel);
    struct Case {
        const char* window;
        const char* steps;
        const char* shown; // from "9.9"
    };
    for (const Case& c :
         {Case{"20", "20", "1.0"}, Case{"20", "200", ".1"}, Case{"20", "30", ".7"},
          Case{"1", "10", ".1"}, Case{"30", "10", "3.0"}, Case{"0.99", "10", "9.9"},
          Case{"30.01", "10", "9.9"}, Case{"abc", "10", "9.9"}, Case{"", "10", "9.9"}}) {
        SCOPED_TRACE(std::string(c.window) + " / " + c.steps);
        box("txtMS1Value(12)").setText("9.9");
        box("txtMS1Value(11)").setText(c.window);
        // The steps' change refreshes the step size.
        combo("cmbProfileNumSteps").setListIndex(-1);
        combo("cmbProfileNumSteps").setListIndex(combo("cmbProfileNumSteps").findItem(c.steps));
        EXPECT_EQ(box("txtMS1Value(12)").text(), c.shown);
    }
}

TEST_F(QuadTabTest, APeakWidthChangeWritesItShowsItsElementAndCopiesTheIsolationValues) {
    ASSERT_TRUE(panel);
    combo("cmbSelectPeakWidth").setListIndex(2);
    EXPECT_EQ(driver.setpointValue(115), 2.0);
    EXPECT_EQ(box("txtMS1Value(4)").text(), "110"); // element 2 of 80: 30 + 80
    EXPECT_EQ(box("txtMS1Value(7)").text(), "109");
    // 1.234 against 1.23: the same at two decimals, not written; the wide
    // factor 1.5 of the file against 1 is.
    EXPECT_EQ(values(kIsoFactor), (std::vector<double>{0, 1.23, 1.5}));
    EXPECT_EQ(values(kIsoShift), (std::vector<double>{0.3, 0, 0}));
    (*described)[kIsoFactor].value = reals({0, 1.24, 1.5});
    combo("cmbSelectPeakWidth").setListIndex(0);
    EXPECT_EQ(values(kIsoFactor), (std::vector<double>{0, 1.234, 1.5})); // the file's value
    EXPECT_EQ(box("txtMS1Value(5)").text(), "91");                       // element 0 of 81
    // No peak width chosen: element 1 shows.
    combo("cmbSelectPeakWidth").setListIndex(-1);
    panel->UpdateQuadDACSetpointsInGUI();
    EXPECT_EQ(box("txtMS1Value(6)").text(), "98");
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(QuadTabTest, AnIsolationSetpointTheDriverRefusesShowsItsErrorAndStopsTheCopy) {
    ASSERT_TRUE(panel);
    (*described)[kIsoShift].value = reals({0.1, 0, 0}); // 0.3 in the file
    (*described)[kIsoFactor].value = Variant(1.0);      // no array
    panel->UpdateIsoWindowSetpointsFromTuneParams();
    EXPECT_EQ(values(kIsoShift), (std::vector<double>{0.3, 0, 0}));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].caption, "Quad Setpoint Error");
    EXPECT_EQ(prompts.texts()[0], "Type mismatch");
    // A file without the node: no message, nothing written.
    std::string xml = tuneParameters();
    xml.replace(xml.find("<ReservedValue>"), 15, "<Reserved>");
    xml.replace(xml.find("</ReservedValue>"), 16, "</Reserved>");
    write("TuneParams.xml", xml);
    prompts.clear();
    (*described)[kIsoShift].value = reals({0.1, 0, 0});
    panel->UpdateIsoWindowSetpointsFromTuneParams();
    EXPECT_EQ(values(kIsoShift), (std::vector<double>{0.1, 0, 0}));
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(QuadTabTest, AQuadAMUIsKeptForItsMS1ModeOnly) {
    ASSERT_TRUE(panel);
    OptionGroup& modes = panel->form.getOptionGroup("optMS1Mode");
    modes.select(0);
    TextBox& amu = box("txtMS1Value(1)");
    amu.setText("200");
    panel->ValidateAndStoreQuadAMUInput();
    EXPECT_EQ(panel->m_strQuadAMUTotalIon, "200");
    modes.select(2);
    amu.setText("922");
    amu.setBackColor(kUntouched);
    panel->ValidateAndStoreQuadAMUInput();
    EXPECT_EQ(amu.backColor(), kColorWindow);
    EXPECT_EQ(panel->m_strQuadAMUIsolation, "922");
    modes.select(1);
    EXPECT_EQ(amu.text(), "922");
    modes.select(0);
    EXPECT_EQ(amu.text(), "200");
    // Refused: red, its message, the kept texts unchanged, nothing written.
    amu.setText("abc");
    const double written = driver.setpointValue(kQuadAMU);
    panel->ValidateAndStoreQuadAMUInput();
    EXPECT_EQ(amu.backColor(), kColorInvalid);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0],
              "Invalid input for Quad AMU in Manual Tune - Quad tab, input = abc");
    EXPECT_EQ(prompts.requests()[0].caption, "");
    EXPECT_EQ(panel->m_strQuadAMUTotalIon, "200");
    EXPECT_EQ(driver.setpointValue(kQuadAMU), written);
}

TEST_F(QuadTabTest, TheProfileSettingsAreCheckedInOrderAndTheCalibrationValuesWritten) {
    ASSERT_TRUE(panel);
    ProfileParams params;
    profile("322.0", "522.0", "20");
    combo("cmbProfileNumSteps").setListIndex(1);
    box("txtMS1Value(12)").setText("1.0");
    ASSERT_TRUE(panel->GetProfileParams(params));
    EXPECT_EQ(params.mz1, 322.0f);
    EXPECT_EQ(params.mz2, 522.0f);
    EXPECT_EQ(params.window, 20.0f);
    EXPECT_EQ(params.step, 1.0f);
    EXPECT_EQ(params.steps, 20);
    EXPECT_EQ(params.averages, 2);
    EXPECT_EQ(params.transients, 5000);
    EXPECT_EQ(params.polarity, 0);
    // The medium element of each calibration setpoint, the others kept.
    EXPECT_EQ(values(kWidthGain), (std::vector<double>{90, 4, 110}));
    EXPECT_EQ(values(kWidthOffset), (std::vector<double>{91, 5, 111}));
    EXPECT_EQ(values(kMassGain), (std::vector<double>{88, 6, 108}));
    EXPECT_EQ(values(kMassOffset), (std::vector<double>{89, 7, 109}));
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    struct Case {
        const char* mz2;
        const char* window;
        const char* mass; // box 6
        std::string message;
        const char* red;
    };
    for (const Case& c :
         {Case{"521.9", "20", "6",
               "The mass difference between m/z 1 and m/z 2 is too small for accurate tuning.", ""},
          Case{"522.0", "0.5", "6",
               "Invalid input for Window in Manual Tune - Quad tab, input = 0.5",
               "txtMS1Value(11)"},
          Case{"522.0", "", "6",
               "Invalid input for Window in Manual Tune - Quad tab, input = ", "txtMS1Value(11)"},
          Case{"522.0", "20", "150",
               "Invalid input for Axis Gain in Manual Tune - Quad tab, input = 150",
               "txtMS1Value(6)"}}) {
        SCOPED_TRACE(c.message);
        profile("322.0", c.mz2, c.window);
        box("txtMS1Value(6)").setText(c.mass);
        box("txtMS1Value(7)").setBackColor(kUntouched);
        (*described)[kWidthGain].value = reals({1, 2, 3});
        EXPECT_FALSE(panel->GetProfileParams(params));
        ASSERT_EQ(prompts.count(), 1u);
        EXPECT_EQ(prompts.texts()[0], c.message);
        if (*c.red) {
            EXPECT_EQ(box(c.red).backColor(), kColorInvalid);
        }
        // Nothing written; the boxes after the refused one keep their colour.
        EXPECT_EQ(values(kWidthGain), (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(box("txtMS1Value(7)").backColor(), kUntouched);
    }
}

TEST_F(QuadTabTest, TheQuadCheckMarksANarrowWindowWithoutAMessage) {
    ASSERT_TRUE(panel);
    profile("322.0", "522.0", "0.5");
    EXPECT_FALSE(panel->ValidateAllQuadTuneRelatedSetpointFields());
    EXPECT_EQ(box("txtMS1Value(11)").backColor(), kColorInvalid);
    EXPECT_EQ(prompts.count(), 0u);
    for (const char* window : {"0", "-1", "31", "", "abc"}) {
        SCOPED_TRACE(window);
        profile("322.0", "522.0", window);
        EXPECT_FALSE(panel->ValidateAllQuadTuneRelatedSetpointFields());
        ASSERT_EQ(prompts.count(), 1u);
        EXPECT_EQ(prompts.texts()[0],
                  std::string("Invalid input for Window in Manual Tune - Quad tab, input = ") +
                      window);
    }
    profile("322.0", "522.0", "30");
    (*described)[kWidthGain].value = reals({1, 2, 3});
    EXPECT_TRUE(panel->ValidateAllQuadTuneRelatedSetpointFields());
    EXPECT_EQ(box("txtMS1Value(11)").backColor(), kColorWindow);
    EXPECT_EQ(values(kWidthGain), (std::vector<double>{1, 2, 3})); // nothing written
}

// Outside the tune view the element check accepts everything while the
// limits hold: the refused value is shown and no profile starts with the
// driver's old value.
TEST_F(QuadTabTest, ACalibrationValueBeyondItsLimitsOutsideTheTuneViewIsShownNotDropped) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(driver.as<IMSControl>()->put_ViewContext(ViewContext_Acquisition), S_OK);
    profile("322.0", "522.0", "20");
    box("txtMS1Value(5)").setText("150"); // above 100
    (*described)[kWidthGain].value = reals({1, 2, 3});
    ProfileParams params;
    EXPECT_FALSE(panel->GetProfileParams(params));
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("Invalid input for ", 0), 0u) << prompts.texts()[0];
    EXPECT_EQ(box("txtMS1Value(5)").backColor(), kColorInvalid);
    EXPECT_EQ(values(kWidthGain), (std::vector<double>{1, 2, 3})); // none written
    // The member for outside callers still drops it without a word.
    prompts.clear();
    EXPECT_FALSE(panel->SendNewQuadDACSetpointIfValueIsValid(kWidthOffset, "150"));
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_TRUE(panel->SendNewQuadDACSetpointIfValueIsValid(kWidthOffset, "50"));
    EXPECT_EQ(values(kWidthOffset), (std::vector<double>{91, 50, 111}));
}

TEST_F(QuadTabTest, TheLens2SwitchesWriteTheirStateAndTheForcedEnableWritesBoth) {
    ASSERT_TRUE(panel);
    CheckBox& dc = panel->form.get<CheckBox>("chkLens2DCTableEnable");
    CheckBox& rf = panel->form.get<CheckBox>("chkLens2RFTableEnable");
    dc.setChecked(true);
    rf.setChecked(false);
    // Booleans in this driver: true is any value but 0.
    EXPECT_NE(driver.setpointValue(199), 0.0);
    EXPECT_EQ(driver.setpointValue(200), 0.0);
    panel->EnableLens2Tables(false);
    EXPECT_FALSE(rf.checked());
    const auto writesOf = [&](int32_t index, size_t from) {
        size_t n = 0;
        const auto all = driver.instrument().setpointWrites();
        for (size_t i = from; i < all.size(); ++i)
            n += all[i].index == index && all[i].value != 0.0;
        return n;
    };
    for (int pass = 0; pass < 2; ++pass) { // the second with both already checked
        SCOPED_TRACE(pass);
        const size_t before = driver.instrument().setpointWrites().size();
        const TraceMark mark;
        panel->EnableLens2Tables(true);
        EXPECT_EQ(mark.count("forcing Lens2 Tables enabled"), 1u);
        EXPECT_TRUE(dc.checked() && rf.checked());
        EXPECT_EQ(writesOf(199, before), 1u);
        EXPECT_EQ(writesOf(200, before), 1u);
    }
}

// The quadrupole array's own rules: the profile window against its limits
// (never keeping the focus), the refresh of the step size after any key,
// and the calibration boxes against the element of the peak width selected
// at each check.
TEST_F(QuadTabTest, TheQuadFieldsCheckTheWindowAndTheSelectedElementAndKeepTheStepSize) {
    ASSERT_TRUE(panel);
    TextBox& window = box("txtMS1Value(11)");
    struct Case {
        const char* text;
        OleColor color;
        bool message;
    };
    for (const Case& c : {Case{"1", kColorWindow, false}, Case{"30", kColorWindow, false},
                          Case{"0.5", kColorInvalid, false}, Case{"0", kColorInvalid, true},
                          Case{"-1", kColorInvalid, true}, Case{"31", kColorInvalid, true},
                          Case{"", kColorInvalid, true}, Case{"abc", kColorInvalid, true}}) {
        SCOPED_TRACE(c.text);
        window.setText(c.text);
        window.setBackColor(kUntouched);
        prompts.clear();
        bool cancel = false;
        panel->txtMS1Value_Validate(11, cancel);
        EXPECT_FALSE(cancel);
        EXPECT_EQ(window.backColor(), c.color);
        ASSERT_EQ(prompts.count(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(prompts.texts()[0], "Invalid input for Quad Profile Window.\r\nFull valid "
                                          "setpoint range (both polarities) is 1 to 30.");
        }
    }

    // Any key in any box of the array refreshes the step from a numeric window.
    TextBox& step = box("txtMS1Value(12)");
    combo("cmbProfileNumSteps").setListIndex(1); // 20
    step.setText("9.9");
    window.setText("20");
    box("txtMS1Value(2)").raiseKeyUp({'A', 0});
    EXPECT_EQ(step.text(), "1.0");
    window.setText("abc");
    step.setText("9.9");
    box("txtMS1Value(3)").raiseKeyUp({'A', 0});
    EXPECT_EQ(step.text(), "9.9");
    // Enter in the window refreshes only; in the step size it applies unchecked.
    window.setText("10");
    TraceMark mark;
    window.raiseKeyUp({kEnter, 0});
    EXPECT_EQ(step.text(), ".5");
    EXPECT_EQ(mark.count("> cmdApply_Click"), 0u);
    step.setText("abc");
    mark = TraceMark();
    step.raiseKeyUp({kEnter, 0});
    EXPECT_EQ(mark.count("> cmdApply_Click"), 1u);
    EXPECT_EQ(mark.count("> InputSPArrayIsValid"), 0u);

    // Width Gain: positive for Narrow, negative for Medium in positive polarity.
    DescribedSetpoints::Descriptor& gain = (*described)[kWidthGain];
    gain.toggle = true;
    gain.defaultValue = reals({5, -5, 5});
    TextBox& widthGain = box("txtMS1Value(4)");
    combo("cmbSelectPeakWidth").setListIndex(1);
    widthGain.setText("-1");
    prompts.clear();
    mark = TraceMark();
    widthGain.raiseKeyUp({kEnter, 0});
    EXPECT_EQ(mark.count("> cmdApply_Click"), 1u);
    EXPECT_EQ(widthGain.backColor(), kColorWindow);
    combo("cmbSelectPeakWidth").setListIndex(0);
    widthGain.setText("-1");
    prompts.clear();
    mark = TraceMark();
    widthGain.raiseKeyUp({kEnter, 0});
    EXPECT_EQ(mark.count("> cmdApply_Click"), 0u);
    EXPECT_EQ(widthGain.backColor(), kColorInvalid);
    ASSERT_GE(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("Invalid input for ", 0), 0u);
}

} // namespace quadTabTest
