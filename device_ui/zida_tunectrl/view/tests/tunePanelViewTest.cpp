// The panel's Qt view off screen over the simulated driver: every control of
// the form description gets its widget at its rectangle inside its
// container, the view's showing and resizing reach the panel's handlers,
// and screenshots of the Autotune and Manual Tune pages (each sub-tab with
// its setpoint fields as the driver fills them) go to the build tree's
// screenshots folder.
#include <filesystem>
#include <set>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <regex>

#include "TunePanelView.h"
#include "engineering/frmIndexedSlicer.h"
#include "instrumentState/frmWaitForFastPolaritySwitching.h"
#include "instrumentState/frmWaitForReady.h"
#include "modalDialogs.h"
#include "screenshot.h"
#include "shell/tuneForm.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {
// A widget as a failure names it: its object name or its text, and its place.
std::string describe(const QWidget* widget) {
    std::string name = widget->objectName().toStdString();
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && name.empty())
        name = "caption \"" + label->text().toStdString() + "\"";
    const QRect r = widget->geometry();
    return name + " (" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
           std::to_string(r.width()) + "x" + std::to_string(r.height()) + ")";
}

class TunePanelViewTest : public TunePanelTest {
  protected:
    TunePanelViewTest() { EXPECT_EQ(driver.status(), S_OK); }
    SimulatedDriver driver{{}, &time_.clock()};
};

TEST_F(TunePanelViewTest, ThePanelBuiltFromTheDescriptionMatchesItsRectangles) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel);
    view.show();
    for (const TuneControlSpec& spec : tuneFormControls()) {
        const std::string name = tuneControlName(spec);
        SCOPED_TRACE(name);
        QWidget* widget = view.widgetOf(name);
        ASSERT_NE(widget, nullptr);
        const QRect rect(spec.rect.left / 15, spec.rect.top / 15, spec.rect.width / 15,
                         spec.rect.height / 15);
        if (spec.container == "SSSplitter1") {
            // The splitter's panes: at their place inside its frame, one
            // handle apart.
            QWidget* frame = view.widgetOf("SSSplitter1");
            EXPECT_EQ(qobject_cast<QSplitter*>(widget->parentWidget())->parentWidget(), frame);
            EXPECT_EQ(QRect(widget->mapTo(frame, QPoint(0, 0)), widget->size()), rect);
            continue;
        }
        EXPECT_EQ(widget->geometry(), rect);
        if (spec.container.empty()) {
            EXPECT_EQ(widget->parentWidget(), &view);
        } else if (spec.tabKey == 0) {
            EXPECT_EQ(widget->parentWidget(), view.widgetOf(std::string(spec.container)));
        }
        // Its model's own state, whatever page shows (showing the panel
        // applied the source, which hides the rows it lacks).
        EXPECT_EQ(widget->isHidden(), !panel->form.get<Control>(name).visible());
    }
    // No two shown widgets of one container overlap, the fields' captions
    // included; a frame drawn around fields of its container holds them
    // whole, and the splitter's handles are its own.
    std::set<QWidget*> containers;
    for (const TuneControlSpec& spec : tuneFormControls())
        containers.insert(view.widgetOf(tuneControlName(spec))->parentWidget());
    const auto encloses = [](QWidget* outer, QWidget* inner) {
        return qobject_cast<QGroupBox*>(outer) && outer->geometry().contains(inner->geometry());
    };
    for (QWidget* container : containers) {
        std::vector<QWidget*> shown;
        for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isHidden() && !qobject_cast<QSplitterHandle*>(child))
                shown.push_back(child);
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_TRUE(!shown[i]->geometry().intersects(shown[j]->geometry()) ||
                            encloses(shown[i], shown[j]) || encloses(shown[j], shown[i]))
                    << describe(shown[i]) << " and " << describe(shown[j]) << " in "
                    << describe(container);
    }
    // The model drives the widget: a caption set on the model shows.
    panel->form.get<CommandButton>("cmdTOFTuneAbort").setVisible(true);
    EXPECT_TRUE(view.widgetOf("cmdTOFTuneAbort")->isVisibleTo(&view));

    // Resizing reaches the panel: after a switch into Tune, the display wakes once.
    switchTo(*panel, "Tune");
    view.resize(view.width() + 10, view.height());
    QApplication::processEvents();
    EXPECT_EQ(std::count(display->calls.begin(), display->calls.end(), "TriggerResize"), 1);

    const std::string folder = screenshotFolder(QTOF_SCREENSHOT_DIR);
    // The fields as the driver's setpoints fill them.
    ComboBox& widths = panel->form.get<ComboBox>("cmbSelectPeakWidth");
    for (const char* width : {"Narrow", "Medium", "Wide"})
        widths.addItem(width);
    widths.setListIndex(1);
    EXPECT_NO_THROW(panel->UpdateAllSetpoints(-999));
    panel->form.getOptionGroup("optIonPolarity").select(0);
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    // The readouts, coefficients and instrument state as the driver gives them.
    for (const auto& [actual, value] : {std::pair{0, 301.2},
                                        {2, 5.1},
                                        {3, 29.8},
                                        {6, 0.021},
                                        {7, 1.43},
                                        {4, 2.2e-2},
                                        {5, 3.1e-5},
                                        {38, 2.4e-7},
                                        {9, 1000.0},
                                        {12, 42.0},
                                        {10, 1000.0},
                                        {13, 38.0},
                                        {36, 45.0}})
        driver.instrument().setActual(actual, value);
    panel->UpdateAllActuals(-999, Variant(int16_t(-999)));
    panel->UpdateCalibrationCoefficients();
    for (const auto& [key, shot] :
         {std::pair{2, "tunePanel_Autotune"}, std::pair{3, "tunePanel_ManualTune"},
          std::pair{1, "tunePanel_Calibration"}, std::pair{4, "tunePanel_Diagnostics"},
          std::pair{5, "tunePanel_InstrumentState"}}) {
        ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(key)));
        QApplication::processEvents();
        EXPECT_NE(saveScreenshot(view, shot, folder), "") << shot;
    }
    // Each Manual Tune sub-tab with its setpoint fields, on the Manual Tune page.
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(3)));
    TabStrip& sub = panel->form.get<TabStrip>("SSActiveTabs2");
    for (int index = 1; index <= sub.tabCount(); ++index) {
        if (!sub.tabVisible(index))
            continue; // the Funnel page of an instrument without one
        ASSERT_TRUE(sub.selectTab(index));
        QApplication::processEvents();
        EXPECT_TRUE(view.widgetOf("SSActiveTabs2")->isVisible()) << "another main tab shows";
        const std::string shot = "tunePanel_ManualTune_" + std::to_string(sub.tabKey(index));
        EXPECT_NE(saveScreenshot(view, shot, folder), "") << shot;
    }
}

// The frames and headings a user reads: each caption on its widget, and the
// options of the left pane inside their frames.
TEST_F(TunePanelViewTest, TheLeftPaneFramesAndTheFunnelColumnsShowTheirCaptions) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel);
    view.show();
    const auto text = [&](const std::string& name) -> std::string {
        QWidget* widget = view.widgetOf(name);
        if (const auto* frame = qobject_cast<QGroupBox*>(widget))
            return frame->title().toStdString();
        if (const auto* label = qobject_cast<QLabel*>(widget))
            return label->text().toStdString();
        if (const auto* button = qobject_cast<QAbstractButton*>(widget))
            return button->text().toStdString();
        return "(no captioned widget)";
    };
    const std::pair<const char*, const char*> captions[] = {
        {"fraIonPolarity", "Ion Polarity"},
        {"frmIonSource", "Ion Source"},
        {"framCalibrantSelection", "Calibrant Bottle"},
        {"framDivertValve", "LC Flow to"},
        {"lblFunnelColumn(0)", "High Pressure Funnel"},
        {"lblFunnelColumn(1)", "Low Pressure Funnel"},
        {"fraInstStateUI_Basic", "Instrument Mode"},
        {"optInstStateBasic(0)", "< 1700 m/z"},
        {"optInstStateBasic(1)", "< 3200 m/z"},
        {"optInstStateBasic(2)", "< 10,000 m/z"},
        {"optInstStateBasic(3)", "Maximum Resolution"},
        {"optInstStateBasic(4)", "Maximum Dynamic Range"},
        {"optInstStateBasic(5)", "Maximum Sensitivity (with Max Dyn Range)"},
        {"cmdInstStateAdvanced", "Advanced"},
    };
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(text(name), caption) << name;
    const std::pair<const char*, const char*> inFrames[] = {
        {"optIonPolarity(0)", "fraIonPolarity"},
        {"optIonPolarity(1)", "fraIonPolarity"},
        {"SelectSourceType", "frmIonSource"},
        {"SelectMMI", "frmIonSource"},
        {"optCalibSelection(2)", "framCalibrantSelection"},
        {"optDivertValveValue(1)", "framDivertValve"},
    };
    for (const auto& [name, frame] : inFrames)
        EXPECT_EQ(view.widgetOf(name)->parentWidget(), view.widgetOf(frame)) << name;
    // The basic frame and its switch stay hidden: nothing shows them.
    EXPECT_TRUE(view.widgetOf("fraInstStateUI_Basic")->isHidden());
    EXPECT_TRUE(view.widgetOf("cmdInstStateAdvanced")->isHidden());
}

// The operator on the Manual Tune page: a mouse press on "Lens1" fills the
// ramp frame around the driver's value; a value beyond its limit typed in
// and the focus moved on turns the box light red with the range message,
// keeps the focus there, and Enter in it applies nothing.
TEST_F(TunePanelViewTest, AFieldRefusedOnTheManualTunePageStaysRedBesideTheFilledRampFrame) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel);
    view.show();
    view.activateWindow();
    ComboBox& widths = panel->form.get<ComboBox>("cmbSelectPeakWidth");
    for (const char* width : {"Narrow", "Medium", "Wide"})
        widths.addItem(width);
    widths.setListIndex(1);
    panel->UpdateAllSetpoints(-999);
    panel->form.getOptionGroup("optIonPolarity").select(0);
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(3)));
    TabStrip& sub = panel->form.get<TabStrip>("SSActiveTabs2");
    ASSERT_TRUE(sub.selectTab(sub.findTabByKey(1)));
    QApplication::processEvents();

    auto* lens = qobject_cast<QLineEdit*>(view.widgetOf("txtOptics1Value(4)"));
    auto* next = qobject_cast<QLineEdit*>(view.widgetOf("txtOptics1Value(5)"));
    ASSERT_NE(lens, nullptr);
    ASSERT_NE(next, nullptr);
    QTest::mouseClick(lens, Qt::LeftButton);
    const double value = driver.setpointValue(77);
    EXPECT_EQ(panel->form.get<Frame>("frmRamp").caption(), "Ramp Parameter:  Lens1");
    EXPECT_EQ(panel->form.get<TextBox>("txtRampParamFrom").text(), CStr(value - 1));
    EXPECT_EQ(panel->form.get<TextBox>("txtRampParamTo").text(), CStr(value + 1));
    EXPECT_EQ(panel->form.get<TextBox>("txtRampParamStep").text(), "0.1");

    lens->setFocus();
    lens->selectAll();
    QTest::keyClicks(lens, "75");
    next->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(panel->form.get<TextBox>("txtOptics1Value(4)").text(), "75");
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0], "Invalid input for Lens1.\r\nFull valid setpoint range (both "
                                  "polarities) is -50 to 50\r\nCurrent polarity is Positive.");
    EXPECT_TRUE(lens->hasFocus());
    EXPECT_EQ(lens->palette().color(QPalette::Base), QColor(255, 192, 192));
    const size_t writes = driver.instrument().setpointWrites().size();
    QTest::keyClick(lens, Qt::Key_Return);
    EXPECT_EQ(driver.instrument().setpointWrites().size(), writes);
    EXPECT_EQ(prompts.count(), 2u); // the range message again, nothing applied
    EXPECT_NE(saveScreenshot(view, "tunePanel_ManualTune_RefusedField",
                             screenshotFolder(QTOF_SCREENSHOT_DIR)),
              "");
}

// The Quad sub-tab of an initialised panel in profile mode: the profile
// frame with its masses from the default calibrant list, steps, averages,
// transients, window and step size; then on the TOF sub-tab a rate of 0
// typed in stays light red without a message and keeps the focus, and the
// linked boxes keep their values.
TEST_F(TunePanelViewTest, TheQuadProfileFrameAndARefusedAcquisitionRateShowOnTheirSubTabs) {
    // The fixture's tune folder holds the shipped calibrant lists.
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->m_bUIInitialized);
    prompts.clear();
    // The ion source positive, as the source list gives it.
    ComboBox& source = panel->form.get<ComboBox>("SelectSourceType");
    source.clear();
    source.addItem("ESI", 0, -1);
    source.setListIndex(0);
    panel->form.getOptionGroup("optIonPolarity").select(0);
    panel->InitProfileMassListCombos();
    TunePanelView view(*panel);
    view.show();
    view.activateWindow();
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(3)));
    TabStrip& sub = panel->form.get<TabStrip>("SSActiveTabs2");
    ASSERT_TRUE(sub.selectTab(sub.findTabByKey(2)));
    panel->form.getOptionGroup("optMS1Mode").select(2);
    QApplication::processEvents();
    EXPECT_TRUE(view.widgetOf("frmProfile")->isVisible());
    EXPECT_FALSE(view.widgetOf("frmRamp")->isVisible());
    EXPECT_EQ(panel->form.get<ComboBox>("cmbMZ1").text(), "227.0");
    EXPECT_EQ(panel->form.get<ComboBox>("cmbMZ2").text(), "1042.8");
    EXPECT_EQ(panel->form.get<TextBox>("txtMS1Value(11)").text(), "20");
    EXPECT_EQ(panel->form.get<TextBox>("txtMS1Value(12)").text(), "1.0"); // 20 / 20 steps
    EXPECT_NE(saveScreenshot(view, "tunePanel_ManualTune_QuadProfile",
                             screenshotFolder(QTOF_SCREENSHOT_DIR)),
              "");

    ASSERT_TRUE(sub.selectTab(sub.findTabByKey(5)));
    QApplication::processEvents();
    auto* rate = qobject_cast<QLineEdit*>(view.widgetOf("txtAdvancedMS2Value(6)"));
    auto* time = qobject_cast<QLineEdit*>(view.widgetOf("txtAdvancedMS2Value(7)"));
    ASSERT_NE(rate, nullptr);
    ASSERT_NE(time, nullptr);
    const std::string timeBefore = panel->form.get<TextBox>("txtAdvancedMS2Value(7)").text();
    const std::string transientsBefore = panel->form.get<TextBox>("txtAdvancedMS2Value(0)").text();
    rate->setFocus();
    rate->selectAll();
    QTest::keyClicks(rate, "0");
    time->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(rate->hasFocus());
    EXPECT_EQ(rate->palette().color(QPalette::Base), QColor(255, 192, 192));
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_EQ(panel->form.get<TextBox>("txtAdvancedMS2Value(7)").text(), timeBefore);
    EXPECT_EQ(panel->form.get<TextBox>("txtAdvancedMS2Value(0)").text(), transientsBefore);
    EXPECT_NE(saveScreenshot(view, "tunePanel_ManualTune_RefusedAcquisitionRate",
                             screenshotFolder(QTOF_SCREENSHOT_DIR)),
              "");
}

TEST_F(TunePanelViewTest, TheCountdownShowsItsDialogUntilTheUserStopsIt) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel);
    frmWaitForFastPolaritySwitching& wait = frmWaitForFastPolaritySwitching::instance();
    const std::string folder = screenshotFolder(QTOF_SCREENSHOT_DIR);
    std::string saved;
    QString title;
    bool modal = false;
    QTimer::singleShot(0, [&] {
        // Seven and a half minutes pass on the countdown's clock.
        auto& clock = dynamic_cast<ManualTimer&>(*wait.Timer1);
        for (int tick = 0; tick < 75; ++tick)
            clock.tick();
        QApplication::processEvents();
        QDialog* dialog = modalDialogOf(wait.modal);
        if (!dialog)
            return wait.cmdStop_Click();
        title = dialog->windowTitle();
        modal = dialog->isModal() || dialog->windowModality() == Qt::ApplicationModal;
        saved = saveScreenshot(*dialog, "waitForFastPolaritySwitching", folder);
        // The user presses the button.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            button->click();
    });
    wait.runCountdown("20.0");
    EXPECT_FALSE(wait.modal.visible());
    EXPECT_EQ(modalDialogOf(wait.modal), nullptr);
    EXPECT_EQ(title.toStdString(), "Equilibrating...");
    EXPECT_TRUE(modal);
    EXPECT_NE(saved, "");
    EXPECT_EQ(wait.txtMinutesRemaining().text(), "12.5");
    EXPECT_FALSE(wait.Timer1->enabled());
}

TEST_F(TunePanelViewTest, TheInstrumentWaitShowsItsDialogAndTheStatusWindowItsLines) {
    writePreferences({{"newAutotuneStatus_WriteAutotuneStatusToTuneUIStatusWindow", "Yes"}});
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel);
    view.resize(kTuneFormWidthTwips / kTwipsPerPixel, kTuneFormHeightTwips / kTwipsPerPixel);
    const std::string folder = screenshotFolder(QTOF_SCREENSHOT_DIR);
    driver.instrument().setNotReady(true);
    std::string saved;
    QString title;
    bool ready = true;
    QTimer::singleShot(0, [&] {
        frmWaitForReady* wait = frmWaitForReady::showing();
        if (!wait)
            return;
        auto& clock = dynamic_cast<ManualTimer&>(*wait->Timer1);
        for (int tick = 0; tick < 5; ++tick)
            clock.tick();
        QApplication::processEvents();
        QDialog* dialog = modalDialogOf(wait->modal);
        if (!dialog)
            return wait->CancelButton_Click();
        title = dialog->windowTitle();
        saved = saveScreenshot(*dialog, "frmWaitForReady", folder);
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            button->click();
        clock.tick();
    });
    ready = panel->WaitForZidaToBeReady(true);
    EXPECT_FALSE(ready);
    EXPECT_EQ(title.toStdString(), "Waiting for Instrument...");
    EXPECT_NE(saved, "");

    // The Autotune tab with a status window after a run's lines.
    for (auto [code, message] :
         {std::pair{6, "Optimizing Lens 1"}, std::pair{200, "Ramping Slicer"}, std::pair{0, ""}})
        panel->m_objAutotune_newAutotuneStatus(code, message);
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(2)));
    QApplication::processEvents();
    EXPECT_NE(saveScreenshot(view, "tunePanel_AutotuneStatus", folder), "");
}

// Shift+Ctrl+Alt on the access label, Enter in a box, the focus leaving a
// box: each reaches the panel's handlers through the widgets.
TEST_F(TunePanelViewTest, TheWidgetsInputReachesThePanelsGesturesKeysAndChecks) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    const auto rnd = [&] { return tabs.tabVisible(tabs.findTabByKey(7)); };

    QWidget* access = view.widgetOf("lblBackdoorAccess");
    ASSERT_NE(access, nullptr);
    ASSERT_TRUE(access->isVisible());
    const QPoint inside(5, 5);
    std::vector<int> shifts;
    panel->form.get<Control>("lblBackdoorAccess").MouseUp.connect([&](const MouseEventArgs& e) {
        shifts.push_back(e.shift);
    });
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    QTest::mouseClick(access, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, inside);
    EXPECT_FALSE(rnd());
    QTest::mouseClick(access, Qt::LeftButton, all, inside);
    EXPECT_TRUE(rnd());
    EXPECT_EQ(shifts, (std::vector<int>{3, 7}));
    // Enter in a box is its KeyUp with 13; leaving it is its Validate, and
    // a cancel keeps the focus.
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(3)));
    TabStrip& sub = panel->form.get<TabStrip>("SSActiveTabs2");
    ASSERT_TRUE(sub.selectTab(sub.findTabByKey(1)));
    QApplication::processEvents();
    TextBox& lens1 = panel->form.get<TextBox>("txtOptics1Value(4)");
    std::vector<int> released;
    lens1.KeyUp.connect([&](const KeyEventArgs& key) { released.push_back(key.keyCode); });
    int validations = 0;
    bool refuse = true;
    lens1.Validate.connect([&](bool& cancel) {
        ++validations;
        cancel = refuse;
    });
    QWidget* box = view.widgetOf("txtOptics1Value(4)");
    QWidget* other = view.widgetOf("txtOptics1Value(0)");
    box->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(released, std::vector<int>{13});
    other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(validations, 1);
    EXPECT_TRUE(box->hasFocus()) << "a cancelled Validate keeps the focus";
    refuse = false;
    other->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(validations, 2);
    EXPECT_TRUE(other->hasFocus());

    // A field named by a label row of its own gets no drawn caption besides.
    int lens1Labels = 0;
    for (QLabel* label : box->parentWidget()->findChildren<QLabel*>())
        lens1Labels += label->text() == "Lens1";
    EXPECT_EQ(lens1Labels, 1);

    // Locked: the label takes no input, so access cannot be switched.
    QTest::mouseClick(access, Qt::LeftButton, all, inside);
    ASSERT_FALSE(rnd());
    panel->m_bComplianceModeActive = true;
    panel->ComplianceMode_LockDownTuneUI();
    EXPECT_FALSE(access->isEnabled());
    QTest::mouseClick(access, Qt::LeftButton, all, inside);
    EXPECT_FALSE(rnd());
    EXPECT_EQ(shifts.size(), 3u);
}

// The engineering tab with access on and the indexed slicer dialog as the
// Diagnostics tab's button shows it, on the Q-TOF "R4807A".
TEST_F(TunePanelViewTest, TheEngineeringTabAndTheSlicerDialogShowTheirControls) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}, {"RnDPluginEnable", "1"}});
    std::vector<double> hours(20, 0.0);
    for (int p = 0; p < 10; ++p) {
        hours[2 * p] = 120.5 + 10 * p;
        hours[2 * p + 1] = 340.25 + 10 * p;
    }
    driver.instrument().setSlicerRunTimes(hours);
    ASSERT_EQ(driver.putSetpoint(196, Variant(6.0)), S_OK);
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    TunePanelView view(*panel);
    view.show();
    const std::string folder = screenshotFolder(QTOF_SCREENSHOT_DIR);
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(7)));
    QApplication::processEvents();
    EXPECT_NE(saveScreenshot(view, "tunePanel_RnD", folder), "");
    for (const char* name : {"chkToggleConnectiontoDD", "cmdBinarySearchViaFW", "cmdMeasureGain",
                             "txtAvgPulseHeight", "cmdRunAICSearch", "fraRnDAutotunes"})
        EXPECT_TRUE(view.widgetOf(name)->isVisible()) << name;

    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(4)));
    QApplication::processEvents();
    ASSERT_TRUE(view.widgetOf("cmdAutoIndexSlicer")->isVisible());
    std::string saved;
    QString title;
    std::string position;
    // Looks for the dialog until it shows (a few passes of its loop at most).
    QTimer poll;
    int passes = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        frmIndexedSlicer* slicer = frmIndexedSlicer::showing();
        QDialog* dialog = slicer ? modalDialogOf(slicer->modal) : nullptr;
        if (!dialog || !dialog->isVisible()) {
            if (++passes > 200 && slicer)
                slicer->cmdCancel_Click();
            return;
        }
        poll.stop();
        title = dialog->windowTitle();
        position =
            std::to_string(slicer->form().getOptionGroup("optSlicerPosition").selectedIndex());
        saved = saveScreenshot(*dialog, "frmIndexedSlicer", folder);
        bool cancelled = false;
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == "Cancel") {
                button->click();
                cancelled = true;
            }
        }
        if (!cancelled)
            slicer->cmdCancel_Click();
    });
    poll.start(10);
    QTest::mouseClick(view.widgetOf("cmdAutoIndexSlicer"), Qt::LeftButton);
    poll.stop();
    EXPECT_EQ(title.toStdString(), "Indexed Slicer");
    EXPECT_EQ(position, "6");
    EXPECT_NE(saved, "");
    EXPECT_EQ(frmIndexedSlicer::showing(), nullptr);
}

// Every main tab and Manual Tune sub-tab of a TOF-only instrument.
class TofPanelViewTest : public TunePanelTest {
  protected:
    TofPanelViewTest() {
        const std::string options =
            "<MSOptions>\n    <MSOption name=\"1Ghz\"/>\n    <MSOption name=\"2Ghz\"/>\n    "
            "<MSOption name=\"Keelboard4\"/>\n  </MSOptions>";
        write("tof.xml", std::regex_replace(readWholeFile(QTOF_SHIPPED_MS_CONFIGURATION),
                                            std::regex("<MSOptions>[^]*?</MSOptions>"), options));
        EXPECT_EQ(driver.status(), S_OK);
    }
    ScopedSetting configuration{"QTOF_MS_CONFIGURATION", file("tof.xml").c_str()};
    ScopedSetting type{"QTOF_INSTRUMENT_TYPE", "TOF"};
    SimulatedDriver driver{tofOnly(), &time_.clock(), kTofDeviceId};

  private:
    static SimulatedInstrumentOptions tofOnly() {
        SimulatedInstrumentOptions options;
        options.model = "R4802A";
        options.instrumentName = "Simulated TOF";
        options.qtof = false;
        return options;
    }
};

TEST_F(TofPanelViewTest, EveryPageOfATofOnlyInstrumentShowsItsFields) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    // The driver refuses the Q-TOF setpoints a TOF-only instrument lacks;
    // those steps' error prompts are answered OK and the rest goes on.
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->m_bUIInitialized);
    TunePanelView view(*panel);
    view.show();
    EXPECT_FALSE(panel->form.get<Control>("FraQuadAutotunes").visible());
    const std::string folder = screenshotFolder(QTOF_SCREENSHOT_DIR);
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    for (int index = 1; index <= tabs.tabCount(); ++index) {
        if (!tabs.tabVisible(index))
            continue;
        ASSERT_TRUE(tabs.selectTab(index));
        QApplication::processEvents();
        const std::string shot = "tunePanelTof_" + std::to_string(tabs.tabKey(index));
        EXPECT_NE(saveScreenshot(view, shot, folder), "") << shot;
    }
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(3)));
    TabStrip& sub = panel->form.get<TabStrip>("SSActiveTabs2");
    for (int index = 1; index <= sub.tabCount(); ++index) {
        if (!sub.tabVisible(index))
            continue;
        ASSERT_TRUE(sub.selectTab(index));
        QApplication::processEvents();
        const std::string shot = "tunePanelTof_ManualTune_" + std::to_string(sub.tabKey(index));
        EXPECT_NE(saveScreenshot(view, shot, folder), "") << shot;
    }
}

} // namespace

// The panel initialised on three models, the view made after its layout by
// instrument: the Source Parameters frame (Multimode "MIXED", its rows all
// shown, the driver's labels and units), and the Cell and Optics 2 pages as
// the model arranges them; the widgets stand where the model put them.
struct ViewModel {
    const char* name;
    const char* model;
    bool tofOnly;
};
class TunePanelModelViewTest : public TunePanelTest,
                               public ::testing::WithParamInterface<ViewModel> {
  protected:
    TunePanelModelViewTest() {
        EXPECT_EQ(driver.status(), S_OK);
        Preferences preferences = {{"RunTuneUIInTellurbeckApp", "No"}};
        if (GetParam().tofOnly) {
            preferences["UseRnDInstrComponentFlagOverrides"] = "Yes";
            preferences["RnDOverride_ThisInstrIsZIDA"] = "No";
            preferences["RnDOverride_ThisInstrIsTOF"] = "Yes";
        }
        writePreferences(preferences);
    }
    static SimulatedInstrumentOptions optionsOf(const ViewModel& model) {
        SimulatedInstrumentOptions options;
        options.model = model.model;
        return options;
    }
    SimulatedDriver driver{optionsOf(GetParam()), &time_.clock()};
};

TEST_P(TunePanelModelViewTest, TheSourceFrameAndTheCellAndOptics2PagesByModel) {
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    for (const auto& [actual, value] : {std::pair{0, 301.2},
                                        {1, 250.0},
                                        {2, 5.1},
                                        {3, 29.8},
                                        {6, 0.021},
                                        {7, 1.43},
                                        {8, 3.5},
                                        {4, 2.2e-2},
                                        {5, 3.1e-5},
                                        {38, 2.4e-7}})
        driver.instrument().setActual(actual, value);
    panel->SetIonSource(4);
    ASSERT_TRUE(panel->form.get<ComboBox>("SelectMMI").setText("MIXED"));
    TunePanelView view(*panel);
    view.show();
    panel->UpdateAllActuals(-999, Variant(int16_t(-999)));
    QApplication::processEvents();
    // Every widget where its model stands (the layout ran before the view),
    // but the splitter's panes, which the splitter places.
    for (const TuneControlSpec& spec : tuneFormControls()) {
        if (spec.container == "SSSplitter1")
            continue;
        const std::string name = tuneControlName(spec);
        const Control& model = panel->form.get<Control>(name);
        EXPECT_EQ(view.widgetOf(name)->geometry(), QRect(model.left() / 15, model.top() / 15,
                                                         model.width() / 15, model.height() / 15))
            << name;
    }
    // The driver's long names show whole in their column (smaller where
    // they must) or, past the least size, elided with the whole name as the
    // tooltip; a name that fits keeps the panel's size and no tooltip.
    for (const TuneControlSpec& spec : tuneFormControls()) {
        if (spec.name != "lblSourceName")
            continue;
        const std::string name = tuneControlName(spec);
        auto* label = qobject_cast<QLabel*>(view.widgetOf(name));
        ASSERT_NE(label, nullptr) << name;
        const QString caption = QString::fromStdString(panel->form.get<Label>(name).caption());
        const QFontMetrics metrics(label->font());
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width()) << name;
        EXPECT_GE(label->font().pointSizeF(), 0.75 * view.font().pointSizeF() - 0.01) << name;
        if (QFontMetrics(view.font()).horizontalAdvance(caption) <= label->contentsRect().width()) {
            EXPECT_EQ(label->text(), caption) << name;
            EXPECT_EQ(label->font().pointSizeF(), view.font().pointSizeF()) << name;
            EXPECT_TRUE(label->toolTip().isEmpty()) << name;
        } else {
            EXPECT_EQ(label->toolTip(), caption) << name;
            EXPECT_LT(label->font().pointSizeF(), view.font().pointSizeF()) << name;
        }
    }
    // Names the 1500-twip column cut: whole now.
    for (const char* name : {"lblSourceName(2)", "lblSourceName(6)"})
        EXPECT_EQ(qobject_cast<QLabel*>(view.widgetOf(name))->text().toStdString(),
                  panel->form.get<Label>(name).caption())
            << name;
    // A name the driver changes later is fitted again.
    Label& nebulizer = panel->form.get<Label>("lblSourceName(3)");
    const std::string driversName = nebulizer.caption();
    nebulizer.setCaption("Nebulizer Pressure (Multimode, Tune)");
    auto* shown = qobject_cast<QLabel*>(view.widgetOf("lblSourceName(3)"));
    EXPECT_EQ(shown->toolTip().toStdString(), nebulizer.caption());
    EXPECT_LE(QFontMetrics(shown->font()).horizontalAdvance(shown->text()),
              shown->contentsRect().width());
    nebulizer.setCaption("Nebulizer");
    EXPECT_EQ(shown->text(), "Nebulizer");
    EXPECT_TRUE(shown->toolTip().isEmpty());
    EXPECT_EQ(shown->font().pointSizeF(), view.font().pointSizeF());
    nebulizer.setCaption(driversName);
    EXPECT_TRUE(view.widgetOf("txtSource(5)")->isVisibleTo(&view));
    EXPECT_FALSE(view.widgetOf("txtSource(10)")->isVisibleTo(&view));

    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(3)));
    TabStrip& sub = panel->form.get<TabStrip>("SSActiveTabs2");
    const std::string folder = screenshotFolder(QTOF_SCREENSHOT_DIR);
    for (const auto& [key, page] : {std::pair{3, "Cell"}, std::pair{4, "Optics2"}}) {
        if (!sub.tabVisible(sub.findTabByKey(key)))
            continue; // no Cell page on a TOF-only instrument
        ASSERT_TRUE(sub.selectTab(sub.findTabByKey(key)));
        QApplication::processEvents();
        const std::string shot = std::string("tunePanel_") + GetParam().name + "_" + page;
        EXPECT_NE(saveScreenshot(view, shot, folder), "") << shot;
    }
    EXPECT_EQ(sub.tabVisible(sub.findTabByKey(3)), !GetParam().tofOnly);
}

INSTANTIATE_TEST_SUITE_P(Models, TunePanelModelViewTest,
                         ::testing::Values(ViewModel{"R4807A", "R4807A", false},
                                           ViewModel{"R4806", "R4806A", false},
                                           ViewModel{"TOF", "R4702A", true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {
TEST_F(TunePanelViewTest, TheQuadActionButtonsAndTheTuneFileBoxesAfterASaveAs) {
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    ComPtr<zida_tunecntrl> panel = createPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->m_bUIInitialized);
    prompts.clear();
    ComboBox& source = panel->form.get<ComboBox>("SelectSourceType");
    source.clear();
    source.addItem("ESI", 0, -1);
    source.setListIndex(0);
    panel->form.getOptionGroup("optIonPolarity").select(0);
    panel->InitProfileMassListCombos();
    // The engineering controls shown, as the R && D plug-in reveals them.
    panel->BackDoorAccessEnable(true);
    TunePanelView view(*panel);
    view.show();
    view.activateWindow();
    TabStrip& tabs = panel->form.get<TabStrip>("SSActiveTabs1");
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(3)));
    TabStrip& sub = panel->form.get<TabStrip>("SSActiveTabs2");
    ASSERT_TRUE(sub.selectTab(sub.findTabByKey(2)));
    panel->form.getOptionGroup("optMS1Mode").select(2);
    QApplication::processEvents();
    for (const char* name :
         {"cmdProfile", "cmdCalibratePeakWidth", "cmdCalibrateMassAxis", "cmdContinuousProfile"})
        EXPECT_TRUE(view.widgetOf(name)->isVisible()) << name;
    EXPECT_NE(saveScreenshot(view, "tunePanel_ManualTune_QuadActions",
                             screenshotFolder(QTOF_SCREENSHOT_DIR)),
              "");

    ScriptedFileDialog dialog;
    FileDialogOverride dialogOverride{dialog};
    dialog.choose(folder() + "view.tun");
    ASSERT_TRUE(tabs.selectTab(tabs.findTabByKey(5)));
    QApplication::processEvents();
    auto* saveAs = qobject_cast<QPushButton*>(view.widgetOf("cmdFiles(1)"));
    ASSERT_NE(saveAs, nullptr);
    QTest::mouseClick(saveAs, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(std::filesystem::exists(folder() + "view.tun"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(view.widgetOf("txtTuneFileName"))->text(), "view.tun");
    EXPECT_EQ(qobject_cast<QLineEdit*>(view.widgetOf("txtCurrentTuneFile"))->text(), "view.tun");
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_NE(saveScreenshot(view, "tunePanel_InstrumentState_TuneFileSaved",
                             screenshotFolder(QTOF_SCREENSHOT_DIR)),
              "");
}
} // namespace
