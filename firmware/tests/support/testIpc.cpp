#include "testIpc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "osMap.h"
#include "settings.h"
#include "testKeys.h"

namespace testIpc {

std::string g_processBase;

// Keys past the process's range would be another process's: a test that took
// them fails, so that a program whose tests all run in one process is seen to
// outgrow its range before it shares objects with a neighbour.
class KeyRangeGuard : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const unsigned first = testKeyBase();
        const unsigned used = nextKey() - first;
        if (nextKey() >= first && used > kUnitTestKeysUsable)
            ADD_FAILURE() << test.test_suite_name() << "." << test.name() << ": the process has "
                          << "taken " << used << " System V keys, its range holds "
                          << kUnitTestKeysUsable;
    }
};

} // namespace testIpc

unsigned testKeyBase() {
    static const unsigned first =
        claimTestKeyRange(TestKeyRegion::unitTests, static_cast<unsigned>(getpid()));
    return first;
}

void beginTestProcess() {
    testIpc::g_processBase = makeTempFolder("firmwareTest");
    if (testKeyBase() == 0 || testIpc::g_processBase.empty()) {
        std::fprintf(stderr, "no key range or base folder of its own for this test process\n");
        std::exit(1);
    }
    // In the environment, so that a test's resetSettings comes back to them.
    setenv("VELMOND_IPC_KEY_BASE", std::to_string(testKeyBase()).c_str(), 1);
    setenv("VELMOND_BASE", testIpc::g_processBase.c_str(), 1);
    resetSettings();
    ::testing::UnitTest::GetInstance()->listeners().Append(new testIpc::KeyRangeGuard);
}

void endTestProcess() {
    releaseTestKeyRange(testKeyBase());
    removeTree(testIpc::g_processBase);
}

std::string makeTempFolder(const char* prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    char* made = mkdtemp(pattern.data());
    return made ? std::string(made) : std::string();
}

void removeTree(const std::string& path) {
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

#include <fcntl.h>
#include <fstream>
#include <sstream>

std::string captureStdout(const std::function<void()>& body) {
    std::fflush(stdout);
    char path[] = "/tmp/captureXXXXXX";
    const int fd = mkstemp(path);
    const int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    body();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fd);
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str();
}
