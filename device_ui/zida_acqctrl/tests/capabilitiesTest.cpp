// The capability routines against the driver double: transients setpoints
// per sampling rate, bin widths (the unknown code is the 1 GHz bin), points
// per transient, the scan-rate arithmetic on the 1 GHz and the 4 GHz paths
// (worked by hand with the calculator's law t = 120 + 1450 sqrt(m/z) ns),
// the option cache and the device search through the instrument manager.
#include <cmath>

#include "editorTestSupport.h"
#include "methodAccess/capabilities.h"
#include "methodAccess/slotTable.h"
#include "trace.h"

namespace {

class CapabilitiesTest : public EditorTest {
  protected:
    void SetUp() override {
        editor = makeEditor();
        bind(*editor);
        driver->set("numPts", Variant(1000.0));
        driver->set("SaveDelta", Variant(int16_t{1}));
    }
    // A fresh option cache, with the given options.
    void options(std::vector<std::string> list) {
        driver->msOptions = std::move(list);
        state().optionCacheMarker.clear();
    }
    EditorThreadState& state() { return editor->shared(); }
    ComPtr<UserControl1> editor;
};

TEST_F(CapabilitiesTest, TransientsSetpointFollowsTheSamplingRateOfTheFirstSegment) {
    const EditorThreadState& s = state();
    struct Case {
        int16_t saveDelta;
        int32_t slot;
        bool fallback;
    };
    for (const Case& c : {Case{1, kSlot_numTrans, false}, Case{2, kSlot_numTrans2GHz, false},
                          Case{3, kSlot_numTrans4GHz, false}, Case{7, kSlot_numTrans, true}}) {
        driver->set("SaveDelta", Variant(c.saveDelta));
        const size_t before = tracedCount("Error: invalid Sample Rate; defaulting to 1GHz");
        EXPECT_EQ(GetNumTransSPForCurrentSamplingRate(state()), s.ParmIntNameArray[c.slot])
            << c.saveDelta;
        EXPECT_EQ(tracedCount("Error: invalid Sample Rate; defaulting to 1GHz") - before,
                  c.fallback ? 1u : 0u);
    }
    driver->set("SaveDelta", Variant(int16_t{3}));
    EXPECT_EQ(GetNumTransIonSPForCurrentSamplingRate(state()),
              s.ParmIntNameArray[kSlot_numTransIon4GHz]);
    EXPECT_EQ(GetNumTransTargetIonSPForCurrentSamplingRate(state()),
              s.ParmIntNameArray[kSlot_numTransTargetIon4GHz]);
    EXPECT_EQ(GetNumTransSurveySPForCurrentSamplingRate(state()),
              s.ParmIntNameArray[kSlot_numTransSurvey4GHz]);
    EXPECT_EQ(GetNumTransTargetSPForCurrentSamplingRate(state()),
              s.ParmIntNameArray[kSlot_numTransTarget4GHz]);
}

TEST_F(CapabilitiesTest, BinWidthPerSamplingCodeAndPlatform) {
    struct Case {
        std::vector<std::string> options;
        int16_t saveDelta;
        int16_t gainChannel;
        double width;
    };
    const Case cases[] = {
        {{}, 1, 0, 1e-9},
        {{}, 2, 0, 5e-10},
        {{}, 3, 0, 2.5e-10},
        {{}, 5, 0, 1e-9}, // unknown code: the 1 GHz bin, as the transients routines take it
        {{"4Ghz"}, 5, 0, 1e-9},
        {{"4Ghz"}, 1, 0, 1e-9},
        {{"4Ghz"}, 2, 0, 2.5e-10},
        {{"4Ghz"}, 3, 0, 2.5e-10},
        {{"4Ghz", "Corvane"}, 2, 0, 5e-10},
        {{"4Ghz", "Corvane"}, 2, 1, 2.5e-10},
        {{"4Ghz", "Corvane"}, 3, 0, 2.5e-10},
    };
    for (const Case& c : cases) {
        options(c.options);
        driver->set("SaveDelta", Variant(c.saveDelta));
        driver->set("GainChannel", Variant(c.gainChannel));
        EXPECT_EQ(GetBinWidthInSecondsAsDouble(state()), c.width)
            << c.options.size() << " " << c.saveDelta << " " << c.gainChannel;
    }
}

TEST_F(CapabilitiesTest, PointsPerTransientDoubleAtTwoGigahertzUpToTheirMaximum) {
    options({"4Ghz", "Corvane"});
    driver->numPtsMax = 1500.0;
    driver->set("SaveDelta", Variant(int16_t{2}));
    driver->set("GainChannel", Variant(int16_t{0}));
    EXPECT_EQ(GetNumPointsForSamplingRate(state(), false), 1500.0);
    // A Corvane instrument without gain channel keeps its points (still capped).
    EXPECT_EQ(GetNumPointsForSamplingRate(state(), true), 1000.0);
    driver->numPtsMax = 5000.0;
    EXPECT_EQ(GetNumPointsForSamplingRate(state(), false), 2000.0);
    driver->set("SaveDelta", Variant(int16_t{3}));
    EXPECT_EQ(GetNumPointsForSamplingRate(state(), false), 1000.0);
    options({});
    driver->set("SaveDelta", Variant(int16_t{2}));
    EXPECT_EQ(GetNumPointsForSamplingRate(state(), false), 1000.0);
}

TEST_F(CapabilitiesTest, ScanRateArithmeticOnTheOneGigahertzPath) {
    options({"Polarity (seg)"});
    // n = (1/rate - points x 1.3e-7) / (points x 1e-9) = (1 - 1.3e-4) / 1e-6
    EXPECT_EQ(CalcNumTransientsForScanRate(state(), 1.0, 0, 0, false), 999870.0);
    // Polarity switching plays no part on this path.
    EXPECT_EQ(CalcNumTransientsForScanRate(state(), 1.0, 0, 0, true), 999870.0);
    // rate = 1 / (1000 x 1e-9 x 10000 + 1000 x 1.3e-7) = 1 / 0.01013 = 98.7166...
    EXPECT_EQ(CalcScanRateBasedOnNumTransients(state(), 10000, 0, 0, false), 98.72);
    EXPECT_TRUE(traced("Tarnix1 ZIRI/TOF"));
}

TEST_F(CapabilitiesTest, ScanRateArithmeticOnTheFourGigahertzPath) {
    options({"4Ghz", "Polarity (scan)"});
    driver->set("SaveDelta", Variant(int16_t{3}));
    // m/z 100 to 400: 1450 x (20 - 10) = 14500 ns over 0.25 ns bins = 58000 points;
    // overhead (Q-TOF) = 58000 x (2e-8 + 1.5e-8 + 1e-9) = 0.002088 s.
    EXPECT_DOUBLE_EQ(GetNumPointsInMassRange(state(), 100, 400, 2.5e-10), 58000.0);
    // n = (0.1 - 0.002088) / (1000 x 2.5e-10)
    EXPECT_EQ(CalcNumTransientsForScanRate(state(), 10.0, 100, 400, false), 391648.0);
    // with polarity switching 0.005 s more per spectrum
    EXPECT_EQ(CalcNumTransientsForScanRate(state(), 10.0, 100, 400, true), 371648.0);
    // rate = 1 / (1000 x 2.5e-10 x 100000 + 0.002088) = 36.9167...
    EXPECT_EQ(CalcScanRateBasedOnNumTransients(state(), 100000, 100, 400, false), 36.92);
    // Fast polarity switching adds its settling time (ms) in the acquisition view.
    driver->set("FastPolarityEnabled", Variant::fromBool(true));
    driver->set("FastPolSwDel", Variant(20.0));
    EXPECT_EQ(CalcNumTransientsForScanRate(state(), 10.0, 100, 400, false), 311648.0);
    // The tune view reads the tune flag instead, which is off.
    driver->view = ViewContext_Tune;
    EXPECT_EQ(CalcNumTransientsForScanRate(state(), 10.0, 100, 400, false), 391648.0);
}

TEST_F(CapabilitiesTest, CorvaneHoldOffAndTransmitMultiplier) {
    options({"4Ghz", "Corvane"});
    driver->set("SaveDelta", Variant(int16_t{3}));
    driver->set("AcqHoldOffDelayTime", Variant(int32_t{1000}));
    // (0.1 - 0.002088) / (1000 x 2.5e-10 + 1e-6) = 78329.6
    EXPECT_EQ(CalcNumTransientsForScanRate(state(), 10.0, 100, 400, false), 78330.0);
    // At 1 spectrum/s the overhead counts twice: (1 - 0.004176) / 1.25e-6 = 796659.2
    EXPECT_EQ(CalcNumTransientsForScanRate(state(), 1.0, 100, 400, false), 796659.0);
}

TEST_F(CapabilitiesTest, AMassRangeThatIsNoRangeUsesThePointsPerTransient) {
    options({"4Ghz"});
    driver->set("SaveDelta", Variant(int16_t{3}));
    // Points 1000: overhead (Q-TOF) = 1000 x 3.6e-8 = 3.6e-5 s.
    const double expected = std::nearbyint((0.1 - 3.6e-5) / 2.5e-7);
    for (const auto& [low, high] : std::initializer_list<std::pair<double, double>>{
             {0, 0}, {1, 500}, {100, 2}, {400, 100}, {300, 300}})
        EXPECT_EQ(CalcNumTransientsForScanRate(state(), 10.0, low, high, false), expected)
            << low << "-" << high;
}

TEST_F(CapabilitiesTest, ResultsAreWholeTransientsAndRatesOfTwoDecimals) {
    options({"4Ghz"});
    driver->set("SaveDelta", Variant(int16_t{2}));
    for (double rate : {0.3, 1.7, 13.0, 29.9}) {
        const double n = CalcNumTransientsForScanRate(state(), rate, 112, 1733, false);
        EXPECT_EQ(n, std::floor(n)) << rate;
        const double back = CalcScanRateBasedOnNumTransients(state(), n, 112, 1733, false);
        EXPECT_NEAR(back * 100, std::round(back * 100), 1e-6) << rate;
    }
    EXPECT_THROW(CalcNumTransientsForScanRate(state(), 0.0, 0, 0, false), VbError);
}

TEST_F(CapabilitiesTest, TheFirstCachedTestFillsAllSixAndLaterOptionsAreNotSeen) {
    options({"HalvikTOF"});
    EXPECT_FALSE(CachedMSOptionSupported(state(), "Keelboard4"));
    EXPECT_EQ(state().optionCacheMarker, kMSOptionCacheMarker);
    EXPECT_TRUE(state().optionCache[3]); // "HalvikTOF"
    driver->msOptions = {"HalvikTOF", "Corvane", "Keelboard4"};
    EXPECT_FALSE(ThisIsAnCorvaneInstrument(state()));
    EXPECT_TRUE(ThisIsAHalvikTOF(state()));
    // Names outside the six are always asked again.
    EXPECT_TRUE(CachedMSOptionSupported(state(), "Keelboard4"));
    EXPECT_TRUE(CurrentConfigurationSupportsThisMSOption(state(), "Corvane"));
    EXPECT_FALSE(CurrentConfigurationSupportsThisMSOption(state(), "corvane"));
}

TEST_F(CapabilitiesTest, IonSourceNames) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "ESI"},           {1, "Dravelle"}, {4, "Multimode"}, {9, "VRQ ESI"},
        {11, "Dual VRQ ESI"}, {-1, "ESI"},     {12, "ESI"}};
    for (const auto& [value, name] : cases)
        EXPECT_EQ(GetFullSourceTypeStringFromEnum(value), name) << value;
    EXPECT_EQ(GetCycleOverheadInSeconds(), 0.1);
}

TEST_F(CapabilitiesTest, InstrumentTypeIsCachedPerThread) {
    EXPECT_EQ(InstrumentTypeString(state()), "Q-TOF");
    ScopedSetting type("QTOF_INSTRUMENT_TYPE", "TOF");
    EXPECT_TRUE(ThisIsAQTOF(state()));
    EXPECT_FALSE(ThisIsATOF(state()));
}

class DeviceSearchTest : public EditorTest {};

TEST_F(DeviceSearchTest, TheDriverIsFoundAsQTofOrTofDevice) {
    TR_INIT("vavode_Acq"); // no editor here opens the thread's tracing
    EditorThreadState state;
    EXPECT_EQ(GetIBrolDataAccessPointer().get(), static_cast<IBrolDataAccess*>(driver.get()));
    registration.reset();
    EXPECT_FALSE(GetIBrolDataAccessPointer());
    EXPECT_TRUE(traced("GetIBrolDataAccessPointer"));
    // Without any driver the option test fails to its caller.
    EXPECT_THROW(CurrentConfigurationSupportsThisMSOption(state, "4Ghz"), VbError);
    DeviceRegistration tof(kTofDeviceId, static_cast<IBrolDataAccess*>(driver.get()));
    EXPECT_EQ(GetIBrolDataAccessPointer().get(), static_cast<IBrolDataAccess*>(driver.get()));
    EXPECT_TRUE(CurrentConfigurationSupportsThisMSOption(state, "4Ghz"));
    EXPECT_TRUE(state.g_QvlMSDataAccess);
}

} // namespace
