// The TOF pane's "Start Autotune" on the tunable instrument: the tune panel
// with its window (off screen) and the real spectrum display over the real
// driver on the real Velmond, each run of the sequence the panel's own
// launch into the real autotune server in this process, the boxes scripted.
// Quick Tune in Positive runs one quick tune between its "Running" and
// "Completed" lines, puts the operator's instrument state back and leaves
// the tune report's folder; Check Tune in both polarities with the pause
// box set shows the calibrant-swap box once, after the positive run and
// before the negative one, with the bottle off while it is up and back
// after it (the driver in the tune view, where the tune polarity acts).
// "Optimize Lens 2" with RF selected writes the phase and the mass and
// voltage tables the server found, on the emulator's optimum, into the
// driver, as read back through it, and on into the firmware, which keeps
// the tables and plays them at the quad mass in its parameter responses.
// One instrument and one panel serve the cases.

// The driver's headers name members "signals", which Qt's keywords take.
#define QT_NO_KEYWORDS

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <set>

#include "Kestrune.h"
#include "server/autotuneServer.h"
#include "shell/variantArrays.h"
#include "support/readingClient.h"
#include "support/shippedResponse.h"
#include "tunePanel/tunePanelSuite.h"
#include "tuneResponse.h"
#include "vbcompat.h"

namespace tofAutotuneSequenceFirmwareTest {

namespace {

namespace fs = std::filesystem;
namespace sp = SetpointIndexes;

// The board's axis where the method's default calibration puts t0 (the
// quick tune starts from the default coefficients and fits the slope).
constexpr double kBoardT0Ns = 120.0;
constexpr double kBoardNsPerSqrtMz = 1400.0;

constexpr const char* kSwapText =
    "The previous autotune has completed.  The next autotune is about to start.";

// The scripted boxes, with a look at the instrument while each is up.
class WatchingPrompt final : public ScriptedPrompt {
  public:
    PromptAnswer Show(const PromptRequest& request) override {
        if (onShow)
            onShow(request);
        return ScriptedPrompt::Show(request);
    }
    std::function<void(const PromptRequest&)> onShow;
};

std::set<std::string> reportFolders(const std::string& tune) {
    std::set<std::string> names;
    if (fs::exists(tune + "Reports"))
        for (const auto& e : fs::directory_iterator(tune + "Reports"))
            if (e.is_directory())
                names.insert(e.path().filename().string());
    return names;
}

class TofAutotuneSequenceFirmwareTest : public TunePanelSuite {
  protected:
    static void SetUpTestSuite() {
        TuningInstrumentOptions options = TuningInstrumentOptions::tunable();
        options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
        options.tuneTransients = 500.0;
        // The not-ready interval after a calibrant change (30 s by default,
        // in real time whatever the wait scales).
        options.driverSettings.push_back("FlushLineDelay=1");
        // The Lens 2 RF ramps of a few points, the last mass inside the
        // method's transient (up to m/z 1700).
        const auto shortRamps = [](TuningInstrument& instrument) {
            const std::string path = instrument.tuneFolder() + "TuneParams.xml";
            std::string params = readWholeFile(path);
            replaceAll(params, "<VoltageRampStartValue>20<", "<VoltageRampStartValue>60<");
            replaceAll(params, "<VoltageRampStopValue>300<", "<VoltageRampStopValue>160<");
            replaceAll(params, "<VoltageRampStepValue>10<", "<VoltageRampStepValue>50<");
            replaceAll(params, "<Mass start=\"120\" stop=\"320\" step=\"5\">1722.67481<",
                       "<Mass start=\"120\" stop=\"320\" step=\"5\">1450.725115<");
            writeWholeFile(path, params);
        };
        if (!startInstrument(options, shortRamps))
            return;
        if (!tuneView()) {
            why_ = "the driver did not take the tune view";
            return;
        }
        const std::string tune = instrument_->tuneFolder();
        runPanelHere(tune);
        replaceElement(tune + "TunePreferences.xml",
                       "newAutotuneStatus_WriteAutotuneStatusToTuneUIStatusWindow", "Yes");
        replaceElement(tune + "TuneParams.xml", "NumberSpectraToAverageInReports", "3");

        // The panel's pumped waits handle Qt's events too, as the host's do.
        auto watching = std::make_unique<WatchingPrompt>();
        prompts_ = watching.get();
        startQt({.noReportViewer = true}, std::move(watching));
        createPanel(true);
    }
    static void TearDownTestSuite() {
        endPanel();
        AutotuneServer::waitUntilAllEnded(10000);
        prompts_ = nullptr;
        endSuite();
    }
    void SetUp() override {
        ASSERT_NE(instrument_, nullptr) << why_;
        ASSERT_NE(panel_, nullptr) << why_;
        ASSERT_TRUE(panel_->m_bUIInitialized);
        prompts_->clear();
        prompts_->onShow = nullptr;
        // The operator's polarity before each case.
        ComPtr<IQvlMSSetpoints> setpoints;
        ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
        ASSERT_EQ(setpoints->put_SetpointValue(sp::eTunePolarity, 0, 0, Variant(int16_t{0})), S_OK);
    }
    void TearDown() override {
        prompts_->onShow = nullptr;
        if (panel_)
            endServer();
    }
    // The driver in the tune view, where the tune polarity acts, as the
    // host's switch to the tune context leaves it; each tune polarity keeps
    // its own values, and the negative liner is the positive one's negated,
    // as a tune of that polarity leaves it (the instrument takes its ions
    // from the liner's sign).
    static bool tuneView() {
        ComPtr<IMSControl> control;
        ComPtr<IQvlMSSetpoints> setpoints;
        Variant linerDefault;
        if (FAILED(instrument_->driver().queryInterface(control)) ||
            FAILED(instrument_->driver().queryInterface(setpoints)) ||
            FAILED(control->put_ViewContext(ViewContext_Tune)) ||
            FAILED(setpoints->SetpointDefaultValue(sp::eVLiner, &linerDefault)))
            return false;
        const double liner = CDbl(linerDefault).valueOr(0.0);
        return SUCCEEDED(
                   setpoints->put_SetpointValue(sp::eTunePolarity, 0, 0, Variant(int16_t{1}))) &&
               SUCCEEDED(setpoints->put_SetpointValue(sp::eVLiner, 0, 0, Variant(-liner))) &&
               SUCCEEDED(
                   setpoints->put_SetpointValue(sp::eTunePolarity, 0, 0, Variant(int16_t{0})));
    }
    // The pane's choice, as the operator clicks it (the polarity boxes'
    // preference writes left out).
    void choose(int16_t type, bool positive, bool negative, bool pause) {
        panel_->form.getOptionGroup("optTOFTuneType").select(type);
        const bool was = panel_->m_bUIInitialized;
        panel_->m_bUIInitialized = false;
        panel_->form.get<CheckBox>("chkTOFTunePolarity(0)").setChecked(positive);
        panel_->form.get<CheckBox>("chkTOFTunePolarity(1)").setChecked(negative);
        panel_->form.get<CheckBox>("chkTOFTunePolarity(2)").setChecked(false);
        panel_->m_bUIInitialized = was;
        // Through its handler: the box is the preference's view.
        panel_->form.get<CheckBox>("chkPauseForCalibrantSwap").setChecked(pause);
    }
    // "Start Autotune"; how long it took, in ms.
    long long startAutotune() {
        const auto started = std::chrono::steady_clock::now();
        panel_->form.get<CommandButton>("cmdStartTOFAutotunes").click();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
            .count();
    }
    // The server's last reference goes on a later turn of the event loop.
    static void endServer() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (AutotuneServer::running() != 0 && std::chrono::steady_clock::now() < end) {
            QApplication::processEvents();
            AutotuneServer::waitUntilAllEnded(20);
        }
        EXPECT_EQ(AutotuneServer::running(), 0);
    }
    std::string statusWindow() const {
        return panel_->form.get<TextBox>("txtAutotuneStatus").text();
    }
    static MSCalibrateSolution bottle() {
        ComPtr<IMSControl> control;
        MSCalibrateSolution solution = Calibrate_A;
        EXPECT_EQ(instrument_->driver().queryInterface(control), S_OK);
        if (control) {
            EXPECT_EQ(control->get_CalibrateSolution(&solution), S_OK);
        }
        return solution;
    }

    // The base's boxes, with their look at the instrument.
    static WatchingPrompt* prompts_;
};

WatchingPrompt* TofAutotuneSequenceFirmwareTest::prompts_ = nullptr;

TEST_F(TofAutotuneSequenceFirmwareTest, AQuickTuneInPositiveRunsOnceAndPutsTheStateBack) {
    const std::string tune = instrument_->tuneFolder();
    const std::set<std::string> reportsBefore = reportFolders(tune);
    const double range = instrument_->setpointValue(sp::eenumLenOfTrans);
    const double samplingRate = instrument_->setpointValue(sp::eBinWidth);
    const double gain = instrument_->setpointValue(sp::eGainChannelSelect);
    const double peakPicking = instrument_->setpointValue(sp::ePeakPicking);
    choose(1, true, false, false);
    std::cout << "quick tune sequence: " << startAutotune() << " ms\n";

    const std::string window = statusWindow();
    const std::string running = "Running TOF Quick Tune in Positive Polarity";
    const std::string completed = "Completed TOF Quick Tune in Positive Polarity";
    const size_t runningAt = window.find(running);
    ASSERT_NE(runningAt, std::string::npos) << window;
    // The server's own lines and the launch's end between the two.
    const size_t serverDone = window.find("Autotune Completed Successfully", runningAt);
    EXPECT_NE(serverDone, std::string::npos) << window;
    const size_t completedAt = window.find(completed, runningAt);
    EXPECT_NE(completedAt, std::string::npos) << window;
    EXPECT_LT(serverDone, completedAt) << window;
    EXPECT_EQ(window.find(running, runningAt + 1), std::string::npos) << "a second run\n" << window;
    for (const char* absent :
         {"Negative Polarity", "Error while running multiple autotunes", "Autotune Aborted"})
        EXPECT_EQ(window.find(absent), std::string::npos) << absent << "\n" << window;
    // The instrument-state question, answered Yes; nothing else.
    const std::vector<std::string> texts = prompts_->texts();
    ASSERT_EQ(texts.size(), 1u) << (texts.empty() ? "" : texts.back());
    EXPECT_NE(texts[0].find("Is this the Instrument State you want to Autotune?"),
              std::string::npos)
        << texts[0];

    EXPECT_EQ(instrument_->setpointValue(sp::eenumLenOfTrans), range);
    EXPECT_EQ(instrument_->setpointValue(sp::eBinWidth), samplingRate);
    EXPECT_EQ(instrument_->setpointValue(sp::eGainChannelSelect), gain);
    EXPECT_EQ(instrument_->setpointValue(sp::ePeakPicking), peakPicking);
    EXPECT_EQ(instrument_->setpointValue(sp::eTunePolarity), 0.0);
    EXPECT_EQ(instrument_->setpointValue(sp::eTunePolaritySwitch), 0.0);
    EXPECT_FALSE(panel_->m_bAutotuneInProgress);
    EXPECT_FALSE(panel_->m_bMultiAutotuneInProgress);
    EXPECT_TRUE(panel_->m_bOKToSwitchContext);
    EXPECT_TRUE(panel_->form.get<Control>("SSActiveTabs1").enabled());

    // The quick tune's report, one new folder with its results.
    std::vector<std::string> added;
    for (const std::string& folder : reportFolders(tune))
        if (!reportsBefore.count(folder))
            added.push_back(folder);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].rfind("TOFQuickAutotune_Positive_", 0), 0u) << added[0];
    for (const char* file : {"options.xml", "TOFTuneResults.xml"})
        EXPECT_TRUE(fs::exists(tune + "Reports/" + added[0] + "/" + file)) << file;
    EXPECT_TRUE(fs::exists(tune + "Autotune.tun"));
}

TEST_F(TofAutotuneSequenceFirmwareTest, ACheckTuneInBothPolaritiesPausesOnceBeforeTheNegativeRun) {
    struct Seen {
        std::string window;
        double polarity;
        MSCalibrateSolution bottle;
    };
    std::vector<Seen> swaps;
    prompts_->onShow = [&](const PromptRequest& request) {
        if (request.text.rfind(kSwapText, 0) == 0)
            swaps.push_back(
                {statusWindow(), instrument_->setpointValue(sp::eTunePolarity), bottle()});
    };
    const MSCalibrateSolution before = bottle();
    const std::set<std::string> reportsBefore = reportFolders(instrument_->tuneFolder());
    choose(0, true, true, true);
    std::cout << "check tune sequence, both polarities: " << startAutotune() << " ms\n";

    const std::string window = statusWindow();
    const std::string lines[] = {"Running TOF Check Tune in Positive Polarity",
                                 "Completed TOF Check Tune in Positive Polarity",
                                 "Running TOF Check Tune in Negative Polarity",
                                 "Completed TOF Check Tune in Negative Polarity"};
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = window.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << window;
        at = found + line.size();
    }
    EXPECT_EQ(window.find("Error while running multiple autotunes"), std::string::npos) << window;

    ASSERT_EQ(swaps.size(), 1u) << window;
    // Besides it only the instrument-state question.
    for (const std::string& text : prompts_->texts())
        if (text.rfind(kSwapText, 0) != 0 &&
            text.find("Is this the Instrument State you want to Autotune?") == std::string::npos)
            ADD_FAILURE() << text;
    // Up after the positive run and the switch to negative, before the
    // negative run, with the bottle off.
    EXPECT_NE(swaps[0].window.find(lines[2]), std::string::npos) << swaps[0].window;
    EXPECT_EQ(swaps[0].window.find(lines[3]), std::string::npos) << swaps[0].window;
    EXPECT_EQ(swaps[0].polarity, 1.0);
    EXPECT_EQ(swaps[0].bottle, Calibrate_None);
    EXPECT_EQ(bottle(), before);
    EXPECT_FALSE(panel_->m_bAutotuneInProgress);
    EXPECT_TRUE(panel_->form.get<Control>("SSActiveTabs1").enabled());

    // A report of each polarity; the negative one measured the calibrants
    // of that polarity (a calibrant not found has the error -1000000).
    std::vector<std::string> added;
    for (const std::string& folder : reportFolders(instrument_->tuneFolder()))
        if (!reportsBefore.count(folder))
            added.push_back(folder);
    ASSERT_EQ(added.size(), 2u);
    const auto negative = std::find_if(added.begin(), added.end(), [](const std::string& name) {
        return name.rfind("TOFChecktune_Negative_", 0) == 0;
    });
    ASSERT_NE(negative, added.end()) << added[0] << ", " << added[1];
    const std::string results =
        readWholeFile(instrument_->tuneFolder() + "Reports/" + *negative + "/TOFTuneResults.xml");
    EXPECT_NE(results.find("<polarity>Negative</polarity>"), std::string::npos);
    const std::regex error("<MassErrorInPPM>([^<]*)</MassErrorInPPM>");
    size_t measured = 0;
    for (auto it = std::sregex_iterator(results.begin(), results.end(), error);
         it != std::sregex_iterator(); ++it)
        measured += std::stod((*it)[1].str()) != -1000000.0;
    EXPECT_GE(measured, 5u) << results;
}

using Words = std::vector<uint32_t>;

// What the firmware sends every client, seen from a connection of its own
// beside the driver's: the lens-2 RF ramps it keeps (it relays each one it
// takes; payload word 8 names the first linked element, 321 for the RF
// ramp) and its parameter responses.
bool firmwareKeeps(const Words& atom) {
    const uint32_t type = atom[CAtom::ulType];
    if (type == static_cast<uint32_t>(eTypeElementRamp))
        return atom.size() > static_cast<size_t>(kAtomHeaderWords + 8) &&
               atom[kAtomHeaderWords + 8] == static_cast<uint32_t>(e_esl2dc);
    return type == static_cast<uint32_t>(eTypeParameterResponse) && atom.size() >= kParmAtomWords;
}

std::vector<Words> keptOfType(const ReadingClient& firmware, uint32_t type) {
    std::vector<Words> atoms;
    for (Words& atom : firmware.kept())
        if (atom[CAtom::ulType] == type)
            atoms.push_back(std::move(atom));
    return atoms;
}

// The first parameter response after the first `from` that `wanted`
// accepts; empty when none came in time. The panel's queue is served
// meanwhile.
Words parameterResponse(const ReadingClient& firmware, size_t from,
                        const std::function<bool(const Words&)>& wanted, double seconds = 15.0) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
    do {
        const std::vector<Words> responses =
            keptOfType(firmware, static_cast<uint32_t>(eTypeParameterResponse));
        for (size_t k = from; k < responses.size(); ++k)
            if (wanted(responses[k]))
                return responses[k];
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

float blockFloat(const Words& atom, int word) {
    return wordToFloat(atom[static_cast<size_t>(kParmSetpointWord + word)]);
}

// The (mass, voltage) pairs of a relayed ramp of one linked element, as the
// firmware holds them; empty when its head is not of that form.
std::vector<std::pair<float, float>> rampPairs(const Words& ramp) {
    const auto payload = [&](size_t k) { return ramp[kAtomHeaderWords + k]; };
    const uint32_t values = payload(2);
    std::vector<std::pair<float, float>> pairs;
    if (payload(1) != 1u || ramp.size() < kAtomHeaderWords + 9 + 2 * static_cast<size_t>(values))
        return pairs;
    for (size_t j = 0; j < values; ++j)
        pairs.emplace_back(wordToFloat(payload(9 + 2 * j)), wordToFloat(payload(10 + 2 * j)));
    return pairs;
}

TEST_F(TofAutotuneSequenceFirmwareTest, OptimizeLens2WithRfWritesTheTablesTheServerFound) {
    // The ion source the quad parameters are read for (the source combo is
    // not filled from the instrument's list yet).
    ComboBox& source = panel_->form.get<ComboBox>("SelectSourceType");
    source.clear();
    source.addItem("ESI", 0, -1);
    source.setListIndex(0);
    panel_->InitProfileMassListCombos();
    panel_->form.get<CheckBox>("chkLens2RFSelect").setChecked(true);
    ReadingClient firmware;
    firmware.keepWhere(firmwareKeeps);
    ASSERT_TRUE(firmware.start(instrument_->server().atomPort()));
    // Tables the tune cannot find, so that the write shows.
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(instrument_->driver().queryInterface(setpoints), S_OK);
    auto table = [](const std::vector<double>& values) { return Variant(doubleVector(values)); };
    ASSERT_EQ(
        setpoints->put_SetpointValue(sp::eLens2RFMassTable, 0, 0, table({100.0, 1000.0, 2000.0})),
        S_OK);
    ASSERT_EQ(setpoints->put_SetpointValue(sp::eLens2RFVoltTable, 0, 0, table({1.0, 2.0, 3.0})),
              S_OK);
    // What the server handed the panel, then the panel's own write.
    std::optional<typeLens2TuneResult> found;
    const auto write = panel_->m_launchNeeds.writeLens2RFSetpointsToDrive;
    ASSERT_TRUE(write);
    panel_->m_launchNeeds.writeLens2RFSetpointsToDrive = [&](const typeLens2TuneResult& results,
                                                             bool rf) {
        found = results;
        EXPECT_TRUE(rf);
        write(results, rf);
    };
    const auto started = std::chrono::steady_clock::now();
    panel_->form.get<CommandButton>("cmdAutotune(9)").click();
    std::cout << "Lens 2 RF tune from the panel: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - started)
                     .count()
              << " ms\n";
    panel_->m_launchNeeds.writeLens2RFSetpointsToDrive = write;
    for (const std::string& text : prompts_->texts())
        ADD_FAILURE() << text;
    ASSERT_TRUE(found) << statusWindow();
    EXPECT_TRUE(found->completed);
    const std::vector<double> masses = {362.926338, 906.825727, 1450.725115};
    ASSERT_EQ(found->masses, masses);
    ASSERT_EQ(found->lens2RFValues.size(), masses.size());
    // Each mass's voltage within one of the ramp's 50 V steps of the
    // emulator's best (120 V x m/z / 1000): on the flat top the heights'
    // noise may pick the step beside the best one. Its phase on the top of
    // the phase's shallow bell, as far from the best as a ramp over noisy
    // heights may end (0.93 of the top two 18-degree steps away).
    const TuneResponseLine rf = shippedLine("Lens2RF when word 329", TuneEffect::massRf, "R4807A");
    constexpr double kRfStep = 50.0;
    for (size_t k = 0; k < masses.size(); ++k) {
        const double best = rf.optimum * masses[k] / 1000.0;
        EXPECT_LE(std::fabs(found->lens2RFValues[k] - best), kRfStep)
            << found->lens2RFValues[k] << " V at m/z " << masses[k] << " against " << best;
    }
    const TuneResponseLine phase = shippedLine("word 337", TuneEffect::phase, "R4807A");
    EXPECT_GE(bellTransmission(found->lens2RFPhase - phase.optimum, phase.width, phase.strength),
              kLowestWinningTransmission)
        << found->lens2RFPhase << " degrees against " << phase.optimum;

    // Read back through the driver.
    auto readTable = [&](int32_t index) {
        Variant v;
        EXPECT_EQ(setpoints->get_SetpointValue(index, 0, 0, &v), S_OK);
        return v.parray() ? doublesOf(*v.parray()) : std::vector<double>{};
    };
    auto expectTable = [&](int32_t index, const std::vector<double>& expected) {
        const std::vector<double> read = readTable(index);
        ASSERT_EQ(read.size(), expected.size()) << index;
        for (size_t k = 0; k < read.size(); ++k)
            EXPECT_NEAR(read[k], expected[k], 1e-9) << index << " [" << k << "]";
    };
    expectTable(sp::eLens2RFMassTable, masses);
    expectTable(sp::eLens2RFVoltTable, found->lens2RFValues);
    EXPECT_EQ(instrument_->setpointValue(sp::eLens2RFPhase), found->lens2RFPhase);
    EXPECT_EQ(instrument_->setpointValue(sp::eLens2RFV), 0.0);
    EXPECT_NE(instrument_->setpointValue(sp::eLens2RFEnable), 0.0);
    EXPECT_NE(instrument_->setpointValue(sp::eLens2RFTableEnabled), 0.0);
    EXPECT_FALSE(panel_->m_bAutotuneInProgress);

    // The firmware's side. The driver sends the tables in the instrument's
    // own units, m/z and V, as single-precision floats: the last lens-2 RF
    // ramp the firmware took and relayed holds them pair for pair.
    std::vector<std::pair<float, float>> expected;
    for (size_t k = 0; k < masses.size(); ++k)
        expected.emplace_back(static_cast<float>(masses[k]),
                              static_cast<float>(found->lens2RFValues[k]));
    const auto rfRamps = [&] {
        return keptOfType(firmware, static_cast<uint32_t>(eTypeElementRamp));
    };
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         (rfRamps().empty() || rampPairs(rfRamps().back()) != expected) &&
         std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<Words> ramps = rfRamps();
    ASSERT_FALSE(ramps.empty());
    const std::vector<std::pair<float, float>> held = rampPairs(ramps.back());
    ASSERT_EQ(held.size(), expected.size()) << ramps.size() << " ramps";
    for (size_t k = 0; k < held.size(); ++k) {
        EXPECT_EQ(held[k].first, expected[k].first) << "mass [" << k << "]";
        EXPECT_EQ(held[k].second, expected[k].second) << "voltage [" << k << "]";
    }
    EXPECT_EQ(ramps.back()[kAtomHeaderWords], 22u) << "the control element: the quad mass";

    // And it plays them. Its parameter responses carry the phase, the RF
    // enable and the table's switch the tune left (words 337, 329 and 326,
    // the two switches at exactly 1, which is what the firmware acts on); in
    // MS/MS (word 8 at 1 or more, as the tune runs its ramps) the lens-2 RF
    // words 321-324 are the table's voltage at the quad mass (word 22): at
    // each table mass that mass's voltage, between two masses the line
    // between them. Outside MS/MS they carry Lens2RFV, 0.
    const double quadAmu = instrument_->setpointValue(sp::eQuadAMU);
    const double scint = instrument_->setpointValue(sp::eScint);
    auto put = [&](int32_t index, double value) {
        return setpoints->put_SetpointValue(index, 0, 0, Variant(value));
    };
    auto playedAt = [&](double mass, bool msms, const char* what) {
        SCOPED_TRACE(what);
        const size_t from =
            keptOfType(firmware, static_cast<uint32_t>(eTypeParameterResponse)).size();
        EXPECT_EQ(put(sp::eQuadAMU, mass), S_OK);
        const float at = static_cast<float>(mass);
        const Words response = parameterResponse(firmware, from, [&](const Words& r) {
            return blockFloat(r, e_analyzer) == at && (blockFloat(r, e_vScint) >= 1.0f) == msms;
        });
        if (response.empty()) {
            ADD_FAILURE() << "no parameter response at m/z " << mass;
            return std::vector<float>{};
        }
        EXPECT_EQ(blockFloat(response, e_esl2dc + 5), 1.0f) << "the RF table's switch";
        EXPECT_EQ(blockFloat(response, e_esl2dc + 8), 1.0f) << "the RF enable";
        EXPECT_EQ(blockFloat(response, e_esl2dc + 16), static_cast<float>(found->lens2RFPhase))
            << "the RF phase";
        std::vector<float> rf;
        for (int s = 0; s < 4; ++s)
            rf.push_back(blockFloat(response, e_esl2dc + s));
        return rf;
    };
    EXPECT_EQ(playedAt(masses[1], false, "MS"), std::vector<float>(4, 0.0f));
    ASSERT_EQ(put(sp::eScint, 1.0), S_OK);
    for (size_t k = 0; k < masses.size(); ++k) {
        const std::string what = "table mass " + std::to_string(k);
        EXPECT_EQ(playedAt(masses[k], true, what.c_str()),
                  std::vector<float>(4, expected[k].second));
    }
    const double between = (masses[0] + masses[1]) / 2.0;
    const float line = (expected[0].second + expected[1].second) / 2.0f;
    for (const float rf : playedAt(between, true, "between the first two masses"))
        EXPECT_NEAR(rf, line, 1e-3) << "at m/z " << between;
    EXPECT_EQ(put(sp::eScint, scint), S_OK);
    EXPECT_EQ(put(sp::eQuadAMU, quadAmu), S_OK);
}

} // namespace

} // namespace tofAutotuneSequenceFirmwareTest
