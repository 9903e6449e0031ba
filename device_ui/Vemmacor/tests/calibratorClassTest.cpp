// The calibrator class: its identities and registration, its creation with
// and without a driver, the status event, the AIC log writer's three
// conditions and the target-abundance band.
#include <gtest/gtest.h>

#include "calibratorTestSupport.h"
#include "classRegistry.h"

namespace {

class CalibratorClassTest : public CalibratorTest {};

TEST_F(CalibratorClassTest, CreationWithoutADriverReadsNoSettlingTime) {
    // Without a driver the settling time is not even looked for.
    removeElement("TuneParams.xml", "AICSettlingTime_sec");
    EXPECT_EQ(access().settlingTime(), 0.0);
}

} // namespace
