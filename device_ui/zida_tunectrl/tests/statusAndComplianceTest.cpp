// Status lines by kind, the error report's texts and what it switches
// before its box, and the compliance lock-down with its lock: what stays
// enabled, and the updaters that cannot enable a locked control again.
#include <filesystem>
#include <set>

#include "ErrorDialog.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

struct DialogReport {
    int32_t category, severity, code, context;
    std::string message, origin;
};
std::vector<DialogReport> g_dialogReports;

class RecordingErrorDialog : public ComObjectRoot, public IErrorDialog {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IErrorDialog>, ComInterface<IDispatch, IErrorDialog>>;
    HRESULT ReportError(int32_t category, const Bstr& message, int32_t severity, int32_t code,
                        int32_t context, const Bstr& origin) override {
        g_dialogReports.push_back({category, severity, code, context, message.str(), origin.str()});
        return S_OK;
    }
};

class StatusAndComplianceTest : public TunePanelTest {
  protected:
    StatusAndComplianceTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
        panel = createPanel();
        g_dialogReports.clear();
        prompts.clear();
    }
    std::string manualTuneLog() const {
        std::string text;
        for (const auto& entry :
             std::filesystem::directory_iterator(tuneFolder_.path() / "Logfiles")) {
            if (entry.path().filename().string().rfind("ManualTune", 0) == 0)
                text += readWholeFile(entry.path().string());
        }
        return text;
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

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    const ScopedClassRegistration dialog = scopedRegistration<RecordingErrorDialog>(
        {CLSID_ErrorDialog, "", "", "Recording ErrorDialog", "Both"});
};

TEST_F(StatusAndComplianceTest, StatusLinesGoToTheWindowAndTheLogAndABoxByKind) {
    ASSERT_TRUE(panel);
    struct Case {
        int32_t kind;
        bool series;
        bool box;
    };
    std::string window;
    int n = 0;
    for (const Case& c : {Case{0, false, true}, Case{0, true, false}, Case{1, false, true},
                          Case{2, false, false}, Case{3, false, false}, Case{4, false, true},
                          Case{4, true, false}, Case{2, true, false}}) {
        SCOPED_TRACE(c.kind);
        const std::string line = "Line " + std::to_string(++n);
        panel->m_bMultiAutotuneInProgress = c.series;
        prompts.clear();
        panel->PostStatusMessage(line, c.kind, "Autotune");
        window += "\r\n" + line;
        EXPECT_EQ(panel->form.get<TextBox>("txtAutotuneStatus").text(), window);
        ASSERT_EQ(prompts.count(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(prompts.requests()[0].text, line);
            EXPECT_EQ(prompts.requests()[0].caption, "Autotune");
            EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Information);
        }
        EXPECT_NE(manualTuneLog().find(line), std::string::npos);
    }
}

TEST_F(StatusAndComplianceTest, TheErrorReportSwitchesTheFlowAndTheBottleOnlyBeforeItsBox) {
    ASSERT_TRUE(panel);
    ASSERT_EQ(driver.as<IMSControl>()->put_CalibrateSolution(Calibrate_B), S_OK);
    ASSERT_EQ(driver.as<IMSControl>()->put_LCStreamToMS(0), S_OK);
    const TraceMark quiet;
    panel->ReportError(5, "Bottle switch failed", false, true, true);
    EXPECT_EQ(bottle(), Calibrate_B);
    EXPECT_EQ(stream(), 0);
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(quiet.count("Error description = Bottle switch failed"), 1u);
    EXPECT_EQ(quiet.count("Error[5]: Bottle switch failed"), 1u);
    ASSERT_EQ(g_dialogReports.size(), 1u);
    const DialogReport& r = g_dialogReports[0];
    EXPECT_EQ(std::make_tuple(r.category, r.severity, r.code, r.context),
              std::make_tuple(32, 5, 0, 0));
    EXPECT_EQ(r.message, "Bottle switch failed");
    EXPECT_EQ(r.origin, "");

    struct Case {
        int32_t number;
        const char* description;
        std::string shown;
    };
    for (const Case& c : {Case{1, "Aborted by the user", "User cancelled or aborted."},
                          Case{-1, "", "An unexpected error occurred."},
                          Case{-1, "No spectra", "Error -1\r\n\r\nNo spectra"},
                          Case{91, "Object not set", "Error 91\r\n\r\nObject not set"}}) {
        SCOPED_TRACE(c.shown);
        ASSERT_EQ(driver.as<IMSControl>()->put_CalibrateSolution(Calibrate_A), S_OK);
        ASSERT_EQ(driver.as<IMSControl>()->put_LCStreamToMS(0), S_OK);
        prompts.clear();
        panel->ReportError(c.number, c.description, true, false, false);
        EXPECT_EQ(bottle(), Calibrate_None);
        EXPECT_EQ(stream(), -1);
        ASSERT_EQ(prompts.count(), 1u);
        EXPECT_EQ(prompts.texts()[0], c.shown);
        EXPECT_EQ(prompts.requests()[0].caption, panel->GetTuneUIMsgBoxTitle());
        EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Warning);
    }
    EXPECT_EQ(g_dialogReports.size(), 1u);
}

TEST_F(StatusAndComplianceTest, TheLockDownLeavesWhatAUserWithoutTuningRightsMayDo) {
    ASSERT_TRUE(panel);
    std::map<std::string, bool> before;
    for (Control* control : panel->form.controls())
        before[control->name()] = control->enabled();
    panel->form.get<TabStrip>("SSActiveTabs1").selectTab(1);
    panel->ComplianceMode_LockDownTuneUI();
    const std::set<std::string> enabledAfter = {"Picture1",
                                                "SSSplitter1",
                                                "cmdStartTOFAutotunes",
                                                "chkTOFTunePolarity(0)",
                                                "chkTOFTunePolarity(1)",
                                                "chkTOFTunePolarity(2)",
                                                "txtAutotuneStatus"};
    const std::set<std::string> asTheyWere = {
        "optIonPolarity(0)",    "optIonPolarity(1)", "optCalibSelection(0)", "optCalibSelection(1)",
        "optCalibSelection(2)", "optTOFTuneType(0)", "cmdCalCoef(0)"};
    for (Control* control : panel->form.controls()) {
        const std::string& name = control->name();
        SCOPED_TRACE(name);
        if (enabledAfter.contains(name)) {
            EXPECT_TRUE(control->enabled());
        } else if (asTheyWere.contains(name) || control->kind() == ControlKind::Frame ||
                   control->kind() == ControlKind::TabStrip) {
            EXPECT_EQ(control->enabled(), before[name]);
        } else {
            EXPECT_FALSE(control->enabled());
        }
    }
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    EXPECT_EQ(tabs.selectedKey(), 2);
    EXPECT_EQ(panel->form.getOptionGroup("optTOFTuneType").selectedIndex(), 0);

    // While compliance is active the updaters cannot undo it.
    panel->m_bComplianceModeActive = true;
    panel->m_DDNotifier_DeviceDriverNotificationOfChange(1, "REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]",
                                                         "VARIANT", Variant(int32_t(4)));
    EXPECT_FALSE(panel->form.get<Control>("cmdVent").enabled());
    EXPECT_FALSE(panel->form.get<Control>("cmdPumpDown").enabled());
    panel->EnableTuneUI(true);
    EXPECT_FALSE(panel->form.get<Control>("cmdApply").enabled());
    panel->UpdateAllUI();
    EXPECT_FALSE(panel->form.get<Control>("optMS1Mode(2)").enabled());
    EXPECT_FALSE(panel->form.get<Control>("cmdVent").enabled());

    // The lock holds only while compliance does.
    panel->m_bComplianceModeActive = false;
    panel->UpdateVentAndPumpDownButtonStates(Variant(int32_t(2)));
    EXPECT_TRUE(panel->form.get<Control>("cmdVent").enabled());
}

} // namespace
