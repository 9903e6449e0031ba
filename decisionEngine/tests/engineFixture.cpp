// The worker-state fixture.
#include "engineFixture.h"

#include <filesystem>

#include "decision/ddeState.h"
#include "engineProcess.h"
#include "runtime/deSettings.h"
#include "runtime/deTiming.h"
#include "runtime/deTrace.h"

void EngineStateTest::SetUp() {
    base_ = makeTempFolder("sabrelleUnit");
    std::filesystem::create_directories(base_ + "/DE");
    std::filesystem::create_directories(base_ + "/ChutewayZIDA");
    g_deSettings = DESettings{};
    g_deSettings.base = base_;
    resetDecisionState();
    allocateDecisionTables();
    resetRunTime();
    g_debugLevel = 200;
    g_printMode = 1;
    openLogFiles((base_ + "/DE").c_str());
}

void EngineStateTest::TearDown() {
    closeLogFiles();
    closeTimes();
    freeDecisionTables();
    g_printMode = 0;
    g_deSettings = DESettings{};
    removeFolder(base_);
}

std::string EngineStateTest::traced() const {
    return readFileText(base_ + "/DE/DE.log");
}
