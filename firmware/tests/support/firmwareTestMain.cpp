// Test entry for the firmware's unit tests: the OS layer and tracing are set up
// once per process under a key range of its own; every System V object the
// process created is removed at the end, also when a test fails.
#include <gtest/gtest.h>

#include "dataPool.h"
#include "osMap.h"
#include "settings.h"
#include "testIpc.h"
#include "trace.h"

namespace {

class FirmwareEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setSetting(Setting::ipcKeyBase, std::to_string(testKeyBase()));
        initKey();
        initTasks();
        initTrace();
        setTraceEcho(0);
    }
    void TearDown() override {
        releaseDataAtomStorage();
        removeIpcObjects();
    }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new FirmwareEnvironment);
    return RUN_ALL_TESTS();
}
