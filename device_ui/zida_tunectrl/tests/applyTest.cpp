// Apply over the simulated driver: its steps in their order with the pumps
// and pauses, the disconnected and no-data-access paths, its error trap, the
// calibrant and divert-valve writes, the equilibration waits with the
// bottle they leave; the countdown form on its manual timer, driven through
// a scripted modal presenter.
#include <filesystem>

#include "instrumentState/frmWaitForFastPolaritySwitching.h"
#include "modalForm.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

ManualTimer& countdownTimer() {
    return dynamic_cast<ManualTimer&>(*frmWaitForFastPolaritySwitching::instance().Timer1);
}

class ApplyTest : public TunePanelTest {
  protected:
    ApplyTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
        panel = createPanel();
        // The fields as the driver fills them once the peak widths are listed.
        ComboBox& widths = panel->form.get<ComboBox>("cmbSelectPeakWidth");
        for (const char* width : {"Narrow", "Medium", "Wide"})
            widths.addItem(width);
        widths.setListIndex(1);
        panel->UpdateAllSetpoints(-999);
        // The countdown's first look at its minutes, then Stop.
        presenter.setScript([this](ModalForm& form) {
            frmWaitForFastPolaritySwitching& wait = frmWaitForFastPolaritySwitching::instance();
            EXPECT_EQ(&form, &wait.modal);
            waits.push_back(wait.txtMinutesRemaining().text());
            bottleDuringWait = bottle();
            wait.form().get<CommandButton>("cmdStop").click();
            return true;
        });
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
    std::string errorLog() const {
        std::string text;
        const std::filesystem::path logs = tuneFolder_.path() / "Logfiles";
        if (std::filesystem::exists(logs)) {
            for (const auto& entry : std::filesystem::directory_iterator(logs))
                text += readWholeFile(entry.path().string());
        }
        return text;
    }
    // The positions of the steps' traces, in the order they came.
    static std::vector<std::string> steps(const TraceMark& mark,
                                          const std::vector<std::string>& known) {
        std::vector<std::string> seen;
        for (const std::string& line : mark.lines()) {
            for (const std::string& step : known) {
                if (line.size() >= step.size() &&
                    line.compare(line.size() - step.size(), step.size(), step) == 0)
                    seen.push_back(step);
            }
        }
        return seen;
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ScopedScriptedModalPresenter presenter;
    std::vector<std::string> waits;
    int32_t bottleDuringWait = -1;
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(ApplyTest, ApplyRunsItsStepsInOrderWithItsPumpsAndPauses) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(panel->form.get<ComboBox>("cmbInstrumentStateValue(2)").listIndex(),
              static_cast<int>(driver.setpointValue(128)));
    // A task queued for the panel's thread runs in the first pump, after the
    // write-all and before the instrument state.
    size_t writesAtPump = 0;
    bool rangeWrittenAtPump = true;
    ui->post([&] {
        const auto writes = driver.instrument().setpointWrites();
        writesAtPump = writes.size();
        rangeWrittenAtPump =
            std::any_of(writes.begin(), writes.end(), [](const auto& w) { return w.index == 128; });
    });
    const size_t before = driver.instrument().setpointWrites().size();
    const size_t pausesBefore = time_.pauseKinds().size();
    const TraceMark mark;
    panel->form.get<CommandButton>("cmdApply").click();
    const std::vector<std::string> expected = {
        "> cmdApply_Click",
        "Before getting FPS and MassRange setpoints",
        "After getting FPS and MassRange setpoints",
        "> ApplyTOFEnergyOffsetEntry",
        "> WriteAllUItoDD",
        "> WriteMSControlState",
        "> WriteAAndToCoefficientsIfChanged",
        "> WriteAllSetpoints",
        "> WriteInstrumentStateToDriver",
        "> UpdateProfileStepSize",
        "> ValidateAndStoreQuadAMUInput",
        "> OnApplyEquilibrateForRunningFastPolaritySwitchingIfNeeded"};
    EXPECT_EQ(steps(mark, expected), expected);
    EXPECT_GT(writesAtPump, before);
    EXPECT_FALSE(rangeWrittenAtPump);
    // 300 ms after the write-all, three for the instrument state, 300 after it.
    const auto pauses = time_.pauseKinds();
    const std::vector<SimulatedTuneTime::Pause> applied(pauses.begin() + pausesBefore,
                                                        pauses.end());
    EXPECT_EQ(applied, std::vector<SimulatedTuneTime::Pause>(5, {300, TunePauseKind::Sleep}));
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_TRUE(waits.empty());
}

TEST_F(ApplyTest, DisconnectedNothingHappensAndWithoutDataAccessTheBoxSaysSo) {
    ASSERT_TRUE(panel);
    panel->m_bConnectedToDD = false;
    const size_t before = driver.instrument().setpointWrites().size();
    const TraceMark mark;
    panel->cmdApply_Click();
    for (const std::string& line : mark.lines()) // its entry alone
        EXPECT_NE(line.find("cmdApply_Click"), std::string::npos) << line;
    EXPECT_EQ(driver.instrument().setpointWrites().size(), before);
    EXPECT_EQ(prompts.count(), 0u);

    // A globals object that never found a driver has no data access.
    panel->m_bConnectedToDD = true;
    ComPtr<_clsTOFGlobals> found = panel->m_Globals;
    ASSERT_EQ(createInstance(CLSID_clsTOFGlobals, panel->m_Globals), S_OK);
    const TraceMark without;
    panel->cmdApply_Click();
    panel->m_Globals = found;
    EXPECT_EQ(without.count("Error: m_Globals.ICDA is nothing"), 1u);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0], "Error: unable to apply setpoints (m_Globals.ICDA is nothing)");
    EXPECT_EQ(prompts.requests()[0].caption, "");
    EXPECT_EQ(prompts.requests()[0].buttons, PromptButtons::Ok);
    EXPECT_EQ(without.count("> WriteAllUItoDD"), 0u);
}

TEST_F(ApplyTest, AnErrorInAStepIsReportedAndTheRestSkippedWithTheEarlierWritesKept) {
    ASSERT_TRUE(panel);
    panel->form.getOptionGroup("optCalibSelection").select(2);
    panel->form.get<TextBox>("txtSource(0)").setText("");
    prompts.answer(PromptAnswer::No); // the write-all's own trap: raise it
    const TraceMark mark;
    panel->cmdApply_Click();
    const std::string line = "error[13] in cmdApply_Click(): Type mismatch";
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_EQ(prompts.texts()[1], line);
    EXPECT_EQ(prompts.requests()[1].caption, panel->GetTuneUIMsgBoxTitle());
    EXPECT_EQ(prompts.requests()[1].icon, PromptIcon::Warning);
    EXPECT_NE(errorLog().find(line), std::string::npos);
    EXPECT_EQ(mark.count("> WriteInstrumentStateToDriver"), 0u);
    EXPECT_EQ(mark.count("> OnApplyEquilibrateForRunningFastPolaritySwitchingIfNeeded"), 0u);
    EXPECT_EQ(bottle(), Calibrate_B); // written before the failing field
}

TEST_F(ApplyTest, TheBottleAndTheValveAreWrittenOnEveryApplyWithoutAWait) {
    ASSERT_TRUE(panel);
    struct Case {
        int bottle;
        int valve;
        int32_t bottleWritten;
        int32_t streamWritten;
    };
    for (const Case& c : {Case{1, 1, Calibrate_A, -1}, Case{2, 0, Calibrate_B, 0},
                          Case{0, 1, Calibrate_None, -1}}) {
        SCOPED_TRACE(c.bottle);
        panel->form.getOptionGroup("optCalibSelection").select(c.bottle);
        panel->form.getOptionGroup("optDivertValveValue").select(c.valve);
        const TraceMark mark;
        panel->cmdApply_Click();
        EXPECT_EQ(bottle(), c.bottleWritten);
        EXPECT_EQ(stream(), c.streamWritten);
        EXPECT_EQ(mark.count("> WriteAllSetpoints"), 1u);
        EXPECT_EQ(mark.count("> WriteInstrumentStateToDriver"), 1u);
    }
    // No option in a known state: traced, not written.
    panel->form.getOptionGroup("optCalibSelection").select(-1);
    panel->form.getOptionGroup("optDivertValveValue").select(-1);
    const TraceMark mark;
    panel->WriteMSControlState();
    EXPECT_EQ(mark.count("Bad CDS state value from GUI update"), 1u);
    EXPECT_EQ(mark.count("Bad Divert Valve value from GUI update"), 1u);
    EXPECT_EQ(bottle(), Calibrate_None);
    EXPECT_EQ(stream(), -1);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(ApplyTest, AMassRangeChangeOrSwitchingNewlyOnWaitsAndLeavesNoBottle) {
    ASSERT_TRUE(panel);
    ComboBox& range = panel->form.get<ComboBox>("cmbInstrumentStateValue(2)");
    ComboBox& switching = panel->form.get<ComboBox>("cmbInstrumentStateValue(3)");
    ASSERT_EQ(switching.listCount(), 2);
    struct Case {
        const char* what;
        bool switchingBefore;
        int rangeChosen; // the driver holds 1
        bool switchingChosen;
        std::vector<std::string> waits;
    };
    const std::vector<Case> cases = {
        {"the range alone", false, 0, false, {"20.0"}},
        {"the range with switching on", true, 2, true, {"20.0"}},
        {"switching newly on", false, 1, true, {"30.0"}},
        {"switching on with the range", false, 0, true, {"30.0"}},
        {"switching off alone", true, 1, false, {}},
        {"nothing", false, 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(driver.putSetpoint(128, Variant(int16_t(1))), S_OK);
        ASSERT_EQ(driver.putSetpoint(162, Variant::fromBool(c.switchingBefore)), S_OK);
        // Chosen without the change warning (its own tests show it).
        panel->m_bInstrumentStateEventsEnabled = false;
        range.setListIndex(c.rangeChosen);
        switching.setListIndex(c.switchingChosen ? 0 : 1);
        panel->m_bInstrumentStateEventsEnabled = true;
        panel->form.getOptionGroup("optCalibSelection").select(2);
        waits.clear();
        panel->cmdApply_Click();
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(bottle(), c.waits.empty() ? Calibrate_B : Calibrate_None);
        if (!c.waits.empty()) {
            EXPECT_EQ(bottleDuringWait, Calibrate_None);
        }
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    }
}

TEST_F(ApplyTest, TheAutotunesWaitPutsTheBottleBack) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(driver.as<IMSControl>()->put_CalibrateSolution(Calibrate_B), S_OK);
    ASSERT_EQ(driver.putSetpoint(162, Variant::fromBool(true)), S_OK);
    panel->DuringAutotuneEquilibrateForRunningFastPolaritySwitchingIfNeeded(true);
    EXPECT_TRUE(waits.empty());
    panel->DuringAutotuneEquilibrateForRunningFastPolaritySwitchingIfNeeded(false);
    EXPECT_EQ(waits, std::vector<std::string>{"30.0"});
    EXPECT_EQ(bottleDuringWait, Calibrate_None);
    EXPECT_EQ(bottle(), Calibrate_B);
    ASSERT_EQ(driver.putSetpoint(162, Variant::fromBool(false)), S_OK);
    panel->DuringAutotuneEquilibrateForRunningFastPolaritySwitchingIfNeeded(false);
    EXPECT_EQ(waits.size(), 1u);
}

// ---- the countdown on its own

class CountdownTest : public ::testing::Test {
  protected:
    // Runs a countdown whose passes tick the timer; `stopAt` presses Stop at
    // that pass. Answers the texts shown after each tick.
    std::vector<std::string> countdown(const std::string& minutes, int stopAt = -1) {
        std::vector<std::string> shown;
        ScopedScriptedModalPresenter presenter([&](ModalForm&) {
            frmWaitForFastPolaritySwitching& wait = frmWaitForFastPolaritySwitching::instance();
            if (static_cast<int>(shown.size()) == stopAt) {
                wait.form().get<CommandButton>("cmdStop").click();
                return true;
            }
            EXPECT_TRUE(countdownTimer().tick());
            shown.push_back(wait.txtMinutesRemaining().text());
            return true;
        });
        frmWaitForFastPolaritySwitching::instance().runCountdown(minutes);
        EXPECT_FALSE(frmWaitForFastPolaritySwitching::instance().modal.visible());
        EXPECT_FALSE(countdownTimer().enabled());
        return shown;
    }
};

TEST_F(CountdownTest, TwentyMinutesCountDownInTenthsAndHideAfterTwoHundredTicks) {
    frmWaitForFastPolaritySwitching& wait = frmWaitForFastPolaritySwitching::instance();
    const std::vector<std::string> shown = countdown("20.0");
    ASSERT_EQ(shown.size(), 200u);
    EXPECT_EQ(countdownTimer().interval(), 6000);
    EXPECT_EQ(shown[0], "19.9");
    EXPECT_EQ(shown[189], "1.0");
    EXPECT_EQ(shown[194], ".5");
    EXPECT_EQ(shown[199], ".0");
    EXPECT_FALSE(wait.txtMinutesRemaining().enabled());
    EXPECT_EQ(wait.form().get<CommandButton>("cmdStop").caption(),
              "Don't Wait for Equilibration to Complete");
    // The next countdown reads its own minutes.
    EXPECT_EQ(countdown("30.0").size(), 300u);
    EXPECT_EQ(countdown("20.0").size(), 200u);
}

TEST_F(CountdownTest, StopEndsAtOnceAndTheNextStartsFromItsOwnMinutes) {
    EXPECT_EQ(countdown("30.0", 3), (std::vector<std::string>{"29.9", "29.8", "29.7"}));
    const std::vector<std::string> next = countdown("20.0");
    ASSERT_EQ(next.size(), 200u);
    EXPECT_EQ(next[0], "19.9");
}

TEST_F(CountdownTest, MinutesThatAreNoNumberOrTooManyCountThirty) {
    struct Case {
        const char* minutes;
        size_t ticks;
    };
    // "4000" would not fit the count and "-5" would never be reached: both
    // are held to a sound length.
    for (const Case& c : {Case{"abc", 300}, Case{"150", 300}, Case{"", 300}, Case{"120", 1200},
                          Case{"4000", 300}, Case{"1e9", 300}, Case{"-5", 1}, Case{"0.5", 1}}) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(countdown(c.minutes).size(), c.ticks);
    }
}

} // namespace
