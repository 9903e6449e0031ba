// The abundance adjustment's window and the controls of this page off
// screen: frmAART drawn while the server adjusts (its title, label and
// size), the Ramp sub-tab's peak location window refusing a width as the
// operator types it, and the transient length read-only until "Override".
#include <filesystem>

#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "Kestrune.h"
#include "TunePanelView.h"
#include "calibration/frmAART.h"
#include "instrumentState/frmWaitForReady.h"
#include "modalDialogs.h"
#include "qtExecutor.h"
#include "screenshot.h"
#include "shell/tuneForm.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

// The server's abundance reduction: runs the test's look at the window.
class LookingServer : public ComObjectRoot, public _IAutotune, public IConnectionPointContainer {
  public:
    using Interfaces = ComInterfaces<ComInterface<_IAutotune>, ComInterface<IDispatch, _IAutotune>,
                                     ComInterface<IConnectionPointContainer>>;
    std::function<void()> look;
    HRESULT ToggleAbundanceReductionTechnologyIfNecessary(bool*, Variant*) override {
        if (look)
            look();
        return S_OK;
    }
    HRESULT get_m_EnableAAAMode(bool*) override { return S_OK; }
    HRESULT put_m_EnableAAAMode(bool*) override { return S_OK; }
    HRESULT get_m_UserHasAborted(bool*) override { return S_OK; }
    HRESULT put_m_UserHasAborted(bool*) override { return S_OK; }
    HRESULT StartAutotune(int32_t*, bool*, Variant) override { return E_FAIL; }
    HRESULT CalibrateTOFMassAxisInBothPolarities(bool*) override { return S_OK; }
    HRESULT ReportNewAutotuneStatus(int32_t, Bstr) override { return S_OK; }
    HRESULT SetLens2Info(QuadLens2RFParams*, typeLens2TuneResult*, bool*, bool*) override {
        return S_OK;
    }
    HRESULT GetLens2Results(typeLens2TuneResult*, bool*) override { return S_OK; }
    HRESULT GetMaxResolutionSetpointValues(double*, double*, bool*) override { return S_OK; }
    HRESULT AutotuneTestInterface_Initialize(int32_t*, bool*) override { return S_OK; }
    HRESULT AutotuneTestInterface_ShowUI() override { return S_OK; }
    HRESULT AutotuneTestInterface_GetInstrumentState(Bstr*) override { return S_OK; }
    HRESULT AutotuneTestInterface_WaitForInstrumentReadyState(Bstr*) override { return S_OK; }
    HRESULT AutotuneTestInterface_CheckAbundance() override { return S_OK; }
    HRESULT AutotuneTestInterface_CloseAutotune() override { return S_OK; }
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
        return findConnectionPoint(iid, point, events_);
    }

  private:
    ConnectionPoint<__IAutotune> events_{static_cast<_IAutotune&>(*this), objectLock()};
};

class AARTViewTest : public TunePanelTest {
  protected:
    AARTViewTest() {
        EXPECT_EQ(driver.status(), S_OK);
        std::filesystem::copy(std::string(QTOF_SHIPPED_TUNE_FOLDER) + "/MassLists",
                              folder() + "MassLists",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::skip_existing);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"},
                          {"AAAEnable_WithVRQ", "No"},
                          {"AAAEnable_WithoutVRQ", "Yes"}});
    }
    SimulatedDriver driver{{}, &time_.clock()};
    // As in the host: what the thread posts runs in Qt's event loop, so
    // the window's activation runs once the window is up.
    ExecutorBinding qtBinding{std::make_shared<QtExecutor>()};
    ComPtr<LookingServer> server = makeComObject<LookingServer>();
    ScopedClassRegistration serverClass{
        ClassInfo{CLSID_IAutotune, kProgId_IAutotune, "", "looking server", "Apartment"},
        ComPtr<IClassFactory>(makeComObject<OneObjectFactory>(
            ComPtr<IUnknown>(static_cast<IUnknown*>(static_cast<_IAutotune*>(server.get())))))};
};

TEST_F(AARTViewTest, TheWindowShowsWhileTheServerAdjustsAndClosesAfter) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel);
    view.show();
    const std::string folder = screenshotFolder(QTOF_SCREENSHOT_DIR);
    std::string saved;
    QString title;
    QString text;
    QSize size;
    bool visible = false;
    bool whole = false;
    server->look = [&] {
        QApplication::processEvents();
        frmAART* window = frmAART::showing();
        QDialog* dialog = window ? modalDialogOf(window->modal) : nullptr;
        if (!dialog)
            return;
        visible = dialog->isVisible();
        title = dialog->windowTitle();
        size = dialog->size();
        if (QLabel* label = dialog->findChild<QLabel*>()) {
            text = label->text();
            whole = label->fontMetrics().horizontalAdvance(text) <= label->width();
        }
        saved = saveScreenshot(*dialog, "frmAART", folder);
    };
    EXPECT_TRUE(panel->AutoAdjustAbundances());
    EXPECT_TRUE(visible);
    EXPECT_EQ(title.toStdString(), "Automatic Abundance Adjustment");
    EXPECT_EQ(text.toStdString(), "Checking Abundances for Optimal Calibration...");
    EXPECT_EQ(size, QSize(6285 / 15, 870 / 15));
    EXPECT_TRUE(whole);
    EXPECT_NE(saved, "");
    EXPECT_EQ(frmAART::showing(), nullptr);
}

TEST_F(AARTViewTest, ThePeakWindowRefusesAWidthTypedAndTheTransientLengthUnlocksByOverride) {
    writePreferences(
        {{"RunTuneUIInTellurbeckApp", "No"}, {"SkipAllTuneUISetpointValidation", "No"}});
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel);
    view.show();
    view.activateWindow();
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(3)));
    TabStrip& sub = panel->form.get<TabStrip>("SSActiveTabs2");
    ASSERT_TRUE(sub.selectTab(sub.findTabByKey(7)));
    QApplication::processEvents();
    auto* width = qobject_cast<QLineEdit*>(view.widgetOf("txtMassOrTime"));
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->text().toStdString(), "1");
    width->setFocus();
    width->selectAll();
    QTest::keyClicks(width, "45");
    view.widgetOf("optPercentT(1)")->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(width->hasFocus());
    EXPECT_EQ(width->palette().color(QPalette::Base), QColor(255, 192, 192));
    EXPECT_NE(saveScreenshot(view, "tunePanel_Ramp_PeakLocationWindow",
                             screenshotFolder(QTOF_SCREENSHOT_DIR)),
              "");

    auto* length = qobject_cast<QLineEdit*>(view.widgetOf("txtAdvancedMS2Value(1)"));
    ASSERT_NE(length, nullptr);
    EXPECT_TRUE(length->isReadOnly());
    panel->form.get<CheckBox>("ChkOverrideLengthOfTransients").setChecked(true);
    QApplication::processEvents();
    EXPECT_FALSE(length->isReadOnly());
}

// The TOF pane with a sequence chosen: its frame "TOF" holds the tune
// types, the polarities, the start button, the status window and the
// calibrant pause, each whole inside it; a click on the "Start Autotune"
// widget runs one recorded launch per ticked polarity, and the status
// window shows their lines.
TEST_F(AARTViewTest, StartAutotuneTakesItsClickFromTheWidget) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    std::vector<int16_t> launched;
    panel->m_launchNeeds.launchAutotune = [&](int16_t index) { launched.push_back(index); };
    TunePanelView view(*panel);
    view.resize(kTuneFormWidthTwips / kTwipsPerPixel, kTuneFormHeightTwips / kTwipsPerPixel);
    view.show();
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(2)));
    panel->form.getOptionGroup("optTOFTuneType").select(1);
    panel->form.get<CheckBox>("chkTOFTunePolarity(0)").setChecked(true);
    panel->form.get<CheckBox>("chkTOFTunePolarity(1)").setChecked(true);
    QApplication::processEvents();
    auto* pane = qobject_cast<QGroupBox*>(view.widgetOf("fraConfigurableTOFTunePane"));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->title().toStdString(), "TOF");
    for (const char* name :
         {"optTOFTuneType(0)", "optTOFTuneType(4)", "chkTOFTunePolarity(0)",
          "chkTOFTunePolarity(1)", "chkTOFTunePolarity(2)", "cmdStartTOFAutotunes",
          "txtAutotuneStatus", "chkPauseForCalibrantSwap"}) {
        QWidget* control = view.widgetOf(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_EQ(control->parentWidget(), pane) << name;
        EXPECT_TRUE(pane->contentsRect().contains(control->geometry())) << name;
    }
    auto* start = qobject_cast<QPushButton*>(view.widgetOf("cmdStartTOFAutotunes"));
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text().toStdString(), "Start Autotune");
    // The instrument's wait polls on its timer: ticked while it is up.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [] {
        if (frmWaitForReady* wait = frmWaitForReady::showing())
            dynamic_cast<ManualTimer&>(*wait->Timer1).tick();
    });
    poll.start(5);
    start->click();
    poll.stop();
    QApplication::processEvents();
    EXPECT_EQ(launched, (std::vector<int16_t>{2, 2}));
    const std::string window = panel->form.get<TextBox>("txtAutotuneStatus").text();
    EXPECT_NE(window.find("Completed TOF Quick Tune in Negative Polarity"), std::string::npos)
        << window;
    EXPECT_NE(
        saveScreenshot(view, "tunePanel_AutotuneSequence", screenshotFolder(QTOF_SCREENSHOT_DIR)),
        "");
}

} // namespace
