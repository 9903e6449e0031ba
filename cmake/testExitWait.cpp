// Linked into every test program of the address-sanitizer build. At exit the
// leak checker stops every thread to scan its stack, and it fails ("Tracer
// caught signal 11") when a thread is ending at that moment: a thread that a
// test's object let go of and that ends on its own. So the program waits,
// after the tests and their objects' destructors, until its number of threads
// has held still for a moment (at most a few seconds) before the check runs.
//
// The checker also scans each thread's dynamic thread-local storage, which
// the runtime learns by intercepting __tls_get_addr. With the libraries a
// test loads and unloads (the class libraries) that record can be left
// pointing at unmapped memory, and the scan then crashes the checker in the
// same way on every run ("DTLS ... at 0x76b-0x290000186d"). The test
// programs turn the interception off by default: heap blocks are still
// checked, and ASAN_OPTIONS set by the caller still takes precedence.
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <thread>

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

// Registered before main: it runs after the destructors of everything the
// tests made, and before the leak check, which the runtime registered first.
[[maybe_unused]] const int registered = std::atexit(waitForEndingThreads);

} // namespace

extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
