#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <strings.h>

#include "conversions.h"
#include "parmChange.h"
#include "parmTable.h"
#include "parmTestSupport.h"
#include "settings.h"
#include "sideFiles.h"

namespace {

// The controller files shipped in config/ChutewayZIDA load as the server loads them.
class ShippedConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (parmSem < 0)
            parmSem = semCCreate(0, 1);
        savedBase_ = baseFolder();
        setSetting(Setting::baseFolder, QTOF_CONFIG_DIR);
    }
    void TearDown() override { setSetting(Setting::baseFolder, savedBase_); }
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

} // namespace
