// The resolution procedures on a tuning object of the test's thread over the
// simulated driver: the ramps, the rough calibrations, the sweep, the
// trade-off and the peak measurements are recorded and scripted by a
// subclass, so that each road, range, choice and error path shows in the
// calls made and the setpoints written.
#include <deque>
#include <functional>
#include <set>

#include "prompt.h"
#include "rampTuningSupport.h"
#include "ramps/autotuneRamps.h"

namespace resolutionTunesTest {

namespace {

using namespace PeakFeatureToOptimizeEnum;
using kestrune::doublesOf;
using kestrune::limitValue;
using kestrune::num;

constexpr int32_t kIonFocus = 54;
constexpr int32_t kQDC1 = 56;
constexpr int32_t kQDC2 = 57;
constexpr int32_t kSlitLeft = 58;
constexpr int32_t kSlitRight = 59;
constexpr int32_t kSlicer = 60;
constexpr int32_t kAccFocus = 62;
constexpr int32_t kPullerOffset = 65;
constexpr int32_t kMidMirror = 66;
constexpr int32_t kPreAmpOffset = 74;
constexpr int32_t kQuadAMU = 83;
constexpr int32_t kPolarity = 119;
constexpr int32_t kExtractor = 179;
constexpr int32_t kSlicerLens = 193;

struct RampCall {
    int32_t index = -1; // -1: a group ramp
    std::string group;
    int32_t feature = 0;
    double window = 0.0;
    float start = 0.0f;
    float end = 0.0f;
    float step = 0.0f;
    int32_t settling = 0;
    int16_t extend = 0;
    int16_t table = 0;
    std::vector<double> masses;
    double smoothing = 0.0; // "PointsToSmooth" as the ramp reads it
};

// Every event as a word: "ramp 66", "group Slits Offset", "rough",
// "tradeoff 0.05", "quadoffset", "sweep", and the stubbed procedures' names.
class RecordingTuning : public CTuningAlgorithms {
  public:
    using CTuningAlgorithms::CTuningAlgorithms;

    void Ramp_Parameter(int32_t index, Variant& masses, int32_t feature, double deltaMass,
                        float start, float end, float step, int32_t settling, int16_t extend,
                        int16_t table, bool) override {
        record({index, "", feature, deltaMass, start, end, step, settling, extend, table,
                doublesOf(masses), smoothing()},
               "ramp " + std::to_string(index));
    }
    void RampGroupParameter(Variant& masses, const std::string& group, int32_t feature,
                            double deltaMass, float start, float end, float step, int32_t settling,
                            int16_t extend, int16_t table) override {
        record({-1, group, feature, deltaMass, start, end, step, settling, extend, table,
                doublesOf(masses), smoothing()},
               "group " + group);
    }
    void DoRoughCalibration() override { event("rough"); }
    void HighEnergySlicer_RampMidMirrors(Variant&) override {
        event("sweep");
        if (onSweep)
            onSweep(sweeps++);
    }
    double OptimizeTradeoffBetweenResolutionAndAbundance(double& fraction, double& xAtAb,
                                                         double& xAtRes) override {
        event("tradeoff " + num(fraction));
        xAtAb = 0.0;
        xAtRes = tradeoffXAtRes;
        return tradeoffX;
    }
    double opt_quadoffset(double& mult) override {
        event("quadoffset " + num(mult));
        return quadOffsetX;
    }
    double peakAttribute(int32_t type, double mass, double window) override {
        event("measure " + std::to_string(type) + " " + num(window));
        if (measurements.empty())
            return type == PeakCalculationtype::Resolution ? 20000.0 : 50000.0;
        const double v = measurements.front();
        measurements.pop_front();
        (void)mass;
        return v;
    }
#define STUB(name)                                                                                 \
    if (stubs.count(#name)) {                                                                      \
        event(#name);                                                                              \
        return;                                                                                    \
    }
    void RunHighEnergySlicerTune(Variant& m) override {
        STUB(RunHighEnergySlicerTune)
        CTuningAlgorithms::RunHighEnergySlicerTune(m);
    }
    void runHighEnergySlicer_BotSlitMMandPOTune(Variant& m) override {
        STUB(runHighEnergySlicer_BotSlitMMandPOTune)
        CTuningAlgorithms::runHighEnergySlicer_BotSlitMMandPOTune(m);
    }
    void DoCorvanePullerOffsetTuning(Variant& m) override {
        STUB(DoCorvanePullerOffsetTuning)
        CTuningAlgorithms::DoCorvanePullerOffsetTuning(m);
    }
    void FineTuneResolution(Variant& m, double& a, double& b, double& c) override {
        STUB(FineTuneResolution)
        CTuningAlgorithms::FineTuneResolution(m, a, b, c);
    }
    void FinalFineTuneResolution(Variant& m, double& a, double b, double& c) override {
        STUB(FinalFineTuneResolution)
        CTuningAlgorithms::FinalFineTuneResolution(m, a, b, c);
    }
    void MidSlitSlicer_RampMidMirrorAndPullerOffset(Variant& m, float a, float b) override {
        STUB(MidSlitSlicer_RampMidMirrorAndPullerOffset)
        CTuningAlgorithms::MidSlitSlicer_RampMidMirrorAndPullerOffset(m, a, b);
    }
    void MidSlitSlicer_RampSlicerLenses(Variant& m, bool a, double b) override {
        STUB(MidSlitSlicer_RampSlicerLenses)
        CTuningAlgorithms::MidSlitSlicer_RampSlicerLenses(m, a, b);
    }
#undef STUB

    std::vector<std::string> events;
    std::vector<RampCall> ramps;
    std::set<std::string> stubs;
    // Runs as a ramp is taken (may move setpoints or raise); the ramp's
    // number from 0 and the call.
    std::function<void(size_t, const RampCall&)> onRamp;
    std::function<void(int)> onSweep;
    std::deque<int32_t> ys; // the optimum's response of each ramp (default 1000)
    std::deque<double> measurements;
    double tradeoffX = -1950.0;
    double quadOffsetX = 0.0;
    double tradeoffXAtRes = -1945.0;
    int sweeps = 0;

  private:
    void event(const std::string& e) {
        events.push_back(e);
    }
    double smoothing() {
        double v = 0.0;
        vbCheck(m_TuneParamsXML->GetAutotuneLimitValue(Bstr("RampParams"), Bstr("PointsToSmooth"),
                                                       false, &v));
        return v;
    }
    void record(const RampCall& call, const std::string& word) {
        event(word);
        ramps.push_back(call);
        OPTIMUM_POINT_LIST point;
        point.y = 1000;
        if (!ys.empty()) {
            point.y = ys.front();
            ys.pop_front();
        }
        m_OptimumPointList = {point};
        if (onRamp)
            onRamp(ramps.size() - 1, call);
    }
};

class ResolutionTunesTest : public RampTuningTest {
  protected:
    ResolutionTunesTest() {
        setPreference("SkipTOFEnergyOffsetRamp", "No");
        setPreference("EnableAdditionalPullerOffsetRamps", "No");
        setPreference("MultiBladeSlit_Enable", "No");
        setPreference("SkipInitialAutotuneFirstColumn", "No");
        setPreference("DoFinalFineTuneResolution", "Yes");
        setPreference("SkipInitialAutotuneOptimizeResolution_MidMirrorRamps", "No");
        setPreference("IterativeRamps_MidMirrorRampType_ResxHeight", "No");
        setPreference("AdditionalPullerOffsetRamps_MidMirrorRampType_ResxHeight", "No");
        setTuneParam("TimesToIterateFineTuneResolution", "1");
        setTuneParam("PointsToSmooth", "1");
        model("R4802A");
    }
    void model(const std::string& m) { driver->instrument().setModel(m); }
    void polarity(int16_t p) { ASSERT_EQ(driver->putSetpoint(kPolarity, Variant(p)), S_OK); }
    void put(int32_t index, double value) {
        ASSERT_EQ(driver->putSetpoint(index, Variant(value)), S_OK);
    }
    RecordingTuning& rec() {
        if (!rec_) {
            rec_ = std::make_unique<RecordingTuning>(host);
            rec_->m_AutotuneLogFile = ComPtr<ITextStream>(autotuneLog.get());
            rec_->m_AutotuneRampDataLogFile = ComPtr<ITextStream>(dataLog.get());
        }
        return *rec_;
    }
    void optimize(std::vector<double> m = {1178.8}, double baseline = 100.0) {
        Variant v = masses(m);
        double percent = 5.0;
        double step = 10.0;
        double slicer = 20.0;
        rec().optimize_resolution(v, baseline, percent, step, slicer);
    }
    std::vector<std::string> eventsOf(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& e : rec().events)
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e);
        return out;
    }
    const RampCall* rampOf(int32_t index, size_t nth = 0) {
        for (const RampCall& r : rec().ramps)
            if (r.index == index && nth-- == 0)
                return &r;
        return nullptr;
    }
    std::vector<int32_t> statusCodes() {
        std::vector<int32_t> out;
        for (const auto& s : host.statuses)
            out.push_back(s.first);
        return out;
    }
    // The writes from `from` on as (index, value), only of these setpoints.
    std::vector<std::pair<int32_t, double>> writesAmong(std::set<int32_t> among, size_t from) {
        std::vector<std::pair<int32_t, double>> out;
        const auto all = driver->instrument().setpointWrites();
        for (size_t i = from; i < all.size(); ++i)
            if (among.count(all[i].index))
                out.emplace_back(all[i].index, all[i].value);
        return out;
    }
    double defaultOf(int32_t index) {
        Variant v;
        EXPECT_EQ(driver->as<IQvlMSSetpoints>()->SetpointDefaultValue(index, &v), S_OK);
        return CDbl(v).valueOr(0.0);
    }
    static void expectRamp(const RampCall* r, int32_t feature, double window, float start,
                           float end, float step, int32_t settling, int16_t extend, int16_t table) {
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->feature, feature);
        EXPECT_EQ(r->window, window);
        EXPECT_FLOAT_EQ(r->start, start);
        EXPECT_FLOAT_EQ(r->end, end);
        EXPECT_FLOAT_EQ(r->step, step);
        EXPECT_EQ(r->settling, settling);
        EXPECT_EQ(r->extend, extend);
        EXPECT_EQ(r->table, table);
    }
    std::unique_ptr<RecordingTuning> rec_;
};

using Words = std::vector<std::string>;

// ---- the resolution optimisation

TEST_F(ResolutionTunesTest, EachInstrumentTakesItsRoadWithItsStatuses) {
    struct Case {
        const char* model;
        Words events;
        std::vector<int32_t> statuses;
    };
    const std::vector<Case> cases = {
        {"R4807A", // high-voltage slits and mid slit (160 cm tube)
         {"rough", "rough", "RunHighEnergySlicerTune", "ramp 66"},
         {}},
        {"R4805A", // 160 cm Q-TOF with an ion beam compressor
         {"rough", "rough", "group TOF Energy Offset", "ramp 66", "FineTuneResolution",
          "FinalFineTuneResolution"},
         {43, 44, 49, 50}},
        {"R4802A", // Q-TOF without compressor
         {"rough", "measure 3 10", "rough", "group TOF Energy Offset", "group DC Quad Offset",
          "quadoffset 0.05", "ramp 66", "FineTuneResolution", "FinalFineTuneResolution"},
         {43, 44, 31, 32, 49, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        rec_.reset();
        host.statuses.clear();
        model(c.model);
        put(kMidMirror, 400.0);
        // Preferences of the other road have no effect on the slit road.
        setPreference("MultiBladeSlit_Enable", std::string(c.model) == "R4807A" ? "Yes" : "No");
        rec().stubs = {"RunHighEnergySlicerTune", "FineTuneResolution", "FinalFineTuneResolution"};
        rec().quadOffsetX = 3.0;
        put(kQDC1, 1.0);
        put(kQDC2, -2.0);
        optimize();
        EXPECT_EQ(rec().events, c.events);
        EXPECT_EQ(statusCodes(), c.statuses);
        if (std::string(c.model) == "R4807A") {
            expectRamp(rampOf(kMidMirror), Resolution, 2.0, 399.0f, 401.0f, 0.2f, 3500, 1, 0);
        } else {
            expectRamp(rampOf(-1), ResxHeight, 10.0, -5.0f, 5.0f, 1.0f, 2000, 1, 0);
            expectRamp(rampOf(kMidMirror), Resolution, 10.0, 396.0f, 404.0f, 0.5f, 3500, 1, 0);
        }
        if (std::string(c.model) == "R4802A") {
            expectRamp(&rec().ramps.at(1), ResxHeight, 10.0, -2.0f, 2.0f, 0.5f, 1, 1, 1);
            EXPECT_EQ(driver->setpointValue(kQDC1), 3.0);
            EXPECT_EQ(driver->setpointValue(kQDC2), 0.0); // moved by the same 2.0
        }
    }
    EXPECT_EQ(host.statuses.at(4).second, "Fine-Tuning Resolution");
}

TEST_F(ResolutionTunesTest, TheMidMirrorRescueRunsAtOrBelowItsThreshold) {
    rec().stubs = {"FineTuneResolution", "FinalFineTuneResolution"};
    put(kMidMirror, 400.0);
    for (const double r : {9000.0, 9000.000001}) {
        SCOPED_TRACE(r);
        rec().events.clear();
        rec().ramps.clear();
        rec().measurements = {r};
        optimize({2722.0});
        ASSERT_FALSE(rec().ramps.empty());
        const bool rescued = rec().events.at(2) == "ramp 66";
        EXPECT_EQ(rescued, r == 9000.0);
        if (rescued)
            expectRamp(&rec().ramps[0], Resolution, 10.0, 382.0f, 418.0f, 3.0f, 3500, 1, 0);
    }
    // A 160 cm tube: no measurement, no rescue, two rough calibrations in a row.
    model("R4805A");
    rec_.reset();
    rec().stubs = {"FineTuneResolution", "FinalFineTuneResolution"};
    rec().measurements = {1.0};
    optimize({2722.0});
    EXPECT_EQ(Words(rec().events.begin(), rec().events.begin() + 3),
              (Words{"rough", "rough", "group TOF Energy Offset"}));
}

TEST_F(ResolutionTunesTest, TheStartAndEndOfTheStageSetAccelerationFocusAndPreampOffset) {
    rec().stubs = {"FineTuneResolution", "FinalFineTuneResolution"};
    put(61, -1800.0); // liner
    put(64, -1300.0); // puller
    struct Case {
        double baseline;
        const char* skipFirstColumn;
        std::vector<double> preampWrites;
    };
    for (const Case& c : std::vector<Case>{
             {100.0, "No", {50.0, 100.0}}, {0.0, "No", {0.0}}, {100.0, "Yes", {50.0}}}) {
        SCOPED_TRACE(c.baseline);
        setPreference("SkipInitialAutotuneFirstColumn", c.skipFirstColumn);
        rec_.reset();
        rec().stubs = {"FineTuneResolution", "FinalFineTuneResolution"};
        const size_t from = writeCount();
        optimize({1178.8}, c.baseline);
        EXPECT_EQ(writesOf(kPreAmpOffset, from), c.preampWrites);
        const double l = driver->setpointValue(61);
        const double p = driver->setpointValue(64);
        EXPECT_EQ(writesOf(kAccFocus, from), (std::vector<double>{(l - p) / 5.0 + p}));
    }
}

TEST_F(ResolutionTunesTest, OnlyTheExactTextNoRunsTheTofEnergyRamp) {
    rec().stubs = {"FineTuneResolution", "FinalFineTuneResolution"};
    for (const char* value : {"", "no", "No"}) {
        SCOPED_TRACE(value);
        setPreference("SkipTOFEnergyOffsetRamp", value);
        rec_.reset();
        rec().stubs = {"FineTuneResolution", "FinalFineTuneResolution"};
        host.statuses.clear();
        optimize();
        EXPECT_EQ(eventsOf("group TOF").size(), std::string(value) == "No" ? 1u : 0u);
        EXPECT_EQ(statusCodes().at(0), 43);
        EXPECT_EQ(statusCodes().at(1), 44);
    }
}

TEST_F(ResolutionTunesTest, TheFineTuningPassesFollowTheirCount) {
    rec().stubs = {"FineTuneResolution", "FinalFineTuneResolution"};
    for (const int n : {1, 3, 0}) {
        SCOPED_TRACE(n);
        setTuneParam("TimesToIterateFineTuneResolution", std::to_string(n));
        rec_.reset();
        rec().stubs = {"FineTuneResolution", "FinalFineTuneResolution"};
        const TraceMark mark;
        optimize();
        EXPECT_EQ(eventsOf("FineTuneResolution").size(), static_cast<size_t>(n));
        EXPECT_EQ(eventsOf("FinalFineTuneResolution").size(), 1u);
        EXPECT_EQ(mark.count("Iteration #"), n > 1 ? static_cast<size_t>(n) : 0u);
        if (n == 3) {
            EXPECT_EQ(mark.count("Iteration #3"), 1u);
        }
    }
}

TEST_F(ResolutionTunesTest, ATradeOffBelowMinusTenThousandEndsTheStage) {
    setPreference("MultiBladeSlit_Enable", "Yes");
    struct Case {
        double quadOffset;
        double multiBlade;
        bool fails;
    };
    for (const Case& c : std::vector<Case>{
             {-10000.0, -10000.0, false}, {-10000.01, 0.0, true}, {0.0, -10000.01, true}}) {
        SCOPED_TRACE(c.quadOffset + c.multiBlade);
        rec_.reset();
        rec().stubs = {"FineTuneResolution", "FinalFineTuneResolution"};
        rec().quadOffsetX = c.quadOffset;
        rec().tradeoffX = c.multiBlade;
        put(kQDC1, 1.0);
        if (!c.fails) {
            optimize();
            EXPECT_EQ(eventsOf("tradeoff"), (Words{"tradeoff 0.5"}));
            continue;
        }
        const VbError e = errorRaisedBy([&] { optimize(); });
        EXPECT_EQ(e.number(), -1);
        EXPECT_EQ(e.source(), "Optimize_resolution()");
        EXPECT_EQ(e.description(), "some value is less than -10000");
        EXPECT_EQ(eventsOf("FineTuneResolution").size(), c.quadOffset < -10000.0 ? 0u : 1u);
    }
    // The multi-blade choice goes to 57, its ramp over 56.
    rec_.reset();
    rec().stubs = {"FineTuneResolution", "FinalFineTuneResolution"};
    rec().quadOffsetX = 1.0;
    rec().tradeoffX = -2.5;
    put(kQDC1, 1.0);
    optimize();
    expectRamp(rampOf(kQDC1), ResxHeight, 10.0, 0.0f, 2.0f, 0.1f, 1, 1, 1);
    EXPECT_EQ(driver->setpointValue(kQDC2), -2.5);
    EXPECT_EQ(driver->setpointValue(kQDC1), 1.0);
}

TEST_F(ResolutionTunesTest, NoMassListIsRefusedWithoutTouchingASetpoint) {
    ScopedScriptedPrompt prompt;
    const size_t from = writeCount();
    const VbError e = errorRaisedBy([&] { optimize({-999.0, 1178.8}); });
    EXPECT_EQ(e.number(), -810);
    EXPECT_EQ(prompt.texts(), (std::vector<std::string>{"No masslist provided!"}));
    EXPECT_EQ(writeCount(), from);
    EXPECT_TRUE(rec().events.empty());
}

TEST_F(ResolutionTunesTest, TheInjectedErrorEndsTheStageAtOnce) {
    setPreference("TriggerErrorinAutotune_optimize_resolution", "Yes");
    setPreference("TriggerErrorin_TriggerErrorNumber", "-77");
    setPreference("TriggerErrorin_TriggerErrorString", "injected");
    const VbError e = errorRaisedBy([&] { optimize(); });
    EXPECT_EQ(e.number(), -77);
    EXPECT_EQ(e.description(), "injected");
    EXPECT_EQ(e.source(), "");
    EXPECT_TRUE(rec().events.empty());
}

// ---- the mid-slit steps

TEST_F(ResolutionTunesTest, AFailedPullerOffsetRampPutsMirrorAndPullerBack) {
    model("R4807A");
    put(kMidMirror, 400.0);
    put(kPullerOffset, 30.0);
    rec().onRamp = [&](size_t n, const RampCall&) {
        if (n == 0) {
            put(kMidMirror, 401.0); // the mirror ramp's optimum
            return;
        }
        put(kPullerOffset, 33.0);
        throw VbError(-21, "no optimum", "Ramp_Parameter");
    };
    Variant m = masses({922.0, 1178.8, 1034.0});
    const VbError e =
        errorRaisedBy([&] { rec().MidSlitSlicer_RampMidMirrorAndPullerOffset(m, 0.2f, 2.0f); });
    EXPECT_EQ(e.number(), -21);
    EXPECT_EQ(e.source(), "Ramp_Parameter");
    EXPECT_EQ(driver->setpointValue(kMidMirror), 400.0);
    EXPECT_EQ(driver->setpointValue(kPullerOffset), 30.0);
    EXPECT_EQ(rec().events, (Words{"ramp 66", "rough", "ramp 65"}));
    expectRamp(&rec().ramps[0], Resolution, 10.0, 398.0f, 402.0f, 0.2f, 3500, 0, 0);
    expectRamp(&rec().ramps[1], Resolution, 10.0, 25.0f, 35.0f, 1.0f, 500, 0, 0);
    EXPECT_EQ(rec().ramps[0].masses.size(), 3u);
    EXPECT_EQ(rec().ramps[1].masses, (std::vector<double>{1178.8}));
}

TEST_F(ResolutionTunesTest, TheSlicerLensStepRunsByPolarityAndRestoresItsThree) {
    model("R4807A");
    for (const int16_t p : {int16_t{0}, int16_t{1}}) {
        SCOPED_TRACE(p);
        polarity(p);
        rec_.reset();
        Variant m = masses({1178.8});
        put(kSlitRight, 10.0);
        rec().MidSlitSlicer_RampSlicerLenses(m, false, 2.0);
        const float s = p == 0 ? 1.0f : -1.0f;
        expectRamp(rampOf(kSlitRight), Resolution, 10.0, 8.0f, 12.0f, 0.1f, 1, 1, 0);
        expectRamp(rampOf(kExtractor), ResxHeight, 10.0, -15.0f * s, -5.0f * s, 2.0f, 1500, 0, 0);
        expectRamp(rampOf(kSlicerLens), ResxHeight, 10.0, -63.0f * s, -57.0f * s, 0.5f, 1, 0, 0);
    }
    polarity(0);
    put(kSlitRight, 10.0);
    put(kExtractor, -9.0);
    put(kSlicerLens, -60.0);
    rec_.reset();
    rec().onRamp = [&](size_t n, const RampCall&) {
        put(kSlitRight, 11.0);
        put(kExtractor, -7.0);
        if (n == 2)
            throw VbError(1, "User aborted", "");
        put(kSlicerLens, -58.0);
    };
    Variant m = masses({1178.8});
    EXPECT_EQ(errorRaisedBy([&] { rec().MidSlitSlicer_RampSlicerLenses(m, true, 1.0); }).number(),
              1);
    EXPECT_EQ(rec().ramps.at(0).feature, ResxHeight);
    EXPECT_EQ(driver->setpointValue(kSlitRight), 10.0);
    EXPECT_EQ(driver->setpointValue(kExtractor), -9.0);
    EXPECT_EQ(driver->setpointValue(kSlicerLens), -60.0);
}

TEST_F(ResolutionTunesTest, TheSlitStepResetsNothingWithoutItsFlag) {
    model("R4807A");
    put(kSlitLeft, 12.0);
    put(kSlitRight, 9.0);
    const size_t from = writeCount();
    Variant m = masses({1178.8});
    rec().MidSlitSlicer_RampSlitsAndSlicerLens(m, false, false);
    EXPECT_EQ(rec().events, (Words{"ramp 59", "ramp 193"}));
    expectRamp(rampOf(kSlitRight), Resolution, 10.0, 10.5f, 13.5f, 0.1f, 1, 1, 0);
    EXPECT_TRUE(writesOf(kSlitLeft, from).empty());
    EXPECT_TRUE(writesOf(kSlitRight, from).empty());
    EXPECT_EQ(driver->setpointValue(194), -1.0);
    rec_.reset();
    rec().MidSlitSlicer_RampSlitsAndSlicerLens(m, true, true);
    EXPECT_EQ(rec().events, (Words{"ramp 59", "ramp 179", "group Slits Offset", "ramp 193"}));
    const double d = driver->setpointValue(kSlitRight);
    EXPECT_EQ(driver->setpointValue(kSlitLeft), d);
    EXPECT_FLOAT_EQ(rampOf(kSlitRight)->start, static_cast<float>(d - 1.5));
    expectRamp(rampOf(-1), Resolution, 5.0, -5.0f, 10.0f, 2.0f, 1, 0, 0);
}

// ---- the high-energy slicer and bottom-slit tunes

TEST_F(ResolutionTunesTest, TheHighEnergySlicerTuneRunsItsSequence) {
    model("R4807A");
    put(kPullerOffset, 30.0);
    put(kMidMirror, 400.0);
    rec().stubs = {"runHighEnergySlicer_BotSlitMMandPOTune", "MidSlitSlicer_RampSlicerLenses",
                   "MidSlitSlicer_RampMidMirrorAndPullerOffset"};
    Variant m = masses({922.0, 1034.0, 1178.8, 1280.0});
    rec().RunHighEnergySlicerTune(m);
    EXPECT_EQ(rec().events,
              (Words{"runHighEnergySlicer_BotSlitMMandPOTune", "rough", "ramp 65", "rough",
                     "ramp 66", "rough", "MidSlitSlicer_RampSlicerLenses", "group Slits Offset",
                     "MidSlitSlicer_RampMidMirrorAndPullerOffset", "MidSlitSlicer_RampSlicerLenses",
                     "ramp 54", "ramp 62", "tradeoff 0.05", "group TOF Energy Offset"}));
    expectRamp(rampOf(kPullerOffset), Resolution, 10.0, 20.0f, 40.0f, 2.0f, 500, 0, 0);
    EXPECT_EQ(rampOf(kPullerOffset)->masses, (std::vector<double>{1280.0}));
    expectRamp(rampOf(kMidMirror), Resolution, 10.0, 396.0f, 404.0f, 0.4f, 3500, 0, 0);
    expectRamp(rampOf(kIonFocus), ResxHeight, 10.0, -30.0f, 10.0f, 5.0f, 1, 0, 0);
    expectRamp(rampOf(kAccFocus), ResxHeight, 10.0, -1960.0f, -1940.0f, 5.0f, 4000, 0, 1);
    const RampCall& energy = rec().ramps.back();
    expectRamp(&energy, ResxHeight, 10.0, -1.0f, 1.0f, 0.2f, 2000, 1, 0);
    EXPECT_EQ(energy.masses, (std::vector<double>{1178.8})); // index round(3 / 2) = 2
    EXPECT_EQ(driver->setpointValue(kAccFocus), -1950.0);
    EXPECT_EQ(host.module_.g_accFocusValueAtResolutionOptimum, -1945.0);
}

TEST_F(ResolutionTunesTest, AnAbortInASweepRestoresWhatWasReadInOrder) {
    model("R4807A");
    put(kQuadAMU, 170.0); // the abundance setpoint
    put(kSlitRight, 5.0);
    put(kMidMirror, 400.0);
    put(kPullerOffset, 30.0);
    put(kIonFocus, -10.0);
    put(kAccFocus, -1950.0);
    rec().onSweep = [&](int n) {
        put(kSlitRight, 6.0);
        put(kMidMirror, 402.0);
        put(kQuadAMU, 150.0);
        if (n == 1)
            throw VbError(1, "User aborted", "");
    };
    Variant m = masses({1178.8});
    const size_t from = writeCount();
    EXPECT_EQ(errorRaisedBy([&] { rec().RunHighEnergySlicerTune(m); }).number(), 1);
    const std::set<int32_t> watched = {kQuadAMU,      kSlitRight, kMidMirror,
                                       kPullerOffset, kIonFocus,  kAccFocus};
    auto writes = writesAmong(watched, from);
    // Drop the sweeps' own writes: from the last test-made 83 := 150 on.
    size_t last = 0;
    for (size_t i = 0; i < writes.size(); ++i)
        if (writes[i] == std::make_pair(kQuadAMU, 150.0))
            last = i + 1;
    using Writes = std::vector<std::pair<int32_t, double>>;
    EXPECT_EQ(Writes(writes.begin() + static_cast<long>(last), writes.end()),
              (Writes{{kQuadAMU, 170.0},
                      {kSlitRight, 5.0},
                      {kMidMirror, 400.0},
                      {kPullerOffset, 30.0},
                      {kQuadAMU, 170.0},
                      {kPullerOffset, 30.0},
                      {kMidMirror, 400.0},
                      {kIonFocus, -10.0},
                      {kAccFocus, -1950.0}}));
    EXPECT_EQ(eventsOf("ramp").size(), 0u);
}

TEST_F(ResolutionTunesTest, ATradeOffBelowTheFloorKeepsTheResolutionOptimumAndRestoresTheFocus) {
    model("R4807A");
    put(kAccFocus, -1950.0);
    rec().stubs = {"runHighEnergySlicer_BotSlitMMandPOTune", "MidSlitSlicer_RampSlicerLenses",
                   "MidSlitSlicer_RampMidMirrorAndPullerOffset"};
    rec().tradeoffX = -10000.5;
    rec().tradeoffXAtRes = -1942.0;
    rec().onRamp = [&](size_t, const RampCall& r) {
        if (r.index == kAccFocus)
            put(kAccFocus, -1955.0);
    };
    Variant m = masses({1178.8});
    const VbError e = errorRaisedBy([&] { rec().RunHighEnergySlicerTune(m); });
    EXPECT_EQ(e.number(), -1);
    EXPECT_EQ(host.module_.g_accFocusValueAtResolutionOptimum, -1942.0);
    EXPECT_EQ(driver->setpointValue(kAccFocus), -1950.0);
    EXPECT_EQ(eventsOf("group TOF").size(), 0u);
}

TEST_F(ResolutionTunesTest, TheBottomSlitTuneKeepsTheBetterPullerOffsetRow) {
    model("R4807A");
    setTuneParam("HighEnergySlicer_PercentAbTradedForRes", "50");
    struct Case {
        const char* name;
        int16_t polarity;
        // stored abundance and resolution of row 0, then of row 1
        double ab0, res0, ab1, res1;
        size_t chosen;
    };
    // F = 0.5 x the second sweep's largest abundance (1000; the first's is 3000) = 500.
    const std::vector<Case> cases = {
        {"both short", 0, 100.0, 30000.0, 100.0, 10000.0, 1},
        {"row 0 short", 0, 400.0, 30000.0, 600.0, 10000.0, 1},
        {"row 1 short", 0, 600.0, 10000.0, 400.0, 30000.0, 0},
        {"better resolution", 0, 600.0, 30000.0, 600.0, 10000.0, 0},
        {"a tie", 0, 600.0, 20000.0, 700.0, 20000.0, 1},
        {"negative polarity", 1, 600.0, 10000.0, 600.0, 30000.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        polarity(c.polarity);
        put(kPullerOffset, 0.0);
        rec_.reset();
        std::vector<double> pullers;
        rec().onSweep = [&](int n) {
            pullers.push_back(driver->setpointValue(kPullerOffset));
            put(kSlitRight, n == 0 ? 3.0 : 4.0);
            put(kMidMirror, n == 0 ? 401.0 : 402.0);
            rec_->m_HighEnergySlicerTune_AbMax_Ab = n == 0 ? 3000.0 : 1000.0;
        };
        rec().measurements = {1, 1, c.ab0, c.res0, 1, 1, c.ab1, c.res1};
        Variant m = masses({922.0, 1178.8});
        rec().runHighEnergySlicer_BotSlitMMandPOTune(m);
        const std::vector<double> expected =
            c.polarity == 0 ? std::vector<double>{32.0, 38.0} : std::vector<double>{-26.0, -32.0};
        EXPECT_EQ(pullers, expected);
        EXPECT_EQ(driver->setpointValue(kSlitRight), c.chosen == 0 ? 3.0 : 4.0);
        EXPECT_EQ(driver->setpointValue(kMidMirror), c.chosen == 0 ? 401.0 : 402.0);
        EXPECT_EQ(driver->setpointValue(kPullerOffset), expected[c.chosen]);
        EXPECT_EQ(eventsOf("measure"),
                  (Words{"measure 5 20", "measure 3 20", "measure 5 20", "measure 3 20",
                         "measure 5 20", "measure 3 20", "measure 5 2", "measure 3 2"}));
    }
    polarity(0);
}

TEST_F(ResolutionTunesTest, TheBottomSlitSkipOnlyCalibratesAndAFailureRestoresTheEntry) {
    model("R4807A");
    setPreference("SkipInitialAutotuneOptimizeResolution_MidMirrorRamps", "Yes");
    const size_t from = writeCount();
    Variant m = masses({1178.8});
    rec().runHighEnergySlicer_BotSlitMMandPOTune(m);
    EXPECT_EQ(rec().events, (Words{"rough"}));
    EXPECT_EQ(writeCount(), from);

    setPreference("SkipInitialAutotuneOptimizeResolution_MidMirrorRamps", "No");
    rec_.reset();
    put(kSlitRight, 5.0);
    put(kMidMirror, 400.0);
    put(kPullerOffset, 20.0);
    rec().onSweep = [&](int) {
        put(kSlitRight, 6.0);
        put(kMidMirror, 403.0);
    };
    rec().onSweep = [&](int n) {
        put(kSlitRight, 6.0);
        put(kMidMirror, 403.0);
        if (n == 1)
            throw VbError(-22, "no peak", "GetPeakAttribute");
    };
    const VbError e = errorRaisedBy([&] { rec().runHighEnergySlicer_BotSlitMMandPOTune(m); });
    EXPECT_EQ(e.number(), -22);
    EXPECT_EQ(driver->setpointValue(kSlitRight), 5.0);
    EXPECT_EQ(driver->setpointValue(kMidMirror), 400.0);
    EXPECT_EQ(driver->setpointValue(kPullerOffset), 20.0);
}

// ---- the puller offset at its special points

TEST_F(ResolutionTunesTest, TheSpecialPointWithTheStrictlyBestResolutionIsSet) {
    model("R4805A");
    polarity(1);
    struct Case {
        std::deque<int32_t> ys;
        int selected; // -1: none
    };
    for (const Case& c : std::vector<Case>{{{900, 900, 800}, -1},
                                           {{700, 900, 900}, -1},
                                           {{1000, 900, 950}, 0},
                                           {{700, 950, 900}, 1}}) {
        SCOPED_TRACE(c.ys[0]);
        put(kMidMirror, 400.0);
        rec_.reset();
        rec().ys = c.ys;
        rec().onRamp = [&](size_t n, const RampCall&) {
            put(kMidMirror, 410.0 + static_cast<double>(n));
        };
        const TraceMark mark;
        const size_t from = writeCount();
        Variant m = masses({1178.8});
        rec().DoCorvanePullerOffsetTuning(m);
        const std::vector<double> pullers = writesOf(kPullerOffset, from);
        ASSERT_GE(pullers.size(), 3u);
        EXPECT_EQ(std::vector<double>(pullers.begin(), pullers.begin() + 3),
                  (std::vector<double>{-15.0, -30.0, -45.0}));
        ASSERT_EQ(rec().ramps.size(), 3u);
        for (const RampCall& r : rec().ramps)
            expectRamp(&r, Resolution, 10.0, 380.0f, 420.0f, 2.0f, 3500, 1, 1);
        if (c.selected < 0) {
            EXPECT_EQ(driver->setpointValue(kPullerOffset), -45.0);
            EXPECT_EQ(driver->setpointValue(kMidMirror), 412.0);
            EXPECT_EQ(mark.count("selected"), 0u);
        } else {
            EXPECT_EQ(driver->setpointValue(kPullerOffset), -15.0 * (c.selected + 1));
            EXPECT_EQ(driver->setpointValue(kMidMirror), 410.0 + c.selected);
            EXPECT_EQ(mark.count("Special Puller Offset point [" + std::to_string(c.selected) +
                                 "] selected ["),
                      1u);
        }
    }
    polarity(0);
    setPreference("AdditionalPullerOffsetRamps_MidMirrorRampType_ResxHeight", "yes");
    rec_.reset();
    Variant m = masses({1178.8});
    rec().DoCorvanePullerOffsetTuning(m);
    EXPECT_EQ(rec().ramps.at(0).feature, Resolution);
    setPreference("AdditionalPullerOffsetRamps_MidMirrorRampType_ResxHeight", "Yes");
    rec_.reset();
    rec().DoCorvanePullerOffsetTuning(m);
    EXPECT_EQ(rec().ramps.at(0).feature, ResxHeight);
}

// ---- the fine tuning

TEST_F(ResolutionTunesTest, TheFineTuningRangesFollowPolarityAndInstrument) {
    struct Case {
        const char* model;
        int16_t polarity;
        float accFrom, accTo, pullerTo;
        bool slicer;
        float slicerFrom, slicerTo;
        int16_t slicerExtend;
    };
    const std::vector<Case> cases = {
        {"R4805A", 1, 1800.0f, 2100.0f, -50.0f, true, 0.0f, 10.0f, 0},
        {"R4805A", 0, -1800.0f, -2100.0f, 50.0f, true, 0.0f, -10.0f, 0},
        {"R4802A", 0, -1600.0f, -2200.0f, 50.0f, true, -1.0f, -13.0f, 1},
        {"R4807A", 0, -1800.0f, -2100.0f, 50.0f, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.polarity));
        model(c.model);
        polarity(c.polarity);
        put(kMidMirror, 400.0);
        rec_.reset();
        host.statuses.clear();
        host.module_.g_slicerValueAtResolutionOptimum = 7.0;
        rec().tradeoffX = -3.0;
        rec().tradeoffXAtRes = -4.0;
        Variant m = masses({1178.8});
        double percent = 5.0;
        double step = 20.0;
        double slicerPercent = 30.0;
        rec().FineTuneResolution(m, percent, step, slicerPercent);
        expectRamp(rampOf(kAccFocus), ResxHeight, 10.0, c.accFrom, c.accTo, 20.0f, 4000, 0, 1);
        expectRamp(rampOf(kPullerOffset), Resolution, 10.0, 0.0f, c.pullerTo, 2.5f, 500, 0, 0);
        expectRamp(rampOf(kMidMirror), Resolution, 10.0, 397.0f, 403.0f, 0.3f, 3500, 0, 0);
        if (c.slicer) {
            expectRamp(rampOf(kSlicer), ResxHeight, 10.0, c.slicerFrom, c.slicerTo, 0.5f, 3000,
                       c.slicerExtend, 1);
            EXPECT_EQ(eventsOf("tradeoff"), (Words{"tradeoff 0.05", "tradeoff 0.3"}));
            EXPECT_EQ(host.module_.g_slicerValueAtResolutionOptimum, -4.0);
            EXPECT_EQ(driver->setpointValue(kSlicer), -3.0);
            EXPECT_EQ(statusCodes(), (std::vector<int32_t>{51, 52, 150, 151, 150, 151, 53, 54}));
            EXPECT_EQ(host.statuses[4].second, "Fine-Tuning Slicer");
        } else {
            EXPECT_EQ(rampOf(kSlicer), nullptr);
            EXPECT_EQ(host.module_.g_slicerValueAtResolutionOptimum, 7.0);
            EXPECT_EQ(statusCodes(), (std::vector<int32_t>{51, 52, 150, 151, 53, 54}));
        }
        EXPECT_EQ(host.module_.g_accFocusValueAtResolutionOptimum, -4.0);
        EXPECT_EQ(host.statuses[0].second, "Fine-Tuning AccFocus");
    }
    polarity(0);
}

TEST_F(ResolutionTunesTest, TheFinalPassSmoothsOverThreePointsAndPassesItsErrorOn) {
    Variant m = masses({1178.8});
    double percent = 5.0;
    double slicerPercent = 30.0;
    put(kPullerOffset, 20.0);
    rec().FinalFineTuneResolution(m, percent, 10.0, slicerPercent);
    ASSERT_EQ(rec().ramps.size(), 4u);
    for (const RampCall& r : rec().ramps)
        EXPECT_EQ(r.smoothing, 3.0);
    expectRamp(rampOf(kPullerOffset), Resolution, 10.0, 10.0f, 30.0f, 1.0f, 500, 0, 0);
    EXPECT_EQ(host.statuses[0].second, "Final Fine-Tuning AccFocus");
    EXPECT_EQ(limitValue(rec().m_TuneParamsXML, "RampParams", "PointsToSmooth"), 1.0);

    // An abort and a failed ramp in the pass: "PointsToSmooth" back at 1, the error raised.
    for (const int32_t number : {1, -21}) {
        SCOPED_TRACE(number);
        rec_.reset();
        rec().onRamp = [&](size_t n, const RampCall&) {
            if (n == 1)
                throw VbError(number, "failed", "Ramp_Parameter");
        };
        EXPECT_EQ(errorRaisedBy([&] {
                      rec().FinalFineTuneResolution(m, percent, 10.0, slicerPercent);
                  }).number(),
                  number);
        EXPECT_EQ(limitValue(rec().m_TuneParamsXML, "RampParams", "PointsToSmooth"), 1.0);
    }

    // "No" skips the pass without touching the parameter.
    setTuneParam("PointsToSmooth", "5");
    setPreference("DoFinalFineTuneResolution", "No");
    rec_.reset();
    rec().FinalFineTuneResolution(m, percent, 10.0, slicerPercent);
    EXPECT_TRUE(rec().ramps.empty());
    EXPECT_EQ(limitValue(rec().m_TuneParamsXML, "RampParams", "PointsToSmooth"), 5.0);
}

TEST_F(ResolutionTunesTest, AnAbortInTheFinalPassEndsTheResolutionStage) {
    rec().stubs = {"FineTuneResolution"};
    rec().onRamp = [&](size_t, const RampCall& r) {
        if (r.index == kAccFocus)
            throw VbError(1, "User aborted", "");
    };
    EXPECT_EQ(errorRaisedBy([&] { optimize(); }).number(), 1);
    EXPECT_EQ(limitValue(rec().m_TuneParamsXML, "RampParams", "PointsToSmooth"), 1.0);
    EXPECT_EQ(writesOf(kPreAmpOffset), (std::vector<double>{50.0})); // not put back
}

// ---- the mid-slit sequence

TEST_F(ResolutionTunesTest, TheMidSlitSequenceCentresTheSlitRampOnTheDefault) {
    rec().stubs = {"MidSlitSlicer_RampMidMirrorAndPullerOffset", "MidSlitSlicer_RampSlicerLenses"};
    const double d = defaultOf(kSlitLeft);
    struct Case {
        const char* model;
        int16_t polarity;
        float step;
        float accFrom, accTo, accStep;
    };
    setTuneParam("accFoc_stepFor160cmFlightTube", "25");
    for (const Case& c : std::vector<Case>{{"R4807A", 0, 0.1f, -1980.0f, -1930.0f, 5.0f},
                                           {"R4806A", 1, 0.1f, 1600.0f, 2200.0f, 25.0f},
                                           {"R4802A", 0, 0.0f, -1600.0f, -2200.0f, 25.0f}}) {
        SCOPED_TRACE(c.model);
        model(c.model);
        polarity(c.polarity);
        rec_.reset();
        rec().stubs = {"MidSlitSlicer_RampMidMirrorAndPullerOffset",
                       "MidSlitSlicer_RampSlicerLenses"};
        const size_t from = writeCount();
        Variant m = masses({1178.8});
        rec().RunMidSlitSlicerTune(m);
        EXPECT_EQ(writesOf(kSlitLeft, from).front(), d);
        EXPECT_EQ(writesOf(kSlitRight, from).front(), d);
        const float s = c.polarity == 0 ? 1.0f : -1.0f;
        expectRamp(rampOf(kSlitRight), Height, 10.0, static_cast<float>(s * d - 1.5),
                   static_cast<float>(s * d + 1.5), c.step, 1, 1, 0);
        expectRamp(rampOf(kAccFocus), ResxHeight, 10.0, c.accFrom, c.accTo, c.accStep, 4000, 0, 1);
        EXPECT_EQ(
            rec().events,
            (Words{"ramp 59", "MidSlitSlicer_RampMidMirrorAndPullerOffset", "ramp 66",
                   "MidSlitSlicer_RampSlicerLenses", "MidSlitSlicer_RampMidMirrorAndPullerOffset",
                   "MidSlitSlicer_RampSlicerLenses", "ramp 62", "tradeoff 0.05"}));
        EXPECT_EQ(host.module_.g_accFocusValueAtResolutionOptimum, -1945.0);
    }
    polarity(0);
}

// The final pass through the real ramps and the scripted ramp server: the
// server is asked to smooth over three points in every ramp of the pass, and
// over one again after it.
TEST_F(ResolutionTunesTest, TheRampServerSmoothsOverThreePointsDuringTheFinalPass) {
    Variant m = masses({1178.8});
    double percent = 5.0;
    double slicerPercent = 30.0;
    tuning().FinalFineTuneResolution(m, percent, 100.0, slicerPercent);
    const std::vector<ScriptedRampRequest> requests = ramper.requests();
    ASSERT_GE(requests.size(), 4u);
    for (const ScriptedRampRequest& r : requests)
        EXPECT_EQ(r.ptsTosmooth, 3);
    EXPECT_EQ(limitValue(tuning().m_TuneParamsXML, "RampParams", "PointsToSmooth"), 1.0);
    Variant again = masses({1178.8});
    tuning().Ramp_Parameter(kMidMirror, again, Resolution, 10.0, 0.0f, 1.0f, 1.0f, 1, 0, 0, true);
    EXPECT_EQ(ramper.requests().back().ptsTosmooth, 1);
}

} // namespace

} // namespace resolutionTunesTest
