// The TOF check-tune report on the tunable instrument: the tune panel with
// its window (off screen) and the real spectrum display over the real
// driver on the real Velmond calibrates (the check tune's calibration on),
// measures the calibrants, writes the report folder with its options, its
// results document and the display's four graphics, and the report program
// beside the panel's library renders the PDF. Every default calibrant inside
// the mass range is in the results within 3 ppm; the PDF's first page is
// kept as a picture.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>

#include "Kestrune.h"
#include "reports/ZIDATuneReports.h"
#include "screenshot.h"
#include "tuneFiles.h"
#include "tunePanel/tunePanelSuite.h"
#include "vbcompat.h"

namespace tuneReportFirmwareTest {

namespace {

namespace fs = std::filesystem;

bool until(const std::function<bool()>& condition, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < end) {
        QEventLoop events;
        QTimer::singleShot(20, &events, &QEventLoop::quit);
        events.exec();
    }
    return condition();
}

class TuneReportFirmwareTest : public TunePanelSuite {
  protected:
    void TearDown() override { endSuite(); }
};

TEST_F(TuneReportFirmwareTest, ACheckTuneLeavesItsFolderAndPdfWithEveryCalibrantWithin3Ppm) {
    ASSERT_TRUE(startInstrument(TuningInstrumentOptions::tunable())) << why_;
    const std::string tune = instrument_->tuneFolder();
    runPanelHere(tune);
    replaceElement(tune + "TunePreferences.xml", "CalibrateWhenDoingACheckTOFTune", "Yes");
    replaceElement(tune + "TuneParams.xml", "NumberSpectraToAverageInReports", "3");

    startQt({.pump = false, .noReportViewer = true});
    // The display live on the driver's signal buffer, as the panel's start
    // and the autotune launch leave it.
    ASSERT_TRUE(createPanel(true)) << why_;
    zida_tunecntrl* panel = panel_;
    ASSERT_EQ(panel->ZIDATuneSpecCtl->PrepareSpecCtlForAutotune(), S_OK);
    until([] { return false; }, 1); // the display takes its first spectra

    try {
        panel->GenerateAndShowTOFTuneReport("TOFChecktune", TOFChecktune, typeLens2TuneResult{});
    } catch (const VbError& e) {
        FAIL() << e.number() << " " << e.source() << ": " << e.description();
    }
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(tune + "Reports"))
        if (e.is_directory())
            folders.push_back(e.path());
    ASSERT_EQ(folders.size(), 1u);
    const fs::path folder = folders[0];
    EXPECT_EQ(folder.filename().string().rfind("TOFChecktune_Positive_", 0), 0u);
    for (const char* file : {"options.xml", "TOFTuneResults.xml", "FullSpectrum.emf"})
        EXPECT_TRUE(fs::exists(folder / file)) << file;
    size_t graphics = 0;
    for (const auto& e : fs::directory_iterator(folder))
        graphics += e.path().extension() == ".emf";
    EXPECT_EQ(graphics, 4u);
    EXPECT_TRUE(until([&] { return fs::exists(folder / "TOFChecktune.pdf"); }, 60));

    XmlDocument results;
    ASSERT_TRUE(results.loadFile((folder / "TOFTuneResults.xml").string()));
    pugi::xml_node spectrum =
        results.root().child("TOFTuneResults").child("PositiveResults").child("TTISpectrum");
    ComPtr<_TuneGlobals> tuneGlobals;
    ASSERT_EQ(createInstance(CLSID_TuneGlobals, tuneGlobals), S_OK);
    size_t inRange = 0;
    for (pugi::xml_node list : spectrum.children("MassList")) {
        const double mass = std::stod(xmlNodeText(list.child("ExpectedMass")));
        bool inside = false;
        ASSERT_EQ(tuneGlobals->IsThisMassInCurrentMassRange(mass, &inside), S_OK);
        if (!inside)
            continue;
        ++inRange;
        EXPECT_LE(std::fabs(std::stod(xmlNodeText(list.child("MassErrorInPPM")))), 3.0) << mass;
    }
    EXPECT_GE(inRange, 5u);

    const std::string picture = std::string(QTOF_SCREENSHOT_DIR) + "/tuneReport_checkTune_page1";
    fs::create_directories(QTOF_SCREENSHOT_DIR);
    if (std::system("command -v pdftoppm > /dev/null") == 0) {
        EXPECT_EQ(std::system(("pdftoppm -png -r 60 -singlefile -f 1 -l 1 '" +
                               (folder / "TOFChecktune.pdf").string() + "' '" + picture + "'")
                                  .c_str()),
                  0);
    }
}

} // namespace

} // namespace tuneReportFirmwareTest
