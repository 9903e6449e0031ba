#include <gtest/gtest.h>

#include <vector>

#include "atomQueue.h"
#include "conversions.h"
#include "parmChange.h"
#include "parmTestSupport.h"
#include "testIpc.h"
#include "trace.h"
#include "zanbor.h"

namespace parmChangeTest {

constexpr int kVP1 = 1, kVLiner = 2, kCollisionCellExit = 23, kCCFlow = 26, kCDSState = 52,
              kNumberOfPoints = 16, kRoughVacuum = 29, kVCap = 66, kMirrorMiddleFast = 69,
              kAccFocusFast = 71, kPusherFast = 73, kFragmentor = 80;

// The operations of a closed collection: payload word 0 the count, then 4 words each.
std::vector<xActionType> operationsOf(const uint32_t* atom) {
    std::vector<xActionType> ops;
    const uint32_t* payload = atomPayload(atom);
    for (uint32_t i = 0; i < payload[kMseWriteCountWord]; ++i)
        ops.push_back(readRecord<xActionType>(payload + kMseWriteOpsWord + kActionWords * i));
    return ops;
}

class ParmChangeTest : public ParmFolderTest {
  protected:
    void SetUp() override {
        ParmFolderTest::SetUp();
        loadBoundRows();
        g_zanborMode = 0;
        g_inletControlRegister_1 = 0;
        clearAllParmsDirty();
        block_.assign(kBlockWords, 0);
        other_.assign(kBlockWords, 0);
    }
    void TearDown() override {
        g_zanborMode = 0;
        clearAllParmsDirty();
        ParmFolderTest::TearDown();
    }
    void setValue(std::vector<uint32_t>& b, int index, float v) {
        setBlockFloat(b.data(), index, v);
    }
    float value(const std::vector<uint32_t>& b, int index) const {
        return blockFloat(b.data(), index);
    }
    std::vector<uint32_t> block_;
    std::vector<uint32_t> other_;
};

TEST_F(ParmChangeTest, EmptyCollectionClosesToNoAtom) {
    EXPECT_EQ(closeMseOps(openMseOps()), nullptr);
    TraceMark mark;
    EXPECT_EQ(closeMseOps(nullptr), nullptr);
    EXPECT_TRUE(mark.saw("closeMseOps():  NULL mseOpState!"));
}

TEST_F(ParmChangeTest, CollectionSendsTheValuesHeldAtClosing) {
    xActionType first[2] = {{1, 100, 1, static_cast<uint32_t>(-1)}, {0, 101, 0, 7}};
    xActionType second[1] = {{1, 200, 2, static_cast<uint32_t>(-1)}};
    mseOpStateStruct* state = openMseOps();
    ASSERT_EQ(addMseOperation(2, first, state), 1);
    ASSERT_EQ(addMseOperation(1, second, state), 1);
    second[0].value = 22; // a reference: the later value is sent
    uint32_t* atom = closeMseOps(state);
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom[CAtom::ulType], eMSEWrite);
    const std::vector<xActionType> ops = operationsOf(atom);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].address, 100u);
    EXPECT_EQ(ops[1].address, 101u);
    EXPECT_EQ(ops[1].readBackTag, 7u);
    EXPECT_EQ(ops[2].value, 22u);
    bFree(atom);
}

TEST_F(ParmChangeTest, ClosedOrFullCollectionsTakeNothing) {
    xActionType op{1, 100, 1, 0};
    TraceMark mark;
    EXPECT_EQ(addMseOperation(1, &op, nullptr), 0);
    EXPECT_TRUE(mark.saw("addMseOperation():  NULL mseOpState!"));

    mseOpStateStruct* state = openMseOps();
    state->mseOpsOpen = 0;
    EXPECT_EQ(addMseOperation(1, &op, state), 0);
    EXPECT_TRUE(mark.saw("addMseOperation():  MSE X Not Open!"));
    EXPECT_EQ(closeMseOps(state), nullptr);
    EXPECT_TRUE(mark.saw("closeMSEOps():  MSE X Not Open!"));

    state = openMseOps();
    for (int i = 0; i < kMaxMseOps; ++i)
        ASSERT_EQ(addMseOperation(1, &op, state), 1);
    EXPECT_EQ(addMseOperation(1, &op, state), 0);
    EXPECT_TRUE(mark.saw("addMseOperation():  Max N MSE Ops Exceeded!"));
    uint32_t* atom = closeMseOps(state);
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atomPayload(atom)[kMseWriteCountWord], static_cast<uint32_t>(kMaxMseOps));
    bFree(atom);
}

TEST_F(ParmChangeTest, BusRowAddsItsWriteWithTheConvertedValue) {
    parms[kFragmentor].gain = 2;
    parms[kFragmentor].offset = 8192;
    mseOpStateStruct* state = openMseOps();
    processParameterChange(kFragmentor, 150, state);
    EXPECT_EQ(parms[kFragmentor].currentValue, 150.0f);
    EXPECT_EQ(parms[kFragmentor].dirty, 1);
    processParameterChange(kCCFlow, 30, state); // write then read: the write alone
    uint32_t* atom = closeMseOps(state);
    ASSERT_NE(atom, nullptr);
    const std::vector<xActionType> ops = operationsOf(atom);
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].address, 1040u);
    EXPECT_EQ(ops[0].value, 8492u);
    EXPECT_EQ(ops[0].direction, kBusWrite);
    EXPECT_EQ(ops[1].address, 1605u);
    EXPECT_EQ(ops[1].value, 30u);
    bFree(atom);
}

TEST_F(ParmChangeTest, RowsWithoutBusWritesAddNothing) {
    parms[kRoughVacuum].direction = PARM_NONE; // a bus row with direction 0
    parms[kCollisionCellExit].busId = kBusLon;
    mseOpStateStruct* state = openMseOps();
    TraceMark mark;
    processParameterChange(kVP1, 1000, state); // old-style high voltage
    processParameterChange(kNumberOfPoints, 100000, state);
    processParameterChange(kRoughVacuum, 1, state);
    processParameterChange(kCollisionCellExit, 5, state);
    processParameterChange(-1, 5, state);
    processParameterChange(nParms, 5, state);
    EXPECT_EQ(closeMseOps(state), nullptr);
    EXPECT_TRUE(mark.saw("processParameterChange():   Old style zanbor parms disabled."));
    EXPECT_TRUE(mark.saw("LON BUS TYPE DISABLED!"));
    EXPECT_TRUE(mark.saw("processParameterChange():  invalid parameter index: -1"));
    EXPECT_TRUE(mark.saw("processParameterChange():  invalid parameter index: 110"));
    EXPECT_EQ(parms[kNumberOfPoints].currentValue, 100000.0f);
    EXPECT_EQ(parmIsZanbor(kVLiner - 1), 1);
    EXPECT_EQ(parmIsZanbor(kVLiner + 7), 1);
    EXPECT_EQ(parmIsZanbor(kVLiner + 8), 0);
    EXPECT_EQ(parmIsZanbor(0), 0);
    parms[kCollisionCellExit].busId = kBusMse; // so that its record is released
}

TEST_F(ParmChangeTest, InternalRowCallsItsOutputFunction) {
    parms[kCDSState].minValue = 0;
    parms[kCDSState].maxValue = 2;
    processParameterChange(kCDSState, 2, nullptr);
    EXPECT_EQ(g_inletControlRegister_1 & kInletCdsBits, kCdsPosition2);
}

// A fast high-voltage row given three operations.
void giveThreeOperations(int row) {
    MSEType* mse = mseBinding(&parms[row]);
    xActionType* ops = initOpcodeList(3);
    ops[0] = mse->ops[0];
    ops[1] = {kBusWrite, 1331, 0x100, static_cast<uint32_t>(-1)};
    ops[2] = {kBusWrite, 1332, 0x200, static_cast<uint32_t>(-1)};
    bFree(mse->ops);
    mse->ops = ops;
    mse->nOps = 3;
}

TEST_F(ParmChangeTest, FastRowsGoToTheCollectionOnlyInFastSwitching) {
    giveThreeOperations(kPusherFast);
    g_zanborMode = 1;
    mseOpStateStruct* state = openMseOps();
    processParameterChange(kPusherFast, 500, state);
    uint32_t* atom = closeMseOps(state);
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(operationsOf(atom).size(), 3u);
    bFree(atom);

    g_zanborMode = 0;
    state = openMseOps();
    processParameterChange(kPusherFast, 500, state);
    EXPECT_EQ(closeMseOps(state), nullptr) << "static mode: high-voltage setpoints instead";
}

TEST_F(ParmChangeTest, StaticModeSwapsTheZonesOfTheMirrorAndFocusChannels) {
    const struct {
        int row;
        uint32_t address;
        uint32_t sent;
    } cases[] = {{kAccFocusFast, 1341, 0xD234}, {kMirrorMiddleFast, 1340, 0x9234}};
    for (const auto& c : cases) {
        MSEType* mse = mseBinding(&parms[c.row]);
        ASSERT_EQ(mse->ops[0].address, c.address);
        mse->valueToBus = [](parmType*, float*) { return 0x1234; };
        processParameterChange(c.row, 1, nullptr);
        EXPECT_EQ(mse->ops[0].value, c.sent) << c.address;
    }
}

TEST_F(ParmChangeTest, StandbyPushSendsOneAtomOfWritableRows) {
    static atomQStruct* dspQ = initAtomQueue(atomPush, atomPop, dataAvail, "DSP");
    parms[kFragmentor].standbyValue = 10;
    parms[kFragmentor].gain = 1;
    parms[kFragmentor].offset = 8192;
    processParameterInit(dspQ);
    ASSERT_EQ(ringDepth(dspQ->pushQFirst, dspQ->pushQLast), 1);
    uint32_t* atom = getAtom(dspQ);
    ASSERT_NE(atom, nullptr);
    bool sawFragmentor = false;
    for (const xActionType& op : operationsOf(atom)) {
        EXPECT_NE(op.address, 1237u) << "read-only rows are not pushed";
        EXPECT_NE(op.direction, kBusRead);
        if (op.address == 1040) {
            sawFragmentor = true;
            EXPECT_EQ(op.value, 8202u);
        }
    }
    EXPECT_TRUE(sawFragmentor);
    bFree(atom);
    ASSERT_EQ(lockParms(), 1) << "the lock was given back";
    unlockParms();
}

TEST_F(ParmChangeTest, DeltaScanFindsTheNextDifferingWord) {
    setValue(block_, 30, 1.5f);
    setBlockInt(block_.data(), 64, 2);
    setBlockInt(other_.data(), 64, 3);
    EXPECT_EQ(findParmDelta(block_.data(), other_.data(), 0), 30);
    EXPECT_EQ(findParmDelta(block_.data(), other_.data(), 31), 64) << "integer words differ too";
    EXPECT_EQ(findParmDelta(block_.data(), other_.data(), 65), kBlockWords);
    EXPECT_EQ(findParmDelta(block_.data(), block_.data(), 0), kBlockWords);
    setAllParmsDirty();
    EXPECT_EQ(findParmDelta(block_.data(), block_.data(), 12), 12);
    clearAllParmsDirty();
    EXPECT_EQ(maxParmOffset(), 375);

    setValue(other_, 2, -1000);
    float was = 0, now = 0;
    EXPECT_EQ(parmChanged(other_.data(), block_.data(), kVLiner, &was, &now), 1);
    EXPECT_EQ(was, -1000.0f);
    EXPECT_EQ(now, 0.0f);
    EXPECT_EQ(parmChanged(block_.data(), block_.data(), kVLiner, nullptr, nullptr), 0);
    EXPECT_EQ(parmChanged(block_.data(), other_.data(), 105, nullptr, nullptr), 0)
        << "a row without words never changes";
}

TEST_F(ParmChangeTest, DiffSignCountsZeroWithTheNegatives) {
    const struct {
        float a, b;
        int result;
    } cases[] = {{0, 5, 1}, {0, -5, 0}, {-3, 0, 0}, {3, 0, 1}, {2, 7, 0}, {-2, -7, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(diffSign(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST_F(ParmChangeTest, LinkedPolaritiesFollowTheLiner) {
    parms[kVP1].polarityLinked = 1;
    parms[5].polarityLinked = -1; // "VMirror1"
    parms[kVCap].polarityLinked = 1;
    setValue(block_, e_vLiner, -1000);
    setValue(block_, e_vP1, 50);
    setValue(block_, e_vM1, -50);
    for (int s = 0; s < 8; ++s)
        setValue(block_, e_esCap + s, 3000);
    updateAllLinkedPolaritiesCorrectly(block_.data(), 0);
    EXPECT_EQ(value(block_, e_vP1), -50.0f);
    EXPECT_EQ(value(block_, e_vM1), 50.0f);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(value(block_, e_esCap + s), -3000.0f) << s;
    EXPECT_EQ(value(block_, e_esCap + 4), 3000.0f) << "experiments 0-3 only";

    // In fast switching each experiment follows its own liner.
    setValue(block_, e_esChamber, 6000);
    setValue(block_, e_esChamber + 1, -6000);
    setValue(block_, e_esCap, -3000);
    setValue(block_, e_esCap + 1, -3000);
    updateAllLinkedPolaritiesCorrectly(block_.data(), 1);
    EXPECT_EQ(value(block_, e_esCap), 3000.0f);
    EXPECT_EQ(value(block_, e_esCap + 1), -3000.0f);
    EXPECT_EQ(value(block_, e_vP1), 50.0f) << "a scalar row follows experiment 0's liner";
}

TEST_F(ParmChangeTest, PolarityLinkHelpers) {
    parms[kVLiner].currentValue = -1;
    parms[kVP1].polarityLinked = 1;
    parms[5].polarityLinked = -1;
    EXPECT_EQ(checkPolarityLink(20, kVP1), -20.0f);
    EXPECT_EQ(checkPolarityLink(20, 5), 20.0f);
    EXPECT_EQ(checkPolarityLink(-20, 3), -20.0f) << "no link";
    parms[kVLiner].currentValue = 0;
    EXPECT_EQ(checkPolarityLink(-20, kVP1), 20.0f);

    std::vector<uint32_t> atom(kParmAtomWords, 0);
    setBlockFloat(atom.data() + kParmSetpointWord, e_vLiner, 500);
    setBlockFloat(atom.data() + kParmSetpointWord, e_vM1, 30);
    updateAllLinkedPolarities(atom.data());
    EXPECT_EQ(blockFloat(atom.data() + kParmSetpointWord, e_vM1), -30.0f);

    parms[kFragmentor].minValue = 0;
    parms[kFragmentor].maxValue = 50000;
    EXPECT_EQ(reverseAtZeroOffset(kFragmentor, 1000, 31000), 50000.0f);
    parms[kFragmentor].maxValue = 70000;
    EXPECT_EQ(reverseAtZeroOffset(kFragmentor, 1000, 31000), 61000.0f);
}

TEST_F(ParmChangeTest, HighVoltageFormsAreBroughtIntoAgreement) {
    // Old-style words only: the arrays take them in experiments 0-3.
    setValue(block_, e_vLiner, -6500);
    setValue(block_, e_vMcpBack, 2200);
    setValue(block_, e_esChamber + 5, 7); // the slicer index entry stays
    zanborParmConversion(block_.data());
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(value(block_, e_esChamber + s), -6500.0f) << s;
        EXPECT_EQ(value(block_, e_apciExtra3 + s), 2200.0f) << s;
    }
    EXPECT_EQ(value(block_, e_esChamber + 5), 7.0f);

    // Per-experiment arrays in use: the old-style words take experiment 0.
    other_ = std::vector<uint32_t>(kBlockWords, 0);
    setValue(other_, e_apciChamber, 4000);
    setValue(other_, e_coronaCurNeg, 900);
    setValue(other_, e_vLiner, 11);
    zanborParmConversion(other_.data());
    EXPECT_EQ(value(other_, e_vP1), 4000.0f);
    EXPECT_EQ(value(other_, e_vPulse1), 900.0f);
    EXPECT_EQ(value(other_, e_vLiner), 0.0f);

    // A fast-switch pair is left alone.
    std::vector<uint32_t> pair(kBlockWords, 0);
    setBlockInt(pair.data(), e_experiment_tag, 2);
    setValue(pair, e_esChamber, 6000);
    setValue(pair, e_esChamber + 1, -6000);
    std::vector<uint32_t> before = pair;
    zanborParmConversion(pair.data());
    EXPECT_EQ(pair, before);

    // Nothing above one volt: nothing changes.
    std::vector<uint32_t> quiet(kBlockWords, 0);
    setValue(quiet, e_vLiner, 0.5f);
    setValue(quiet, e_esExtra1, -1.0f);
    setValue(quiet, e_v2DC, 50); // the puller offset alone is no old-style use
    before = quiet;
    zanborParmConversion(quiet.data());
    EXPECT_EQ(quiet, before);
}

TEST_F(ParmChangeTest, ForcedDirtyZeroesTheOldStyleWordsExceptDetectorAndRelay) {
    for (int i = 1; i <= 9; ++i)
        setValue(block_, i, 100.0f + i);
    forceZanborParmsDirty(block_.data());
    for (const int i : {1, 2, 3, 4, 5, 6, 9})
        EXPECT_EQ(value(block_, i), 0.0f) << i;
    EXPECT_EQ(value(block_, 7), 107.0f);
    EXPECT_EQ(value(block_, 8), 108.0f);
}

TEST_F(ParmChangeTest, ParameterListingForTheConsole) {
    const std::string out = captureStdout([] { printParmInfo(1); });
    EXPECT_NE(out.find("VCAP_VCHAMBER=73\r\n"), std::string::npos);
    EXPECT_NE(out.find("MS1HEATER=0\r\n"), std::string::npos);
    EXPECT_NE(out.find("MIDSLIT=-1\r\n"), std::string::npos);
    TraceMark mark;
    printParmInfo(0);
    EXPECT_TRUE(mark.saw("ACTIVE PARMS LIST:"));
    EXPECT_TRUE(mark.saw("  Lens2RF:  offset=321"));
}

} // namespace parmChangeTest
