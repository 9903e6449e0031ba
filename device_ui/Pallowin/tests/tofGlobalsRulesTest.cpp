// The fixed rules of the instrument globals object: its tables, the model
// tests, the sheath gas limits, rounding to a multiple, the conversions and
// the scan-rate model with the figures of known instruments.
#include <gtest/gtest.h>

#include "TOFGlobals.h"
#include "tofGlobalsRules.h"
#include "tuneTestSupport.h"

using namespace tofGlobalsRules;

namespace {

TEST(TofGlobalsTables, ConstantsSourcesAndActualsMatchExactlyAndFallBack) {
    EXPECT_EQ(stringConstant("QTOFDRV_EVENT_ACTUALS"), "NonscanActualsValueFromIndex");
    EXPECT_EQ(stringConstant("QTOFDRV_EVENT_CURRENTTIMESEGMENT"), "CurrentTimeSegment");
    EXPECT_EQ(stringConstant("DEFAULT_CAL_MASS_LIST_FILE"), "default_calibration_mass_list");
    EXPECT_EQ(stringConstant("OBJECT_TYPE"), "ObjType");
    EXPECT_EQ(stringConstant("qtofdrv_event_actuals"), "");

    EXPECT_EQ(fullSourceTypeString(0), "ESI");
    EXPECT_EQ(fullSourceTypeString(9), "VRQ ESI");
    EXPECT_EQ(fullSourceTypeString(11), "Dual VRQ ESI");
    EXPECT_EQ(fullSourceTypeString(-1), "Unknown");
    EXPECT_EQ(fullSourceTypeString(12), "Unknown");

    EXPECT_EQ(actualIndexForNDRName("ROUGHVAC"), ActualIndexes::eRoughVac);
    EXPECT_EQ(actualIndexForNDRName("HIGHVAC"), ActualIndexes::eQuadVacGauge);
    EXPECT_EQ(actualIndexForNDRName("TOFVACUUM"), 38);
    EXPECT_EQ(actualIndexForNDRName("CORONAVOL"), ActualIndexes::eCoronaVol);
    EXPECT_EQ(actualIndexForNDRName("roughvac"), -1);

    const std::array<std::string, 16> decoder = msOptionDecoderTable();
    EXPECT_EQ(decoder[0], "");
    EXPECT_EQ(decoder[MSOptionsEnum::MSOption_1_2_4GHz], "4Ghz");
    EXPECT_EQ(decoder[MSOptionsEnum::MSOption_PolaritySwitchingWithScanSegments],
              "Polarity (scan)");
    EXPECT_EQ(decoder[MSOptionsEnum::MSOption_IonBeamCompressor], "IonBeamCompressor");
}

struct ModelCase {
    const char* model;
    bool tiny, oct2dc, tube160, hvSlits, kvr, corvane;
};

TEST(TofGlobalsModels, EachTestReadsTheWholeModelOrItsFiveCharacterPrefix) {
    const ModelCase cases[] = {
        {"R4807A", false, false, true, true, true, false},
        {"R4701A", false, true, false, false, false, false},
        {"R4805B", false, false, true, false, true, true},
        {"R4703A", true, false, false, false, true, false},
        {"R4703B", false, false, false, false, true, false},
        {"", false, false, false, false, true, false},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(modelIsTinyTOF(c.model), c.tiny);
        EXPECT_EQ(modelHasOct2DC(c.model), c.oct2dc);
        EXPECT_EQ(modelHas160cmFlightTube(c.model), c.tube160);
        EXPECT_EQ(modelHasHVSlitsAndMidSlit(c.model), c.hvSlits);
        EXPECT_EQ(modelIsKVRPlatform(c.model), c.kvr);
        EXPECT_EQ(modelIsCorvane(c.model), c.corvane);
    }
}

TEST(TofGlobalsGasLimits, FlowMinimumByTemperatureAndTemperatureMaximumByFlow) {
    struct Case {
        double temperature, flow, minimumFlow, maximumTemperature;
    };
    const Case cases[] = {
        {350.0, 6.0, 6.5, 300.0}, {350.1, 7.4, 7.5, 350.0}, {351.0, 7.5, 0.0, 0.0},
        {160.0, 0.0, 0.0, 0.0},   {400.0, 7.5, 0.0, 0.0},   {400.5, 7.5, 0.0, 400.0},
        {500.0, 1.49, 7.5, 0.0},  {161.0, 1.5, 3.5, 160.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.temperature << " / " << c.flow);
        EXPECT_EQ(sheathGasFlowAdjustment(c.temperature, c.flow), c.minimumFlow);
        EXPECT_EQ(sheathGasTemperatureAdjustment(c.flow, c.temperature), c.maximumTemperature);
    }
}

TEST(TofGlobalsRounding, RoundsToAMultipleAndKeepsAnExactOne) {
    struct Case {
        double value, ceiling;
        bool up;
        double expected;
    };
    const Case cases[] = {
        {7, 5, true, 10},       {7, 5, false, 5},         {10, 5, true, 10},   {10, 5, false, 10},
        {-7, 5, false, -10},    {-7, 5, true, -5},        {-10, 5, true, -10}, {-10, 5, false, -10},
        {0.3, 0.25, true, 0.5}, {0.3, 0.25, false, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << ", " << c.ceiling << ", " << c.up);
        EXPECT_DOUBLE_EQ(roundToValue(c.value, c.ceiling, c.up), c.expected);
    }
}

TEST(TofGlobalsRounding, ZeroCeilingAndHugeQuotientsRaise) {
    try {
        roundToValue(1.0, 0.0, true);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), 11);
    }
    try {
        roundToValue(1e6, 1.0, false);
        FAIL() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.number(), kVbErrorOverflow);
    }
}

TEST(TofGlobalsConversions, PressuresClockTextAndSamplingIntervals) {
    EXPECT_DOUBLE_EQ(psigToKPa(0.0), 101.352932016);
    EXPECT_DOUBLE_EQ(psigToKPa(10.0), 24.7 * 6.89475728);
    // 1 torr is 1.33322368 mbar.
    EXPECT_DOUBLE_EQ(torrToMbar(1.0), 1.33322368);
    EXPECT_DOUBLE_EQ(torrToMbar(760.0), 1013.2499968);
    EXPECT_EQ(timeWithMillisecond(9, 5, 7, 42), "9:5:7:42");
    EXPECT_EQ(timeWithMillisecond(23, 59, 59, 999), "23:59:59:999");
    EXPECT_EQ(binWidthSeconds(1), 1e-9);
    EXPECT_EQ(binWidthSeconds(2), 5e-10);
    EXPECT_EQ(binWidthSeconds(3), 2.5e-10);
    EXPECT_EQ(binWidthSeconds(0), 1.0);
    EXPECT_EQ(binWidthSeconds(4), 1.0);
}

ScanRateModel tarnix1(double points) {
    ScanRateModel m;
    m.points = points;
    m.binWidthSeconds = 1e-9;
    m.binWidthCode = 1;
    return m;
}

ScanRateModel tarnix4QTof(double points, int16_t code) {
    ScanRateModel m;
    m.tarnix4 = true;
    m.points = points;
    m.binWidthSeconds = binWidthSeconds(code);
    m.binWidthCode = code;
    m.fullDataTransfer = true;
    return m;
}

TEST(TofGlobalsScanRate, KnownInstrumentsGiveTheirTransients) {
    EXPECT_EQ(transientsForScanRate(tarnix1(1000), 1000.0), 870.0);
    const ScanRateModel qtof = tarnix4QTof(1000, 1);
    EXPECT_DOUBLE_EQ(tarnix4DataTransferTime(qtof), 3.1e-5);
    EXPECT_EQ(transientsForScanRate(qtof, 1000.0), 969.0);
    // A TOF off the KVR platform transfers less.
    ScanRateModel tof = qtof;
    tof.fullDataTransfer = false;
    EXPECT_DOUBLE_EQ(tarnix4DataTransferTime(tof), 2.1e-5);
    EXPECT_EQ(transientsForScanRate(tof, 1000.0), 979.0);
    // The inverse gives back the scan rate to two decimals.
    EXPECT_DOUBLE_EQ(scanRateForTransients(tarnix1(1000), 870.0), 1000.0);
    EXPECT_DOUBLE_EQ(scanRateForTransients(qtof, 969.0), 1000.0);
    // Fast polarity switching adds its settling time.
    ScanRateModel switching = tarnix1(1000);
    switching.settlingSeconds = 0.0001;
    EXPECT_EQ(transientsForScanRate(switching, 1000.0), 770.0);
}

TEST(TofGlobalsScanRate, LongFlightTubesChangePointsBinWidthAndTransferMultiplier) {
    // 2 GHz on a 160 cm model: no doubling with the dual gain disabled.
    EXPECT_EQ(effectiveNumPoints(1000, 1500, true, 2, true, 0), 1000.0);
    EXPECT_EQ(effectiveNumPoints(1000, 1500, true, 2, true, 1), 1500.0);
    EXPECT_EQ(effectiveNumPoints(600, 1500, true, 2, false, 0), 1200.0);
    EXPECT_EQ(effectiveNumPoints(1000, 1500, false, 2, false, 1), 1000.0);
    EXPECT_EQ(effectiveNumPoints(1000, 800, true, 1, false, 1), 1000.0) << "no cap at 1 GHz";

    ScanRateModel tube = tarnix4QTof(1000, 2);
    tube.model160 = tube.flightTube160 = true;
    tube.gainChannel = 0;
    EXPECT_EQ(tarnix4BinWidth(tube), 5e-10);
    tube.gainChannel = 1;
    EXPECT_EQ(tarnix4BinWidth(tube), 2.5e-10);
    tube.binWidthCode = 3;
    tube.gainChannel = 0;
    EXPECT_EQ(tarnix4BinWidth(tube), 2.5e-10);
    EXPECT_EQ(tarnix4BinWidth(tarnix4QTof(1000, 1)), 1e-9);

    EXPECT_EQ(forwardTransferMultiplier(tube, 1.0), 2.0);
    EXPECT_EQ(forwardTransferMultiplier(tube, 1.01), 1.0);
    EXPECT_EQ(forwardTransferMultiplier(tarnix4QTof(1000, 1), 1.0), 1.0);
    // 4095 / 4095 + 0.5 = 1.5, to the even 2; 2047 / 4095 + 0.5 = 0.9999, to 1.
    EXPECT_EQ(inverseTransferMultiplier(tube, 4095.0), 2.0);
    EXPECT_EQ(inverseTransferMultiplier(tube, 2047.0), 1.0);

    // Forward on a 160 cm model: the hold-off delay lengthens each transient.
    tube.binWidthCode = 1;
    tube.holdOffDelayNs = 1000.0;
    // (0.001 - 3.1e-5) / (1000 x 1e-9 + 1e-6) = 484.5, to the even 484.
    EXPECT_EQ(transientsForScanRate(tube, 1000.0), 484.0);
}

TEST(TofGlobalsScanRate, ZeroScanRateAndZeroPointsRaiseDivisionByZero) {
    for (const auto& [model, rate] : {std::pair{tarnix1(1000), 0.0}, std::pair{tarnix1(0), 1000.0},
                                      std::pair{tarnix4QTof(0, 1), 1000.0}}) {
        try {
            transientsForScanRate(model, rate);
            FAIL() << "no error";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number(), 11);
        }
    }
}

} // namespace
