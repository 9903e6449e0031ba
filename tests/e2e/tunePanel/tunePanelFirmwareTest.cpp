// The tune panel on the tuning instrument: created through the class
// registry with its window (off screen) over the real driver online on the
// real Velmond, initialised at creation; a setpoint put by another client of
// the driver on another thread reaches the panel's notification buffer as
// the driver's change notification, delivered on the panel's thread by its
// 50 ms timer. A screenshot of the live panel is saved. Vent and Pump Down
// from the panel move the emulated vacuum and the driver's control state
// follows the board's shutdown line; a calibrant option reaches the
// firmware's calibrant valve word, as an observer of the link sees it.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "atom.h"
#include "dataContainer.h"
#include "parameterBlock.h"
#include "screenshot.h"
#include "support/readyInstrument.h"
#include "tunePanel/tunePanelSuite.h"
#include "vbcompat.h"

namespace tunePanelFirmwareTest {

namespace {

constexpr int kReadyRunState = 2;

bool until(const std::function<bool()>& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QEventLoop events;
        QTimer::singleShot(20, &events, &QEventLoop::quit);
        events.exec();
    }
    return condition();
}

// The deferred initialisation off: the panel initialises at creation.
void initialiseAtCreation(const TuningInstrument& instrument) {
    const std::string preferences = instrument.tuneFolder() + "TunePreferences.xml";
    std::string text = readWholeFile(preferences);
    const std::string deferred = "<RunTuneUIInTellurbeckApp>Yes</RunTuneUIInTellurbeckApp>";
    ASSERT_NE(text.find(deferred), std::string::npos);
    text.replace(text.find(deferred), deferred.size(),
                 "<RunTuneUIInTellurbeckApp>No</RunTuneUIInTellurbeckApp>");
    writeWholeFile(preferences, text);
}

// The panel on the started instrument, created through the class registry
// on a Qt thread with scripted boxes.
class LivePanelFirmwareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(instrument.start(&why)) << why;
        ASSERT_NO_FATAL_FAILURE(initialiseAtCreation(instrument));
        qt = std::make_unique<TunePanelQt>(TunePanelQtOptions{.pump = false});
        prompts = &qt->prompts();
        ASSERT_EQ(createInstance(CLSID_zida_tunecntrl, created), S_OK);
        panel = dynamic_cast<zida_tunecntrl*>(created.get());
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->m_bUIInitialized);
        ASSERT_EQ(prompts->count(), 0u) << prompts->texts()[0];
        // The tune method in view, as the host's switch into Tune leaves it:
        // the panel follows the driver's notifications only then.
        ComPtr<IMSControl> control;
        ASSERT_EQ(instrument.driver().queryInterface(control), S_OK);
        ASSERT_EQ(control->put_ViewContext(ViewContext_Tune), S_OK);
    }
    void TearDown() override {
        panel = nullptr;
        created.reset();
        if (qt)
            QApplication::processEvents();
        prompts = nullptr;
        qt.reset();
    }
    bool enabled(const std::string& name) { return panel->form.get<Control>(name).enabled(); }
    int32_t controlState() {
        ComPtr<IMSControl> control;
        MSControlStates state = ControlStates_Undetermined;
        if (FAILED(instrument.driver().queryInterface(control)) ||
            FAILED(control->get_ControlState(&state)))
            return -1;
        return state;
    }

    TuningInstrument instrument;
    std::unique_ptr<TunePanelQt> qt;
    ScriptedPrompt* prompts = nullptr;
    ComPtr<_zida_tunecntrl> created;
    zida_tunecntrl* panel = nullptr;
};

// Vent from the panel: the board's turbos stop, its shutdown line rises and
// the driver reports venting, then vented; the buttons follow its
// notifications. Pump Down spins the turbos up again, the driver reports
// pumping down and the firmware comes back to READY.
TEST_F(LivePanelFirmwareTest, VentAndPumpDownMoveTheInstrumentAndTheButtonsFollow) {
    ASSERT_TRUE(enabled("cmdVent"));
    ASSERT_FALSE(enabled("cmdPumpDown"));
    prompts->answer(PromptAnswer::Yes);
    panel->form.get<CommandButton>("cmdVent").click();
    ASSERT_EQ(prompts->count(), 1u) << prompts->texts().back(); // the warning, no time-out
    EXPECT_TRUE(controlState() == ControlStates_Venting || controlState() == ControlStates_Vented)
        << controlState();
    EXPECT_TRUE(until([&] { return controlState() == ControlStates_Vented; }, 30))
        << controlState();
    EXPECT_TRUE(until([&] { return enabled("cmdPumpDown") && enabled("cmdVent"); }, 5));

    panel->form.get<CommandButton>("cmdPumpDown").click();
    EXPECT_EQ(prompts->count(), 1u) << prompts->texts().back();
    AtomClient& observer = instrument.client();
    bool ready = false;
    EXPECT_TRUE(until(
        [&] {
            const std::vector<uint32_t> c = observer.receiveType(eDataContainer, 0.05);
            ready = ready || (c.size() > kContainerHeadWords && runStateOf(c) == kReadyRunState);
            return ready && controlState() != ControlStates_PumpingDown;
        },
        60))
        << controlState();
    EXPECT_TRUE(until([&] { return enabled("cmdVent") && !enabled("cmdPumpDown"); }, 5));
}

// A calibrant option from the panel reaches the firmware's calibrant valve
// word (0 off, 1 Cal A, 2 Cal B), as the link's containers carry it.
TEST_F(LivePanelFirmwareTest, ACalibrantOptionReachesTheFirmwaresValve) {
    AtomClient& observer = instrument.client();
    int seen = 0;    // blocks read
    float last = -1; // the valve word of the last
    // Sticky: until() asks once more after the condition held.
    const auto valveReads = [&](float wanted) {
        bool found = false;
        return until(
            [&] {
                const std::vector<uint32_t> a = observer.receiveWhere(
                    [](const std::vector<uint32_t>& atom) {
                        const uint32_t type = atom[CAtom::ulType];
                        return type == static_cast<uint32_t>(eTypeParameterResponse) ||
                               type == static_cast<uint32_t>(eDataContainer);
                    },
                    0.05);
                if (found || a.size() <= static_cast<size_t>(kSetpointBlockWord + e_cds_valve))
                    return found;
                ++seen;
                last = wordToFloat(a[kSetpointBlockWord + e_cds_valve]);
                return found = last == wanted;
            },
            20);
    };
    ComPtr<IMSControl> control;
    ASSERT_EQ(instrument.driver().queryInterface(control), S_OK);
    const auto bottle = [&] {
        MSCalibrateSolution solution = Calibrate_None;
        control->get_CalibrateSolution(&solution);
        return static_cast<int32_t>(solution);
    };
    OptionGroup& bottles = panel->form.getOptionGroup("optCalibSelection");
    bottles.select(1);
    EXPECT_EQ(bottle(), Calibrate_A);
    EXPECT_TRUE(valveReads(1.0f)) << seen << " blocks, the last " << last;
    bottles.select(0);
    EXPECT_EQ(bottle(), Calibrate_None);
    EXPECT_TRUE(valveReads(0.0f)) << seen << " blocks, the last " << last;
}

TEST(TunePanelFirmwareTest, ASetpointPutByAnotherClientReachesThePanelOnItsThread) {
    TuningInstrument instrument;
    std::string why;
    ASSERT_TRUE(instrument.start(&why)) << why;
    // Initialise at creation, so that the notification buffer exists.
    ASSERT_NO_FATAL_FAILURE(initialiseAtCreation(instrument));

    TunePanelQt qt(TunePanelQtOptions{.pump = false});
    {
        ScriptedPrompt& prompts = qt.prompts(); // no box waits for a user here
        ComPtr<_zida_tunecntrl> created;
        ASSERT_EQ(createInstance(CLSID_zida_tunecntrl, created), S_OK);
        auto* panel = dynamic_cast<zida_tunecntrl*>(created.get());
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->m_bUIInitialized);
        ASSERT_TRUE(panel->m_DDNotifier);
        ASSERT_TRUE(panel->m_DDNotifier->subscribed());
        EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
        void* widget = nullptr;
        ASSERT_EQ(panel->GetWindow(&widget), S_OK);
        ASSERT_NE(widget, nullptr);
        auto* view = static_cast<QWidget*>(widget);
        view->show();

        const std::string location = "ParameterValueFromIndex(127,0,0)";
        const std::thread::id panelThread = std::this_thread::get_id();
        bool arrived = false;
        bool onPanelThread = false;
        ScopedConnection watch = panel->m_DDNotifier->DeviceDriverNotificationOfChange.connect(
            [&](int32_t, std::string where, std::string, Variant) {
                if (where != location)
                    return;
                arrived = true;
                onPanelThread = std::this_thread::get_id() == panelThread;
            });
        ComPtr<IQvlMSSetpoints> setpoints;
        ASSERT_EQ(instrument.driver().queryInterface(setpoints), S_OK);
        HRESULT put = E_FAIL;
        std::thread client([&] {
            // A new value: a put of the value held reports no change.
            Variant value;
            put = setpoints->get_SetpointValue(127, 0, 0, &value);
            const VbResult<double> held = CDbl(value);
            if (SUCCEEDED(put))
                put = held ? setpoints->put_SetpointValue(127, 0, 0, Variant(held.value() + 1.0))
                           : E_FAIL;
        });
        client.join();
        ASSERT_EQ(put, S_OK);
        EXPECT_TRUE(until([&] { return arrived; }, 20)) << instrument.driverLog();
        EXPECT_TRUE(onPanelThread);
        EXPECT_FALSE(
            saveScreenshot(*view, "tunePanelLive", screenshotFolder(QTOF_SCREENSHOT_DIR)).empty());
        watch = ScopedConnection();
        view->hide();
        created.reset();
        QApplication::processEvents();
    }
}

} // namespace

} // namespace tunePanelFirmwareTest
