// The tune panel on the tuning instrument: created through the class
// registry with its window (off screen) over the real driver online on the
// real Velmond, initialised at creation; a setpoint put by another client of
// the driver on another thread reaches the panel's notification buffer as
// the driver's change notification, delivered on the panel's thread by its
// 50 ms timer. A screenshot of the live panel is saved.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "Brannock.h"
#include "prompt.h"
#include "qtExecutor.h"
#include "qtServices.h"
#include "screenshot.h"
#include "tuningInstrument.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

namespace tunePanelFirmwareTest {

namespace {

bool until(const std::function<bool()>& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QEventLoop events;
        QTimer::singleShot(20, &events, &QEventLoop::quit);
        events.exec();
    }
    return condition();
}

TEST(TunePanelFirmwareTest, ASetpointPutByAnotherClientReachesThePanelOnItsThread) {
    TuningInstrument instrument;
    std::string why;
    ASSERT_TRUE(instrument.start(&why)) << why;
    // Initialise at creation, so that the notification buffer exists.
    const std::string preferences = instrument.tuneFolder() + "TunePreferences.xml";
    std::string text = readWholeFile(preferences);
    const std::string deferred = "<RunTuneUIInTellurbeckApp>Yes</RunTuneUIInTellurbeckApp>";
    ASSERT_NE(text.find(deferred), std::string::npos);
    text.replace(text.find(deferred), deferred.size(),
                 "<RunTuneUIInTellurbeckApp>No</RunTuneUIInTellurbeckApp>");
    writeWholeFile(preferences, text);

    useOffscreenPlatform();
    static int argc = 1;
    static char name[] = "e2e_tests";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    {
        const ExecutorBinding binding(std::make_shared<QtExecutor>());
        const QtUiServices services;
        ScopedScriptedPrompt prompts; // no box waits for a user here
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
