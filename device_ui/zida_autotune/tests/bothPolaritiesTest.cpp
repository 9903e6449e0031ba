// IAutotune.CalibrateTOFMassAxisInBothPolarities over the simulated driver
// in simulated time: what it switches for the calibrations and puts back
// on both paths, the polarity order, the calibrant switch and its wait, and
// the bound of its ready waits (sleeps that deliver nothing meanwhile).
#include <fstream>
#include <sstream>

#include "autotuneTestSupport.h"
#include "calibration/autotuneCalibration.h"
#include "classRegistry.h"
#include "tuning/autotuneSupport.h"

namespace bothPolaritiesTest {

namespace {

constexpr int32_t kScint = 69;
constexpr int32_t kPolarity = 119;
constexpr int32_t kTransientSetpoints[] = {127, 160, 161};

class BothPolaritiesTest : public AutotuneTest {
  protected:
    BothPolaritiesTest() {
        // The calibrations themselves return at once: this is about the frame.
        setPreference("SkipTOFCalibrationDuringAutotunes", "Yes");
        setPreference("ShowSpectralFeedInAutotune", "No");
    }
    IMSControl& control() {
        if (!control_)
            control_ = driver->as<IMSControl>();
        return *control_;
    }
    ::ViewContext view() {
        ::ViewContext v = ViewContext_Tune;
        EXPECT_EQ(control().get_ViewContext(&v), S_OK);
        return v;
    }
    MSCalibrateSolution calibrant() {
        MSCalibrateSolution s = Calibrate_None;
        EXPECT_EQ(control().get_CalibrateSolution(&s), S_OK);
        return s;
    }
    int32_t lcStream() {
        int32_t toMS = -1;
        EXPECT_EQ(control().get_LCStreamToMS(&toMS), S_OK);
        return toMS;
    }
    std::vector<double> transients() {
        std::vector<double> out;
        for (int32_t index : kTransientSetpoints)
            out.push_back(driver->setpointValue(index));
        return out;
    }
    std::vector<double> polarityWrites(size_t from) {
        std::vector<double> out;
        const auto all = driver->instrument().setpointWrites();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].index == kPolarity)
                out.push_back(all[i].value);
        return out;
    }
    bool calibrate() {
        ComPtr<_IAutotune> autotune = create();
        bool result = false;
        EXPECT_EQ(autotune->CalibrateTOFMassAxisInBothPolarities(&result), S_OK);
        autotune.reset();
        EXPECT_TRUE(allEnded());
        return result;
    }
    // The starting state: acquisition view, calibrant A, the LC stream to
    // the spectrometer, `polarity`, and odd transient counts.
    void startFrom(int polarity) {
        ASSERT_EQ(control().put_ViewContext(ViewContext_Acquisition), S_OK);
        ASSERT_EQ(control().put_CalibrateSolution(Calibrate_A), S_OK);
        ASSERT_EQ(control().put_LCStreamToMS(1), S_OK);
        ASSERT_EQ(driver->putSetpoint(kPolarity, Variant(static_cast<int16_t>(polarity))), S_OK);
        for (int32_t index : kTransientSetpoints)
            ASSERT_EQ(driver->putSetpoint(index, Variant(1234.0)), S_OK);
        ASSERT_EQ(driver->putSetpoint(kScint, Variant(2.0)), S_OK);
    }
    void expectPutBack(int polarity) {
        EXPECT_EQ(view(), ViewContext_Acquisition);
        EXPECT_EQ(calibrant(), Calibrate_A);
        EXPECT_EQ(transients(), std::vector<double>(3, 1234.0));
        EXPECT_EQ(driver->setpointValue(kPolarity), polarity);
    }

    ComPtr<IMSControl> control_;
};

TEST_F(BothPolaritiesTest, FromTheAcquisitionViewBothPolaritiesInTurnAndEverythingPutBack) {
    for (int polarity : {0, 1}) {
        SCOPED_TRACE(polarity);
        startFrom(polarity);
        const size_t from = driver->instrument().setpointWrites().size();
        TraceMark mark;
        EXPECT_TRUE(calibrate());
        EXPECT_EQ(mark.count("Switching to Tune Context"), 1u);
        EXPECT_EQ(mark.count("Current Context: 1"), 1u);
        EXPECT_EQ(mark.count(polarity == 0 ? "Switching to Negative" : "Switching to Positive"),
                  1u);
        // The other polarity for the second calibration, then the first again.
        EXPECT_EQ(polarityWrites(from),
                  (std::vector<double>{polarity == 0 ? 1.0 : 0.0, static_cast<double>(polarity)}));
        EXPECT_EQ(mark.count("Before While: NReady[0], RunState[2]"), 2u); // waits A and B
        expectPutBack(polarity);
        EXPECT_EQ(driver->setpointValue(kScint), 0.0);
        EXPECT_EQ(lcStream(), 0);
    }
}

TEST_F(BothPolaritiesTest, CalibrantBAlreadyFlowingKeepsTheStreamAndSkipsTheSecondWait) {
    startFrom(0);
    ASSERT_EQ(control().put_CalibrateSolution(Calibrate_B), S_OK);
    TraceMark mark;
    EXPECT_TRUE(calibrate());
    EXPECT_EQ(lcStream(), 1);
    EXPECT_EQ(calibrant(), Calibrate_B);
    EXPECT_EQ(mark.count("Before While: "), 1u);
}

TEST_F(BothPolaritiesTest, AFailedSecondCalibrationPutsThePolarityAndTheRestBack) {
    // No negative calibrant list: the calibration in the other polarity fails.
    std::ifstream in(file("MassLists/default_calibration_mass_list.xml"));
    std::stringstream text;
    text << in.rdbuf();
    std::string lists = text.str();
    for (size_t at = lists.find("IonPolarity=\"Negative\""); at != std::string::npos;
         at = lists.find("IonPolarity=\"Negative\"", at))
        lists.replace(at, 22, "IonPolarity=\"Neutral\"");
    write("MassLists/default_calibration_mass_list.xml", lists);
    startFrom(0);
    const size_t from = driver->instrument().setpointWrites().size();
    EXPECT_FALSE(calibrate());
    EXPECT_EQ(polarityWrites(from), (std::vector<double>{1.0, 0.0}));
    expectPutBack(0);
}

// A calibration that fails reports it only through its status event and an
// empty result: the call must answer False for it, not True.
TEST_F(BothPolaritiesTest, ACalibrationThatFailsAnswersFalse) {
    setPreference("SkipTOFCalibrationDuringAutotunes", "No");
    setPreference("TriggerError_caliblib_calibrateTOFMassAxis", "Yes");
    startFrom(0);
    TraceMark mark;
    EXPECT_FALSE(calibrate());
    EXPECT_EQ(mark.count("The calibration failed: -666 Debug Error Raised"), 1u);
    expectPutBack(0);
}

// The calibrants the calibration is given: those inside the present mass
// range only (one below it would be missing from every spectrum and fail
// the whole calibration), in their order.
TEST_F(BothPolaritiesTest, TheTunesCalibrateOverTheCalibrantsInsideTheTuneRange) {
    ComPtr<_TuneGlobals> tune;
    ASSERT_EQ(createInstance(CLSID_TuneGlobals, tune), S_OK);
    ComPtr<IMSControl> c = driver->as<IMSControl>();
    ASSERT_EQ(c->put_ViewContext(ViewContext_Tune), S_OK);
    bool inside = false;
    ASSERT_EQ(tune->IsThisMassInCurrentMassRange(1000.0, &inside), S_OK);
    ASSERT_TRUE(inside);
    ASSERT_EQ(tune->IsThisMassInCurrentMassRange(5.0, &inside), S_OK);
    ASSERT_FALSE(inside);
    const Variant masses = kestrune::doubleArray({5.0, 922.0098, 19999.0, 118.0863, 1000.0});
    EXPECT_EQ(kestrune::calibrantsInTuneRange(tune, masses),
              (std::vector<double>{922.0098, 118.0863, 1000.0}));
}

TEST_F(BothPolaritiesTest, AnInstrumentThatStaysNotReadyEndsTheWaitAtTheBound) {
    const ScopedSetting bound("KESTRUNE_READY_WAIT_SECONDS", "5");
    startFrom(0);
    driver->instrument().setNotReady(true);
    const uint64_t start = tuneMilliseconds();
    const size_t pausesBefore = time_.pauseKinds().size();
    EXPECT_FALSE(calibrate());
    EXPECT_GE(tuneMilliseconds() - start, 5000u);
    EXPECT_LT(tuneMilliseconds() - start, 60000u);
    // One-second sleeps: nothing is delivered to the server while it waits.
    const auto pauses = time_.pauseKinds();
    size_t sleeps = 0;
    for (size_t i = pausesBefore; i < pauses.size(); ++i)
        if (pauses[i] == SimulatedTuneTime::Pause{1000, TunePauseKind::Sleep})
            ++sleeps;
    EXPECT_EQ(sleeps, 5u);
    driver->instrument().setNotReady(false);
    expectPutBack(0);
    EXPECT_EQ(lcStream(), 1); // the calibrant was not reached
}

} // namespace

} // namespace bothPolaritiesTest
