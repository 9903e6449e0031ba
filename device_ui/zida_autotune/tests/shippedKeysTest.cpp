// Every tune type, run by the server's dispatcher with the real tuning
// object over the scripted instrument and the scripted ramp server, on the
// shipped tune folder as it is, on each family, flight tube and platform: a
// key that a tune reads and the shipped TunePreferences.xml or
// TuneParams.xml lacks ends it with -904 or -905, or leaves that error in
// the autotune log where a stage caught it.
#include "autotuneTestSupport.h"
#include "scriptedRamper.h"

namespace shippedKeysTest {

namespace {

using namespace AUTOTUNE_TYPES;

// The tune folder's errors: a key, or a file's root, not found.
constexpr int32_t kKeyNotFound = -904;
constexpr int32_t kRootNotFound = -905;

struct Instrument {
    const char* model;
    bool qtof;
};

SimulatedInstrumentOptions instrumentOptions(const Instrument& i) {
    SimulatedInstrumentOptions options = calibrantInstrument();
    options.model = i.model;
    options.qtof = i.qtof;
    // Flight times up to the shipped list's last calibrant.
    options.endNs = 80'000;
    return options;
}

// A tune type and the status that ends it.
struct Tune {
    int32_t type;
    int32_t final;
};

class ShippedKeysTest : public AutotuneTest, public testing::WithParamInterface<Instrument> {
  protected:
    ShippedKeysTest() : AutotuneTest(instrumentOptions(GetParam())) {
        // The groups the tunes ramp, a few members each.
        const std::pair<const char*, std::vector<int32_t>> groups[] = {
            {"TOF Energy Offset", {51, 54, 58}}, {"DC Quad Offset", {56, 57}},
            {"Slits Offset", {58, 59}},          {"Octopole Offset", {51, 52}},
            {"Compressor Offset", {177, 178}},   {"Collision Energy Offset", {51, 77}}};
        for (const auto& [group, indexes] : groups)
            ramper.setGroup(group, setpointNames(indexes));
    }

    // The tune's statuses, or nothing when it found no end.
    std::optional<std::vector<int32_t>> run(int32_t type) {
        statuses = makeComObject<RecordingStatusSink>();
        ComPtr<_IAutotune> autotune = create();
        advise(autotune, statuses);
        if (type == AUTO_OPTIMIZE_LENS2RF) {
            // The records a client gives the RF tune.
            QuadLens2RFParams params;
            params.Lens2RFDefault = 100;
            params.Lens2RFPhaseMass = 906.825727;
            params.rampSettling = 300;
            params.Lens2RFVoltageRampStartValue = 20;
            params.Lens2RFVoltageRampStopValue = 200;
            params.Lens2RFVoltageRampStepValue = 5;
            for (const double m : {362.926338, 906.825727, 1178.775421})
                params.rampMasses.push_back({m, 1, 2, 3});
            typeLens2TuneResult passed;
            bool rf = true;
            bool answered = false;
            EXPECT_EQ(autotune->SetLens2Info(&params, &passed, &rf, &answered), S_OK);
        }
        EXPECT_EQ(start(autotune, type), S_OK);
        // The full autotune renders many spectra of the whole mass range.
        const bool ended = runUntilFinal(statuses, false, std::chrono::seconds(600));
        autotune.reset();
        EXPECT_TRUE(allEnded());
        if (!ended)
            return std::nullopt;
        return statuses->codes();
    }
    // The autotune log lines that carry a missing key's error (all the
    // runs' logs, which share one folder).
    std::vector<std::string> keyErrorLines() {
        std::vector<std::string> out;
        for (const std::string& path : logs("AutotuneLog_"))
            for (const std::string& line : lines(path))
                if (line.find("[-904]") != std::string::npos ||
                    line.find("[-905]") != std::string::npos)
                    out.push_back(line);
        return out;
    }

    void runAfterTheFullAutotune(std::initializer_list<Tune> later);

    ComPtr<RecordingStatusSink> statuses;
    // The ramps' response: the baseline rises with the preamplifier offset
    // from zero at 1 of it, and every peak with it.
    ScriptedRampServer ramper{*driver, [](const AcquisitionSettings& at, double) {
                                  return std::max(1e-5, (at.setpoint(74) - 1.0) * 0.05);
                              }};
};

// The full autotune, then the later types in the order of the whole
// sequence, each on the state the tunes before it leave; each ends with its
// own final status and leaves no missing key's error in the autotune log.
// The full autotune runs past its detector gain stage, which is the detector
// gain tune's own call, to its last calibration; the skip preference it
// changes is one the shipped file holds. No later type depends on another
// later one: each group of them starts after a full autotune of its own.
void ShippedKeysTest::runAfterTheFullAutotune(std::initializer_list<Tune> later) {
    std::vector<Tune> tunes{{AUTO_FULL, 0}};
    tunes.insert(tunes.end(), later);
    ASSERT_EQ(preferenceValue("SkipInitialAutotuneSDG"), "No");
    setPreference("SkipInitialAutotuneSDG", "Yes");
    size_t seenErrors = 0;
    for (const Tune& t : tunes) {
        SCOPED_TRACE(t.type);
        const std::optional<std::vector<int32_t>> codes = run(t.type);
        ASSERT_TRUE(codes) << "no final status";
        std::string shown;
        for (const int32_t code : *codes)
            shown += std::to_string(code) + " ";
        const SeenStatus final = *statuses->final();
        EXPECT_NE(final.code, kKeyNotFound) << final.message;
        EXPECT_NE(final.code, kRootNotFound) << final.message;
        EXPECT_EQ(final.code, t.final) << final.message << "; statuses " << shown;
        std::vector<std::string> errors = keyErrorLines();
        errors.erase(errors.begin(), errors.begin() + static_cast<ptrdiff_t>(seenErrors));
        seenErrors += errors.size();
        EXPECT_EQ(errors, std::vector<std::string>{});
    }
}

// The later types in groups of about a second of tuning each under the
// address sanitizer. Each type ends with 0, except the detector gain.
TEST_P(ShippedKeysTest, TheFullThenTheStandardAndQuickTunesFindEveryKeyTheyRead) {
    runAfterTheFullAutotune({{AUTO_STANDARD, 0}, {AUTO_QUICK, 0}});
}

// The scripted ramps carry the detector gain only to its voltage search (the
// gain coefficient does not change with the voltage here).
TEST_P(ShippedKeysTest, TheFullThenTheCalibrationOpticsReportGainAndQuadTunesFindEveryKeyTheyRead) {
    runAfterTheFullAutotune(
        {{AUTO_MASSCALIBRATE, 0},
         {AUTO_OPTIMIZE_OPTICS, 0},
         {AUTO_OPTIMIZE_RESOLUTION, 0},
         {AUTO_TUNEREPORT, 0},
         {AUTO_CHECKTUNEREPORT, 0},
         {AUTO_SET_DETECTOR_GAIN, AUTOTUNE_STATUS::ERROR_SetDetGain_SlopeOfRampIsZero},
         {AUTO_OPTIMIZE_LENS2RF, 0},
         {AUTO_OPTIMIZE_QUADAMU, 0}});
}

TEST_P(ShippedKeysTest, TheFullThenFastPolaritySwitchingFindEveryKeyTheyRead) {
    runAfterTheFullAutotune({{AUTO_FASTPOLARITYSWITCHING, 0}});
}

TEST_P(ShippedKeysTest,
       TheFullThenTheAbundanceResolutionAndSmallMoleculeTunesFindEveryKeyTheyRead) {
    runAfterTheFullAutotune({{AUTO_ADJUSTABUNDANCESFORQUORVELVORTALINE, 0},
                             {AUTO_MAX_RESOLUTION, 0},
                             {AUTO_SMALLMOLECULETUNE, 0}});
}

// One suite an instrument, so that they run side by side: the board's own
// (160 cm tube, high-voltage slits, compressor, microchannel plate), the
// plain Q-TOF (photomultiplier), a TOF, a tiny TOF, a 160 cm Corvane TOF
// and a Corvane Q-TOF with the compressor.
INSTANTIATE_TEST_SUITE_P(R4807A, ShippedKeysTest, testing::Values(Instrument{"R4807A", true}));
INSTANTIATE_TEST_SUITE_P(R4802A, ShippedKeysTest, testing::Values(Instrument{"R4802A", true}));
INSTANTIATE_TEST_SUITE_P(R4801A, ShippedKeysTest, testing::Values(Instrument{"R4801A", false}));
INSTANTIATE_TEST_SUITE_P(R4703A, ShippedKeysTest, testing::Values(Instrument{"R4703A", false}));
INSTANTIATE_TEST_SUITE_P(R4706A, ShippedKeysTest, testing::Values(Instrument{"R4706A", false}));
INSTANTIATE_TEST_SUITE_P(R4805A, ShippedKeysTest, testing::Values(Instrument{"R4805A", true}));

} // namespace

} // namespace shippedKeysTest
