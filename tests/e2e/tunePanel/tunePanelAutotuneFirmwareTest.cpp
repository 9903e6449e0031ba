// An autotune from the tune panel on the tunable instrument: the panel with
// its window (off screen) and the real spectrum display over the real
// driver on the real Velmond starts a quick autotune in the real autotune
// server. Its status lines reach the status window in order and it ends
// with code 0; "Autotune.tun" is saved through the driver and archived, the
// tune history (engineering controls shown) holds the record, the
// operator's mass range, sampling rate and gain channel are back and the
// panel is enabled again. The switch to calibrant bottle B flushes the lines
// (the driver NOT READY for its flush delay, here 3 s): the wait dialog stays
// open through it and closes ready, and the tune goes on.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <regex>

#include "Kestrune.h"
#include "instrumentState/frmWaitForReady.h"
#include "screenshot.h"
#include "server/autotuneServer.h"
#include "tunePanel/tunePanelSuite.h"
#include "vbcompat.h"

namespace tunePanelAutotuneFirmwareTest {

namespace {

namespace fs = std::filesystem;
namespace sp = SetpointIndexes;

// The board's axis where the method's default calibration puts t0 (the
// quick tune starts from the default coefficients and fits the slope).
constexpr double kBoardT0Ns = 120.0;
constexpr double kBoardNsPerSqrtMz = 1400.0;

class TunePanelAutotuneFirmwareTest : public TunePanelSuite {
  protected:
    void TearDown() override { endSuite(); }
};

TEST_F(TunePanelAutotuneFirmwareTest, AQuickAutotuneEndsWithItsRecordAndThePanelEnabled) {
    TuningInstrumentOptions options = TuningInstrumentOptions::tunable();
    options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
    options.tuneTransients = 500.0;
    options.driverSettings.push_back("FlushLineDelay=3");
    ASSERT_TRUE(startInstrument(options)) << why_;
    TuningInstrument& instrument = *instrument_;
    const std::string tune = instrument.tuneFolder();
    runPanelHere(tune);
    replaceElement(tune + "TunePreferences.xml",
                   "newAutotuneStatus_WriteAutotuneStatusToTuneUIStatusWindow", "Yes");
    replaceElement(tune + "TuneParams.xml", "NumberSpectraToAverageInReports", "3");

    // The panel's pumped waits handle Qt's events too, as the host's do.
    startQt({.noReportViewer = true});
    ScriptedPrompt& prompts = *prompts_;
    ASSERT_TRUE(createPanel(true)) << why_;
    zida_tunecntrl* panel = panel_;
    ASSERT_TRUE(panel->m_bUIInitialized);
    // The engineering controls shown (their history frame among them): the
    // history is kept.
    panel->BackDoorAccessEnable(true);
    ASSERT_TRUE(panel->form.get<Control>("Frame13").visible());
    prompts.clear();

    const double range = instrument.setpointValue(sp::eenumLenOfTrans);
    const double samplingRate = instrument.setpointValue(sp::eBinWidth);
    const double gain = instrument.setpointValue(sp::eGainChannelSelect);
    // While the wait dialog is up, what the driver says of its readiness
    // (the dialog's own poll reads the same actual).
    ComPtr<IBrolDataAccess> access;
    ASSERT_EQ(panel->m_Globals->get_ICDA(access.put()), S_OK);
    size_t shownNotReady = 0;
    size_t shownReady = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (!frmWaitForReady::showing())
            return;
        Variant notReady;
        if (access->Get(Bstr("ACTUAL.NDR[NRDYSTATE]"), 0, &notReady) == S_OK)
            ++(CDbl(notReady).valueOr(0.0) != 0.0 ? shownNotReady : shownReady);
    });
    sampler.start(100);
    const auto started = std::chrono::steady_clock::now();
    panel->cmdAutotune_Click(2);
    sampler.stop();
    std::cout << "quick autotune from the panel: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms\n";
    // The server's last reference goes on the next turn of the event loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (AutotuneServer::running() != 0 && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        AutotuneServer::waitUntilAllEnded(20);
    }
    EXPECT_EQ(AutotuneServer::running(), 0);
    EXPECT_GT(shownNotReady, 0u) << "the wait dialog was not up while the lines flushed ("
                                 << shownReady << " samples ready)";
    EXPECT_EQ(frmWaitForReady::showing(), nullptr);

    const std::string window = panel->form.get<TextBox>("txtAutotuneStatus").text();
    // The lines in order: the server's, then the panel's end.
    const size_t completed = window.find("Autotune Completed Successfully");
    EXPECT_NE(completed, std::string::npos) << window;
    EXPECT_NE(window.find("Generating Report...", completed), std::string::npos) << window;
    EXPECT_LT(window.find("["), completed) << window;
    EXPECT_EQ(window.find("Autotune Aborted"), std::string::npos) << window;
    for (const std::string& text : prompts.texts())
        ADD_FAILURE() << text;

    EXPECT_TRUE(fs::exists(tune + "Autotune.tun"));
    size_t archived = 0;
    for (const auto& e : fs::directory_iterator(tune + "Logfiles"))
        archived += std::regex_match(e.path().filename().string(),
                                     std::regex(R"(Autotun_\d{8}_\d{6}\.tun)"));
    EXPECT_EQ(archived, 1u);
    Variant history;
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument.driver().queryInterface(setpoints), S_OK);
    ASSERT_EQ(setpoints->get_SetpointValue(sp::eTuneInfo, 0, 0, &history), S_OK);
    ASSERT_EQ(history.vt(), VT_BSTR);
    // The positive TOF tune's record (the second of eight, written last):
    // kind, polarity, the tuned range's upper m/z and the date and time.
    const std::string text = history.bstrVal().str();
    const std::regex record(R"(([^#]*#){1}TOFQuickAutotune\|Positive\|(\d+)\|[^#|]+#([^#]*#){6}1)");
    std::smatch fields;
    ASSERT_TRUE(std::regex_match(text, fields, record)) << text;
    EXPECT_TRUE(fields[2] == "1700" || fields[2] == "3200") << text;
    EXPECT_EQ(instrument.setpointValue(sp::eenumLenOfTrans), range);
    EXPECT_EQ(instrument.setpointValue(sp::eBinWidth), samplingRate);
    EXPECT_EQ(instrument.setpointValue(sp::eGainChannelSelect), gain);
    EXPECT_FALSE(panel->m_bAutotuneInProgress);
    EXPECT_TRUE(panel->m_bOKToSwitchContext);
    EXPECT_TRUE(panel->form.get<Control>("SSActiveTabs1").enabled());
    QApplication::processEvents();
}

} // namespace

} // namespace tunePanelAutotuneFirmwareTest
