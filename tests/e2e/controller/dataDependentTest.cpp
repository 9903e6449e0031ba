// Data-dependent MS/MS end to end: the real server on the healthy emulated
// instrument at READY and the real decision engine. A client sets the engine
// up and lets it continue; the engine finds the emulated calibrant peaks of a
// survey, groups them into isotope clusters, picks precursors and sends a
// decision cycle, which the firmware runs: the client sees that cycle's
// containers, whose precursor words name sodium formate clusters. Dynamic
// exclusion moves later cycles to other clusters; pause and continue stop and
// resume the cycles, and a precursor excluded for a time is not chosen again
// within it, from the first cycle on and after a pause; targeted and high-low
// experiments run over the inclusion list.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "ddeCycle.h"
#include "ddeRecords.h"
#include "parameterBlock.h"
#include "spectrumModel.h"
#include "support/atomClient.h"
#include "support/readyInstrument.h"
#include "support/sabrelleSession.h"
#include "support/velmondServer.h"

namespace dataDependentTest {

namespace {

using Words = std::vector<uint32_t>;

constexpr float kPoints = 70'016.0f;       // 70 us at 1 GHz: m/z up to about 2300
constexpr float kTransients = 1'400.0f;    // a container every 0.1 s
constexpr double kRecentParmSeconds = 5.5; // decision cycles wait for quiet parameters
constexpr double kToleranceppm = 20.0;
// The survey's lowest m/z: every calibrant above shows its isotope peaks.
constexpr double kSurveyFromMz = 150.0;
constexpr double kIsotopeSpacing = 1.00336;
constexpr double kFlightOffsetNs = 25'000.0; // word 54 of an automatic point: -(t + offset)

float readback(const Words& a, int index) {
    return blockFloat(a.data() + kReadbackBlockWord, index);
}

// One MS/MS point as its container shows it.
struct Precursor {
    float word54;  // block word 54: -(flight time + offset), or -m/z of a listed point
    double mz;     // from the flight time
    int charge;    // block word 57
    float scint;   // block word 8
    float setMass; // the quadrupole's mass setpoint
    float energy;  // collision energy, V
};

// The containers of one decision cycle, in order.
using Cycle = std::vector<Precursor>;

class DataDependentTest : public ::testing::Test {
  protected:
    // The engine at BASE/DE/Sabrelle, launched by the firmware, or started by
    // hand at level 1 (it then writes DE.log).
    void startReady(bool byHand) {
        installEngine(server_);
        ServerOptions options = healthyBoardOptions(server_);
        // In real time: the engine's exclusion times are its own (real)
        // seconds, held against the arrival of the board's cycles.
        options.waitScale = 1.0;
        if (!byHand) {
            options.deProgram = ""; // the default place
            options.environment = {{"SABRELLE_OBJECT_PORT", "0"},
                                   {"SABRELLE_OBJECT_BIND", "127.0.0.1"},
                                   {"SABRELLE_PORT_FILE", server_.base() + "/DE/objectPort"}};
        }
        ASSERT_TRUE(server_.start(options)) << server_.log();
        if (byHand)
            engine_ = std::make_unique<EngineByHand>(server_);
        ASSERT_TRUE(server_.waitForLog("dispatchNetworkAtom():  shmem request granted.", 15.0))
            << server_.log();
        ASSERT_TRUE(client_.connectTo(server_.atomPort(), true));
        const Words ready = reachReady(server_, client_);
        ASSERT_FALSE(ready.empty()) << server_.log();
        // Short surveys, then the quiet time after a parameter atom.
        Words method = methodInForce(ready);
        setBlockFloat(method.data() + kParmSetpointWord, e_numberOfPoints, kPoints);
        setBlockFloat(method.data() + kParmSetpointWord, e_numberOfTransients, kTransients);
        ASSERT_TRUE(client_.send(method));
        drain(kRecentParmSeconds);
    }
    void TearDown() override {
        client_.send(control(DDE_EXIT));
        if (engine_) {
            engine_->join();
            EXPECT_EQ(engine_->status, 0) << engine_->output;
        }
        EXPECT_EQ(server_.stop(), 0) << server_.log();
        EXPECT_EQ(server_.ipcObjectsLeft(), 0);
        EXPECT_FALSE(server_.sharedSegmentLeft());
        const std::string log = server_.log();
        EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
        EXPECT_EQ(log.find("AddressSanitizer"), std::string::npos) << log;
    }

    // The survey peaks clear of this many counts (a few noise sigmas under
    // the summed baseline's spread).
    double threshold() const { return 100.0 * config_.noise * std::sqrt(kTransients); }

    // A setup 108 of `experiment`: the emulated axis, the threshold, at most
    // three precursors, isotope model 1, preferred charges 1 to 5, one
    // collision-energy ramp and exclusion after one MS/MS for 30 s.
    Words setup(int32_t experiment, const std::vector<s_PeakInclusion>& inclusions = {}) {
        const int entries = std::max<int>(1, static_cast<int>(inclusions.size()));
        Words atom = automaticMsMsSetup(config_.calibration, threshold(), entries);
        uint32_t* payload = atomPayload(atom.data());
        const DDESetupLayout at = locateDDESetup(readDDERecord<s_DDESetup_Header>(payload, 0));
        for (size_t k = 0; k < inclusions.size(); ++k)
            writeDDERecord(payload, at.inclusion + k * sizeof(s_PeakInclusion), inclusions[k]);
        auto finder = readDDERecord<s_PeakFinderSetup>(payload, at.peakFinder);
        finder.dReserved01 = kToleranceppm;
        writeDDERecord(payload, at.peakFinder, finder);
        auto spec = readDDERecord<s_ExpSpecifier>(payload, at.expSpecifier);
        spec.scanRangeStartMS = kSurveyFromMz;
        spec.isolationWidth = 2;
        spec.narrowIsoWindowWidth = 1.0;
        spec.mediumIsoWindowWidth = 3.0;
        spec.mediumIsoWindowFactor = 0.3;
        spec.wideIsoWindowWidth = 8.0;
        spec.endcounter = 1;
        spec.endtime = 30'000; // ms
        spec.numTransientsMS = spec.numTransientsMSMS = static_cast<int32_t>(kTransients);
        spec.iFirstPreferredCharge = 1;
        spec.iSecondPreferredCharge = 2;
        spec.iThirdPreferredCharge = 3;
        spec.iForthPreferredCharge = 4;
        spec.lReserved01 = 5;
        writeDDERecord(payload, at.expSpecifier, spec);
        s_CIDTable ramp{};
        ramp.iJustOneSlope = 1;
        ramp.slope_Z1 = 2.0; // 2 V per 100 m/z
        ramp.offset_Z1 = 5.0;
        writeDDERecord(payload, at.cidTable, ramp);
        s_DE_ExtraParms extra{};
        extra.dPurityStringency = 100.0; // percent
        extra.dPurityCutoff = 30.0;
        extra.lIsotopModel = 1;
        extra.dPrecursorThresholdAbs = threshold();
        writeDDERecord(payload, at.extraParms, extra);
        writeDDERecord(payload, at.experimentCode, experiment);
        return atom;
    }

    // The next decision cycle's MS/MS containers up to its closing atom;
    // empty when none began within `seconds`.
    Cycle nextCycle(double seconds = 10.0) {
        Cycle cycle;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            const Words a = client_.receive(1.0);
            if (a.empty())
                continue;
            if (a[CAtom::ulType] == eDDECycle && !cycle.empty())
                return cycle;
            if (a[CAtom::ulType] != eDataContainer || a.size() <= kContainerHeadWords ||
                a[kCycleTypeWord] != static_cast<uint32_t>(eDDECycle))
                continue;
            const float word54 = readback(a, e_extra_valve3);
            cycle.push_back(
                {word54, config_.calibration.mzAtTime(-word54 - kFlightOffsetNs),
                 blockInt(a.data() + kReadbackBlockWord, e_long_extra2), readback(a, e_vScint),
                 blockFloat(a.data() + kSetpointBlockWord, e_analyzer), readback(a, e_apciExtra4)});
        }
        return cycle;
    }
    // Reads (and drops) what comes for a while.
    void drain(double seconds) {
        client_.receiveWhere([](const Words&) { return false; }, seconds);
    }
    // True when no decision-cycle container came for `seconds`.
    bool noCycleFor(double seconds) {
        return client_
            .receiveWhere(
                [](const Words& a) {
                    return a[CAtom::ulType] == eDataContainer && a.size() > kContainerHeadWords &&
                           a[kCycleTypeWord] == static_cast<uint32_t>(eDDECycle);
                },
                seconds)
            .empty();
    }

    // The monoisotopic peaks of the emulated calibrants: no peak one isotope
    // spacing below them.
    std::vector<SpectrumModel::Peak> monoisotopicPeaks() const {
        std::vector<SpectrumModel::Peak> monos;
        for (const SpectrumModel::Peak& p : model_.peaks()) {
            bool below = false;
            for (const SpectrumModel::Peak& q : model_.peaks())
                below = below || std::abs(p.mz - q.mz - kIsotopeSpacing) < 0.02;
            if (!below)
                monos.push_back(p);
        }
        return monos;
    }
    // The calibrant whose monoisotopic m/z lies within 20 ppm, or null.
    const SpectrumModel::Peak* calibrantAt(double mz) const {
        for (const SpectrumModel::Peak& p : monos_)
            if (std::abs(mz - p.mz) / p.mz * 1e6 <= kToleranceppm)
                return &p;
        return nullptr;
    }
    // Every point an MS/MS of a charge-1 sodium formate cluster with its
    // isotope peaks, at most three, none twice.
    void expectCalibrantCycle(const Cycle& cycle) {
        ASSERT_FALSE(cycle.empty());
        EXPECT_LE(cycle.size(), 3u);
        std::set<long> seen;
        for (const Precursor& p : cycle) {
            EXPECT_EQ(p.scint, 1.0f);
            EXPECT_EQ(p.charge, 1) << p.mz;
            const SpectrumModel::Peak* c = calibrantAt(p.mz);
            ASSERT_NE(c, nullptr) << "m/z " << p.mz << " is no calibrant's";
            EXPECT_TRUE(seen.insert(std::lround(c->mz)).second) << c->mz;
        }
    }

    VelmondServer server_;
    AtomClient client_;
    std::unique_ptr<EngineByHand> engine_;
    const SpectrumConfig config_;
    const SpectrumModel model_{config_};
    const std::vector<SpectrumModel::Peak> monos_ = monoisotopicPeaks();
};

TEST_F(DataDependentTest, SurveyPeaksBecomeACycleOfTheTallestClustersAndExcludedOnesMakeWay) {
    startReady(true);
    ASSERT_TRUE(client_.send(setup(DDE_AUTOMSMS)));
    ASSERT_TRUE(client_.send(control(DDE_CONTINUE)));

    const Cycle first = nextCycle();
    ASSERT_FALSE(first.empty()) << readFile(server_.base() + "/DE/DE.log");
    expectCalibrantCycle(first);
    ASSERT_EQ(first.size(), 3u);
    // The tallest eligible first: of the calibrants the axis shows, the first
    // precursor's is the tallest.
    double tallest = 0.0;
    for (const SpectrumModel::Peak& p : monos_)
        if (p.timeNs < kPoints && p.mz >= kSurveyFromMz)
            tallest = std::max(tallest, p.height);
    const SpectrumModel::Peak* lead = calibrantAt(first[0].mz);
    ASSERT_NE(lead, nullptr);
    EXPECT_EQ(lead->height, tallest) << first[0].mz;

    // Excluded for 30 s after their MS/MS: the next cycles pick others.
    std::set<long> picked;
    for (const Precursor& p : first)
        picked.insert(std::lround(p.mz));
    for (int n = 0; n < 2; ++n) {
        const Cycle later = nextCycle();
        expectCalibrantCycle(later);
        for (const Precursor& p : later)
            EXPECT_TRUE(picked.insert(std::lround(p.mz)).second) << p.mz << " again";
    }

    // 100 stops further cycles (the surveys go on), 300 resumes them.
    ASSERT_TRUE(client_.send(control(DDE_PAUSE)));
    drain(1.0); // a cycle planned before the pause may still run
    EXPECT_TRUE(noCycleFor(2.0));
    ASSERT_TRUE(client_.send(control(DDE_CONTINUE)));
    const Cycle resumed = nextCycle();
    expectCalibrantCycle(resumed);

    const std::string log = readFile(server_.base() + "/DE/DE.log");
    EXPECT_NE(log.find("Sorted List of Added Qualified Auto Peaks:"), std::string::npos);
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

TEST_F(DataDependentTest, TheLaunchedEngineRunsTargetedAndHighLowCyclesOverTheInclusionList) {
    startReady(false);
    // Two calibrants of the axis, by their monoisotopic m/z.
    std::vector<s_PeakInclusion> targets;
    for (const SpectrumModel::Peak& p : monos_)
        if (targets.size() < 2 && p.mz > 500.0 && p.timeNs < kPoints) {
            s_PeakInclusion e{};
            e.peakCenter = p.mz;
            e.iCharge = 1;
            e.collisionEnergy = 10.0 + 20.0 * static_cast<double>(targets.size());
            e.starttime = 0;
            e.endtime = 99'999'990;
            e.lReserved01 = -1;
            targets.push_back(e);
        }
    ASSERT_EQ(targets.size(), 2u);

    ASSERT_TRUE(client_.send(setup(DDE_TARGETEDMSMS, targets)));
    ASSERT_TRUE(client_.send(control(DDE_CONTINUE)));
    for (int n = 0; n < 2; ++n) {
        const Cycle cycle = nextCycle();
        ASSERT_EQ(cycle.size(), 2u) << server_.log();
        for (size_t k = 0; k < 2; ++k) {
            // Targeted points carry the m/z itself in word 54.
            EXPECT_NEAR(-cycle[k].word54, targets[k].peakCenter, 1e-2);
            EXPECT_EQ(cycle[k].scint, 1.0f);
            EXPECT_FLOAT_EQ(cycle[k].energy, static_cast<float>(targets[k].collisionEnergy));
            EXPECT_GT(cycle[k].setMass, targets[k].peakCenter) << "the window above the m/z";
        }
    }

    // 500: both entries at their own m/z and energy, in one cycle.
    ASSERT_TRUE(client_.send(setup(DDE_HIGHLOWCOLLISION, targets)));
    Cycle highLow;
    for (int n = 0; n < 3 && (highLow.empty() || highLow[0].setMass > targets[0].peakCenter + 0.1);
         ++n)
        highLow = nextCycle(); // a targeted cycle planned before the setup may still run
    ASSERT_EQ(highLow.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(highLow[k].setMass, targets[k].peakCenter, 1e-2);
        EXPECT_FLOAT_EQ(highLow[k].energy, static_cast<float>(targets[k].collisionEnergy));
    }
}

// With an exclusion time T, a precursor taken once is not taken again within
// T of the survey it was chosen from: from the first cycle after the setup
// on, and in the cycles after a pause longer than T. It comes back once T
// has passed.
TEST_F(DataDependentTest, AnExcludedPrecursorIsNotChosenAgainWithinTheExclusionTime) {
    constexpr double kExclusionSeconds = 2.0;
    // The end of a cycle stands for the time of its survey within this much
    // (cycles come about 0.45 s apart: a precursor stamped one survey early
    // comes back that much before its time).
    constexpr double kArrivalSpread = 0.2;
    startReady(false);
    Words atom = setup(DDE_AUTOMSMS);
    uint32_t* payload = atomPayload(atom.data());
    const DDESetupLayout at = locateDDESetup(readDDERecord<s_DDESetup_Header>(payload, 0));
    auto spec = readDDERecord<s_ExpSpecifier>(payload, at.expSpecifier);
    spec.endtime = static_cast<int32_t>(kExclusionSeconds * 1000.0); // ms
    writeDDERecord(payload, at.expSpecifier, spec);
    ASSERT_TRUE(client_.send(atom));
    ASSERT_TRUE(client_.send(control(DDE_CONTINUE)));

    // Every choice of each calibrant, by the time its container came.
    std::map<long, std::vector<double>> chosen;
    const auto origin = std::chrono::steady_clock::now();
    const auto secondsNow = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
    };
    const auto record = [&](double seconds) {
        const double until = secondsNow() + seconds;
        int cycles = 0;
        while (secondsNow() < until) {
            const Cycle cycle = nextCycle(until - secondsNow());
            const double when = secondsNow();
            for (const Precursor& p : cycle)
                if (const SpectrumModel::Peak* c = calibrantAt(p.mz))
                    chosen[std::lround(c->mz)].push_back(when);
            cycles += cycle.empty() ? 0 : 1;
        }
        return cycles;
    };
    EXPECT_GT(record(2.5 * kExclusionSeconds), 2);
    ASSERT_TRUE(client_.send(control(DDE_PAUSE)));
    drain(kExclusionSeconds + 1.0);
    ASSERT_TRUE(client_.send(control(DDE_CONTINUE)));
    EXPECT_GT(record(2.0 * kExclusionSeconds), 2);

    bool cameBack = false;
    for (const auto& [mz, times] : chosen)
        for (size_t k = 1; k < times.size(); ++k) {
            EXPECT_GE(times[k] - times[k - 1], kExclusionSeconds - kArrivalSpread)
                << "m/z " << mz << " chosen at " << times[k - 1] << " s and again at " << times[k]
                << " s";
            cameBack = true;
        }
    EXPECT_TRUE(cameBack) << "no precursor was chosen again once its exclusion had passed";
}

} // namespace

} // namespace dataDependentTest
