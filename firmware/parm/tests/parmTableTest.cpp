#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "conversions.h"
#include "parmTable.h"
#include "parmTestSupport.h"
#include "settings.h"
#include "sideFiles.h"
#include "trace.h"

namespace parmTableTest {

class ParmTableTest : public ParmFolderTest {};

TEST_F(ParmTableTest, EveryTagChangeOpensTheNextRow) {
    TraceMark mark;
    loadParms("A,name,VP1\n"
              "B,name,VLiner\n"
              "A,minValue,5\n");
    EXPECT_EQ(nParms, 3);
    EXPECT_STREQ(parms[0].name, "VP1");
    EXPECT_STREQ(parms[1].name, "VLiner");
    // The third line opened row 2, which has no name: not bound, not valid.
    EXPECT_EQ(fparms[2].minValue, 5.0f);
    EXPECT_EQ(parms[2].Initialized, 0);
    EXPECT_EQ(parms[2].valid, 0);
    EXPECT_EQ(parms[2].busId, kBusNone);
    EXPECT_TRUE(mark.saw("ERROR: initParmStruct():  Parm Not Initialized."));
    EXPECT_EQ(parms[0].minValue, 0.0f) << "row 0 keeps its own limits";
}

TEST_F(ParmTableTest, FieldNamesIgnoreCaseAndParameterNamesBindInAnyCase) {
    loadParms("a,name,vp1\n"
              "a,MINVALUE,-12.5\n"
              "a,MaxValue,40\n"
              "a,VALID,1\n"
              "b,name,VLiner\n"
              "b,valid,1\n");
    ASSERT_EQ(parms[0].Initialized, 1);
    EXPECT_EQ(parms[0].busId, kBusMse);
    EXPECT_EQ(parms[0].minValue, -12.5f);
    EXPECT_EQ(parms[0].maxValue, 40.0f);
    ASSERT_NE(mseBinding(&parms[0]), nullptr);
    EXPECT_EQ(mseBinding(&parms[0])->ops[0].address, 1340u);
    EXPECT_EQ(parmOffsetLookupTable[e_vP1], 0);
    // The lookup by name compares the file's text exactly.
    EXPECT_EQ(parmNameToIndex("vp1"), 0);
    EXPECT_EQ(parmNameToIndex("VP1"), -1);
    EXPECT_EQ(parmNameToIndex("VLiner"), 1);
    EXPECT_EQ(parmNameToIndex("vliner"), -1);
}

TEST_F(ParmTableTest, MalformedLinesAndUnknownFieldsAreIgnored) {
    const std::string longField(40, 'x');
    const std::string longLine = "a,offset,1" + std::string(260, ' ') + ",a,gain,99\n";
    loadParms("a,name,VP1\n"
              "a,gain\n"    // two fields
              "a,,7\n"      // empty field name
              "a, gain,7\n" // blank before the field name
              "a," +
              longField + ",7\n" + // field name too long
              longLine +           // the rest of a long line is no line
              "a,color,blue\n"     // unknown field
              "a,maxValue,inf\n"   // not a finite number
              "a,gain,2\n"
              "a,gain,3\n"); // a later line wins
    EXPECT_EQ(nParms, 1);
    EXPECT_EQ(parms[0].gain, 3.0f);
    EXPECT_EQ(parms[0].offset, 1.0f);
    EXPECT_EQ(parms[0].maxValue, 0.0f);
    EXPECT_EQ(parms[0].slopeValue, 1.0f) << "reset value kept";
}

TEST_F(ParmTableTest, OffsetToIndexSamples) {
    const struct {
        int index;
        int row;
    } cases[] = {{0, 0},     {64, 64},   {65, 65},   {72, 65},   {73, 66},   {80, 66},
                 {81, 67},   {86, 109},  {93, 106},  {101, 107}, {117, 108}, {118, 71},
                 {345, 100}, {353, 101}, {369, 103}, {377, 104}, {384, 104}};
    for (const auto& c : cases)
        EXPECT_EQ(parmOffsetToIndex(c.index), c.row) << "index " << c.index;
}

TEST_F(ParmTableTest, OffsetsFollowTheRowOrder) {
    loadBoundRows();
    ASSERT_EQ(nParms, kBoundParms);
    for (int row = 0; row < 104; ++row) {
        const int index = row < 65 ? row : 65 + 8 * (row - 65);
        EXPECT_EQ(parms[row].parmAtomOffset, index) << parms[row].name;
        EXPECT_EQ(parms[row].Initialized, 1) << parms[row].name;
    }
    for (int row = 104; row < kBoundParms; ++row)
        EXPECT_EQ(parms[row].parmAtomOffset, -1) << parms[row].name;
    EXPECT_EQ(VLINER, 2);
    EXPECT_EQ(VLINER_FAST, 67);
}

TEST_F(ParmTableTest, LookupTableNamesFirstWordsAndMarksArrayEntries) {
    loadBoundRows();
    const struct {
        int index;
        int entry;
    } cases[] = {
        {1, 1},    {20, 20},  {26, 26},   {36, 36},   {37, 37},  {64, 64},    {65, 65},
        {66, -65}, {72, -65}, {73, 66},   {74, -73},  {81, 67},  {82, -81},   {86, 109},
        {93, 106}, {94, -89}, {101, 107}, {117, 108}, {313, 96}, {338, -337}, {344, -337},
        {345, 0},  {346, 0},  {353, 0},   {361, 102}, {362, 0},  {369, 103},  {377, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parmOffsetLookupTable[c.index], c.entry) << "index " << c.index;
}

TEST_F(ParmTableTest, BindingsCarryTheirOperationsAndConversions) {
    std::vector<RowText> rows = boundRows();
    rows[35].fields.push_back({"valid", "0"});         // NebulizerPressure: forced valid
    rows[35].fields.push_back({"scanSegEnable", "1"}); // and a single word
    rows[104].fields.push_back({"initValue", "2500.9"});
    rows[105].fields.push_back({"initValue", "1"});
    loadParms(parmFileText(rows));

    const MSEType* vcap = mseBinding(&parms[66]);
    ASSERT_NE(vcap, nullptr);
    EXPECT_EQ(parms[66].direction, PARM_READ_WRITE);
    ASSERT_EQ(vcap->nOps, 2);
    EXPECT_EQ(vcap->ops[0].direction, kBusWrite);
    EXPECT_EQ(vcap->ops[0].address, 1057u);
    EXPECT_EQ(vcap->ops[0].readBackTag, static_cast<uint32_t>(-1));
    EXPECT_EQ(vcap->ops[1].direction, kBusRead);
    EXPECT_EQ(vcap->ops[1].address, 1259u);
    EXPECT_EQ(vcap->ops[1].readBackTag, 66u);
    EXPECT_EQ(vcap->valueToBus, &esHighVoltage);
    EXPECT_EQ(vcap->busToValue, &mseToVCap);

    const MSEType* highVac = mseBinding(&parms[30]);
    ASSERT_NE(highVac, nullptr);
    EXPECT_EQ(parms[30].direction, PARM_READ);
    EXPECT_EQ(highVac->ops[0].direction, kBusRead);
    EXPECT_EQ(highVac->ops[0].readBackTag, 30u);

    ASSERT_NE(dspBinding(&parms[101]), nullptr);
    EXPECT_EQ(dspBinding(&parms[101])->parmIndex, kDspPulseWidths);
    ASSERT_NE(internalBinding(&parms[0]), nullptr);
    EXPECT_EQ(internalBinding(&parms[0])->internalFunctionOut, &setQuadTemperature);
    ASSERT_NE(internalBindingL(&parms[109]), nullptr);
    EXPECT_EQ(parms[12].busData, nullptr) << "bus 0 rows have no record";

    EXPECT_EQ(parms[35].valid, 1);
    EXPECT_EQ(parms[35].scanSegEnable, 0);
    EXPECT_EQ(parms[36].parmAtomOffset, 36);
    EXPECT_EQ(g_ParmSettling, 2500);
    EXPECT_EQ(g_LPorPP, 1);
    EXPECT_EQ(parms[104].busId, kBusNone);
}

TEST_F(ParmTableTest, ClampingTestsTheValuePassedIn) {
    loadParms("a,name,VP1\n");
    const struct {
        float minValue, maxValue, value, expected;
    } cases[] = {
        {0, 100, 50, 50}, {0, 100, 150, 100}, {0, 100, -5, 0},
        {10, 5, 7, 10}, // lowered to 5, then raised to 10: 7 was below 10
        {10, 5, 20, 5},   {-10, 10, NAN, 0},  {5, 10, NAN, 5},
    };
    for (const auto& c : cases) {
        parms[0].minValue = c.minValue;
        parms[0].maxValue = c.maxValue;
        float v = c.value;
        checkParmRange(&parms[0], &v);
        EXPECT_EQ(v, c.expected) << c.minValue << ".." << c.maxValue << " " << c.value;
    }
    TraceMark mark;
    parms[0].minValue = 0;
    parms[0].maxValue = 10;
    float v = 11;
    checkParmRange(&parms[0], &v);
    EXPECT_TRUE(mark.saw("Attempt to set VP1 above max value (11.000000/10.000000).  Value "
                         "truncated."));
}

TEST_F(ParmTableTest, NameLookupsSkipInvalidRowsAndReportMisses) {
    loadParms("a,name,VP1\na,valid,1\nb,name,VLiner\nb,valid,0\n");
    EXPECT_EQ(parmNameToIndex("VP1"), 0);
    EXPECT_EQ(parmNameToIndex("VLiner"), -1) << "not valid";
    TraceMark mark;
    EXPECT_EQ(parmNameToIndexValue("Nothing"), nParms);
    EXPECT_TRUE(
        mark.saw("parmNameToIndexValue(): ERROR: Parameter Index Out of Range: Nothing[2]"));
    EXPECT_STREQ(parmName(0), "VP1");
    EXPECT_STREQ(parmName(1), "Invalid Parameter Index");
    EXPECT_STREQ(parmName(2), "Invalid Parameter Index");
    EXPECT_STREQ(parmName(-1), "Invalid Parameter Index");
}

TEST_F(ParmTableTest, MissingFileLeavesAnEmptyTable) {
    loadBoundRows();
    std::remove(file("parms.txt").c_str());
    TraceMark mark;
    EXPECT_EQ(initParmStruct(), 0);
    EXPECT_TRUE(mark.saw("Can Not Open: " + file("parms.txt")));
    EXPECT_EQ(nParms, 0);
    EXPECT_EQ(parms[1].busData, nullptr);
}

TEST_F(ParmTableTest, RowsBeyondTheTableAreIgnored) {
    std::string text;
    for (int row = 0; row < 160; ++row)
        text += "t" + std::to_string(row) + ",units," + std::to_string(row) + "\n";
    TraceMark mark;
    loadParms(text);
    EXPECT_EQ(nParms, kMaxParms);
    EXPECT_EQ(fparms[kMaxParms - 1].units, kMaxParms - 1);
    EXPECT_TRUE(mark.saw("initParmStruct():  ERROR: over 150 rows; line 151 on ignored."));
}

TEST_F(ParmTableTest, LinesBeyondTheTableAreIgnored) {
    std::string text = "a,name,VP1\n";
    for (int line = 1; line < 2100; ++line)
        text += "a,gain," + std::to_string(line) + "\n";
    TraceMark mark;
    loadParms(text);
    EXPECT_EQ(nParms, 1);
    EXPECT_EQ(parms[0].gain, 1999.0f) << "the 2000th line is the last read";
    EXPECT_TRUE(mark.saw("initParmStruct():  ERROR: over 2000 lines; line 2001 on ignored."));
}

TEST_F(ParmTableTest, RowWithoutRoomInTheBlockIsNotUsed) {
    // A row with words after a row without words would start before the block.
    std::vector<RowText> rows = boundRows();
    rows.resize(8);
    rows[3].fields.push_back({"scanSegEnable", "-1"});
    TraceMark mark;
    loadParms(parmFileText(rows));
    EXPECT_EQ(parms[3].parmAtomOffset, -1);
    EXPECT_EQ(parms[3].valid, 1) << "a row without words is still a row";
    for (int row = 4; row < 8; ++row) {
        EXPECT_EQ(parms[row].parmAtomOffset, -1) << row;
        EXPECT_EQ(parms[row].valid, 0) << row;
    }
    EXPECT_TRUE(
        mark.saw("initParmStruct():  ERROR: PullerOffset[4] outside the block (-7), not used."));
    EXPECT_EQ(parmNameToIndex("PullerOffset"), -1);

    // Rows whose eight words would run past the block.
    std::vector<RowText> arrays(60, RowText{"Lens1", {{"valid", "1"}, {"scanSegEnable", "1"}}});
    loadParms(parmFileText(arrays));
    EXPECT_EQ(parms[47].parmAtomOffset, 376);
    EXPECT_EQ(parms[48].parmAtomOffset, -1);
    EXPECT_EQ(parms[59].parmAtomOffset, -1);
}

TEST_F(ParmTableTest, SpecialModeLimitsTheGasRowsToZero) {
    g_disableDesolvationAssembly = 1;
    std::vector<RowText> rows = boundRows();
    rows[34].name = "dryinggasflow"; // any case in the file
    loadParms(parmFileText(rows));
    g_disableDesolvationAssembly = 0;
    for (const int row : {27, 34, 35}) {
        EXPECT_EQ(parms[row].minValue, 0.0f) << parms[row].name;
        EXPECT_EQ(parms[row].maxValue, 0.0f) << parms[row].name;
    }
    EXPECT_EQ(parms[28].maxValue, 100000.0f) << "other rows keep their limits";
    float flow = 12.0f;
    checkParmRange(&parms[34], &flow);
    EXPECT_EQ(flow, 0.0f);
}

TEST_F(ParmTableTest, DirtyFlagAndLockRoundTrip) {
    setAllParmsDirty();
    EXPECT_EQ(allParmsDirty(), 1);
    clearAllParmsDirty();
    EXPECT_EQ(allParmsDirty(), 0);
    ASSERT_EQ(lockParms(), 1);
    EXPECT_NE(semTake(parmSem, NO_WAIT), 1) << "the lock is held";
    EXPECT_EQ(unlockParms(), 1);
    ASSERT_EQ(semTake(parmSem, NO_WAIT), 1);
    semGive(parmSem);
}

} // namespace parmTableTest
