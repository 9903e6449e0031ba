// Test entry for the firmware's unit tests: the OS layer and tracing are set up
// once per process under a key range and a base folder of its own; every
// System V object of the range and the folder are removed at the end, also
// when a test fails.
#include <gtest/gtest.h>

#include "dataPool.h"
#include "osMap.h"
#include "testIpc.h"
#include "trace.h"

namespace {

class FirmwareEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        beginTestProcess();
        initKey();
        initTasks();
        initTrace();
        setTraceEcho(0);
    }
    void TearDown() override {
        releaseDataAtomStorage();
        removeIpcObjects();
        endTestProcess();
    }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FirmwareEnvironment);
    return RUN_ALL_TESTS();
}
