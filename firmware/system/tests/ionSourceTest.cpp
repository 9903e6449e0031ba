// Ion source and heaters: source changes and their heater sets, zone
// parameters, clamps, interlocks, the X-ESI sheath gas minimum and the
// heater readbacks.
#include <gtest/gtest.h>

#include <vector>

#include "atom.h"
#include "atomQueue.h"
#include "faults.h"
#include "ionSource.h"
#include "mainboards.h"
#include "systemAtoms.h"
#include "systemEngine.h"
#include "systemTestSupport.h"
#include "trace.h"

namespace ionSourceTest {

std::vector<xActionType> opsOf(const uint32_t* atom) {
    std::vector<xActionType> ops;
    for (int i = 0; i < busOpCount(atom); ++i)
        ops.push_back(busOp(atom, i));
    return ops;
}

// A record outside the engine, with a queue that keeps what it sends.
class HeaterControl : public ::testing::Test {
  protected:
    void SetUp() override {
        q = initAtomQueue(atomPush, atomPop, dataAvail, "SYSTEM");
        setESIHeaterLimits(&s);
    }
    void TearDown() override {
        drain();
        bFree(q);
    }
    // Values written to `address` by what was sent since the last drain.
    std::vector<uint32_t> drain(uint32_t address = 0) {
        std::vector<uint32_t> values;
        while (uint32_t* atom = atomPop(q)) {
            for (const xActionType& op : opsOf(atom))
                if (op.direction == kBusWrite && op.address == address)
                    values.push_back(op.value);
            bFree(atom);
        }
        return values;
    }
    instrumentStateType s;
    atomQStruct* q = nullptr;
};

TEST_F(HeaterControl, RequestsAboveTheLimitAreClampedAndStayClamped) {
    s.dgasHeaterSetpointRequested = 600.0f;
    s.quadHeaterSetpointRequested = 100.0f;
    s.apciHeaterSetpointRequested = 300.0f; // ESI: the source heater stays off
    processHeaterControl(q, &s);
    EXPECT_EQ(s.dgasHeaterSetpointRequested, 450.0f);
    EXPECT_EQ(s.apciHeaterSetpointRequested, 0.0f);
    uint32_t* atom = makeHeaterControlAtom(&s);
    const std::vector<xActionType> ops = opsOf(atom);
    bFree(atom);
    ASSERT_EQ(ops.size(), 4u);
    EXPECT_EQ(ops[0].value, 0u);    // 1089 source heater
    EXPECT_EQ(ops[1].value, 3599u); // 1090: 450 x 7.998, truncated
    EXPECT_EQ(ops[2].value, 799u);  // 1091: 100 x 7.998
    EXPECT_EQ(ops[3].address, 1093u);
    EXPECT_EQ(drain(1090), (std::vector<uint32_t>{3599}));
}

TEST_F(HeaterControl, NegativeSetpointsWriteZeroNotAHugeWord) {
    setXESIHeaterLimits(&s);
    s.publishedSourceType = kSourceXESI;
    s.apciHeaterSetpointActual = 10.0f; // maps below zero: (10 - 10.256) / 0.4872
    s.dgasHeaterSetpointActual = -20.0f;
    uint32_t* atom = makeHeaterControlAtom(&s);
    const std::vector<xActionType> ops = opsOf(atom);
    bFree(atom);
    EXPECT_EQ(ops[0].value, 0u);
    EXPECT_EQ(ops[1].value, 0u);
    s.apciHeaterSetpointActual = 400.0f;
    s.mainBoardZoneRev = 4;
    atom = makeHeaterControlAtom(&s);
    EXPECT_EQ(busOp(atom, 0).value, 3199u); // (400 - 10.256) / 0.4872 x 3.999, truncated
    bFree(atom);
}

TEST_F(HeaterControl, OldMainboardLogicNeverSwitchesTheSourceHeaterOn) {
    setAPCIHeaterLimits(&s);
    s.vaporizerHeaterNotAllowed = 1;
    s.apciHeaterSetpointRequested = 300.0f;
    processHeaterControl(q, &s);
    EXPECT_EQ(s.apciHeaterSetpointActual, 0.0f);
    EXPECT_TRUE(drain(1089).empty());
    // A heater that was on is switched off with the stream to the CDS.
    s.apciHeaterSetpointActual = 200.0f;
    processHeaterControl(q, &s);
    EXPECT_EQ(s.apciHeaterSetpointActual, 0.0f);
    std::vector<uint32_t> stream;
    while (uint32_t* atom = atomPop(q)) {
        for (const xActionType& op : opsOf(atom)) {
            if (op.address == 1152)
                stream.push_back(op.value & kInletStreamSelectCds);
            if (op.address == 1089) {
                EXPECT_EQ(op.value, 0u);
            }
        }
        bFree(atom);
    }
    EXPECT_EQ(stream, (std::vector<uint32_t>{kInletStreamSelectCds}));
}

TEST_F(HeaterControl, QuadInterlockHoldsTheRequestUntilTheTurbosAreBack) {
    s.quadHeaterSetpointActual = 100.0f;
    s.turbo1Speed = 40.0f;
    s.turbo2Speed = 99.0f;
    runHeaterInterlocks(&s);
    ASSERT_EQ(s.quadHeaterInterlockActive, 1);
    s.heaterRefreshRequired = 0;
    processHeaterControl(q, &s);
    EXPECT_EQ(s.quadHeaterSetpointActual, 0.0f);
    s.quadHeaterSetpointRequested = 120.0f;
    processHeaterControl(q, &s);
    EXPECT_EQ(s.quadHeaterSetpointActual, 0.0f) << "held back";
    s.turbo1Speed = 60.0f;
    runHeaterInterlocks(&s);
    EXPECT_EQ(s.quadHeaterInterlockActive, 0);
    EXPECT_EQ(s.heaterRefreshRequired, 1);
    drain();
    processHeaterControl(q, &s);
    EXPECT_EQ(s.quadHeaterSetpointActual, 120.0f);
    EXPECT_EQ(drain(1091), (std::vector<uint32_t>{959}));
}

TEST_F(HeaterControl, XesiSheathGasKeepsItsMinimumAndReevaluates) {
    setXESIHeaterLimits(&s);
    s.publishedSourceType = kSourceXESI;
    s.apciTemp = 320.0f;
    s.apciHeaterSetpointRequested = 320.0f;
    s.nebPresDriveSetpointRequested = 5.0f;
    processHeaterControl(q, &s);
    EXPECT_EQ(s.nebPresDriveSetpointActual, 6.5f);
    EXPECT_EQ(s.heaterRefreshRequired, 1);
    EXPECT_FLOAT_EQ(xesiSheathGasFlowMin(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(xesiSheathGasFlowMin(149.9f), 2.0f);
    EXPECT_FLOAT_EQ(xesiSheathGasFlowMin(350.0f), 7.5f);
    // A request above both minima is taken as it is.
    s.heaterRefreshRequired = 0;
    s.nebPresDriveSetpointRequested = 8.0f;
    processHeaterControl(q, &s);
    EXPECT_EQ(s.nebPresDriveSetpointActual, 8.0f);
}

TEST_F(HeaterControl, SourceChangesPickTheHeaterSetOrFallBackToEsi) {
    struct Case {
        int type;
        int published;
        float dryingGasLimit;
        float sourceLimit;
        uint32_t zone1First; // register 1121
    };
    const Case cases[] = {
        {0, 0, 450, 0, 0},       {1, 1, 450, 500, 1894},  {2, 2, 450, 500, 1894},
        {3, 3, 450, 250, 1868},  {10, 10, 450, 800, 982}, {13, 13, 365, 500, 0},
        {14, 14, 450, 800, 982}, {16, 16, 450, 0, 0},     {7, 0, 450, 0, 0},
        {200, 0, 450, 0, 0},
    };
    for (const Case& c : cases) {
        s.ibState.ibSourceType = c.type;
        processSourceChange(q, &s);
        EXPECT_EQ(s.publishedSourceType, c.published) << c.type;
        EXPECT_EQ(s.dgasHeaterSetpointLimit, c.dryingGasLimit) << c.type;
        EXPECT_EQ(s.apciHeaterSetpointLimit, c.sourceLimit) << c.type;
        EXPECT_EQ(drain(1121), (std::vector<uint32_t>{c.zone1First})) << c.type;
        EXPECT_EQ(s.heaterRefreshRequired, 1);
    }
}

TEST_F(HeaterControl, KelpoNeedsNebulizerPressureAndADutyCycleInBounds) {
    clearRecoverableFaults(&g_InstrumentState);
    s.publishedSourceType = kSourceKelpo;
    s.turbo1Speed = s.turbo2Speed = 99.0f;
    s.nebPressure = 10.0f;
    s.nebDutyCycle = 45.0f;
    runHeaterInterlocks(&s);
    EXPECT_EQ(s.kelpoHeaterInterlockActive, 1);
    setKelpoHeaterLimits(&s);
    s.apciHeaterSetpointRequested = 200.0f;
    processHeaterControl(q, &s);
    EXPECT_EQ(s.apciHeaterSetpointActual, 0.0f) << "held off by the interlock";
    s.nebPressure = 20.0f;
    s.nebDutyCycle = 70.0f;
    runHeaterInterlocks(&s);
    EXPECT_EQ(s.kelpoHeaterInterlockActive, 0);
    runHeaterInterlocks(&s);
    EXPECT_FALSE(internalFaultActive(kFaultNebulizerDutyCycle)) << "two polls are suspicion";
    runHeaterInterlocks(&s);
    EXPECT_TRUE(internalFaultActive(kFaultNebulizerDutyCycle)) << "the third raises it";
    clearRecoverableFaults(&g_InstrumentState);
}

TEST(HeaterZones, XesiInitialisationWritesThreeZonesInTheirOrder) {
    instrumentStateType s;
    s.mainBoardZoneRev = 4;
    const double powerLine = g_xesiPowerLineVoltage;
    g_xesiPowerLineVoltage = 0.5;
    uint32_t* atom = makeXESIHeaterInitAtom(&s);
    g_xesiPowerLineVoltage = powerLine;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const xActionType& op : opsOf(atom)) {
        EXPECT_EQ(op.readBackTag, kTagPlainWrite);
        writes.emplace_back(op.address, op.value);
    }
    EXPECT_EQ(atom[CAtom::ulSrc], static_cast<uint32_t>(kSrcSystemEngine));
    bFree(atom);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {1089, 0},   {1121, 982}, {1105, 126}, {1137, 1965}, {1281, 212},
        {1265, 127}, {1361, 29},  {1122, 982}, {1106, 126},  {1138, 1965},
        {1266, 191}, {1282, 200}, {1362, 20},  {1123, 4013}, {1107, 110},
        {1139, 0},   {1267, 255}, {1283, 60},  {1363, 119},
    };
    EXPECT_EQ(writes, expected);
}

TEST(HeaterReadbacks, ConvertedByZoneRevisionAndSource) {
    instrumentStateType s;
    fileHeaterReadback(&s, 1169, 2047);
    EXPECT_NEAR(s.apciTemp, 409.4, 0.1);
    s.mainBoardZoneRev = 4;
    fileHeaterReadback(&s, 1169, 2047);
    EXPECT_NEAR(s.apciTemp, 511.75, 0.1);
    s.lastKnownSourceType = kSourceXESI;
    fileHeaterReadback(&s, 1169, 2047);
    EXPECT_NEAR(s.apciTemp, 511.75 * 0.4872 + 10.256, 0.1);
    fileHeaterReadback(&s, 1170, 2048);
    EXPECT_NEAR(s.dgasTemp, 256.06, 0.01);
    fileHeaterReadback(&s, 1175, 1556);
    EXPECT_NEAR(s.nebPressure, 34.985, 0.001);
    fileHeaterReadback(&s, 1191, 7549747);
    EXPECT_NEAR(s.nebDutyCycle, 45.0, 0.01);
}

TEST(HeaterReadbacks, AnOpenSensorIsRaisedOnce) {
    EngineHarness h(BusPreset::zero);
    h.start();
    h.bus().poke(1171, 4095);
    const int before = traceLinesWith("Quad heater sensor open!");
    h.ticks(3);
    EXPECT_EQ(traceLinesWith("Quad heater sensor open!"), before + 1);
    EXPECT_TRUE(publishedFault(kFaultQuadSensorOpen));
    EXPECT_NEAR(h.state().quadTemp, 512.0, 0.01);
}

TEST(SourceTypes, NamesAndTheUnknownSource) {
    EXPECT_STREQ(sourceTypeName(11), "REMOVABLE SOURCE");
    EXPECT_STREQ(sourceTypeName(14), "DUAL VRQ ESI");
    EXPECT_STREQ(sourceTypeName(15), "UNKNOWN SOURCE");
    EXPECT_STREQ(sourceTypeName(-3), "UNKNOWN SOURCE");
    EngineHarness h;
    h.start();
    EXPECT_EQ(sourceType(), -1) << "12 until the first identity scan";
}

} // namespace ionSourceTest
