// Test entry for tests that start the server's own tasks (board link,
// simulator, atom server). Their fixtures stop those tasks at each test's
// end; the process still ends with _exit once the results are written, so
// that a task a failed test left running cannot hold up its end, after its
// System V objects and its shared segment are marked for removal and its base
// folder is removed.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/shm.h>
#include <unistd.h>

#include "dataPool.h"
#include "osMap.h"
#include "testIpc.h"
#include "trace.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    beginTestProcess();
    initKey();
    initTasks();
    initTrace();
    setTraceEcho(0);
    const int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    // The segment stays attached (tasks may still touch it) until the process ends.
    const int segment = getSharedMemoryId();
    if (segment >= 0)
        shmctl(segment, IPC_RMID, nullptr);
    removeIpcObjects();
    endTestProcess();
    _exit(status);
}
