// Stage marks into a shared mapping of the file QTOF_STAGE_MARKS_FILE names.
#include "stageMarks.h"

#ifdef QTOF_STAGE_MARKS
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr size_t kMarks = 1u << 21; // two words each: 32 MiB

std::once_flag g_opened;
uint64_t* g_marks = nullptr;
std::atomic<size_t> g_next{0};

void openMarks() {
    const char* path = std::getenv("QTOF_STAGE_MARKS_FILE");
    if (!path || !*path)
        return;
    const std::string file = std::string(path) + "." + std::to_string(getpid());
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const size_t bytes = kMarks * 2 * sizeof(uint64_t);
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED)
            g_marks = static_cast<uint64_t*>(p);
    }
    close(fd);
}

} // namespace

void stageMark(int stage) {
    std::call_once(g_opened, openMarks);
    if (!g_marks)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const size_t i = g_next.fetch_add(1, std::memory_order_relaxed);
    if (i >= kMarks)
        return;
    g_marks[2 * i + 1] =
        static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
    g_marks[2 * i] = static_cast<uint64_t>(stage);
}
#endif
