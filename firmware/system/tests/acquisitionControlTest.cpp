// Acquisition control atoms, the lens-correction read and its check, the
// calibration's atoms and the error report.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "acquisitionControl.h"
#include "atom.h"
#include "atomMakers.h"
#include "atomQueue.h"
#include "parameterBlock.h"
#include "parmEngine.h"
#include "sideFiles.h"
#include "systemAtoms.h"
#include "systemEngine.h"
#include "systemTestSupport.h"
#include "trace.h"
#include "zanbor.h"

namespace acquisitionControlTest {

using Block = std::array<uint8_t, 128>;

// Bytes 126-127: the sum of bytes 0-125, high byte first.
Block withChecksum(Block b) {
    unsigned sum = 0;
    for (int i = 0; i < 126; ++i)
        sum += b[i];
    b[126] = static_cast<uint8_t>(sum >> 8);
    b[127] = static_cast<uint8_t>(sum);
    return b;
}

// An identification text and every lens record's four bytes at `fill`.
Block validBlock(uint8_t fill) {
    Block b{};
    const char id[] = "MB LENS";
    for (size_t i = 0; i < sizeof id - 1; ++i)
        b[i] = static_cast<uint8_t>(id[i]);
    for (int i = 32; i < 80; ++i)
        b[i] = fill;
    return withChecksum(b);
}

// The board's reply to the lens-correction read: pairs of (select, read).
uint32_t* lensReply(const Block& mb1, const Block& mb2) {
    uint32_t* atom = makeLensCorrectionDataReadAtom();
    atom[CAtom::ulType] = replyType(eMSESequence);
    for (int m = 0; m < 2; ++m)
        for (int b = 0; b < 128; ++b)
            atom[27 + 4 * (2 * (128 * m + b) + 1) + 2] = (m == 0 ? mb1 : mb2)[b];
    return atom;
}

class LensCorrection : public ::testing::Test {
  protected:
    void SetUp() override {
        initLensCorrectionData();
        g_lensCorrectionForced = 0;
    }
    const lensCorrectionType& lens(int mb, int i) { return g_lensCorrectionData[mb][i]; }
};

TEST_F(LensCorrection, ReadAtomSelectsAndReadsEveryByteOfBothMainboards) {
    uint32_t* atom = makeLensCorrectionDataReadAtom();
    EXPECT_EQ(atom[CAtom::ulLen], kLensCorrectionAtomWords);
    EXPECT_EQ(atom[CAtom::ulType], static_cast<uint32_t>(eMSESequence));
    EXPECT_EQ(atom[CAtom::ulSrc], static_cast<uint32_t>(kSrcSystemEngine));
    ASSERT_EQ(busOpCount(atom), 512);
    const xActionType select = busOp(atom, 2 * 130);
    EXPECT_EQ(select.direction, kBusWrite);
    EXPECT_EQ(select.address, 1668u);
    EXPECT_EQ(select.value, 0x200u | 2);
    EXPECT_EQ(select.readBackTag, 2000u);
    EXPECT_EQ(busOp(atom, 511).direction, kBusRead);
    EXPECT_TRUE(atomIsLensCorrectionData(atom));
    atom[27 + 4 * 7 + 1] = 1157; // an operation on another address
    EXPECT_FALSE(atomIsLensCorrectionData(atom));
    bFree(atom);
}

TEST_F(LensCorrection, RecordsAreParsedAndSkippedWithAnyFFByte) {
    Block mb1 = validBlock(0);
    const uint8_t records[][4] = {{128, 100, 128, 50}, {0xFF, 0, 0, 0}, {148, 0, 108, 0}};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k)
            mb1[32 + 4 * r + k] = records[r][k];
    uint32_t* reply = lensReply(withChecksum(mb1), validBlock(0xFF));
    processLensCorrectionData(reply);
    bFree(reply);
    EXPECT_TRUE(lens(0, 0).valid);
    EXPECT_NEAR(lens(0, 0).gain, 0.02, 1e-12);
    EXPECT_NEAR(lens(0, 0).offset, 0.01, 1e-12);
    EXPECT_FALSE(lens(0, 1).valid) << "a record with FF is skipped";
    EXPECT_NEAR(lens(0, 2).gain, 1.0, 1e-12);
    EXPECT_NEAR(lens(0, 2).offset, -1.0, 1e-12);
    EXPECT_FALSE(lens(1, 0).valid) << "all records FF";
}

TEST_F(LensCorrection, ChecksumFailureDisablesOnlyThatMainboardUnlessForced) {
    Block bad = validBlock(130);
    bad[127] ^= 1;
    uint32_t* reply = lensReply(bad, validBlock(130));
    processLensCorrectionData(reply);
    EXPECT_FALSE(lens(0, 0).valid);
    EXPECT_TRUE(lens(1, 0).valid);
    EXPECT_NEAR(lens(1, 0).gain, 0.1 + 130 / 5000.0, 1e-12);
    g_lensCorrectionForced = 1;
    processLensCorrectionData(reply);
    EXPECT_TRUE(lens(0, 0).valid);
    bFree(reply);
}

TEST_F(LensCorrection, AllZeroBlockFromASilentBusIsNotATable) {
    // All zeros "agree" with their zero sum, but would set every gain to -6.4.
    uint32_t* reply = lensReply(Block{}, Block{});
    g_lensCorrectionForced = 1;
    processLensCorrectionData(reply);
    bFree(reply);
    for (int m = 0; m < 2; ++m)
        for (int i = 0; i < 12; ++i)
            EXPECT_FALSE(lens(m, i).valid) << m << i;
}

TEST_F(LensCorrection, EmulatedMainboardsDeliverValidTablesAtStart) {
    EngineHarness h;
    h.start();
    for (int m = 0; m < 2; ++m)
        for (int i = 0; i < 12; ++i)
            EXPECT_TRUE(lens(m, i).valid) << m << i;
    EXPECT_GE(traceLinesWith("Mainboard 2 checksum passed.  Correction ENABLED"), 1);
}

TEST(ControlAtoms, SliceSlipGainSequencesAndAutoRecovery) {
    struct Case {
        int enable, mode;
        uint32_t slip, calibration;
    };
    const Case cases[] = {{1, 0, 3, 0}, {1, 1, 3, 1}, {1, 2, 3, 0}, {0, 3, 0, 1}};
    for (const Case& c : cases) {
        uint32_t* atom = makeSliceSlipControlAtom(c.enable, c.mode);
        ASSERT_EQ(busOpCount(atom), 3);
        EXPECT_EQ(busOp(atom, 0).address, 88u);
        EXPECT_EQ(busOp(atom, 0).value, c.slip);
        EXPECT_EQ(busOp(atom, 1).address, 124u);
        EXPECT_EQ(busOp(atom, 1).value, c.calibration) << c.mode;
        EXPECT_EQ(busOp(atom, 2).value, 0u) << "no peak picking";
        bFree(atom);
    }
    uint32_t* gain = makeAcquisitionGainControlAtom();
    ASSERT_EQ(busOpCount(gain), 256);
    std::vector<uint32_t> writes;
    for (int i = 0; i < 256; ++i) {
        const xActionType op = busOp(gain, i);
        if (i % 16 == 0) {
            EXPECT_EQ(op.direction, kBusWrite);
            writes.push_back(op.value);
        } else {
            EXPECT_EQ(op.address, 255u);
            EXPECT_EQ(op.direction, kBusRead);
        }
    }
    EXPECT_EQ(busOp(gain, 128).address, 210u);
    bFree(gain);
    EXPECT_EQ(writes,
              (std::vector<uint32_t>{2752, 1, 2, 2051, 4, 5, 6, 7, 1728, 1, 2, 2051, 4, 5, 6, 7}));
    uint32_t* recover = makeWendleAutoRecoveryEnableAtom();
    EXPECT_EQ(recover[CAtom::ulLen], 42u);
    EXPECT_EQ(recover[CAtom::ulType], 808u);
    EXPECT_EQ(
        std::vector<uint32_t>(recover + 25, recover + 42),
        (std::vector<uint32_t>{1, 2752, 1, 2, 2051, 4, 5, 6, 7, 1728, 1, 2, 2051, 4, 5, 6, 7}));
    bFree(recover);
}

TEST(ControlAtoms, CalibrationRequestAndCompletionReachTheDspQueue) {
    atomQStruct* dspQ = initAtomQueue(dspQAtomPush, atomPop, dataAvail, "DSP");
    completeCalibration(dspQ, 2);
    std::vector<uint32_t> types;
    while (uint32_t* atom = takePushed(dspQ)) {
        types.push_back(atom[CAtom::ulType]);
        EXPECT_EQ(atom[CAtom::ulSrc], static_cast<uint32_t>(kSrcSystemEngine));
        bFree(atom);
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{eMSEWrite, eMSEWrite, eTypeWendleAutoRecover,
                                            eTypeResumeAcquisition}));
    for (int mode : {0, 1, 2, 7}) {
        uint32_t* request = makeCalibrationRequestAtom(mode);
        EXPECT_EQ(request[CAtom::ulType], 807u);
        EXPECT_EQ(request[25], mode == 1 || mode == 2 ? static_cast<uint32_t>(mode) : 0u);
        bFree(request);
    }
    bFree(dspQ);
}

TEST(ControlAtoms, HighVoltageReadbacksWaitSixtySecondsAfterStart) {
    EngineHarness h;
    h.start();
    g_zanborFaultsEnabled = 1;
    // Each request built takes the next identifier.
    const uint32_t asked = g_zanborReadbackSentID;
    initiateZanborReadbacks(h.queue(), h.state().bootTime + 59.0);
    EXPECT_EQ(g_zanborReadbackSentID, asked);
    initiateZanborReadbacks(h.queue(), h.state().bootTime + 60.0);
    EXPECT_EQ(g_zanborReadbackSentID, asked + 1);
    g_zanborReadbackReceivedID = asked + 1; // answered
    g_zanborMode = 1;                       // fast polarity switching: none
    initiateZanborReadbacks(h.queue(), h.state().bootTime + 61.0);
    EXPECT_EQ(g_zanborReadbackSentID, asked + 1);
    g_zanborMode = 0;
    g_zanborFaultsEnabled = 0;
}

// The parameter engine's current setpoint and readback atoms, for the report.
uint32_t* parameterStateAtom() {
    uint32_t header[kAtomHeaderWords] = {};
    header[CAtom::ulLen] = kParmStateAtomWords;
    header[CAtom::ulType] = eTypeParameter;
    return allocateAtom(header);
}

TEST(ErrorReport, CarriesTheRunStateFaultsAndTheTrackerCode) {
    EngineHarness h(BusPreset::zero);
    h.start();
    h.tick();
    g_parmAtomSetpoint = parameterStateAtom();
    g_parmAtomReadback = parameterStateAtom();
    uint32_t* setpoint = g_parmAtomSetpoint + kParmSetpointWord;
    setBlockInt(setpoint, e_experiment_tag, 2);
    setBlockFloat(setpoint, e_fragment + 3, 120.0f);
    setBlockFloat(setpoint, e_esCap + 4, 3500.0f);
    setBlockFloat(setpoint, e_numberOfPoints, 20000.0f);
    setBlockFloat(g_parmAtomReadback + kParmSetpointWord, e_ion_polarity, 1.0f);
    setBlockFloat(g_parmAtomReadback + kParmSetpointWord, e_esCap, 4000.0f);
    uint32_t* report = makeErrorReportAtom();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report[CAtom::ulType], static_cast<uint32_t>(eTypeParameterResponse));
    const uint32_t* readback = report + kParmReadbackWord;
    EXPECT_EQ(blockFloat(readback, 109), 19.0f);
    EXPECT_EQ(blockInt(readback, e_run_state), kRunStateNotReady);
    EXPECT_EQ(readback[e_fault_registers + 0] >> 24 & 1u, 1u) << "fault 24";
    EXPECT_EQ(blockInt(readback, e_experiment_tag), 0);
    EXPECT_EQ(blockFloat(readback, e_fragment + 3), 120.0f);
    EXPECT_EQ(blockFloat(readback, e_esCap + 4), 3500.0f);
    EXPECT_EQ(blockFloat(readback, e_esCap), -4000.0f) << "negative ions";
    EXPECT_EQ(blockFloat(readback, e_numberOfPoints), 20000.0f);
    bFree(report);
    bFree(g_parmAtomSetpoint);
    bFree(g_parmAtomReadback);
    g_parmAtomSetpoint = g_parmAtomReadback = nullptr;
    EXPECT_EQ(makeErrorReportAtom(), nullptr) << "no parameter state yet";
}

} // namespace acquisitionControlTest
