// The peak location window width of the Ramp sub-tab: the limits by unit,
// the colours, the skip while an autotune runs or by the preference, and
// the box's own Validate on the form.
#include "colours.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

class PeakWindowCheckTest : public TunePanelTest {
  protected:
    PeakWindowCheckTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences(
            {{"RunTuneUIInTellurbeckApp", "No"}, {"SkipAllTuneUISetpointValidation", "No"}});
        panel = createPanel();
        prompts.clear();
    }
    TextBox& box() { return panel->form.get<TextBox>("txtMassOrTime"); }
    bool cancelled(const std::string& text, int unit) {
        panel->form.getOptionGroup("optPercentT").select(unit);
        box().setText(text);
        bool cancel = true;
        panel->txtMassOrTime_Validate(cancel);
        return cancel;
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(PeakWindowCheckTest, TheDesignAndTheLimitsByUnitWithTheColours) {
    ASSERT_TRUE(panel);
    EXPECT_EQ(box().text(), "1");
    EXPECT_TRUE(panel->form.getOptionGroup("optPercentT").option(0).value());
    struct Row {
        const char* text;
        int unit; // 0 %time, 1 m/z
        bool valid;
    };
    const Row rows[] = {
        {"30", 0, true},     {"30.5", 0, false}, {"250", 1, true},   {"300", 1, true},
        {"300.1", 1, false}, {"0.05", 0, false}, {"0.05", 1, false}, {"0.1", 0, true},
        {"", 0, false},      {"", 1, false},     {"abc", 0, false},  {"-5", 1, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(cancelled(row.text, row.unit), !row.valid) << row.text << " " << row.unit;
        EXPECT_EQ(box().backColor(), row.valid ? kColorWindow : kColorInvalid) << row.text;
    }
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(PeakWindowCheckTest, AnAutotuneOrThePreferenceSkipsTheCheckAndLeavesTheColour) {
    ASSERT_TRUE(panel);
    ASSERT_TRUE(cancelled("99", 0));
    panel->m_bAutotuneInProgress = true;
    EXPECT_FALSE(cancelled("", 0));
    EXPECT_FALSE(cancelled("abc", 1));
    EXPECT_EQ(box().backColor(), kColorInvalid);
    panel->m_bAutotuneInProgress = false;
    writePreferences(
        {{"RunTuneUIInTellurbeckApp", "No"}, {"SkipAllTuneUISetpointValidation", "Yes"}});
    EXPECT_FALSE(cancelled("1000", 1));
    EXPECT_EQ(box().backColor(), kColorInvalid);
}

TEST_F(PeakWindowCheckTest, LeavingTheBoxRunsTheCheck) {
    ASSERT_TRUE(panel);
    box().setText("31");
    EXPECT_FALSE(box().raiseValidate());
    EXPECT_EQ(box().backColor(), kColorInvalid);
    box().setText("3");
    EXPECT_TRUE(box().raiseValidate());
    EXPECT_EQ(box().backColor(), kColorWindow);
}

} // namespace
