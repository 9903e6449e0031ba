// The whole-panel check over the simulated driver in the tune view, the
// fields filled from the driver's setpoints: every refused field shows its
// own range message and one warning follows; an early refusal warns however
// the later fields end; the skip rule, the acquisition view and a series of
// autotunes keep it quiet.
#include <functional>

#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace wholePanelCheckTest {

constexpr const char* kWarning =
    "It appears some of the setpoint values for this polarity were loaded from the wrong "
    "polarity.\r\nYou may want to reload your Autotune.tun file.";

class WholePanelCheckTest : public TunePanelTest {
  protected:
    WholePanelCheckTest() {
        EXPECT_EQ(driver.status(), S_OK);
        panel = createPanel();
        if (!panel)
            return;
        EXPECT_EQ(driver.as<IMSControl>()->put_ViewContext(ViewContext_Tune), S_OK);
        ComboBox& widths = panel->form.get<ComboBox>("cmbSelectPeakWidth");
        for (const char* width : {"Narrow", "Medium", "Wide"})
            widths.addItem(width);
        widths.setListIndex(1);
        panel->UpdateAllSetpoints(-999);
        panel->form.getOptionGroup("optIonPolarity").select(0);
        prompts.clear();
    }
    TextBox& box(const char* name) { return panel->form.get<TextBox>(name); }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(WholePanelCheckTest, EachRefusedFieldShowsItsMessageAndOneWarningFollows) {
    ASSERT_TRUE(panel);
    // The driver's own values pass: no warning.
    panel->ValidateAllSetpointFields();
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");

    box("txtOptics1Value(4)").setText("75"); // Lens1: -50 to 50
    box("txtDetectorValue(0)").setText("abc");
    panel->ValidateAllSetpointFields();
    ASSERT_EQ(prompts.count(), 3u);
    EXPECT_EQ(prompts.texts()[0].rfind("Invalid input for Lens1.", 0), 0u) << prompts.texts()[0];
    EXPECT_EQ(prompts.texts()[1].rfind("Invalid input for ", 0), 0u) << prompts.texts()[1];
    EXPECT_EQ(prompts.texts()[2], kWarning);
    EXPECT_EQ(prompts.requests()[2].caption, "");
    EXPECT_EQ(box("txtOptics1Value(4)").backColor(), kColorInvalid);
    EXPECT_EQ(box("txtDetectorValue(0)").backColor(), kColorInvalid);

    // The first field of the walk refused, every later one accepted: still the warning.
    box("txtOptics1Value(4)").setText("1");
    box("txtDetectorValue(0)").setText(CStr(driver.setpointValue(68)));
    box("txtOptics1Value(0)").setText("abc");
    prompts.clear();
    const size_t writes = driver.instrument().setpointWrites().size();
    panel->ValidateAllSetpointFields();
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_EQ(prompts.texts()[1], kWarning);
    EXPECT_EQ(driver.instrument().setpointWrites().size(), writes); // nothing written
}

TEST_F(WholePanelCheckTest, TheSkipRuleTheAcquisitionViewAndASeriesOfAutotunesWarnNever) {
    ASSERT_TRUE(panel);
    box("txtOptics1Value(4)").setText("75");
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<void()> reset;
        bool walks;
    };
    for (const Case& c : std::vector<Case>{
             {"the skip preference",
              [&] {
                  writePreferences({{"SkipAllTuneUISetpointValidation", "Yes"}});
              },
              [&] { writePreferences({}); }, true},
             {"an autotune", [&] { panel->m_bAutotuneInProgress = true; },
              [&] { panel->m_bAutotuneInProgress = false; }, true},
             {"the acquisition view",
              [&] { driver.as<IMSControl>()->put_ViewContext(ViewContext_Acquisition); },
              [&] { driver.as<IMSControl>()->put_ViewContext(ViewContext_Tune); }, true},
             {"a series of autotunes", [&] { panel->m_bMultiAutotuneInProgress = true; },
              [&] { panel->m_bMultiAutotuneInProgress = false; }, false}}) {
        SCOPED_TRACE(c.what);
        c.set();
        prompts.clear();
        const TraceMark mark;
        panel->ValidateAllSetpointFields();
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
        EXPECT_EQ(mark.count("> txtDetectorValue_Validate"), c.walks ? 3u : 0u);
        c.reset();
    }
    // Back in the tune view with the checks on: the field refuses again.
    prompts.clear();
    panel->ValidateAllSetpointFields();
    EXPECT_EQ(prompts.count(), 2u);
}

} // namespace wholePanelCheckTest
