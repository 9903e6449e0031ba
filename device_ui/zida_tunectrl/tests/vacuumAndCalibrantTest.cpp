// Vent and Pump Down over the simulated driver with scripted answers to the
// control-state requests (at once, never, refused), the bounded wait in
// simulated time, a second click during the wait; the calibrant bottle, the
// divert valve and "Disable CDS", and the clicks the dispatcher causes.
#include "scopedSetting.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

class VacuumAndCalibrantTest : public TunePanelTest {
  protected:
    VacuumAndCalibrantTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
        panel = createPanel();
        driver.instrument().setControlState(ControlStates_Operating);
        panel->UpdateVentAndPumpDownButtonStates();
        prompts.clear();
    }
    bool enabled(const char* name) { return panel->form.get<Control>(name).enabled(); }
    size_t pollPauses(size_t from) {
        size_t n = 0;
        const auto pauses = time_.pauses();
        for (size_t i = from; i < pauses.size(); ++i)
            n += pauses[i] == 500 ? 1 : 0;
        return n;
    }
    int32_t bottle() {
        MSCalibrateSolution solution = Calibrate_None;
        EXPECT_EQ(driver.as<IMSControl>()->get_CalibrateSolution(&solution), S_OK);
        return solution;
    }
    int32_t stream() {
        int32_t toMS = 0;
        EXPECT_EQ(driver.as<IMSControl>()->get_LCStreamToMS(&toMS), S_OK);
        return toMS;
    }

    ScopedSetting wait_{"BRANNOCK_VENT_WAIT_S", "2"};
    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(VacuumAndCalibrantTest, VentAsksFirstAndAStateReportedAtOnceWaitsForNothing) {
    ASSERT_TRUE(panel);
    prompts.answer(PromptAnswer::No);
    const TraceMark no;
    panel->form.get<CommandButton>("cmdVent").click();
    EXPECT_EQ(no.count("User Selected not to Vent System"), 1u);
    EXPECT_TRUE(driver.controlRequests().empty());
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.requests()[0].caption, "Q-TOF Vent WARNING");
    EXPECT_EQ(prompts.requests()[0].buttons, PromptButtons::YesNo);
    EXPECT_EQ(no.count("Formatted RoughVac = "), 1u);
    EXPECT_TRUE(enabled("cmdVent"));

    prompts.answer(PromptAnswer::Yes);
    size_t pauses = time_.pauses().size();
    panel->form.get<CommandButton>("cmdVent").click();
    EXPECT_EQ(driver.controlRequests(), std::vector<int32_t>{ControlStates_Vent});
    EXPECT_EQ(pollPauses(pauses), 0u);
    EXPECT_FALSE(enabled("cmdVent"));
    EXPECT_FALSE(enabled("cmdPumpDown"));

    // Pump Down refreshes the readouts first.
    driver.instrument().setControlState(ControlStates_Vented);
    panel->UpdateVentAndPumpDownButtonStates();
    ASSERT_TRUE(enabled("cmdPumpDown"));
    pauses = time_.pauses().size();
    const TraceMark pump;
    panel->form.get<CommandButton>("cmdPumpDown").click();
    EXPECT_EQ(pump.count("No actual index provided; updating ALL values"), 1u);
    EXPECT_EQ(driver.controlRequests().back(), ControlStates_PumpDown);
    EXPECT_EQ(pollPauses(pauses), 0u);
    EXPECT_FALSE(enabled("cmdVent"));
    EXPECT_FALSE(enabled("cmdPumpDown"));
    EXPECT_EQ(prompts.count(), 2u);
}

// A vent that is over (vented) or a pump-down that is over (standing by)
// when the driver is first asked ends the wait as the state it starts does:
// no poll, no box.
TEST_F(VacuumAndCalibrantTest, AStatePastTheAwaitedOneEndsTheWait) {
    ASSERT_TRUE(panel);
    struct Case {
        const char* button;
        int32_t before;
        int32_t reached;
    };
    const Case cases[] = {{"cmdVent", ControlStates_Operating, ControlStates_Vented},
                          {"cmdPumpDown", ControlStates_Vented, ControlStates_StandingBy}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " reaching " + std::to_string(c.reached));
        driver.instrument().setControlState(c.before);
        panel->UpdateVentAndPumpDownButtonStates();
        const int32_t reached = c.reached;
        driver.respondToControlRequests([this, reached](int32_t) {
            driver.instrument().setControlState(reached);
            return S_OK;
        });
        prompts.clear();
        prompts.answer(PromptAnswer::Yes);
        const size_t pauses = time_.pauses().size();
        panel->form.get<CommandButton>(c.button).click();
        EXPECT_EQ(pollPauses(pauses), 0u);
        EXPECT_EQ(prompts.count(), std::string(c.button) == "cmdVent" ? 1u : 0u);
    }
}

TEST_F(VacuumAndCalibrantTest, AStateThatNeverComesEndsTheWaitAndASecondClickSendsNothing) {
    ASSERT_TRUE(panel);
    driver.respondToControlRequests([](int32_t) { return S_OK; }); // the state stays
    int clicks = 0;
    std::function<void()> clickAgain = [&] {
        ++clicks;
        panel->form.get<CommandButton>("cmdPumpDown").click();
        panel->form.get<CommandButton>("cmdVent").click();
    };
    ui->post(clickAgain);
    const size_t pauses = time_.pauses().size();
    const uint64_t start = tuneMilliseconds();
    const TraceMark mark;
    panel->form.get<CommandButton>("cmdPumpDown").click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(driver.controlRequests(), std::vector<int32_t>{ControlStates_PumpDown});
    EXPECT_EQ(pollPauses(pauses), 4u); // 2 s of the tune clock
    EXPECT_GE(tuneMilliseconds() - start, 2000u);
    EXPECT_EQ(mark.count("Waiting for pump down to begin"), 4u);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0],
              "The instrument did not report the requested vacuum state in time.");
    // The updater decides: operating, so Vent again and no Pump Down.
    EXPECT_TRUE(enabled("cmdVent"));
    EXPECT_FALSE(enabled("cmdPumpDown"));
}

TEST_F(VacuumAndCalibrantTest, ARefusedRequestHandsTheButtonsBackAndIsReported) {
    ASSERT_TRUE(panel);
    driver.respondToControlRequests([](int32_t) { return E_ACCESSDENIED; });
    prompts.answer(PromptAnswer::Yes);
    panel->form.get<CommandButton>("cmdVent").click();
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_NE(prompts.texts()[1].find("in cmdVent_Click"), std::string::npos) << prompts.texts()[1];
    EXPECT_EQ(prompts.texts()[1].rfind("Error[", 0), 0u) << prompts.texts()[1];
    EXPECT_EQ(prompts.requests()[1].caption, "Q-TOF Tune");
    EXPECT_TRUE(enabled("cmdVent"));
    EXPECT_FALSE(enabled("cmdPumpDown"));
}

TEST_F(VacuumAndCalibrantTest, TheBottleTheValveAndDisableCDS) {
    ASSERT_TRUE(panel);
    OptionGroup& bottles = panel->form.getOptionGroup("optCalibSelection");
    OptionGroup& valve = panel->form.getOptionGroup("optDivertValveValue");
    valve.select(1);
    ASSERT_EQ(stream(), -1);
    // B: the flow to waste first, then the bottle.
    bottles.select(2);
    EXPECT_EQ(bottle(), Calibrate_B);
    EXPECT_EQ(valve.selectedIndex(), 0);
    EXPECT_EQ(stream(), 0);
    // "MS" with B: None, no calibrant, the flow to the MS.
    valve.select(1);
    EXPECT_EQ(bottles.selectedIndex(), 0);
    EXPECT_EQ(bottle(), Calibrate_None);
    EXPECT_EQ(stream(), -1);

    // "Disable CDS" keeps A; with B it turns to None; unchecked, B comes back.
    CheckBox& disable = panel->form.get<CheckBox>("chkIgnoreCalibB");
    bottles.select(1);
    EXPECT_EQ(bottle(), Calibrate_A);
    disable.setChecked(true);
    EXPECT_EQ(bottles.selectedIndex(), 1);
    EXPECT_FALSE(enabled("optCalibSelection(2)"));
    EXPECT_FALSE(enabled("chkCDSToNoneAfterAutotune"));
    disable.setChecked(false);
    bottles.select(2);
    EXPECT_EQ(bottle(), Calibrate_B);
    disable.setChecked(true);
    EXPECT_EQ(bottles.selectedIndex(), 0);
    EXPECT_EQ(bottle(), Calibrate_None);
    disable.setChecked(false);
    EXPECT_TRUE(enabled("optCalibSelection(2)"));
    EXPECT_TRUE(enabled("chkEnableCalibBInAcq"));

    // What the dispatcher selects writes nothing back.
    ASSERT_EQ(driver.as<IMSControl>()->put_CalibrateSolution(Calibrate_B), S_OK);
    panel->m_DDNotifier_DeviceDriverNotificationOfChange(1, "CalibrateSolution", "VARIANT",
                                                         Variant(int32_t(1)));
    EXPECT_EQ(bottles.selectedIndex(), 1);
    EXPECT_EQ(bottle(), Calibrate_B);
    ASSERT_EQ(driver.as<IMSControl>()->put_LCStreamToMS(0), S_OK);
    panel->m_DDNotifier_DeviceDriverNotificationOfChange(1, "LCStreamToMS", "VARIANT",
                                                         Variant::fromBool(true));
    EXPECT_EQ(valve.selectedIndex(), 1);
    EXPECT_EQ(stream(), 0);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

} // namespace
