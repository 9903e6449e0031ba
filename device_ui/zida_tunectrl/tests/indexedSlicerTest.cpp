// The indexed slicer dialog over the simulated driver: the mode and position
// it opens with, the remembered positions, Apply and its question, OK and
// Cancel, the run times as the driver has them (or not yet), the reset,
// and the dialog that never opens without the driver's setpoints.
#include <regex>

#include "engineering/frmIndexedSlicer.h"
#include "modalForm.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

constexpr int32_t kSlicerPosition = 196;

class IndexedSlicerTest : public TunePanelTest {
  protected:
    IndexedSlicerTest() { EXPECT_EQ(driver.status(), S_OK); }
    // The tune parameters with the two remembered positions.
    void remember(const std::string& narrow, const std::string& wide) {
        std::string params =
            readWholeFile(std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/TuneParams.xml");
        params = std::regex_replace(params, std::regex("<MostRecentNarrowPosition>[^<]*<"),
                                    "<MostRecentNarrowPosition>" + narrow + "<");
        params = std::regex_replace(params, std::regex("<MostRecentWidePosition>[^<]*<"),
                                    "<MostRecentWidePosition>" + wide + "<");
        write("TuneParams.xml", params);
    }
    std::unique_ptr<frmIndexedSlicer> open(double position) {
        EXPECT_EQ(driver.putSetpoint(kSlicerPosition, Variant(position)), S_OK);
        auto dialog = std::make_unique<frmIndexedSlicer>(
            [this](const std::string& procedure, const VbError& error) {
                reported.push_back(procedure + ": " + error.description());
            });
        EXPECT_TRUE(dialog->Form_Load());
        return dialog;
    }
    static int selectedPosition(frmIndexedSlicer& d) {
        return d.form().getOptionGroup("optSlicerPosition").selectedIndex();
    }
    static bool highResolution(frmIndexedSlicer& d) {
        return d.form().getOptionGroup("optSlicerWidth").option(0).value();
    }
    static bool applyEnabled(frmIndexedSlicer& d) {
        return d.form().get<Control>("cmdApply").enabled();
    }
    static bool rowEnabled(frmIndexedSlicer& d, int p) {
        return d.form().get<Control>("optSlicerPosition(" + std::to_string(p) + ")").enabled();
    }
    static void chooseMode(frmIndexedSlicer& d, int index) {
        d.form().getOptionGroup("optSlicerWidth").select(index);
    }
    std::string rememberedNarrow() {
        double value = -99;
        EXPECT_EQ(driverlessParams()->GetManualTuneValue(
                      Bstr("IndexedSlicer"), Bstr("MostRecentNarrowPosition"), true, &value),
                  S_OK);
        return CStr(value);
    }
    ComPtr<_clsTuneParamsXML> driverlessParams() {
        ComPtr<_clsTuneParamsXML> params;
        EXPECT_EQ(createInstance(CLSID_clsTuneParamsXML, params), S_OK);
        return params;
    }

    std::vector<std::string> reported;
    SimulatedDriver driver{{}, &time_.clock()};
};

TEST_F(IndexedSlicerTest, TheDialogOpensWithTheDriversModeAndPositionAndApplyFollowsIt) {
    remember("8", "1");
    struct Case {
        const char* what;
        double slicer;
        std::vector<int> modeClicks; // 0 "High Resolution", 1 "High Sensitivity"
        bool narrow;
        int position;
        bool apply;
    };
    for (const Case& c : {Case{"at 6", 6, {}, true, 6, false}, Case{"at 2", 2, {}, false, 2, false},
                          Case{"at 2, then High Resolution", 2, {0}, true, 8, true},
                          Case{"at 6, there and back", 6, {1, 0}, true, 6, false},
                          Case{"at 6, High Sensitivity", 6, {1}, false, 1, true}}) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<frmIndexedSlicer> dialog = open(c.slicer);
        for (int mode : c.modeClicks)
            chooseMode(*dialog, mode);
        EXPECT_EQ(highResolution(*dialog), c.narrow);
        EXPECT_EQ(selectedPosition(*dialog), c.position);
        EXPECT_EQ(applyEnabled(*dialog), c.apply);
        for (int p = 0; p < 10; ++p)
            EXPECT_EQ(rowEnabled(*dialog, p), c.narrow == (p >= 4)) << p;
    }
    EXPECT_TRUE(reported.empty());
}

TEST_F(IndexedSlicerTest, ApplyAsksWritesThePositionOfItsModeAndRemembersIt) {
    remember("4", "0");
    std::unique_ptr<frmIndexedSlicer> dialog = open(6);
    dialog->form().getOptionGroup("optSlicerPosition").select(8);
    ASSERT_TRUE(applyEnabled(*dialog));
    // No: nothing is written and Apply stays.
    prompts.answer(PromptAnswer::No);
    const size_t writes = driver.instrument().setpointWrites().size();
    dialog->form().get<CommandButton>("cmdApply").click();
    ASSERT_EQ(prompts.count(), 1u);
    const PromptRequest asked = prompts.requests()[0];
    EXPECT_EQ(asked.caption, "Confirm Slicer Position Change");
    EXPECT_EQ(asked.buttons, PromptButtons::YesNo);
    EXPECT_EQ(asked.text, "Changing Slicer Position should be done as infrequently as possible."
                          "\r\nAre you sure you want to change slicer position?");
    EXPECT_EQ(driver.instrument().setpointWrites().size(), writes);
    EXPECT_TRUE(applyEnabled(*dialog));
    EXPECT_EQ(rememberedNarrow(), "4");
    // Yes through OK: the question, the setpoint, the file, and the dialog closes.
    prompts.answer(PromptAnswer::Yes);
    dialog->form().get<CommandButton>("cmdOk").click();
    EXPECT_EQ(prompts.count(), 2u);
    EXPECT_EQ(driver.setpointValue(kSlicerPosition), 8.0);
    EXPECT_EQ(rememberedNarrow(), "8");
    EXPECT_FALSE(applyEnabled(*dialog));
    EXPECT_FALSE(dialog->modal.visible());
    // OK with Apply disabled closes without a question.
    prompts.clear();
    std::unique_ptr<frmIndexedSlicer> again = open(8);
    again->form().get<CommandButton>("cmdOk").click();
    EXPECT_EQ(prompts.count(), 0u);
}

// A remembered position outside its mode's positions counts as the mode's
// first; Apply then writes that one, never the file's value.
TEST_F(IndexedSlicerTest, ARememberedPositionOutsideTheModeBecomesItsFirstPosition) {
    for (const char* narrow : {"10", "-1", "2"}) {
        SCOPED_TRACE(narrow);
        remember(narrow, "0");
        const TraceMark mark;
        std::unique_ptr<frmIndexedSlicer> dialog = open(1);
        chooseMode(*dialog, 0);
        EXPECT_EQ(selectedPosition(*dialog), 4);
        EXPECT_EQ(dialog->m_MostRecentNarrowPosition, 4);
        EXPECT_EQ(mark.count("is no position of the mode; using 4"), 1u);
        prompts.answer(PromptAnswer::Yes);
        dialog->form().get<CommandButton>("cmdApply").click();
        EXPECT_EQ(driver.setpointValue(kSlicerPosition), 4.0);
        EXPECT_EQ(rememberedNarrow(), "4");
    }
    EXPECT_TRUE(reported.empty());
}

TEST_F(IndexedSlicerTest, RunTimesShowOneDecimalOrStayUnknownUntilTheDriverHasThem) {
    driver.instrument().setSlicerRunTimes(std::nullopt);
    std::unique_ptr<frmIndexedSlicer> dialog = open(6);
    for (int p = 0; p < 10; ++p) {
        EXPECT_EQ(dialog->form().get<Label>("lblRunTime(" + std::to_string(p) + ")").caption(),
                  "?");
        EXPECT_EQ(dialog->form().get<Label>("lblOnTime(" + std::to_string(p) + ")").caption(), "?");
    }
    std::vector<double> hours(20, 0.0);
    hours[0] = 12.34;  // run time at 0
    hours[1] = 0.5;    // on time at 0
    hours[12] = 101.0; // run time at 6
    driver.instrument().setSlicerRunTimes(hours);
    dialog->ShowSlicerRunTimes();
    EXPECT_EQ(dialog->form().get<Label>("lblRunTime(0)").caption(), "12.3");
    EXPECT_EQ(dialog->form().get<Label>("lblOnTime(0)").caption(), ".5");
    EXPECT_EQ(dialog->form().get<Label>("lblRunTime(1)").caption(), ".0");
    EXPECT_EQ(dialog->form().get<Label>("lblRunTime(6)").caption(), "101.0");

    // The reset asks, then reaches the driver.
    prompts.answer(PromptAnswer::No);
    dialog->form().get<CommandButton>("cmdResetSlicer").click();
    const size_t requests = driver.instrument().slicerRequests().size();
    prompts.answer(PromptAnswer::Yes);
    dialog->form().get<CommandButton>("cmdResetSlicer").click();
    ASSERT_GE(prompts.count(), 2u);
    EXPECT_EQ(prompts.requests()[1].caption, "Confirm Slicer Runtime Change");
    EXPECT_EQ(prompts.requests()[1].text,
              "Reset the counter only AFTER slicer has been cleaned.\r\nAre you sure you want to "
              "reset the slicer run time counter?");
    // The simulation has no controller link to reset through: the driver
    // refuses, and the dialog says so (the firmware's reset is an
    // end-to-end case).
    const std::vector<int32_t> sent = driver.instrument().slicerRequests();
    EXPECT_EQ(std::count(sent.begin() + static_cast<long>(requests), sent.end(), 1), 0);
    ASSERT_EQ(prompts.count(), 3u);
    EXPECT_EQ(prompts.texts()[2], "Error to Reset auto Slicer run time");
}

TEST_F(IndexedSlicerTest, TheDiagnosticsButtonShowsTheDialogModallyAndItsErrorsAreReported) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    prompts.clear();
    ASSERT_EQ(driver.putSetpoint(kSlicerPosition, Variant(6.0)), S_OK);
    bool shownAtSix = false;
    ScopedScriptedModalPresenter presenter([&](ModalForm& form) {
        frmIndexedSlicer* showing = frmIndexedSlicer::showing();
        if (!showing || form.name() != "frmIndexedSlicer")
            return false;
        shownAtSix = selectedPosition(*showing) == 6;
        // A slicer position the driver cannot answer as a number: the
        // position click's error goes to the panel's report.
        driver.answerSetpoint(kSlicerPosition, Variant("unknown"));
        showing->form().getOptionGroup("optSlicerPosition").select(7);
        driver.answerSetpoint(kSlicerPosition, std::nullopt);
        showing->form().get<CommandButton>("cmdCancel").click();
        return true;
    });
    panel->form.get<CommandButton>("cmdAutoIndexSlicer").click();
    EXPECT_TRUE(shownAtSix);
    EXPECT_EQ(presenter.shownForms(), std::vector<std::string>{"frmIndexedSlicer"});
    EXPECT_FALSE(frmIndexedSlicer::showing());
    const std::vector<std::string> texts = prompts.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("error[13] in optSlicerPosition_Click(): ", 0), 0u) << texts[0];
    EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Warning);
    // Cancel wrote nothing.
    EXPECT_EQ(driver.setpointValue(kSlicerPosition), 6.0);
}

// Without the driver's setpoints the dialog says so and never shows.
class DriverlessSlicerTest : public TunePanelTest {};

TEST_F(DriverlessSlicerTest, WithoutTheSetpointsTheDialogSaysSoAndNeverShows) {
    ScopedScriptedModalPresenter presenter;
    frmIndexedSlicer dialog([](const std::string&, const VbError&) {});
    dialog.show();
    EXPECT_TRUE(presenter.shownForms().empty());
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0], "ZIRI engine is not started.");
    EXPECT_EQ(prompts.requests()[0].buttons, PromptButtons::Ok);
}

} // namespace
