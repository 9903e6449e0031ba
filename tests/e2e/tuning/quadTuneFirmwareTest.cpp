// The quad tune module on the tunable instrument: the real firmware runs each
// profile (a type 111 cycle) through the real driver, the emulated
// quadrupole's pass band follows the DAC words of the peak width in force,
// and the tune spectrum display control (its window off screen) draws the
// profiles. A profile's peak moves with the mass-offset word as the emulated
// truth says; a check tune of Wide, Medium and Narrow writes rows whose
// centres and widths are the truth's within one profile step, posts its
// three blocks and leaves the peak width at Narrow and the transients as they
// were; the profile buttons' scans draw both plots, kept as a screenshot.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Corriban.h"
#include "QuadTune.h"
#include "TuneSpecView.h"
#include "clsTOFGlobals.h"
#include "controls.h"
#include "quadTuneSupport.h"
#include "screenshot.h"
#include "support/emulatedQuadrupole.h"
#include "support/flightTimeCalibration.h"
#include "support/tuningInstrument.h"
#include "tuneMessageQueue.h"

namespace quadTuneFirmwareTest {

namespace {

// The wait-for-ready form's stand-in: the user-interface loop runs until the
// driver reports the instrument ready (at most 30 s).
class ReadyHost : public QuadTuneHost {
  public:
    explicit ReadyHost(TuningInstrument& instrument) : instrument_(instrument) {}
    bool WaitForReady() override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The setpoints just written reach the firmware first.
        pump(1000);
        while (instrument_.host().instance().GetInstrumentRunState() != kTofReady) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            pump(20);
        }
        return true;
    }

  private:
    static void pump(int milliseconds) {
        QEventLoop events;
        QTimer::singleShot(milliseconds, &events, &QEventLoop::quit);
        events.exec();
    }
    TuningInstrument& instrument_;
};

// The DAC words in force: near each peak width's truth, off by known amounts.
double kWords[4][3] = {{2100, 2095, 2090},  // mass gain
                       {2010, 2030, 1969},  // mass offset
                       {2060, 2060, 2080},  // width gain
                       {2636, 2543, 1990}}; // width offset

// The board's flight-time law, stored as the driver's calibration too; a
// calibration at the instrument's settings then puts the profiles' summed
// flight-time ranges on their masses.
constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;

// Where the profile of an ion of m/z m peaks, and its FWHM there.
emulatedQuadrupole::Words wordsOf(int pw) {
    return {kWords[0][pw], kWords[1][pw], kWords[2][pw], kWords[3][pw]};
}
double truthCentre(int pw, double m) {
    return emulatedQuadrupole::centre(wordsOf(pw), m);
}
double truthWidth(int pw, double m) {
    return emulatedQuadrupole::width(wordsOf(pw), m);
}

// Runs a step of the module; its error, if any, fails the test with its text.
template <class Step>
bool ran(Step&& step, TuningInstrument& instrument) {
    try {
        step();
        return true;
    } catch (const VbError& e) {
        ADD_FAILURE() << e.number() << " " << e.source() << ": " << e.description() << "\n"
                      << instrument.driverLog();
        return false;
    }
}

std::vector<std::string> splitRow(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ','))
        fields.push_back(field.substr(field.find_first_not_of(' ')));
    return fields;
}

TEST(QuadTuneFirmwareTest, ProfilesAndTheCheckTuneFollowTheEmulatedQuadrupole) {
    TuningInstrumentOptions options = TuningInstrumentOptions::tunable("R4807A");
    options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
    TuningInstrument instrument(options);
    // The high mass inside the method's short transient. The profiles keep
    // the shipped 1000 transients of the 160 cm tube (the driver knows the
    // R4807A): with fewer, the Medium band's summed isotope widens past the
    // tolerance below.
    {
        const std::string path = instrument.tuneFolder() + "TuneParams.xml";
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const auto& [from, to] :
             {// Inside the method's short transient (to 1700 m/z) and strong.
              std::pair<std::string, std::string>{"<mz2>1722.67481<", "<mz2>906.825727<"}}) {
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from))
                text.replace(at, from.size(), to);
        }
        std::ofstream(path) << text;
    }
    std::string why;
    ASSERT_TRUE(instrument.start(&why)) << why;
    const std::string calibrated =
        flightTimeCalibration::calibrate(instrument, kBoardT0Ns, kBoardNsPerSqrtMz);
    ASSERT_TRUE(calibrated.empty()) << calibrated;
    // The tune view, where the tuning side works.
    ComPtr<IMSControl> msControl;
    ASSERT_EQ(instrument.driver().queryInterface(msControl), S_OK);
    ASSERT_EQ(msControl->put_ViewContext(ViewContext_Tune), S_OK);
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument.driver().queryInterface(setpoints), S_OK);
    const int32_t dacIndexes[4] = {SetpointIndexes::eMassGain, SetpointIndexes::eMassOffset,
                                   SetpointIndexes::eWidthGain, SetpointIndexes::eWidthOffset};
    const auto putWords = [&] {
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(setpoints->put_SetpointValue(
                          dacIndexes[k], 0, 0,
                          quadDoubleArray({kWords[k][0], kWords[k][1], kWords[k][2], 0.0})),
                      S_OK);
    };
    putWords();
    // The preamplifier offset where the emulated detector's baseline is 0,
    // as a detector tune leaves it: the profiles' sums then hold the ions.
    ASSERT_EQ(setpoints->put_SetpointValue(SetpointIndexes::ePreAmpOffset, 0, 0, Variant(12.0)),
              S_OK);

    useOffscreenPlatform();
    static int argc = 1;
    static char name[] = "e2e_tests";
    static char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ScopedTuneEventPump pump([] { QApplication::processEvents(); });
    {
        ComPtr<_ZIDATuneSpecCtl> control;
        ASSERT_EQ(createInstance(CLSID_ZIDATuneSpecCtl, control), S_OK);
        ComPtr<IZIDATuneSpecCtlWindow> window;
        ASSERT_EQ(control.queryInterface(window), S_OK);
        void* widget = nullptr;
        ASSERT_EQ(window->GetWindow(&widget), S_OK);
        ASSERT_NE(widget, nullptr);
        auto* view = static_cast<TuneSpecView*>(static_cast<QWidget*>(widget));
        view->resize(1246, 392);
        view->show();
        const ComPtr<clsTOFGlobals> globals = makeComObject<clsTOFGlobals>();
        ComPtr<IUnknown> service;
        ASSERT_EQ(globals->GetSignalBufferService(service.put()), S_OK);
        ASSERT_EQ(control->Init(service.get()), S_OK);

        ReadyHost host(instrument);
        QuadTune quad(host);
        TextBox status("txtAutotuneStatus");
        QuadTuneUIControls controls;
        controls.status = &status;
        ASSERT_TRUE(ran(
            [&] { quad.InitializeQuadTune(false, control, controls, "Wide", "ESI", "Positive"); },
            instrument));
        ComPtr<_TuneGlobals> tuneGlobals;
        ASSERT_EQ(createInstance(CLSID_TuneGlobals, tuneGlobals), S_OK);
        int32_t transientsIndex = 0;
        ASSERT_EQ(tuneGlobals->GetNumTransTuneSPForCurrentSamplingRate(&transientsIndex), S_OK);
        const double transientsBefore = instrument.setpointValue(transientsIndex);

        // One profile of the Wide band, then the same with the mass offset 41
        // counts higher (the peak 41 / 204.75 m/z higher) and the width offset
        // 51 counts lower (the peak 51 / 204.75 m/z wider).
        ASSERT_EQ(
            setpoints->put_SetpointValue(SetpointIndexes::ePeakWidth, 0, 0, Variant(int16_t{2})),
            S_OK);
        ProfileParams profile;
        quad.BuildQuadProfileParams(profile);
        const double mz1 = quad.params().mz1;
        ProfilePeak first;
        ASSERT_TRUE(ran([&] { first = quad.TuneProfile(0, profile, true); }, instrument));
        EXPECT_NEAR(first.center, truthCentre(2, mz1), profile.step);
        EXPECT_NEAR(first.width, truthWidth(2, mz1), profile.step);
        kWords[1][2] = 2010; // the mass axis on its truth
        kWords[3][2] = 1939; // 51 counts lower
        putWords();
        ProfilePeak second;
        ASSERT_TRUE(ran([&] { second = quad.TuneProfile(0, profile, true); }, instrument));
        EXPECT_NEAR(second.center, truthCentre(2, mz1), profile.step);
        EXPECT_NEAR(second.width, truthWidth(2, mz1), profile.step);
        EXPECT_NEAR(second.center - first.center, 41.0 / 204.75, profile.step);
        EXPECT_NEAR(second.width - first.width, 51.0 / 204.75, profile.step);

        // Check tune, Wide first.
        bool finished = false;
        ASSERT_TRUE(ran([&] { finished = quad.QuadCheckTune({2, 1, 0}); }, instrument));
        EXPECT_TRUE(finished);
        EXPECT_EQ(instrument.setpointValue(SetpointIndexes::ePeakWidth), 0.0);
        EXPECT_EQ(instrument.setpointValue(transientsIndex), transientsBefore);
        size_t blocks = 0;
        for (size_t at = status.text().find("Check Quad Tune Results for ");
             at != std::string::npos;
             at = status.text().find("Check Quad Tune Results for ", at + 1))
            ++blocks;
        EXPECT_EQ(blocks, 3u);

        std::vector<std::string> rows;
        for (const auto& entry :
             std::filesystem::directory_iterator(instrument.tuneFolder() + "Logfiles")) {
            if (entry.path().filename().string().rfind("QuadTuneLog_", 0) != 0)
                continue;
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("Wide,", 0) == 0 || line.rfind("Medium,", 0) == 0 ||
                    line.rfind("Narrow,", 0) == 0)
                    rows.push_back(line.substr(0, line.find('\r')));
        }
        ASSERT_EQ(rows.size(), 3u);
        // One step of the profiles as the firmware runs them (whole steps of
        // its mass DAC, 4000 / 65535 m/z).
        const double steps[3] = {0.1221, 0.2441, 0.5493};
        for (size_t r = 0; r < 3; ++r) {
            const std::vector<std::string> f = splitRow(rows[r]);
            ASSERT_EQ(f.size(), 15u) << rows[r];
            const int pw = f[0] == "Wide" ? 2 : f[0] == "Medium" ? 1 : 0;
            EXPECT_EQ(static_cast<int>(2 - r), pw);
            const double mz2 = quad.params().mz2;
            const double tolerance = steps[pw];
            EXPECT_NEAR(std::stod(f[1]), truthCentre(pw, mz1), tolerance) << rows[r];
            EXPECT_NEAR(std::stod(f[3]), truthCentre(pw, mz2), tolerance) << rows[r];
            EXPECT_NEAR(std::stod(f[5]), truthWidth(pw, mz1), tolerance) << rows[r];
            EXPECT_NEAR(std::stod(f[7]), truthWidth(pw, mz2), tolerance) << rows[r];
            EXPECT_EQ(std::stod(f[13]), kWords[0][pw]) << rows[r];
        }

        // The profile buttons' scans of the Wide band: both plots drawn.
        ASSERT_EQ(
            setpoints->put_SetpointValue(SetpointIndexes::ePeakWidth, 0, 0, Variant(int16_t{2})),
            S_OK);
        quad.DoProfileScans(profile);
        QApplication::processEvents();
        EXPECT_EQ(instrument.setpointValue(transientsIndex), transientsBefore);
        EXPECT_FALSE(
            saveScreenshot(*view, "quadProfilePlots", screenshotFolder(QTOF_SCREENSHOT_DIR))
                .empty());
        control->DisableAllPlots();
        control.reset();
        QApplication::processEvents();
    }
}

} // namespace

} // namespace quadTuneFirmwareTest
