// Linked into every test program of the address-sanitizer build. The leak
// checker stops every thread to scan its stack, and it fails ("Tracer caught
// signal 11") when a thread is ending at that moment: a thread that a test's
// object let go of and that ends on its own, or one that a static object
// ends as the program exits.
//
// So a GoogleTest program checks for leaks once its tests have run and their
// results are written, before the program's exit destroys any static object:
// first it waits until its number of threads has held still for a moment (at
// most a few seconds), then it runs the check, which is then not run again at
// exit. What the tests leaked is unreachable by then and reported as before;
// what static objects still hold is reachable, as it was at exit. A program
// of another kind (a fuzz replay) waits at exit, before the check there.
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <thread>

#if QTOF_LEAK_CHECK_AFTER_TESTS
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

int threadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return 1;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(tasks);
    return count;
}

void waitForEndingThreads() {
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + std::chrono::seconds(3);
    int seen = threadCount();
    auto steadySince = Clock::now();
    while (seen > 1 && Clock::now() < limit &&
           Clock::now() - steadySince < std::chrono::milliseconds(100)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int now = threadCount();
        if (now != seen) {
            seen = now;
            steadySince = Clock::now();
        }
    }
}

#if QTOF_LEAK_CHECK_AFTER_TESTS

// The font library of the Qt programs keeps what it loaded reachable only
// through memory the checker does not scan (its mapped cache files) until
// the application object ends after the tests: checked before that, it
// reads as lost. Nothing of this tree allocates through it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// After the last event of the run (the result file is written by then).
class LeakCheckAfterTests : public testing::EmptyTestEventListener {
    void OnTestProgramEnd(const testing::UnitTest&) override {
        waitForEndingThreads();
        __lsan_do_leak_check();
    }
};

[[maybe_unused]] const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new LeakCheckAfterTests);
    return true;
}();

#else

// Registered before main: it runs after the destructors of everything the
// tests made, and before the leak check, which the runtime registered first.
[[maybe_unused]] const int registered = std::atexit(waitForEndingThreads);

#endif

} // namespace
