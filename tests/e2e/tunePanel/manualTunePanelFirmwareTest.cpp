// The tune panel's manual tune on the tunable instrument: one R4807A tuning
// instrument and one panel, created through the class registry with its
// window off screen and switched into the tune view, serve every case. An
// operator's Enter in "Lens1" beyond its limit turns the box red with the
// range message and leaves the instrument's Lens1 alone; a mouse press on
// the box ranges the manual ramp around the driver's value; Enter with the
// tune response's optimum applies it and the highest point the full plot
// shows above its baseline rises as the transmission the server's console
// reports. A change of the peak width writes it and the isolation-window
// values of the tune parameters into the driver; the TOF energy offset moves
// every member the instrument has, in the driver and in the firmware's
// words, once applied, though the boxes were refreshed from the driver
// before Apply; a rate applied with Enter leaves the driver with its
// transients. A tune file saved under a new name and loaded back after a
// change of Lens1 restores it, and both tune-file boxes follow.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "Corriban.h"
#include "QtSpectrumPlot.h"
#include "SpectrumFeed.h"
#include "TunePanelView.h"
#include "TuneSpecView.h"
#include "atom.h"
#include "dataContainer.h"
#include "fileDialog.h"
#include "parameterBlock.h"
#include "rampServer.h"
#include "screenshot.h"
#include "structuredStorage.h"
#include "support/atomClient.h"
#include "support/consoleClient.h"
#include "support/readyInstrument.h"
#include "tof_optimize_ui.h"
#include "tunePanel/tunePanelSuite.h"
#include "uiServices.h"
#include "vbcompat.h"

namespace manualTunePanelFirmwareTest {

namespace {

constexpr int32_t kLens1 = 77;
// The optimum and width of Lens1's height in the tune response
// (config/instrument/tuneResponse.txt).
constexpr double kLens1Optimum = 1.2;
constexpr double kLens1Width = 3.0;
// The board's mass axis, t = t0 + k sqrt(m/z).
constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;

bool until(const std::function<bool()>& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QEventLoop events;
        QTimer::singleShot(20, &events, &QEventLoop::quit);
        events.exec();
    }
    return condition();
}

class ManualTunePanelFirmwareTest : public TunePanelSuite {
  protected:
    static void SetUpTestSuite() {
        // The driver's model is the firmware's flavour: the extended Q-TOF's
        // block words (Hex2DC in word 233, ExtractorDC in 333).
        // The stored calibration is the board's axis, so that a ramp finds
        // its calibrant where the board puts it.
        TuningInstrumentOptions options = TuningInstrumentOptions::tunable("R4807A");
        options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
        if (!startInstrument(options))
            return;
        // The panel initialises at creation.
        runPanelHere(instrument_->tuneFolder());
        // The cases run the panel's waits themselves.
        startQt({.pump = false});
        if (!createPanel(false))
            return;
        view_ = static_cast<TunePanelView*>(window_);
        view_->activateWindow();
        ComPtr<IMSControl> control;
        if (SUCCEEDED(instrument_->driver().queryInterface(control)))
            control->put_ViewContext(ViewContext_Tune);
        // The Manual Tune page.
        TabStrip& tabs = panel_->form.get<TabStrip>("SSActiveTabs1");
        tabs.selectTab(tabs.findTabByKey(3));
        QApplication::processEvents();
    }
    static void TearDownTestSuite() {
        if (view_)
            view_->hide();
        view_ = nullptr;
        endSuite();
    }
    void SetUp() override {
        ASSERT_NE(instrument_, nullptr) << why_;
        ASSERT_NE(panel_, nullptr) << why_;
        ASSERT_NE(view_, nullptr);
        ASSERT_TRUE(panel_->m_bUIInitialized);
        prompts_->clear();
    }

    static TextBox& box(const std::string& name) { return panel_->form.get<TextBox>(name); }
    static void subTab(int key) {
        TabStrip& sub = panel_->form.get<TabStrip>("SSActiveTabs2");
        sub.selectTab(sub.findTabByKey(key));
        QApplication::processEvents();
    }
    // The operator types a text into a box and presses Enter.
    static void typeAndEnter(const std::string& name, const std::string& text) {
        auto* edit = qobject_cast<QLineEdit*>(view_->widgetOf(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
    }
    static Variant driverValue(int32_t index) {
        ComPtr<IQvlMSSetpoints> setpoints;
        Variant value;
        if (SUCCEEDED(instrument_->driver().queryInterface(setpoints)))
            setpoints->get_SetpointValue(index, 0, 0, &value);
        return value;
    }
    // Whether a parameter response or container of the link carries
    // `wanted` (within 0.01) in a parameter word within `seconds`, read on
    // a connection of its own from now on (the server drops a reader that
    // falls behind).
    static bool firmwareCarries(int word, double wanted, double seconds = 20.0) {
        AtomClient reader;
        if (!reader.connectTo(instrument_->server().atomPort()))
            return false;
        return !reader
                    .receiveWhere(
                        [&](const std::vector<uint32_t>& atom) {
                            const uint32_t type = atom[CAtom::ulType];
                            return (type == static_cast<uint32_t>(eTypeParameterResponse) ||
                                    type == static_cast<uint32_t>(eDataContainer)) &&
                                   atom.size() > static_cast<size_t>(kSetpointBlockWord + word) &&
                                   std::fabs(wordToFloat(atom[kSetpointBlockWord + word]) -
                                             wanted) < 0.01;
                        },
                        seconds)
                    .empty();
    }
    // The value column of a row of the console's listing; NaN when it is not listed.
    static double rowValue(const std::string& listing, const std::string& row) {
        const size_t at = listing.find("\t" + row + " ");
        double value = NAN;
        if (at != std::string::npos)
            std::sscanf(listing.c_str() + at + row.size() + 2, "%lf", &value);
        return value;
    }
    // The transmission of the last spectrum as the server's console reports
    // it ("tuneresponse"), with its listing.
    static double consoleTransmission(std::string& listing) {
        ConsoleClient console;
        if (!console.connectTo(instrument_->server().consolePort()) || !console.expect("->") ||
            !console.sendLine("tuneresponse"))
            return NAN;
        listing = console.readThrough("PreAmpOffset");
        const size_t at = listing.find("transmission ");
        double transmission = NAN;
        if (at != std::string::npos)
            std::sscanf(listing.c_str() + at + 13, "%lf", &transmission);
        return transmission;
    }
    // The highest point of the full plot above its baseline (the median of
    // its points: the detector's offset baseline lies under every peak), the
    // largest over a few spectra drawn after `settle` more have been drawn.
    // After a change the firmware carries, the frames to let pass are every
    // one the display may still hold from before it (the feed's pending
    // copies and waiting frames) and a few spectra in the driver's socket:
    // on a loaded machine the plot lags the firmware by that many.
    static constexpr int kFramesBehindTheFirmware =
        static_cast<int>(kMaxPendingSpectra + kMaxWaitingFrames) + 4;
    static double displayedHeight(int settle = kFramesBehindTheFirmware, int frames = 3) {
        ComPtr<IZIDATuneSpecCtlWindow> window;
        void* widget = nullptr;
        if (FAILED(panel_->ZIDATuneSpecCtl.queryInterface(window)) ||
            FAILED(window->GetWindow(&widget)) || !widget)
            return -1;
        QtSpectrumPlot* full =
            static_cast<TuneSpecView*>(static_cast<QWidget*>(widget))->fullPlot();
        const uint64_t start = full->plotStatistics().drawn;
        if (!until([&] { return full->plotStatistics().drawn >= start + settle; }, 30))
            return -1;
        double height = 0.0;
        for (int f = 0; f < frames; ++f) {
            const uint64_t at = full->plotStatistics().drawn;
            if (!until([&] { return full->plotStatistics().drawn > at; }, 30))
                return -1;
            std::vector<double> ys;
            for (const QPointF& p : full->series()->points())
                ys.push_back(p.y());
            if (ys.empty())
                return -1;
            std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
            const double baseline = ys[ys.size() / 2];
            height = std::max(height, *std::max_element(ys.begin(), ys.end()) - baseline);
        }
        return height;
    }

    static TunePanelView* view_;
};

TunePanelView* ManualTunePanelFirmwareTest::view_ = nullptr;

TEST_F(ManualTunePanelFirmwareTest, Lens1RefusesAValueBeyondItsLimitAndFollowsTheOptimum) {
    subTab(1);
    // Two widths above the optimum.
    const double off = kLens1Optimum + 2 * kLens1Width;
    typeAndEnter("txtOptics1Value(4)", CStr(off));
    ASSERT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
    ASSERT_TRUE(firmwareCarries(e_lens1, off));
    const double lowHeight = displayedHeight();
    std::string lowListing;
    const double lowTransmission = consoleTransmission(lowListing);
    ASSERT_GT(lowHeight, 0.0);
    ASSERT_GT(lowTransmission, 0.0) << lowListing;

    // Beyond the limit: red, the range message, the firmware's word as it was.
    typeAndEnter("txtOptics1Value(4)", "75");
    ASSERT_EQ(prompts_->count(), 1u);
    EXPECT_EQ(prompts_->texts()[0], "Invalid input for Lens1.\r\nFull valid setpoint range (both "
                                    "polarities) is -50 to 50\r\nCurrent polarity is Positive.");
    EXPECT_EQ(box("txtOptics1Value(4)").backColor(), kColorInvalid);
    EXPECT_NEAR(CDbl(driverValue(kLens1)).value(), off, 1e-6);
    // The instrument's Lens1 row, a few spectra later.
    ASSERT_GT(displayedHeight(2, 1), 0.0);
    std::string listing;
    consoleTransmission(listing);
    EXPECT_NEAR(rowValue(listing, "Lens1"), off, 0.01) << listing;
    // A mouse press ranges the manual ramp ten steps either side of the
    // driver's value; the refused text stays red.
    QTest::mousePress(view_->widgetOf("txtOptics1Value(4)"), Qt::LeftButton);
    QApplication::processEvents();
    const double held = CDbl(driverValue(kLens1)).value();
    EXPECT_EQ(panel_->form.get<Frame>("frmRamp").caption(), "Ramp Parameter:  Lens1");
    EXPECT_EQ(box("txtRampParamFrom").text(), CStr(held - 10 * 0.1));
    EXPECT_EQ(box("txtRampParamTo").text(), CStr(held + 10 * 0.1));
    EXPECT_EQ(box("txtRampParamStep").text(), "0.1");
    EXPECT_EQ(box("txtOptics1Value(4)").backColor(), kColorInvalid);
    EXPECT_FALSE(saveScreenshot(*view_, "tunePanelLive_Lens1RefusedAndRamp",
                                screenshotFolder(QTOF_SCREENSHOT_DIR))
                     .empty());

    // The optimum: applied, and the displayed height follows the response.
    prompts_->clear();
    typeAndEnter("txtOptics1Value(4)", CStr(kLens1Optimum));
    ASSERT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
    EXPECT_EQ(box("txtOptics1Value(4)").backColor(), kColorWindow);
    ASSERT_TRUE(firmwareCarries(e_lens1, kLens1Optimum));
    const double highHeight = displayedHeight();
    std::string highListing;
    const double highTransmission = consoleTransmission(highListing);
    const double expected = highTransmission / lowTransmission;
    EXPECT_GT(expected, 1.5) << lowListing << highListing;
    EXPECT_NEAR(highHeight / lowHeight, expected, 0.1 * expected)
        << lowHeight << " then " << highHeight << "\n"
        << lowListing << highListing;

    EXPECT_FALSE(
        saveScreenshot(*view_, "tunePanelLive_Lens1Optimum", screenshotFolder(QTOF_SCREENSHOT_DIR))
            .empty());
}

// A manual ramp of Lens1 through the ramp server and its window: the
// operator accepts the optimum the ramp found once the ramp has ended.
TEST_F(ManualTunePanelFirmwareTest, AManualRampOfLens1AppliesTheOptimumTheOperatorAccepts) {
    installQtRampChartView();
    // The ramp's wait runs Qt's loop, as a host's does.
    const ScopedTuneEventPump pump([] { QApplication::processEvents(); });
    const ScopedTuneEventWait wait(waitForQtEvents);
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
    double minimum = 0.0;
    double maximum = 0.0;
    ASSERT_EQ(setpoints->SetpointMin(kLens1, &minimum), S_OK);
    ASSERT_EQ(setpoints->SetpointMax(kLens1, &maximum), S_OK);
    // Seven points a step apart from 0 (the lens takes the polarity's
    // sign), the response's optimum among them.
    const double step = 1.2;
    const double from = std::max(minimum, 0.0);
    panel_->setRampParameterName("Lens1");
    box("txtRampParamFrom").setText(CStr(from));
    box("txtRampParamTo").setText(CStr(std::min(maximum, from + 6 * step)));
    box("txtRampParamStep").setText(CStr(step));
    box("txtSettlingTime").setText("10");
    panel_->calMassListGrid().setDataSource(panel_->GetRecordSet());
    // The first calibrant of the default list inside the method's range.
    SafeArray list(VT_R8, {{0, 0}});
    ASSERT_EQ(panel_->m_TuneLibFunctions->GetDefaultMassList(Bstr("ESI"), Bstr("Positive"), &list),
              S_OK);
    double mass = 0.0;
    for (const double m : list.data<double>())
        if (mass == 0.0 && m > 100.0 && m < 1700.0)
            mass = m;
    ASSERT_GT(mass, 0.0);
    panel_->UltraGridRowInsert({"true", CStr(mass)});
    const Variant collisionEnergy = driverValue(SetpointIndexes::eTuneCollisionEnergy);
    subTab(7);

    // The operator's choice once the chart shows the finished ramp: the
    // highest point of the drawn response, then Accept.
    std::string rampShot;
    std::string panelShot;
    bool accepted = false;
    // The finished chart: its points and the step values under them.
    int drawnPoints = 0;
    QStringList stepLabels;
    QTimer watch;
    // Clicks and processed events can close and delete windows of the list
    // being walked: each is held by a guard that clears when it goes.
    const auto topLevelWindows = [] {
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            windows.emplace_back(w);
        return windows;
    };
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (const QPointer<QWidget>& w : topLevelWindows()) {
            auto* window = w ? dynamic_cast<tof_optimize_ui*>(w.data()) : nullptr;
            if (!window || accepted || !window->isVisible() ||
                window->messageLabel()->text() != "Done" || !window->acceptButton()->isVisible())
                continue;
            const auto series = window->chartView()->chart()->series();
            const auto* line = series.empty() ? nullptr : qobject_cast<QLineSeries*>(series.at(0));
            if (!line || line->count() == 0)
                continue;
            drawnPoints = line->count();
            const auto axes = window->chartView()->chart()->axes(Qt::Horizontal);
            auto* steps = axes.empty() ? nullptr : qobject_cast<QCategoryAxis*>(axes.at(0));
            stepLabels = steps ? steps->categoriesLabels() : QStringList();
            QPointF best = line->at(0);
            for (int i = 1; i < line->count(); ++i)
                if (line->at(i).y() > best.y())
                    best = line->at(i);
            QTest::mouseClick(window->chartView()->viewport(), Qt::LeftButton, {},
                              window->pointPosition(0, best.x(), best.y()));
            QApplication::processEvents();
            if (!window->acceptButton()->isEnabled())
                continue;
            rampShot = saveScreenshot(*window, "manualRamp_Lens1Window",
                                      screenshotFolder(QTOF_SCREENSHOT_DIR));
            panelShot = saveScreenshot(*view_, "tunePanelLive_ManualRampRunning",
                                       screenshotFolder(QTOF_SCREENSHOT_DIR));
            accepted = true;
            window->acceptButton()->click();
            return;
        }
    });
    watch.start(50);
    // No choice within a minute: the operator cancels, so the case ends.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        for (const QPointer<QWidget>& w : topLevelWindows())
            if (auto* window = w ? dynamic_cast<tof_optimize_ui*>(w.data()) : nullptr;
                window && window->isVisible())
                window->abortButton()->click();
    });
    giveUp.start(60000);
    const auto started = std::chrono::steady_clock::now();
    panel_->form.get<CommandButton>("cmdRamp(1)").click();
    watch.stop();
    giveUp.stop();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    ASSERT_TRUE(accepted) << (prompts_->count() ? prompts_->texts()[0] : "");
    EXPECT_EQ(panel_->m_RampResult, 0) << panel_->m_RampErrorMessage;
    EXPECT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
    EXPECT_LT(seconds, 60.0);
    const double applied = CDbl(driverValue(kLens1)).value();
    EXPECT_NEAR(applied, kLens1Optimum, step + 1e-3);
    // The points are the ones asked for: seven, a step apart from 0, as the
    // ramp returned them and as the chart drew them.
    QStringList requestedLabels;
    for (int p = 0; p <= 6; ++p)
        requestedLabels << QString::fromStdString(CStr(std::round((from + p * step) * 10) / 10));
    EXPECT_EQ(drawnPoints, 7);
    EXPECT_EQ(stepLabels, requestedLabels) << stepLabels.join(' ').toStdString();
    const RampArray2D<OPTIMUM_POINT_LIST>& raw = panel_->m_OptimumPointList_RawData;
    ASSERT_FALSE(raw.empty());
    ASSERT_EQ(raw.ubound(2), 6);
    for (int32_t p = 0; p <= 6; ++p) {
        ASSERT_EQ(raw(0, p).x.data<float>().size(), 1u) << "point " << p;
        EXPECT_NEAR(raw(0, p).x.data<float>()[0], from + p * step, 1e-4) << "point " << p;
    }
    ASSERT_FALSE(panel_->m_OptimumPointList.empty());
    EXPECT_EQ(panel_->m_RampParams.parameterNames, std::vector<std::string>{"Lens1"});
    EXPECT_TRUE(until([&] { return box("txtOptics1Value(4)").text() == CStr(applied); }, 10))
        << box("txtOptics1Value(4)").text() << " against " << applied;
    EXPECT_EQ(CDbl(driverValue(SetpointIndexes::eTuneCollisionEnergy)).value(),
              CDbl(collisionEnergy).value());
    EXPECT_FALSE(panel_->objRamper);
    EXPECT_TRUE(panel_->form.get<CommandButton>("cmdRamp(1)").enabled());
    // The manual ramp log of this ramp.
    std::string log;
    for (const auto& entry :
         std::filesystem::directory_iterator(instrument_->tuneFolder() + "Logfiles"))
        if (entry.path().filename().string().rfind("ManualRampTuneLog_", 0) == 0)
            log += readWholeFile(entry.path().string());
    EXPECT_NE(log.find("Ramping Setpoint[Lens1] from ["), std::string::npos) << log;
    EXPECT_NE(log.find("Selected Optimal Value(s):\r\n" + CStr(applied)), std::string::npos) << log;
    EXPECT_FALSE(rampShot.empty());
    EXPECT_FALSE(panelShot.empty());
    EXPECT_FALSE(saveScreenshot(*view_, "tunePanelLive_ManualRampDone",
                                screenshotFolder(QTOF_SCREENSHOT_DIR))
                     .empty());
    // The server and its window end before the suite's application.
    until([] { return !RampServer::running(); }, 10);
    RampServer::setChartPresenterFactory(nullptr);
}

TEST_F(ManualTunePanelFirmwareTest, APeakWidthChangeWritesItAndTheIsolationWindowValues) {
    subTab(2);
    ComboBox& widths = panel_->form.get<ComboBox>("cmbSelectPeakWidth");
    // Another client moved the medium isolation factor away from the file's -0.5.
    Variant factors = driverValue(139);
    ASSERT_TRUE(factors.vt() & VT_ARRAY);
    int32_t medium = 1;
    ASSERT_EQ(factors.parray()->putElement(std::span<const int32_t>(&medium, 1), Variant(2.5)),
              S_OK);
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(139, 0, 0, factors), S_OK);

    const int chosen = widths.listIndex() == 2 ? 0 : 2;
    widths.setListIndex(chosen);
    QApplication::processEvents();
    EXPECT_EQ(CDbl(driverValue(115)).value(), chosen);
    Variant element;
    ASSERT_EQ(driverValue(139).parray()->getElement(std::span<const int32_t>(&medium, 1), element),
              S_OK);
    EXPECT_NEAR(CDbl(element).value(), -0.5, 1e-6); // Medium/IsoWindowFactor of TuneParams.xml
    int32_t narrow = 0;
    ASSERT_EQ(driverValue(138).parray()->getElement(std::span<const int32_t>(&narrow, 1), element),
              S_OK);
    EXPECT_NEAR(CDbl(element).value(), 0.0, 1e-6); // Narrow/IsoWindowShift
    EXPECT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
}

TEST_F(ManualTunePanelFirmwareTest, TheEnergyOffsetMovesEveryMemberOnceApplied) {
    subTab(4);
    // This 160 cm Q-TOF's members, with their firmware words where the
    // block has one of their own.
    struct Member {
        int32_t setpoint;
        int word; // -1: none
    };
    const Member members[] = {{50, e_skim2},    {175, e_octDC2},  {178, e_qDC2},     {179, 333},
                              {54, e_ionFocus}, {58, e_slitLeft}, {59, e_slitRight}, {148, -1}};
    std::vector<double> before;
    for (const Member& m : members)
        before.push_back(CDbl(driverValue(m.setpoint)).value());
    const double applied = panel_->m_TOFEnergyOffsetApplied;
    typeAndEnter("txtTOFEnergyOffSet", CStr(applied + 2));
    ASSERT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
    EXPECT_EQ(panel_->m_TOFEnergyOffsetApplied, applied + 2);
    // Before Apply the driver's values come into the boxes, as the
    // notification of a change another client made to a setpoint no box
    // shows does (the earlier case's isolation windows, delivered late on a
    // loaded machine): the moves stay in the members' boxes.
    panel_->UpdateAllSetpoints(-999);
    EXPECT_EQ(box("txtCollisionEnergy").text(), CStr(before.back() + 2));
    panel_->form.get<CommandButton>("cmdApply").click();
    QApplication::processEvents();
    ASSERT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
    // Apply writes synchronously: every member is in the driver now.
    for (size_t i = 0; i < std::size(members); ++i) {
        SCOPED_TRACE(members[i].setpoint);
        EXPECT_NEAR(CDbl(driverValue(members[i].setpoint)).value(), before[i] + 2, 1e-6);
        if (members[i].word >= 0) {
            EXPECT_TRUE(firmwareCarries(members[i].word, before[i] + 2, 5.0));
        }
    }
}

// The operator picks APCI in the source list: the tune source and the
// starting values of its fields reach the driver (the file's values for the
// installed ESI's positive mode; the fragmentor less 20 on a 160 cm tube),
// read back from it; the rows of APCI show. ESI again at the end.
TEST_F(ManualTunePanelFirmwareTest, AnotherSourceWritesItsTypeAndStartingValues) {
    // The list as the operator's choice reaches it (the view sets the model's index).
    ComboBox& list = panel_->form.get<ComboBox>("SelectSourceType");
    const int apci = list.findItem("APCI");
    ASSERT_GE(apci, 0);
    ASSERT_TRUE(list.setListIndex(apci));
    QApplication::processEvents();
    ASSERT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
    EXPECT_EQ(panel_->GetSelectedIonSource(), 7);
    EXPECT_EQ(CDbl(driverValue(117)).value(), 7.0);
    const std::pair<int32_t, double> started[] = {{97, 325},   {123, 325}, {99, 5},   {100, 30},
                                                  {121, 4000}, {125, 4},   {101, 155}};
    for (const auto& [setpoint, value] : started)
        EXPECT_NEAR(CDbl(driverValue(setpoint)).value(), value, 1e-6) << setpoint;
    EXPECT_TRUE(view_->widgetOf("txtSource(5)")->isVisibleTo(view_));
    EXPECT_FALSE(view_->widgetOf("txtSource(8)")->isVisibleTo(view_));
    EXPECT_EQ(box("txtSource(4)").text(), "4000");
    // The whole panel applies the new source's fields without a complaint.
    panel_->form.get<CommandButton>("cmdApply").click();
    QApplication::processEvents();
    EXPECT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
    ASSERT_TRUE(list.setListIndex(list.findItem("ESI")));
    QApplication::processEvents();
    EXPECT_EQ(CDbl(driverValue(117)).value(), 0.0);
}

// The labels the driver gives: the source names, the compressor's Cell
// fields (the driver knows the R4807A), the vacuum rows; the vacuum values
// filled from the driver's actuals.
TEST_F(ManualTunePanelFirmwareTest, TheLabelsAndVacuumReadoutsComeFromTheDriver) {
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IQvlMSActuals> actuals;
    ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
    ASSERT_EQ(instrument_->driver().queryInterface(actuals), S_OK);
    auto setpointText = [&](int32_t index, bool units) {
        Bstr text;
        EXPECT_EQ(units ? setpoints->SetpointUnits(index, &text)
                        : setpoints->SetpointLabel(index, &text),
                  S_OK);
        return text.str();
    };
    auto actualText = [&](int32_t index, bool units) {
        Bstr text;
        EXPECT_EQ(units ? actuals->ActualUnits(index, &text) : actuals->ActualLabel(index, &text),
                  S_OK);
        return text.str();
    };
    auto caption = [](const std::string& name) { return panel_->form.get<Label>(name).caption(); };
    EXPECT_EQ(caption("lblSourceName(0)"), setpointText(97, false));
    EXPECT_EQ(caption("lblSourceUnits(0)"), actualText(0, true));
    for (int32_t index : {175, 176, 177})
        EXPECT_EQ(caption("lblCellName(" + std::to_string(index - 167) + ")"),
                  setpointText(index, false));
    EXPECT_EQ(caption("lblOptics2Name(11)"), setpointText(193, false));
    EXPECT_EQ(caption("lblDiagnosticName(9)"), actualText(38, false));
    EXPECT_EQ(caption("lblDiagnosticUnit(1)"), actualText(5, true));
    panel_->UpdateAllActuals(-999, Variant(int16_t(-999)));
    for (int position : {0, 1, 9}) {
        const std::string value =
            panel_->form.get<Label>("lblDiagnosticValue(" + std::to_string(position) + ")")
                .caption();
        EXPECT_FALSE(value.empty()) << position;
    }
    Bstr formatted;
    ASSERT_EQ(panel_->m_Globals->GetFormattedActual(38, &formatted), S_OK);
    EXPECT_EQ(caption("lblDiagnosticValue(9)"), formatted.str());
}

TEST_F(ManualTunePanelFirmwareTest, ATuneFileSavedAsAndLoadedBackRestoresLens1) {
    ScriptedFileDialog dialog;
    FileDialogOverride dialogOverride{dialog};
    TabStrip& tabs = panel_->form.get<TabStrip>("SSActiveTabs1");
    tabs.selectTab(tabs.findTabByKey(5));
    QApplication::processEvents();
    const std::string path = instrument_->tuneFolder() + "e2e.tun";
    std::filesystem::remove(path);
    const double saved = CDbl(driverValue(kLens1)).value();
    dialog.choose(path);
    QTest::mouseClick(view_->widgetOf("cmdFiles(1)"), Qt::LeftButton);
    ASSERT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
    EXPECT_EQ(box("txtTuneFileName").text(), "e2e.tun");
    EXPECT_EQ(box("txtCurrentTuneFile").text(), "e2e.tun");
    ASSERT_TRUE(std::filesystem::exists(path));
    {
        // A compound file the structured storage reads back.
        ComPtr<IStorage> storage;
        EXPECT_EQ(StgOpenStorage(Bstr(path), STGM_READ | STGM_SHARE_DENY_WRITE, storage.put()),
                  S_OK);
        EXPECT_TRUE(storage);
    }
    EXPECT_FALSE(
        saveScreenshot(*view_, "tunePanelLive_TuneFileSaved", screenshotFolder(QTOF_SCREENSHOT_DIR))
            .empty());

    // Lens1 moved and applied.
    tabs.selectTab(tabs.findTabByKey(3));
    subTab(1);
    typeAndEnter("txtOptics1Value(4)", CStr(saved + 3));
    panel_->form.get<CommandButton>("cmdApply").click();
    QApplication::processEvents();
    ASSERT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
    ASSERT_NEAR(CDbl(driverValue(kLens1)).value(), saved + 3, 1e-6);

    // The load: the boxes and the fields follow the driver's notification.
    box("txtTuneFileName").setText("");
    box("txtCurrentTuneFile").setText("");
    dialog.choose(path);
    panel_->form.get<CommandButton>("cmdFiles(2)").click();
    ASSERT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
    EXPECT_NEAR(CDbl(driverValue(kLens1)).value(), saved, 1e-6);
    EXPECT_TRUE(until([] { return box("txtTuneFileName").text() == "e2e.tun"; }, 10));
    EXPECT_EQ(box("txtCurrentTuneFile").text(), "e2e.tun");
    EXPECT_EQ(box("txtOptics1Value(4)").text(), CStr(saved));
    EXPECT_EQ(dialog.count(), 2u);
}

// Last: it changes the tune transients the other cases' spectra take.
TEST_F(ManualTunePanelFirmwareTest, ARateAppliedWithEnterLeavesTheDriverWithItsTransients) {
    subTab(5);
    typeAndEnter("txtAdvancedMS2Value(6)", "4");
    ASSERT_EQ(prompts_->count(), 0u) << prompts_->texts()[0];
    EXPECT_EQ(box("txtAdvancedMS2Value(7)").text(), "250");
    double transients = 0.0;
    ASSERT_EQ(panel_->m_Globals->CalcNumTransientsForScanRate(4.0, &transients), S_OK);
    int32_t setpoint = 0;
    ASSERT_EQ(panel_->m_TuneLibFunctions->GetNumTransTuneSPForCurrentSamplingRate(&setpoint), S_OK);
    EXPECT_EQ(CDbl(driverValue(setpoint)).value(), Round(transients, 0).value());
    EXPECT_EQ(CDbl(driverValue(172)).value(), 4.0);
}

} // namespace

} // namespace manualTunePanelFirmwareTest
