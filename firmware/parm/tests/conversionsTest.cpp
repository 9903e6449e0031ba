#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "conversions.h"
#include "mainboards.h"
#include "parmTestSupport.h"
#include "sideFiles.h"
#include "zanbor.h"

namespace conversionsTest {

// Rows by their place in the file.
constexpr int kVP1 = 1, kVLiner = 2, kMCPBack = 7, kTTIRelay = 8, kAmuGain = 19, kCCGas = 25,
              kRoughVacuum = 29, kHighVacuum = 30, kDryingGasFlow = 34, kTurbo1Power = 39,
              kCollisionCellRF = 41, kOctopole2RF = 42, kCDSState = 52, kStreamValve = 53,
              kVCap = 66, kVlinerFast = 67, kMirrorBackFast = 68, kMirrorMiddleFast = 69,
              kKelpo = 70, kAccFocusFast = 71, kCorona = 72, kPusherFast = 73, kPullerFast = 74,
              kMCPBackFast = 76, kPMT = 78, kFragmentor = 80, kQuadDC1Horz = 89, kOctopolePeak = 95,
              kHighVacuum2 = 96, kLens2RFEnable = 98, kLens2RFPhase = 99, kSlicerIndex = 109;

class ConversionsTest : public ParmFolderTest {
  protected:
    void SetUp() override {
        ParmFolderTest::SetUp();
        loadBoundRows();
        resetShared();
    }
    void TearDown() override {
        resetShared();
        ParmFolderTest::TearDown();
    }
    static void resetShared() {
        g_inletControlRegister_1 = g_inletControlRegister_2 = 0;
        g_analyzerControlRegister_1 = g_analyzerControlRegister_2 = 0;
        g_zanborMode = 0;
        g_mainACBoardRev = 0;
        g_modelTurboManufacture = 0;
        g_LPorPP = 0;
        g_roughVac = rampType_t{};
        g_quadDacSet = nullptr;
        g_rampAtom_lens2DC = nullptr;
        initLensCorrectionData();
    }
    parmType* row(int i, float gain = 1, float offset = 0, float minValue = -100000,
                  float maxValue = 100000) {
        parms[i].gain = gain;
        parms[i].offset = offset;
        parms[i].minValue = minValue;
        parms[i].maxValue = maxValue;
        return &parms[i];
    }
    template <class F>
    static int toBus(F convert, parmType* r, float v) {
        return convert(r, &v);
    }
    template <class F>
    static float fromBus(F convert, parmType* r, uint32_t raw) {
        return convert(r, &raw);
    }
};

TEST_F(ConversionsTest, StandardConversionClampsCorrectsAndTruncates) {
    parmType* r = row(kFragmentor, 2.5f, 8192, -400, 400);
    EXPECT_EQ(toBus(stdFloatToMse, r, 100.3f), 8442);
    EXPECT_EQ(toBus(stdFloatToMse, r, -100.3f), 7941) << "toward zero";
    EXPECT_EQ(toBus(stdFloatToMse, r, 1000), 9192) << "clamped to 400 first";
    r->slopeValue = 3; // the linear correction is not applied here
    EXPECT_EQ(toBus(stdFloatToMse, r, 100), 8442);

    // A lens correction of the row's DAC (1040 = mainboard 0, lens 0).
    updateLensCorrectionData(0, 0, 1.0, 2.0);
    EXPECT_EQ(toBus(stdFloatToMse, r, 100), 8192 + static_cast<int>(2.5f * 49.0f));
    g_lensCorrectionEnabled = 0;
    EXPECT_EQ(toBus(stdFloatToMse, r, 100), 8442);
    g_lensCorrectionEnabled = 1;
    updateLensCorrectionData(0, 0, 1.0, 0.0); // no gain: not applied
    EXPECT_EQ(toBus(stdFloatToMse, r, 100), 8442);
}

TEST_F(ConversionsTest, StandardReadbackRemovesOffsetGainAndCorrection) {
    parmType* r = row(kHighVacuum, 4, 100);
    EXPECT_FLOAT_EQ(fromBus(stdMseToFloat, r, 500), 100.0f);
    r->offsetValue = 6;
    r->slopeValue = 2;
    EXPECT_FLOAT_EQ(fromBus(stdMseToFloat, r, 500), 97.0f);
    r->gain = 0;
    EXPECT_FLOAT_EQ(fromBus(stdMseToFloat, r, 500), 397.0f);
    parmType* turbo = row(kTurbo1Power, 10, 0);
    EXPECT_FLOAT_EQ(fromBus(turboPowerToFloat, turbo, 1000), 100.0f);
    g_modelTurboManufacture = 1;
    EXPECT_FLOAT_EQ(fromBus(turboPowerToFloat, turbo, 1000), 64.0f);
}

TEST_F(ConversionsTest, StaticHighVoltageEncodesTheSignAsComplement) {
    parmType* vp1 = row(kVP1, 2, 5, 0, 8000);
    parmType* mcp = row(kMCPBack, 2, 5, 0, 8000);
    EXPECT_EQ(toBus(stdFloatToZanbor, vp1, 0), 0xFFFF - 5);
    EXPECT_EQ(toBus(stdFloatToZanbor, mcp, 0), 5);
    EXPECT_EQ(toBus(stdFloatToZanbor, vp1, 1000), 2005);
    EXPECT_EQ(toBus(stdFloatToZanbor, vp1, -1000), 0xFFFF - 2005);
    EXPECT_EQ(toBus(stdFloatToZanbor, mcp, -1000), 2005) << "one polarity only";
    EXPECT_EQ(toBus(stdFloatToZanbor, vp1, -9000), 0xFFFF - 16005) << "magnitude clamped";
    vp1->slopeValue = -1; // the correction decides the sign
    EXPECT_EQ(toBus(stdFloatToZanbor, vp1, -1000), 2005);
}

TEST_F(ConversionsTest, FastHighVoltageCentresOutsideFastModeAndSelectsChannels) {
    const struct {
        int row;
        uint32_t select;
    } rows[] = {{kVlinerFast, 0},        {kMirrorBackFast, 0x4000}, {kMirrorMiddleFast, 0xC000},
                {kAccFocusFast, 0x8000}, {kPusherFast, 0x8000},     {kPullerFast, 0x4000},
                {kMCPBackFast, 0xC000}};
    for (const auto& c : rows) {
        parmType* r = row(c.row, 2, 0, -8000, 8000);
        g_zanborMode = 0;
        EXPECT_EQ(toBus(fastHighVoltage, r, 100), static_cast<int>(8292 | c.select)) << r->name;
        EXPECT_EQ(toBus(fastHighVoltage, r, -100), static_cast<int>(8092 | c.select)) << r->name;
        EXPECT_EQ(parmIsFastZanbor(r), 1) << r->name;
    }
    g_zanborMode = 1;
    EXPECT_EQ(toBus(fastHighVoltage, &parms[kPusherFast], 100), 0x8112);
    EXPECT_EQ(toBus(fastHighVoltage, &parms[kPullerFast], -100), 274 | 0x4000);
    EXPECT_EQ(toBus(fastHighVoltage, &parms[kMirrorBackFast], -100), 200 | 0x4000);
    EXPECT_EQ(toBus(fastHighVoltage, &parms[kMCPBackFast], 100), 8292 | 0xC000)
        << "the detector keeps its static form";
    EXPECT_EQ(parmIsFastZanbor(&parms[kVLiner]), 0);
    EXPECT_EQ(parmIsFastZanbor(&parms[0]), 0);
}

TEST_F(ConversionsTest, FastRowsAreNotGuessedFromUnboundEntries) {
    loadParms("a,name,VP1\n"); // no "-FAST" rows: their lookup entries stay 0
    EXPECT_EQ(parmIsFastZanbor(&parms[0]), 0);
}

TEST_F(ConversionsTest, RegisterBitConversions) {
    struct Case {
        const char* what;
        int row;
        ValueToBusFn convert;
        float value;
        int result;
        uint32_t* shadow;
        uint32_t mask;
        uint32_t bits;
    };
    uint32_t* a1 = &g_analyzerControlRegister_1;
    uint32_t* a2 = &g_analyzerControlRegister_2;
    uint32_t* i1 = &g_inletControlRegister_1;
    uint32_t* i2 = &g_inletControlRegister_2;
    const Case cases[] = {
        {"cell RF high", kCollisionCellRF, collisionCellRF, 200, 200, a2, 0x53, 0x53},
        {"cell RF low", kCollisionCellRF, collisionCellRF, 0.5f, 0, a2, 0x53, 0x50},
        {"cell RF off", kCollisionCellRF, collisionCellRF, 0, 0, a2, 0x53, 0x40},
        {"octopole 2 on", kOctopole2RF, octopole2RF, 300, 300, a2, 0x1, 0x1},
        {"octopole 2 off", kOctopole2RF, octopole2RF, 0, 0, a2, 0x1, 0x0},
        {"quad DC on", kQuadDC1Horz, hex2DeltaVToMse, -5, -5, a2, 0x2, 0x2},
        {"quad DC off", kQuadDC1Horz, hex2DeltaVToMse, 0, 0, a2, 0x2, 0x0},
        {"octopole peak on", kOctopolePeak, octopoleRF1, 250, 250, a1, 0x20, 0x20},
        {"octopole peak off", kOctopolePeak, octopoleRF1, 0, 0, a1, 0x20, 0x0},
        {"pmt on", kPMT, pmt, 1800, 1800, a1, 0x80, 0x80},
        {"pmt off", kPMT, pmt, 0, 0, a1, 0x80, 0x0},
        {"lens-2 RF enabled", kLens2RFEnable, lens2RFEnable, 1, 1, a1, 0x10, 0x10},
        {"lens-2 RF below 1", kLens2RFEnable, lens2RFEnable, 0.9f, 0, a1, 0x10, 0x0},
        {"gas off", kCCGas, CCGasSelect, 0.5f, 0, i2, 0xFF, 0x00},
        {"gas A", kCCGas, CCGasSelect, 1.5f, 1, i2, 0x7F, 0x40},
        {"gas B", kCCGas, CCGasSelect, 2.5f, 2, i2, 0x7F, 0x20},
        {"capillary on", kVCap, esHighVoltage, 3500, 3500, i1, 0x900, 0x900},
        {"capillary negative", kVCap, esHighVoltage, -3500, 3500, i1, 0x900, 0x800},
        {"capillary below 1 kV", kVCap, esHighVoltage, 999, 0, i1, 0x900, 0x100},
        {"corona positive", kCorona, apciCoronaCurrent, 4, 4, i1, 0x1200, 0x1200},
        {"corona negative", kCorona, apciCoronaCurrent, -4, 4, i1, 0x1200, 0x1000},
        {"corona off", kCorona, apciCoronaCurrent, 0, 0, i1, 0x1200, 0x200},
        {"kelpo negative", kKelpo, setKelpoElectrode, -150, 150, i1, 0x2400, 0x2400},
        {"kelpo positive", kKelpo, setKelpoElectrode, 150, 150, i1, 0x2400, 0x2000},
    };
    for (const Case& c : cases) {
        *c.shadow = 0x80000000u; // a foreign bit that must survive
        if (c.row == kCCGas)
            *c.shadow |= 0x80; // bit 7 of the gas selection survives A and B
        EXPECT_EQ(toBus(c.convert, row(c.row), c.value), c.result) << c.what;
        EXPECT_EQ(*c.shadow & c.mask, c.bits) << c.what;
        EXPECT_NE(*c.shadow & 0x80000000u, 0u) << c.what;
    }
    EXPECT_EQ(lens2RFEnableStatus(), 0);
    g_inletControlRegister_2 = 0x55;
    EXPECT_EQ(toBus(CCGasSelect, row(kCCGas), 3), -1);
    EXPECT_EQ(g_inletControlRegister_2, 0x55u) << "3 or more changes nothing";
    EXPECT_EQ(toBus(apciCoronaCurrent, row(kCorona, 1000), 20), 20000 & 0x3FFF);
}

TEST_F(ConversionsTest, LensTwoPhaseMapsDegreesToSteps) {
    const struct {
        float degrees;
        int step;
    } cases[] = {{0, 0},   {90, 6},  {180, 11}, {-180, 12}, {-90, 17},
                 {-1, 22}, {181, 0}, {-181, 0}, {NAN, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(toBus(lens2RFPhase, row(kLens2RFPhase, 99, 99), c.degrees), c.step) << c.degrees;
}

TEST_F(ConversionsTest, CapillaryReadbackIsScaled) {
    parmType* r = row(kVCap);
    EXPECT_NEAR(fromBus(mseToVCap, r, 2000), 3046.0f, 0.01f);
    EXPECT_NEAR(fromBus(mseToVCap, r, static_cast<uint32_t>(-2000)), -3046.0f, 0.01f);
}

TEST_F(ConversionsTest, RelaysAndValvesSwitchTheirBits) {
    parmType* tti = row(kTTIRelay, 1, 0, 0, 2);
    float v = 0;
    ttiRelayOut(tti, &v);
    EXPECT_EQ(g_analyzerControlRegister_1 & 0x2, 0x2u) << "MS";
    v = 1;
    ttiRelayOut(tti, &v);
    EXPECT_EQ(g_analyzerControlRegister_1 & 0x2, 0u) << "MS/MS";

    parmType* cds = row(kCDSState, 1, 0, 0, 5);
    const struct {
        float value;
        uint32_t bits;
        float input;
    } positions[] = {{1, 5, 1.0f}, {2, 6, 2.0f}, {0, 0, 0.0f}, {3, 0, 0.0f}};
    for (const auto& p : positions) {
        v = p.value;
        cdsOutput(cds, &v);
        EXPECT_EQ(g_inletControlRegister_1 & 0x7, p.bits) << p.value;
        EXPECT_EQ(cdsInput(), p.input) << p.value;
    }
    g_inletControlRegister_1 = 3;
    EXPECT_EQ(cdsInput(), -1.0f);

    parmType* ssv = row(kStreamValve, 1, 0, 0, 1);
    g_inletControlRegister_1 = 0xF0000;
    v = 0;
    ssvOutput(ssv, &v);
    EXPECT_EQ(g_inletControlRegister_1, 0x80u) << "bit 7 set, high bits dropped";
    EXPECT_EQ(ssvInput(), 1.0f);
    v = 1;
    ssvOutput(ssv, &v);
    EXPECT_EQ(ssvInput(), 0.0f);
}

TEST_F(ConversionsTest, SlicerIndexIsTheTruncatedClampedValue) {
    parmType* r = row(kSlicerIndex, 1, 0, 0, 9);
    float v = 3.0f;
    EXPECT_EQ(setSlicerIndex(r, &v), 3);
    v = 12.0f;
    EXPECT_EQ(setSlicerIndex(r, &v), 9);
}

TEST_F(ConversionsTest, SerialAndSiteReadbacksDecodeTheSerialNumber) {
    std::strcpy(g_serialNumber, "SG2418QT07");
    EXPECT_EQ(serialNumberInput(), 2418 * 65536 + 7);
    EXPECT_EQ(siteNumberInput(), static_cast<int32_t>('S' | 'G' << 8 | 'Q' << 16 | 'T' << 24));
    for (const char* bad : {"SG2418QT7", "SG2418QT071", "", "SGABCDQT07"}) {
        std::strcpy(g_serialNumber, bad);
        EXPECT_EQ(serialNumberInput(), -1) << bad;
        EXPECT_STREQ(g_serialNumber, "INVALID_SERIAL_NUMBER");
        EXPECT_EQ(siteNumberInput(), -1) << "stays invalid";
    }
}

TEST_F(ConversionsTest, DryingGasTableAndPolynomials) {
    EXPECT_DOUBLE_EQ(dgasLPMToDAC(0), 429);
    EXPECT_DOUBLE_EQ(dgasLPMToDAC(-3), 429);
    EXPECT_DOUBLE_EQ(dgasLPMToDAC(1.0), 465);
    EXPECT_DOUBLE_EQ(dgasLPMToDAC(1.45), 482.5);
    EXPECT_DOUBLE_EQ(dgasLPMToDAC(27.9), 1675);
    EXPECT_DOUBLE_EQ(dgasLPMToDAC(30), 1675);
    const double flow = dgasDACToLPM(1000);
    EXPECT_GT(flow, 13.7);
    EXPECT_LT(flow, 15.2);
    EXPECT_DOUBLE_EQ(dgasDACToLPM(400), 0.0);
    EXPECT_DOUBLE_EQ(dgasDACToLPM(2000), 27.9);
    EXPECT_NEAR(dgasPSIGToLPM(10), 4.56, 1e-12);
    EXPECT_DOUBLE_EQ(dgasPSIGToLPM(60), 13.5);
    EXPECT_DOUBLE_EQ(dgasPSIGToLPM(0), 0.0);
    EXPECT_DOUBLE_EQ(dgasLPMToPSIG(20), 50.0);
    EXPECT_DOUBLE_EQ(dgasLPMToPSIG(0), 0.0);
    for (double psig : {0.5, 2.0, 5.0, 9.5, 12.0, 40.0})
        EXPECT_NEAR(dgasLPMToPSIG(dgasPSIGToLPM(psig)), psig, 1e-6) << psig;

    parmType* r = row(kDryingGasFlow, 1, 0, 0, 20);
    EXPECT_EQ(toBus(dgasToMse, r, 1.45f), 482);
    EXPECT_EQ(toBus(dgasToMse, r, 25), 1304) << "clamped to 20 L/min";
    EXPECT_NEAR(fromBus(mseToDgas, r, 465), 1.0f, 1e-6f);
}

TEST_F(ConversionsTest, NebulizerDriveWords) {
    EXPECT_EQ(nebPresDrvToMse(10), static_cast<int>(10 * 32.76f + 409.6f));
    EXPECT_NEAR(mseToNebPresDrv(734), (734 - 406.9) / 32.76, 1e-4);
    EXPECT_EQ(mseToNebPresDrv(100), 0.0f) << "no negative drive";
}

TEST_F(ConversionsTest, RoughVacuumGaugeByKind) {
    g_roughVac.numTableSteps = 3;
    g_roughVac.steps[0] = {0, 0, 0, 0.375f, 0.0f};
    g_roughVac.steps[1] = {0, 0, 0, 2.0f, 1.0f};
    g_roughVac.steps[2] = {0, 0, 0, 5.659f, 1000.0f};
    parmType* r = &parms[kRoughVacuum];
    g_LPorPP = 1;
    TraceMark low;
    EXPECT_EQ(fromBus(roughVacToFloat, r, 0), 0.0f);
    EXPECT_TRUE(low.saw("roughVacToFloatPP(): ERROR: Foreline gauge < 0.375 VoltsDC."));
    const float five = 1.0f + (5.0f - 2.0f) * 999.0f / 3.659f;
    EXPECT_NEAR(fromBus(roughVacToFloat, r, 4095), five, 0.01f);
    EXPECT_NEAR(fromBus(roughVacToFloat, r, 4634), 999.9f, 0.5f) << "5.658 V is inside";
    TraceMark high;
    EXPECT_EQ(fromBus(roughVacToFloat, r, 4635), 1000.0f);
    EXPECT_TRUE(high.saw("roughVacToFloatPP(): ERROR: Foreline gauge > 5.659 VoltsDC."));
    g_LPorPP = 0;
    EXPECT_NEAR(fromBus(roughVacToFloat, r, 0), 0.0423f, 1e-6f);
    EXPECT_NEAR(fromBus(roughVacToFloat, r, 4095), 0.0423 * std::pow(10.0, 0.5787 * 5), 1e-3);
}

TEST_F(ConversionsTest, HighVacuumGaugeByBoardRevision) {
    parmType* r = &parms[kHighVacuum];
    EXPECT_NEAR(fromBus(highVacToFloat, r, 2048), 1e-5f, 1e-9f);
    g_mainACBoardRev = 1;
    EXPECT_NEAR(fromBus(highVacToFloat, r, 4096), 2.272e-8f, 1e-12f);
    TraceMark mark;
    EXPECT_NEAR(fromBus(highVacToFloat, r, 0), 2.272e-3f, 1e-7f);
    EXPECT_TRUE(mark.saw("highVacToFloat: ERROR: HighVac Pressure > 3.0e-6."));
    TraceMark second;
    fromBus(highVacToFloat, &parms[kHighVacuum2], 0);
    EXPECT_FALSE(second.saw("HighVac Pressure >")) << "the second gauge is not checked";
}

TEST_F(ConversionsTest, RampTableInterpolation) {
    rampType_t t{};
    t.numTableSteps = 3;
    t.steps[0].controlValue = 1;
    t.steps[0].rampedValue = 10;
    t.steps[1].controlValue = 2;
    t.steps[1].rampedValue = 30;
    t.steps[2].controlValue = 4;
    t.steps[2].rampedValue = 70;
    const struct {
        float x, y;
    } cases[] = {{0.5f, 0}, {1, 10}, {1.5f, 20}, {2, 30}, {3, 50}, {4, 70}, {9, 70}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(gplinearInterpolation(c.x, &t), c.y) << c.x;
    t.numTableSteps = 0;
    EXPECT_EQ(gplinearInterpolation(3, &t), 0.0f);
}

// An element-ramp atom of n linked elements, each with the same (x, y) pairs
// scaled by its position.
std::vector<uint32_t> rampAtom(int elements, const std::vector<std::pair<float, float>>& pairs,
                               int firstElementIndex = e_lens2) {
    const int n = static_cast<int>(pairs.size());
    std::vector<uint32_t> atom(kAtomHeaderWords + 8 + elements + 2 * elements * n, 0);
    atom[CAtom::ulLen] = static_cast<uint32_t>(atom.size());
    atom[CAtom::ulType] = eTypeElementRamp;
    uint32_t* p = atomPayload(atom.data());
    p[kRampControlElementWord] = e_analyzer;
    p[kRampLinkedElementsWord] = static_cast<uint32_t>(elements);
    p[kRampLinkedValuesWord] = static_cast<uint32_t>(n);
    for (int k = 0; k < elements; ++k) {
        p[8 + k] = static_cast<uint32_t>(firstElementIndex + 8 * k);
        for (int i = 0; i < n; ++i) {
            p[8 + elements + 2 * (k * n + i)] = floatToWord(pairs[i].first);
            p[8 + elements + 2 * (k * n + i) + 1] = floatToWord(pairs[i].second * (k + 1));
        }
    }
    return atom;
}

TEST_F(ConversionsTest, LensTwoRampHoldsItsEnds) {
    std::vector<uint32_t> atom = rampAtom(1, {{100, 5}, {500, 25}, {900, 35}});
    g_rampAtom_lens2DC = atom.data();
    const struct {
        float amu, y;
    } cases[] = {{50, 5}, {100, 5}, {300, 15}, {500, 25}, {700, 30}, {900, 35}, {2000, 35}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(getLens2DCRampAtomValue(c.amu), c.y) << c.amu;
    EXPECT_EQ(getLens2RFRampAtomValue(300), 0.0f) << "no RF ramp stored";
}

TEST_F(ConversionsTest, TuneRampExtendsItsLinesWithinTheRowLimits) {
    std::vector<uint32_t> atom = rampAtom(2, {{100, 10}, {200, 30}, {400, 50}});
    parms[85].minValue = 4; // "Lens2", the row of the first linked element
    parms[85].maxValue = 150;
    const struct {
        int element;
        float x, y;
    } cases[] = {
        {0, 50, 5},     // through the origin: 10/100 x 50
        {0, 20, 4},     // raised to the minimum
        {0, 300, 40},   // between pairs
        {0, 600, 70},   // the last line continued: slope 0.1
        {0, 2000, 150}, // lowered to the maximum
        {1, 300, 80},   // element 1 holds twice the values
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(linearInterpolation(c.element, c.x, atom.data()), c.y)
            << c.element << " " << c.x;
    EXPECT_EQ(linearInterpolation(2, 300, atom.data()), 0.0f) << "no such element";
}

TEST_F(ConversionsTest, RampAtomsThatOverstateTheirPairsAreNotRead) {
    std::vector<uint32_t> atom = rampAtom(1, {{100, 5}, {500, 25}});
    atomPayload(atom.data())[kRampLinkedValuesWord] = 1000;
    EXPECT_EQ(lens2LinearInterpolation(300, atom.data()), 0.0f);
    atomPayload(atom.data())[kRampLinkedValuesWord] = 2;
    atomPayload(atom.data())[kRampLinkedElementsWord] = 0x7FFFFFFF;
    EXPECT_EQ(lens2LinearInterpolation(300, atom.data()), 0.0f);
    atomPayload(atom.data())[kRampLinkedElementsWord] = 1;
    atom[CAtom::ulLen] = kAtomHeaderWords + 10;
    EXPECT_EQ(lens2LinearInterpolation(300, atom.data()), 0.0f);
    atom[CAtom::ulLen] = static_cast<uint32_t>(atom.size());
    EXPECT_FLOAT_EQ(lens2LinearInterpolation(300, atom.data()), 15.0f);
}

TEST_F(ConversionsTest, ElementRampsThatCouldNotBeInterpolatedAreFaulted) {
    EXPECT_EQ(elementRampFault(rampAtom(2, {{100, 5}, {500, 25}, {900, 35}}).data()), nullptr);
    EXPECT_EQ(elementRampFault(rampAtom(1, {{100, 5}}).data()), nullptr);
    struct Case {
        const char* name;
        std::vector<uint32_t> atom;
    };
    std::vector<Case> cases = {
        {"no element", rampAtom(0, {{100, 5}})},
        {"no value", rampAtom(1, {})},
        {"a zero control value", rampAtom(1, {{0, 5}, {500, 25}})},
        {"equal neighbours", rampAtom(2, {{100, 5}, {100, 25}})},
        {"not a number", rampAtom(1, {{100, 5}, {std::nanf(""), 25}})},
        {"infinite", rampAtom(1, {{100, 5}, {INFINITY, 25}})},
        {"more values than held", rampAtom(1, {{100, 5}, {500, 25}})},
        {"more elements than held", rampAtom(1, {{100, 5}, {500, 25}})},
        {"a header only", std::vector<uint32_t>(kAtomHeaderWords + 8, 0)},
    };
    atomPayload(cases[6].atom.data())[kRampLinkedValuesWord] = 3;
    atomPayload(cases[7].atom.data())[kRampLinkedElementsWord] = 0x40000000;
    cases[8].atom[CAtom::ulLen] = kAtomHeaderWords + 8;
    for (const Case& c : cases)
        EXPECT_NE(elementRampFault(c.atom.data()), nullptr) << c.name;
}

TEST_F(ConversionsTest, IsolationTableIsUsedOnlyWhenItDiffersFromTheDefaults) {
    EXPECT_EQ(checkIsolationTableValues(1), 0) << "no table";
    std::vector<uint32_t> atom(kAtomHeaderWords + 12, 0);
    atom[CAtom::ulLen] = static_cast<uint32_t>(atom.size());
    gpIsolationWidth_t table{{1900, 2100, 12, 40}, {2048, 2048, 0, 0}, {2000, 2048, 5, 0}};
    writeRecord(atomPayload(atom.data()), table);
    g_quadDacSet = atom.data();
    const struct { int width, result; } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 3}, {4, 0}, {-1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(checkIsolationTableValues(c.width), c.result) << c.width;
    atom[CAtom::ulLen] = kAtomHeaderWords + 11;
    EXPECT_EQ(checkIsolationTableValues(1), 0) << "a short table is none";
}

TEST_F(ConversionsTest, AnalyzerRegisterHelpersSetAndClearBits) {
    AnalyzerControlRegister1(0x11, 1);
    AnalyzerControlRegister1(0x01, 0);
    EXPECT_EQ(getAnalyzerControlRegister1(), 0x10u);
    EXPECT_EQ(lens2RFEnableStatus(), 1);
    AnalyzerControlRegister2(0x300, 1);
    EXPECT_EQ(g_analyzerControlRegister_2, 0x300u);
}

TEST_F(ConversionsTest, TruncationIsDefinedForEveryFloat) {
    EXPECT_EQ(truncToInt(2.9), 2);
    EXPECT_EQ(truncToInt(-2.9), -2);
    EXPECT_EQ(truncToInt(NAN), 0);
    EXPECT_EQ(truncToInt(1e30), 2147483647);
    EXPECT_EQ(truncToInt(-1e30), -2147483647 - 1);
    parmType* r = row(kAmuGain, 1e30f, 0, -1e38f, 1e38f);
    EXPECT_EQ(toBus(stdFloatToMse, r, 1e30f), 2147483647);
}

} // namespace conversionsTest
