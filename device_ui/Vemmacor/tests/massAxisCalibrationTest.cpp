// calibrateTOFMassAxis over the simulated driver: a success returns the fit
// and leaves it in the driver without an event; each failure returns no
// object, reports once and leaves a plausible calibration in the driver; the
// skip preference does nothing at all; the plausibility test's bounds.
#include <gtest/gtest.h>

#include "connectionPoint.h"
#include "massAxisTestSupport.h"
#include "tuneMessageQueue.h"

namespace {

class StatusSink : public ComObjectRoot, public __TofCalibrator {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__TofCalibrator>, ComInterface<IDispatch, __TofCalibrator>>;
    HRESULT evtNewStatus(int32_t* lStatus, Bstr* strMessage) override {
        events.push_back({*lStatus, strMessage->str()});
        return S_OK;
    }
    struct Event {
        int32_t status;
        std::string message;
    };
    std::vector<Event> events;
};

struct Outcome {
    ComPtr<IQvlTskMTCalc> calculator;
    std::vector<StatusSink::Event> events;
    std::vector<double> times;
};

class CalibrateTest : public MassAxisTest {
  protected:
    Outcome calibrate(const std::vector<double>& masses, int16_t spectra = 3,
                      bool manual = false) {
        Outcome out;
        const ComPtr<StatusSink> sink = makeComObject<StatusSink>();
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(calibrator().FindConnectionPoint(__TofCalibrator::iid, point.put()), S_OK);
        uint32_t cookie = 0;
        EXPECT_EQ(point->Advise(static_cast<__TofCalibrator*>(sink.get()), &cookie), S_OK);
        Variant averaged;
        bool suppress = true;
        bool okToFail = false;
        double weighting = -1.0;
        double window = -1.0;
        EXPECT_EQ(calibrator().calibrateTOFMassAxis(&spectra, Variant(doubleVector(masses)),
                                                    &averaged, &suppress, &okToFail, &manual,
                                                    &weighting, &window, out.calculator.put()),
                  S_OK);
        point->Unadvise(cookie);
        out.events = sink->events;
        if (averaged.vt() != VT_EMPTY)
            out.times = doublesOf(arrayIn(averaged));
        return out;
    }
    MassTimeCoefficients driverCoefficients() {
        return driver_->instrument().coefficients(0);
    }
};

TEST_F(CalibrateTest, ASuccessReturnsTheFitLeavesItInTheDriverAndRaisesNoEvent) {
    standUp();
    const std::vector<double> masses = firstMasses(10);
    const Outcome out = calibrate(masses);
    ASSERT_TRUE(out.calculator) << (out.events.empty() ? "" : out.events[0].message);
    EXPECT_TRUE(out.events.empty());
    MassTimeCoefficients fit{};
    ASSERT_EQ(out.calculator->GetCoefficients(&fit), S_OK);
    EXPECT_EQ(driverCoefficients().values, fit.values);
    const MassCalibration board;
    EXPECT_NEAR(fit.values[0] * board.kNsPerSqrtMz, 1.0, 1e-5);
    EXPECT_NEAR(fit.values[1], board.t0Ns, 0.5);
    ASSERT_EQ(out.times.size(), masses.size());
    for (size_t i = 0; i < masses.size(); ++i) {
        double mz = 0.0;
        ASSERT_EQ(out.calculator->ConvertTimeToMass(out.times[i], &mz), S_OK);
        EXPECT_NEAR((mz - masses[i]) / masses[i] * 1e6, 0.0, 5.0) << masses[i];
    }
}

// Axes whose t0 lies up to about 40 ns from the shipped t0 preference
// (120 ns; the plausibility window allows 60 to 180 ns), with the shipped
// tune folder: the seed takes its t0 from the search's peaks, so that the
// light calibrants' windows hold their peaks, and the fit is the board's.
TEST_F(CalibrateTest, AnAxisWhoseT0LiesAwayFromThePreferenceIsRecovered) {
    const struct {
        double t0Ns;
        double nsPerSqrtMz;
    } axes[] = {{140.0, 1440.0}, {100.0, 1460.0}, {160.0, 1445.0}, {85.0, 1455.0}};
    for (const auto& axis : axes) {
        SCOPED_TRACE(std::to_string(axis.t0Ns) + " ns, " + std::to_string(axis.nsPerSqrtMz));
        SimulatedInstrumentOptions options = wideOptions();
        options.spectrum.calibration = {axis.t0Ns, axis.nsPerSqrtMz};
        calibrator_.reset();
        driver_.reset();
        standUpDriver(options);
        // The light end of the list, where the seed's error is largest.
        const std::vector<double> masses(kFormateMasses.begin() + 1, kFormateMasses.end());
        const Outcome out = calibrate(masses);
        ASSERT_TRUE(out.calculator) << (out.events.empty() ? "" : out.events[0].message);
        MassTimeCoefficients fit{};
        ASSERT_EQ(out.calculator->GetCoefficients(&fit), S_OK);
        EXPECT_NEAR(fit.values[0] * axis.nsPerSqrtMz, 1.0, 1e-5);
        EXPECT_NEAR(fit.values[1], axis.t0Ns, 0.5);
    }
}

TEST_F(CalibrateTest, TheSkipPreferenceWithoutTheManualFlagDoesNothing) {
    SimulatedInstrument& instrument = standUp();
    setPreference("SkipTOFCalibrationDuringAutotunes", "Yes");
    const MassTimeCoefficients before = driverCoefficients();
    const int32_t fetches = instrument.fetches();
    const size_t writes = instrument.setpointWrites().size();
    const Outcome out = calibrate(firstMasses(6));
    EXPECT_FALSE(out.calculator);
    EXPECT_TRUE(out.events.empty());
    EXPECT_EQ(instrument.fetches(), fetches);
    EXPECT_EQ(instrument.setpointWrites().size(), writes);
    EXPECT_EQ(driverCoefficients().values, before.values);
}

TEST_F(CalibrateTest, InjectedAndMissingLikelyAFailuresReportOnceAndReturnNothing) {
    standUp();
    struct Case {
        const char* what;
        const char* preference;
        const char* value;
        int32_t status;
        const char* message;
    } cases[] = {
        {"injection", "TriggerError_caliblib_calibrateTOFMassAxis", "Yes", -666,
         "Debug Error Raised"},
        // No candidate A lies this close to the default one.
        {"no likely A", nullptr, nullptr, -822, "Failed to find a Likely A and t0 value"},
    };
    for (const Case& c : cases) {
        CalibratorTest::calibrator_.reset();
        if (c.preference) {
            setPreference(c.preference, c.value);
        } else {
            setPreference("TriggerError_caliblib_calibrateTOFMassAxis", "No");
            setParameter("Calibration", "TargetAPercentError", "1e-12");
        }
        const double binWidth = readSetpoint(SetpointIndexes::eBinWidth);
        const Outcome out = calibrate(firstMasses(6));
        EXPECT_FALSE(out.calculator) << c.what;
        ASSERT_EQ(out.events.size(), 1u) << c.what;
        EXPECT_EQ(out.events[0].status, c.status) << c.what;
        EXPECT_EQ(out.events[0].message, c.message) << c.what;
        EXPECT_EQ(readSetpoint(SetpointIndexes::eBinWidth), binWidth) << c.what;
    }
}

TEST_F(CalibrateTest, AnAbortInTheLikelyASearchReportsTheAbort) {
    standUp();
    bool set = false;
    ScopedTuneEventPump pump([&] {
        if (!set) {
            set = true;
            setPreference("AbortFlag", "1");
        }
    });
    const Outcome out = calibrate(firstMasses(6));
    EXPECT_FALSE(out.calculator);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].status, 1);
}

TEST_F(CalibrateTest, TwoImplausibleFitsLeaveTheDefaultsAndReportMinusOne) {
    SimulatedInstrument& instrument = standUp();
    // Every fit misses a t0 window this narrow.
    setParameter("Calibration", "Targett0PercentError", "1e-12");
    TraceMark mark;
    const int32_t fetches = instrument.fetches();
    const Outcome out = calibrate(firstMasses(6), 3);
    EXPECT_FALSE(out.calculator);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].status, -1);
    EXPECT_EQ(out.events[0].message, "Calibration failed: bad coefficients returned.");
    EXPECT_EQ(mark.count("Calibrate() returned bad coefficients.  Re-attempting calibration"), 1u);
    EXPECT_EQ(mark.count("Calibrate() returned bad coefficients twice.  Reporting error..."), 1u);
    // Both attempts measured every calibrant again: four spectra each.
    EXPECT_GE(instrument.fetches() - fetches, 8);
    const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
    EXPECT_EQ(driverCoefficients().values[0], tune->getDefaultCalibCoefANsec());
}

TEST_F(CalibrateTest, ACoefficientExactlyOnABoundFailsThePlausibilityTest) {
    standUp();
    setParameter("Calibration", "DefaultCalibACoef_4807", "0.5");
    setParameter("Calibration", "TargetAPercentError", "0.25");
    setParameter("Calibration", "Targett0PercentError", "0.5");
    setPreference("Calibration_t0ToUseToStartLookingforA_usec", "0.12");
    MassAxisTestAccess a = massAccess();
    const double lowB = 0.12 * (1.0 - 0.5) * 1000.0;
    const double highB = 0.12 * (1.0 + 0.5) * 1000.0;
    struct Case {
        const char* what;
        MassTimeCoefficients c;
        bool plausible;
    } cases[] = {
        {"inside", {{0.5, 120.0, 0.5, -0.5, 0, 0, 0, 0.999}}, true},
        {"A on its bound", {{0.625, 120.0, 0, 0, 0, 0, 0, 0}}, false},
        {"B on its lower bound", {{0.5, lowB, 0, 0, 0, 0, 0, 0}}, false},
        {"B on its upper bound", {{0.5, highB, 0, 0, 0, 0, 0, 0}}, false},
        {"C at 1", {{0.5, 120.0, 1.0, 0, 0, 0, 0, 0}}, false},
        {"H at -1", {{0.5, 120.0, 0, 0, 0, 0, 0, -1.0}}, false},
    };
    for (const Case& c : cases) {
        const ComPtr<CQvlTskMTCalc> calculator = makeComObject<CQvlTskMTCalc>();
        ASSERT_EQ(calculator->PutCoefficients(c.c), S_OK);
        EXPECT_EQ(a.verify(*calculator), c.plausible) << c.what;
    }
    setPreference("Calibration_VerifyCalibCoefficients", "No");
    const ComPtr<CQvlTskMTCalc> any = makeComObject<CQvlTskMTCalc>();
    ASSERT_EQ(any->PutCoefficients({{0.5, 120.0, 5.0, 0, 0, 0, 0, 0}}), S_OK);
    EXPECT_TRUE(a.verify(*any));
}

} // namespace
