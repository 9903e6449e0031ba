#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>
#include <vector>

#include "conversions.h"
#include "parmChange.h"
#include "parmTable.h"
#include "parmTestSupport.h"
#include "settings.h"
#include "sideFiles.h"
#include "trace.h"

namespace shippedConfigTest {

// The controller files shipped in config/ChutewayZIDA load as the server loads them.
class ShippedConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (parmSem < 0)
            parmSem = semCCreate(0, 1);
        savedBase_ = baseFolder();
        setSetting(Setting::baseFolder, QTOF_CONFIG_DIR);
    }
    void TearDown() override {
        setSetting(Setting::baseFolder, savedBase_);
        bFree(g_rampStructure); // a table the test read
        g_rampStructure = nullptr;
    }
    std::string savedBase_;
};

TEST_F(ShippedConfigTest, ParameterFileBindsEveryRowInOrderWithoutError) {
    TraceMark mark;
    ASSERT_EQ(initParmStruct(), 1);
    for (const std::string& line : mark.lines()) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
        EXPECT_EQ(line.find("Can Not Open"), std::string::npos) << line;
    }
    ASSERT_EQ(nParms, kBoundParms);
    for (int row = 0; row < kBoundParms; ++row) {
        const parmType& r = parms[row];
        EXPECT_EQ(strcasecmp(r.name, parmBindingName(row)), 0) << row << " " << r.name;
        EXPECT_EQ(r.Initialized, 1) << r.name;
        EXPECT_EQ(r.valid, 1) << r.name;
        EXPECT_LE(r.minValue, r.maxValue) << r.name;
        EXPECT_TRUE(std::isfinite(r.gain) && std::isfinite(r.offset)) << r.name;
        EXPECT_NE(r.slopeValue, 0.0f) << r.name;
        if (row < 104)
            EXPECT_EQ(r.parmAtomOffset, row < 65 ? row : 65 + 8 * (row - 65)) << r.name;
        else
            EXPECT_EQ(r.parmAtomOffset, -1) << r.name;
    }
    EXPECT_GT(g_ParmSettling, 0);
}

TEST_F(ShippedConfigTest, StandbyValuesLieWithinTheLimits) {
    ASSERT_EQ(initParmStruct(), 1);
    for (int row = 0; row < nParms; ++row) {
        const parmType& r = parms[row];
        if (r.busId == kBusNone || r.busId == kBusDsp || r.direction == PARM_READ)
            continue;
        EXPECT_GE(r.standbyValue, r.minValue) << r.name;
        EXPECT_LE(r.standbyValue, r.maxValue) << r.name;
    }
    TraceMark mark;
    processParameterInit(nullptr);
    EXPECT_FALSE(mark.saw("Attempt to set")) << "standby values need no clamping";
}

// A reader of its own gets the file's rows without touching the live table.
TEST_F(ShippedConfigTest, ParameterRowsReadIntoATableOfTheReadersOwn) {
    ASSERT_EQ(initParmStruct(), 1);
    FILE* file = std::fopen(controllerFile("parms.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::vector<parmType> rows(kMaxParms);
    TraceMark mark;
    EXPECT_EQ(readParmRows(file, rows.data()), nParms);
    std::fclose(file);
    EXPECT_TRUE(mark.lines().empty());
    for (int row = 0; row < nParms; ++row) {
        EXPECT_STREQ(rows[row].name, parms[row].name);
        EXPECT_EQ(rows[row].gain, parms[row].gain) << rows[row].name;
        EXPECT_EQ(rows[row].offset, parms[row].offset) << rows[row].name;
        EXPECT_EQ(rows[row].slopeValue, parms[row].slopeValue) << rows[row].name;
        EXPECT_EQ(rows[row].minValue, parms[row].minValue) << rows[row].name;
        EXPECT_EQ(rows[row].busData, nullptr);
        EXPECT_NE(parms[row].Initialized, 0) << "the live row stays bound";
    }
}

// Every bus word that a row's conversion writes decodes back to the value it
// carries: written again, the value gives the same word (to one count).
TEST_F(ShippedConfigTest, EveryBusWordDecodesBackToTheValueItCarries) {
    ASSERT_EQ(initParmStruct(), 1);
    g_lensCorrectionEnabled = 0;
    FILE* file = std::fopen(controllerFile("parms.txt").c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::vector<parmType> rows(kMaxParms);
    readParmRows(file, rows.data());
    std::fclose(file);
    int decodable = 0;
    for (int row = 0; row < nParms; ++row) {
        uint32_t address = 0;
        ValueToBusFn toBus = nullptr;
        if (!parmBusWrite(parms[row].name, &address, &toBus))
            continue;
        double value = 0;
        if (!busWordToValue(&rows[row], toBus, 0x2000, &value))
            continue;
        ++decodable;
        parmType& live = parms[row];
        for (int step = 0; step <= 40; ++step) {
            const float v = live.minValue + (live.maxValue - live.minValue) * step / 40.0f;
            float copy = v;
            const uint32_t word = static_cast<uint32_t>(toBus(&live, &copy));
            ASSERT_EQ(busWordToValue(&rows[row], toBus, word, &value), 1) << live.name;
            float again = static_cast<float>(value);
            const int64_t rewritten = static_cast<uint32_t>(toBus(&live, &again));
            EXPECT_LE(std::llabs(rewritten - static_cast<int64_t>(word)), 1)
                << live.name << " at " << v << " decoded " << value;
            if (toBus == stdFloatToMse || toBus == fastHighVoltage) {
                EXPECT_NEAR(value, v, 2.0 / std::fabs(live.gain)) << live.name;
            }
        }
    }
    EXPECT_GE(decodable, 40);
    g_lensCorrectionEnabled = 1;
    g_inletControlRegister_1 = g_inletControlRegister_2 = 0;
    g_analyzerControlRegister_1 = g_analyzerControlRegister_2 = 0;
}

TEST_F(ShippedConfigTest, SideFilesLoad) {
    ASSERT_EQ(rampingReadFile(controllerFile("roughVac.txt").c_str()), 1);
    ASSERT_NE(g_rampStructure, nullptr);
    const rampType_t& table = *g_rampStructure;
    ASSERT_GE(table.numTableSteps, 2);
    for (int i = 1; i < table.numTableSteps; ++i) {
        EXPECT_GT(table.steps[i].controlValue, table.steps[i - 1].controlValue) << i;
        EXPECT_GE(table.steps[i].rampedValue, table.steps[i - 1].rampedValue) << i;
    }
    EXPECT_LE(table.steps[0].controlValue, 0.375f);
    EXPECT_GE(table.steps[table.numTableSteps - 1].controlValue, 5.659f);

    EXPECT_EQ(dynamicParmsReadFile(controllerFile("dynamicParms.txt").c_str()), 1);
    EXPECT_GT(g_dynamicParms[0], 0.0f);
    EXPECT_NE(serialNumberInput(), -1) << g_serialNumber;
    EXPECT_EQ(ionJitteringReadFile(controllerFile("ionJitter.txt").c_str()), 1);
    EXPECT_EQ(disableDesolvationAssembly(), 0) << "no special-mode marker is shipped";
}

} // namespace shippedConfigTest
