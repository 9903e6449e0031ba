// The simulated driver the tuning side's tests stand up: registered with the
// instrument manager's engine, one COM object with the real driver's
// interfaces, the state locations of its data access, spectra of the
// emulated board's model on the simulated clock, the lag between a setpoint
// put through the driver and the metadata that shows it, the fetch outcomes,
// polarity metadata, per-polarity calibrations, slicer run times and the
// hooks for abundance and change notifications.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "TOFGlobals.h"
#include "aicResponses.h"
#include "simulatedDriver.h"
#include "tuneTestSupport.h"

namespace {

struct Spectrum {
    HRESULT hr = E_FAIL;
    double tic = -1.0;
    double minutes = -1.0;
    int32_t experiment = -1;
    Variant x, y, metadata;
    double startNs = -1.0;
    double endNs = -1.0;

    std::span<const double> masses() const { return std::as_const(*x.parray()).data<double>(); }
    std::span<const int32_t> counts() const { return std::as_const(*y.parray()).data<int32_t>(); }
    double value(int32_t element) const {
        Variant real;
        Variant::changeType(real, std::as_const(*metadata.parray()).data<Variant>()[element],
                            VT_R8);
        return real.dblVal();
    }
};

class SimulatedDriverTest : public TuneFolderTest {
  protected:
    SimulatedDriverTest() { restart({}); }

    void restart(const SimulatedInstrumentOptions& options,
                 const std::string& deviceId = kQTofDeviceId) {
        driver_.reset();
        driver_.emplace(options, &time_.clock(), deviceId);
        ASSERT_EQ(driver_->status(), S_OK);
    }
    SimulatedDriver& driver() { return *driver_; }
    SimulatedInstrument& instrument() { return driver_->instrument(); }

    Spectrum fetch() {
        Spectrum s;
        s.hr = driver().as<IMSControl>()->GetNextSpectrum(&s.tic, &s.minutes, &s.experiment, &s.x,
                                                          &s.y, &s.metadata, &s.startNs, &s.endNs);
        return s;
    }
    Variant get(const char* location) {
        Variant value;
        EXPECT_EQ(driver().as<IBrolDataAccess>()->Get(Bstr(location), 0, &value), S_OK) << location;
        return value;
    }
    // The setpoint's metadata element: its label, with or without "(S) ".
    int32_t elementOf(int32_t setpoint) {
        Bstr label;
        driver().as<IQvlMSSetpoints>()->SetpointLabel(setpoint, &label);
        const int32_t paired = driver().metadataElement("(S) " + label.str());
        return paired >= 0 ? paired : driver().metadataElement(label.str());
    }
    double midRange(int32_t setpoint) {
        double low = 0.0;
        double high = 0.0;
        driver().as<IQvlMSSetpoints>()->SetpointMin(setpoint, &low);
        driver().as<IQvlMSSetpoints>()->SetpointMax(setpoint, &high);
        return std::round((low + high) / 2.0);
    }
    uint64_t now() { return time_.clock().milliseconds(); }

    std::optional<SimulatedDriver> driver_;
};

// ---- stand-up, identity, data access

TEST_F(SimulatedDriverTest, RegistersUnderItsDeviceIdWhileItLives) {
    for (const char* id : {kQTofDeviceId, kTofDeviceId}) {
        restart({}, id);
        const char* other = std::string(id) == kQTofDeviceId ? kTofDeviceId : kQTofDeviceId;
        Variant found;
        ASSERT_EQ(acquisitionEngine()->GetDevice(Bstr(id), &found), S_OK);
        ASSERT_EQ(found.vt(), VT_UNKNOWN) << id;
        EXPECT_EQ(ComPtr<IUnknown>(found.punkVal()), driver().object()) << id;
        Variant none;
        acquisitionEngine()->GetDevice(Bstr(other), &none);
        EXPECT_EQ(none.vt(), VT_EMPTY) << id;
    }
    driver_.reset();
    Variant gone;
    acquisitionEngine()->GetDevice(Bstr(kTofDeviceId), &gone);
    EXPECT_EQ(gone.vt(), VT_EMPTY);
}

TEST_F(SimulatedDriverTest, ASecondStandUpWhileTheFirstLivesIsRefusedAndLeavesItWorking) {
    {
        SimulatedDriver second({}, &time_.clock());
        EXPECT_EQ(second.status(), E_UNEXPECTED);
    }
    EXPECT_EQ(fetch().hr, S_OK);
    Variant found;
    acquisitionEngine()->GetDevice(Bstr(kQTofDeviceId), &found);
    ASSERT_EQ(found.vt(), VT_UNKNOWN);
    EXPECT_EQ(ComPtr<IUnknown>(found.punkVal()), driver().object());
}

TEST_F(SimulatedDriverTest, EveryInterfaceOfTheDriverBelongsToTheOneObject) {
    const ComPtr<IQvlMSSetpoints> setpoints = driver().as<IQvlMSSetpoints>();
    ASSERT_TRUE(setpoints);
    // Reached from a setpoint interface, the control interface is the simulated one.
    ComPtr<IMSControl> control;
    ASSERT_EQ(ComPtr<IUnknown>(setpoints.get()).queryInterface(control), S_OK);
    EXPECT_EQ(control, driver().as<IMSControl>());
    EXPECT_EQ(control->GetNextSpectrum(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr),
              S_OK);
    for (const IID& iid :
         {IBrolDataAccess::iid, IQvlMSActuals::iid, IQvlMSCalibrations::iid, IQvlMSGeneral::iid,
          IQvlMSSTune::iid, IQvlMSSignals::iid, IQvlMSDataDependentExperiments::iid}) {
        void* raw = nullptr;
        EXPECT_EQ(setpoints->QueryInterface(iid, &raw), S_OK);
        if (raw)
            static_cast<IUnknown*>(raw)->Release();
    }
}

TEST_F(SimulatedDriverTest, DataAccessAnswersTheIdentityAndStateLocations) {
    struct Case {
        const char* location;
        std::function<void(SimulatedInstrument&)> set;
        Variant expected;
    };
    const Case cases[] = {
        {"configuration.ndr[ComponentModel]", {}, Variant(Bstr("R4807A"))},
        {"REG[CONFIGURATION].OBJ[1].NDR[COMPONENTMODEL]",
         [](SimulatedInstrument& i) { i.setModel("R4701A"); }, Variant(Bstr("R4701A"))},
        {"configuration.ndr[ComponentModel]",
         [](SimulatedInstrument& i) { i.setModel(std::nullopt); }, Variant()},
        {"REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]", {}, Variant(int32_t{ControlStates_Operating})},
        {"REG[ACTUAL].OBJ[1].NDR[CONTROLSTATE]",
         [](SimulatedInstrument& i) { i.setControlState(ControlStates_Faulting); },
         Variant(int32_t{ControlStates_Faulting})},
        {"REG[ACTUAL].OBJ[1].NDR[RUNSTATE]", {}, Variant(int32_t{2})},
        {"actual.ndr[RunState]", [](SimulatedInstrument& i) { i.setRunState(1); },
         Variant(int32_t{1})},
        {"ACTUAL.NDR[NRDYSTATE]", {}, Variant(int16_t{0})},
        {"ACTUAL.NDR[NRDYSTATE]", [](SimulatedInstrument& i) { i.setNotReady(true); },
         Variant(int16_t{-1})},
    };
    for (const Case& c : cases) {
        restart({});
        if (c.set)
            c.set(instrument());
        const Variant value = get(c.location);
        EXPECT_EQ(value.vt(), c.expected.vt()) << c.location;
        EXPECT_TRUE(value == c.expected) << c.location;
    }
}

TEST_F(SimulatedDriverTest, QueuedRunStatesComeOneARead) {
    instrument().queueRunStates({5, 1});
    std::vector<int32_t> seen;
    const uint64_t before = now();
    for (int i = 0; i < 3; ++i)
        seen.push_back(get("REG[ACTUAL].OBJ[1].NDR[RUNSTATE]").lVal());
    EXPECT_EQ(seen, (std::vector<int32_t>{5, 1, 2}));
    // Every read of the run state takes its simulated time.
    EXPECT_EQ(now() - before, 3 * instrument().options().runStateReadMs);
}

// ---- spectra

TEST_F(SimulatedDriverTest, EachFetchOutcomeAnswersAsTheDriverDoes) {
    struct Case {
        SpectrumOutcome outcome;
        HRESULT hr;
        bool written;
        int64_t points; // -1: some
        uint64_t elapsedMs;
    };
    const Case cases[] = {
        {SpectrumOutcome::Spectrum, S_OK, true, -1, 100},
        {SpectrumOutcome::EmptySpectrum, S_OK, true, 0, 100},
        {SpectrumOutcome::NoSpectrum, S_FALSE, false, 0, 50000},
        {SpectrumOutcome::AccessDenied, E_ACCESSDENIED, false, 0, 0},
    };
    for (const Case& c : cases) {
        instrument().queueOutcomes({c.outcome});
        const uint64_t before = now();
        const Spectrum s = fetch();
        const auto what = static_cast<int>(c.outcome);
        EXPECT_EQ(s.hr, c.hr) << what;
        EXPECT_EQ(now() - before, c.elapsedMs) << what;
        if (!c.written) {
            EXPECT_TRUE(s.x.isEmpty() && s.y.isEmpty() && s.metadata.isEmpty()) << what;
            EXPECT_EQ(s.tic, -1.0) << what;
            EXPECT_EQ(s.startNs, -1.0) << what;
            continue;
        }
        ASSERT_EQ(s.x.vt(), VT_ARRAY | VT_R8) << what;
        ASSERT_EQ(s.y.vt(), VT_ARRAY | VT_I4) << what;
        ASSERT_EQ(s.metadata.vt(), VT_ARRAY | VT_VARIANT) << what;
        EXPECT_EQ(std::as_const(*s.metadata.parray()).data<Variant>().size(), 770u) << what;
        EXPECT_EQ(s.masses().size(), s.counts().size()) << what;
        if (c.points < 0)
            EXPECT_GT(s.masses().size(), 1000u) << what;
        else
            EXPECT_EQ(s.masses().size(), static_cast<size_t>(c.points)) << what;
    }
    EXPECT_EQ(instrument().fetches(), 4);
}

TEST_F(SimulatedDriverTest, SpectraShowTheBoardsCalibrantsOverTheFlightTimeWindow) {
    const Spectrum s = fetch();
    ASSERT_EQ(s.hr, S_OK);
    const std::span<const double> mz = s.masses();
    const std::span<const int32_t> y = s.counts();
    EXPECT_TRUE(std::is_sorted(mz.begin(), mz.end()));
    EXPECT_EQ(s.startNs, instrument().options().startNs);
    EXPECT_EQ(s.endNs, instrument().options().endNs);
    EXPECT_EQ(s.experiment, 0);
    EXPECT_DOUBLE_EQ(s.minutes, static_cast<double>(now()) / 60000.0);
    double sum = 0;
    for (const int32_t v : y)
        sum += v;
    EXPECT_EQ(s.tic, sum);
    // The tallest point lies on a peak of the board's model (default axis:
    // t = 120 + 1450 sqrt(m/z), the calculator's default calibration).
    const size_t top = static_cast<size_t>(std::max_element(y.begin(), y.end()) - y.begin());
    const SpectrumModel model(SpectrumConfig{});
    bool onAPeak = false;
    for (const SpectrumModel::Peak& peak : model.peaks())
        onAPeak = onAPeak || std::abs(peak.mz - mz[top]) <= 50e-6 * peak.mz;
    EXPECT_TRUE(onAPeak) << mz[top];
    EXPECT_GT(y[top], 10 * y.front());
}

TEST_F(SimulatedDriverTest, TheSamplingIntervalFollowsTheBinWidthSetpoint) {
    instrument().setMetadataLag(0);
    const double window = instrument().options().endNs - instrument().options().startNs;
    for (const auto& [code, spacingNs] : {std::pair{1, 1.0}, {2, 0.5}, {3, 0.25}}) {
        ASSERT_EQ(driver().putSetpoint(SetpointIndexes::eBinWidth, Variant(int16_t(code))), S_OK);
        const Spectrum s = fetch();
        ASSERT_EQ(s.hr, S_OK);
        EXPECT_EQ(s.masses().size(), static_cast<size_t>(window / spacingNs) + 1) << code;
    }
}

TEST_F(SimulatedDriverTest, APutThroughTheDriverReachesTheMetadataAfterTheLag) {
    const int32_t element = elementOf(SetpointIndexes::eScint);
    ASSERT_GE(element, 0);
    for (const int32_t lag : {0, 1, 3}) {
        restart({});
        instrument().setMetadataLag(lag);
        const double before = fetch().value(element);
        const double target = midRange(SetpointIndexes::eScint);
        ASSERT_NE(before, target);
        ASSERT_EQ(driver().putSetpoint(SetpointIndexes::eScint, Variant(target)), S_OK);
        for (int32_t i = 0; i < lag; ++i)
            EXPECT_EQ(fetch().value(element), before) << "lag " << lag << " fetch " << i;
        EXPECT_EQ(fetch().value(element), target) << "lag " << lag;
    }
}

TEST_F(SimulatedDriverTest, PolarityMetadataFollowsTheTunePolarityAndCanBeMadeInvalid) {
    instrument().setMetadataLag(0);
    const int32_t polarity = driver().metadataElement("(S) Polarity");
    ASSERT_GE(polarity, 0);
    EXPECT_EQ(fetch().value(polarity), 0.0);
    ASSERT_EQ(driver().putSetpoint(SetpointIndexes::eTunePolarity, Variant(int16_t{1})), S_OK);
    EXPECT_EQ(fetch().value(polarity), 1.0);
    instrument().overridePolarityMetadata(2.0);
    EXPECT_EQ(fetch().value(polarity), 2.0);
    instrument().overridePolarityMetadata(std::nullopt);
    EXPECT_EQ(fetch().value(polarity), 1.0);
}

TEST_F(SimulatedDriverTest, EachPolarityIsMeasuredWithItsOwnCalibration) {
    instrument().setMetadataLag(0);
    MassTimeCoefficients shifted = instrument().coefficients(1);
    shifted.values[1] += 50.0; // the negative axis starts 50 ns later
    instrument().setCalibration(1, shifted, instrument().calibrationParameters(1));
    const double positive = fetch().masses()[100];
    ASSERT_EQ(driver().putSetpoint(SetpointIndexes::eTunePolarity, Variant(int16_t{1})), S_OK);
    const double negative = fetch().masses()[100];
    EXPECT_LT(negative, positive);
}

TEST_F(SimulatedDriverTest, CalibrationsArePerPolarityCopiesAndPutsAreChecked) {
    const ComPtr<IQvlMSCalibrations> calibrations = driver().as<IQvlMSCalibrations>();
    ComPtr<IUnknown> made;
    ASSERT_EQ(calibrations->GetCalibrationCoefficients(1, made.put()), S_OK);
    ComPtr<IQvlTskMTCalc> calculator;
    ASSERT_EQ(made.queryInterface(calculator), S_OK);
    MassTimeParameters parameters{};
    calculator->GetCalibrationParameters(&parameters);
    EXPECT_EQ(parameters.Polarity, 1);
    // A change to the copy stays there until it is put.
    MassTimeCoefficients changed{};
    calculator->GetCoefficients(&changed);
    changed.values[0] *= 1.001;
    calculator->PutCoefficients(changed);
    EXPECT_NE(instrument().coefficients(1).values[0], changed.values[0]);

    struct Case {
        int32_t polarity;
        bool prepared;
        HRESULT hr;
    };
    for (const Case& c :
         {Case{0, false, E_INVALIDARG}, Case{1, true, E_ACCESSDENIED}, Case{1, false, S_OK}}) {
        instrument().setRunPrepared(c.prepared);
        EXPECT_EQ(calibrations->PutCalibrationCoefficients(c.polarity, made.get()), c.hr)
            << c.polarity << c.prepared;
    }
    EXPECT_EQ(instrument().coefficients(1).values[0], changed.values[0]);
    EXPECT_NE(instrument().coefficients(0).values[0], changed.values[0]);
    EXPECT_EQ(calibrations->PutCalibrationCoefficients(0, nullptr), E_POINTER);
}

TEST_F(SimulatedDriverTest, SlicerRunTimesAnswerAsHeldAndAskForFreshOnes) {
    std::vector<double> twenty(20);
    for (size_t i = 0; i < twenty.size(); ++i)
        twenty[i] = 0.5 * static_cast<double>(i);
    struct Case {
        std::optional<std::vector<double>> held;
        HRESULT hr;
        std::vector<double> answer;
    };
    const Case cases[] = {{std::nullopt, E_PENDING, {-1.0}},
                          {std::vector<double>(19, 1.0), E_PENDING, {-1.0}},
                          {twenty, S_OK, twenty}};
    for (const Case& c : cases) {
        instrument().setSlicerRunTimes(c.held);
        Variant times;
        EXPECT_EQ(driver().as<IMSControl>()->get_SlicerRuntime(&times), c.hr);
        ASSERT_EQ(times.vt(), VT_ARRAY | VT_R8);
        const std::span<const double> got = std::as_const(*times.parray()).data<double>();
        EXPECT_EQ(std::vector<double>(got.begin(), got.end()), c.answer);
    }
    EXPECT_EQ(instrument().slicerRequests(), (std::vector<int32_t>{0, 0, 0}));
}

// ---- hooks

TEST_F(SimulatedDriverTest, AbundanceFollowsTheHookOfTheSpectrumsSettings) {
    // Enough ions that their counting noise stays within a few per cent.
    SimulatedInstrumentOptions options;
    options.transients = 2000;
    options.metadataLag = 0;
    restart(options);
    instrument().setAbundance([](const AcquisitionSettings& settings) {
        return settings.setpoint(SetpointIndexes::eScint) / 1000.0;
    });
    // The counts of the tallest peak above the baseline (the median), over
    // the points around where it sits at full transmission.
    std::optional<size_t> top;
    const auto peakCounts = [&](double scint) {
        EXPECT_EQ(driver().putSetpoint(SetpointIndexes::eScint, Variant(scint)), S_OK);
        const Spectrum s = fetch();
        const std::span<const int32_t> y = s.counts();
        if (!top)
            top = static_cast<size_t>(std::max_element(y.begin(), y.end()) - y.begin());
        std::vector<int32_t> sorted(y.begin(), y.end());
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double baseline = sorted[sorted.size() / 2];
        double above = 0.0;
        for (size_t i = *top - 30; i <= *top + 30; ++i)
            above += y[i] - baseline;
        return above;
    };
    // Well below the digitizer's full scale, where the ions add up.
    const double full = peakCounts(200.0);
    const double half = peakCounts(100.0);
    EXPECT_NEAR(half / full, 0.5, 0.05);
    instrument().setAbundance([](const AcquisitionSettings&) { return 0.0; });
    EXPECT_LT(std::abs(peakCounts(200.0)), 0.02 * full);
}

// The largest count and the centroid (over the points above half of it)
// of the peak within 6 ns of a mass's flight time.
struct PeakShape {
    double top = 0.0;
    double centreNs = 0.0;
    double area = 0.0; // counts above the window's lowest point
};
PeakShape peakAt(const Spectrum& s, double mz) {
    const MassCalibration law;
    const double t = law.flightTimeNs(mz);
    const std::span<const int32_t> y = s.counts();
    const double spacing = (s.endNs - s.startNs) / static_cast<double>(y.size() - 1);
    const auto at = [&](double ns) {
        return static_cast<size_t>(std::clamp(std::round((ns - s.startNs) / spacing), 0.0,
                                              static_cast<double>(y.size() - 1)));
    };
    PeakShape shape;
    for (size_t i = at(t - 6.0); i <= at(t + 6.0); ++i)
        shape.top = std::max(shape.top, static_cast<double>(y[i]));
    double floor = shape.top;
    for (size_t i = at(t - 6.0); i <= at(t + 6.0); ++i)
        floor = std::min(floor, static_cast<double>(y[i]));
    for (size_t i = at(t - 6.0); i <= at(t + 6.0); ++i)
        shape.area += y[i] - floor;
    double sum = 0.0;
    double weighted = 0.0;
    for (size_t i = at(t - 6.0); i <= at(t + 6.0); ++i)
        if (y[i] > shape.top / 2.0) {
            sum += y[i];
            weighted += y[i] * (s.startNs + static_cast<double>(i) * spacing);
        }
    shape.centreNs = sum > 0.0 ? weighted / sum : 0.0;
    return shape;
}

// Noise-free spectra: no electronic noise, a vanishing counting noise.
SimulatedInstrumentOptions quietOptions() {
    SimulatedInstrumentOptions options;
    options.metadataLag = 0;
    options.spectrum.noise = 0.0;
    options.spectrum.countsPerIon = 1e-6;
    return options;
}

TEST_F(SimulatedDriverTest, EachCalibrantAnswersTheRfSetpointWithItsOwnGaussian) {
    restart(quietOptions());
    const RfResponse rf{100.0, 0.5, 40.0, 1.0}; // optima 145 V (m/z 91) and 213 V (m/z 227)
    instrument().setPeakAbundance(rfResponse(SetpointIndexes::eTuneOct1RF, rf));
    const double light = 90.976644;
    const double heavy = 226.951491;
    const auto ratioAt = [&](double volts) {
        EXPECT_EQ(driver().putSetpoint(SetpointIndexes::eTuneOct1RF, Variant(volts)), S_OK);
        const Spectrum s = fetch();
        return peakAt(s, light).area / peakAt(s, heavy).area;
    };
    const double low = ratioAt(145.0);
    const double high = ratioAt(213.0);
    // The same two peaks without the hook set the ratio of their static heights.
    instrument().setPeakAbundance({});
    const Spectrum plain = fetch();
    const double base = peakAt(plain, light).area / peakAt(plain, heavy).area;
    const auto expected = [&](double v) {
        return base * rfScale(rf, v, light) / rfScale(rf, v, heavy);
    };
    EXPECT_NEAR(low / expected(145.0), 1.0, 0.02);
    EXPECT_NEAR(high / expected(213.0), 1.0, 0.02);
    EXPECT_GT(low, 2.0 * high);
}

// The shipped tune response over the blocks the simulated instrument builds:
// a setpoint written through the driver moves the calibrant as the file's
// line for its row says, and the liner's sign chooses the ions.
TEST_F(SimulatedDriverTest, TheShippedTuneResponseAnswersTheBlocksItBuilds) {
    // Enough ions that their counting noise stays within a per cent or two.
    SimulatedInstrumentOptions options;
    options.transients = 4000;
    options.metadataLag = 0;
    restart(options);
    const std::string path = std::string(QTOF_CONFIG_DIR) + "/instrument/tuneResponse.txt";
    std::vector<std::string> problems;
    const std::shared_ptr<TuneResponse> response =
        SimulatedInstrument::blockWordTuneResponse(path, "R4807A", &problems);
    ASSERT_NE(response, nullptr);
    for (const std::string& p : problems)
        ADD_FAILURE() << p;
    instrument().setTuneResponse(response);
    std::ifstream in(path);
    TuneResponseLine lens1;
    // The flight-time rows' optima on the model, as the tune sends them (the
    // mirror against its link to the liner).
    const struct {
        int32_t index;
        const char* row;
        double sign;
    } flightTimeRows[] = {{66, "VMirrormiddle-FAST", -1.0},
                          {62, "Accfocus/VP1-FAST", 1.0},
                          {65, "V2/PullerOffset-FAST", 1.0}};
    std::map<int32_t, double> flightTimeOptima;
    for (const TuneResponseLine& l : linesForModel(parseTuneResponse(in, &problems), "R4807A")) {
        if (l.row == "Lens1" && l.effect == TuneEffect::height)
            lens1 = l;
        for (const auto& r : flightTimeRows)
            if (l.row == r.row && l.effect == TuneEffect::timeScale)
                flightTimeOptima[r.index] = r.sign * l.optimum;
    }
    ASSERT_EQ(lens1.row, "Lens1");
    ASSERT_EQ(flightTimeOptima.size(), std::size(flightTimeRows));
    const double mz = 226.951491;
    // The flight-time rows at their optima: the peaks at their flight times.
    for (const auto& [index, value] : flightTimeOptima)
        EXPECT_EQ(driver().putSetpoint(index, Variant(value)), S_OK) << index;
    const auto areaAt = [&](double volts) {
        EXPECT_EQ(driver().putSetpoint(SetpointIndexes::eLens1, Variant(volts)), S_OK);
        return peakAt(fetch(), mz).area;
    };
    const double best = areaAt(lens1.optimum);
    const double off = areaAt(lens1.optimum + lens1.width);
    ASSERT_GT(best, 0.0);
    EXPECT_NEAR(off / best, 1.0 - lens1.strength + lens1.strength * std::exp(-0.5), 0.03);
    const std::vector<std::string> report = response->report();
    ASSERT_FALSE(report.empty());
    EXPECT_NE(report.front().find("positive ions"), std::string::npos) << report.front();
    // A liner above 0: the anions, no cation left where it was.
    constexpr int32_t kVLiner = 61;
    EXPECT_EQ(driver().putSetpoint(kVLiner, Variant(6500.0)), S_OK);
    const double anionsThere = peakAt(fetch(), mz).area;
    EXPECT_NE(response->report().front().find("negative ions"), std::string::npos);
    EXPECT_LT(anionsThere, 0.15 * off); // the counting noise of the window
}

TEST_F(SimulatedDriverTest, QuadAmuResponseRisesWithTheSetting) {
    const QuadAmuResponse q;
    double last = -1.0;
    for (double v = 0.0; v <= 200.0; v += 10.0) {
        const double scale = quadAmuScale(q, v, 500.0);
        EXPECT_GT(scale, last);
        last = scale;
        EXPECT_LT(quadAmuScale(q, v, 1500.0), scale); // heavier ions need more
    }
}

TEST_F(SimulatedDriverTest, SaturatedPeaksTopOutFlatAndPullLaterWithHeight) {
    const SimulatedInstrumentOptions options = quietOptions();
    restart(options);
    const double mz = 90.976644;
    const auto shapeAt = [&](double gain, double pull) {
        instrument().setPeakAbundance([gain](const AcquisitionSettings&, double) { return gain; });
        instrument().setSaturationPull(pull);
        return peakAt(fetch(), mz);
    };
    const PeakShape quiet = shapeAt(1.0, 0.0);
    EXPECT_LT(quiet.top, kAdcFullScale * options.transients);
    const PeakShape flat = shapeAt(6.0, 0.0);
    EXPECT_EQ(flat.top, kAdcFullScale * options.transients);
    EXPECT_NEAR(flat.centreNs, quiet.centreNs, 0.1); // clipping alone keeps the centre
    const PeakShape pulledLow = shapeAt(1.0, 0.5);
    const PeakShape pulledHigh = shapeAt(6.0, 0.5);
    EXPECT_GT(pulledLow.centreNs, quiet.centreNs);
    EXPECT_GT(pulledHigh.centreNs - quiet.centreNs, 4.0 * (pulledLow.centreNs - quiet.centreNs));
}

TEST_F(SimulatedDriverTest, ChangesTheMethodObjectReportsReachTheFollowUpHook) {
    std::vector<std::string> seen;
    instrument().onFollowUp([&](const std::string& call) { seen.push_back(call); });
    ASSERT_EQ(
        driver().putSetpoint(SetpointIndexes::eScint, Variant(midRange(SetpointIndexes::eScint))),
        S_OK);
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(seen, instrument().followUps());
}

} // namespace
