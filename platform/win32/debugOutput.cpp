// The debugger output (see debugOutput.h).
#include "debugOutput.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex& outputMutex() {
    static std::mutex mutex;
    return mutex;
}

DebugOutputCapture* g_capture = nullptr; // guarded by outputMutex

bool copyToStderr() {
    const char* setting = std::getenv("QTOF_DEBUG_OUTPUT");
    return setting && std::strcmp(setting, "1") == 0;
}

} // namespace

void OutputDebugString(std::string_view text) {
    std::lock_guard lock(outputMutex());
    if (g_capture)
        g_capture->text_ += text;
    if (copyToStderr()) {
        // One write per text, so that texts of two threads never mix.
        const ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
        (void)ignored;
    }
}

DebugOutputCapture::DebugOutputCapture() {
    std::lock_guard lock(outputMutex());
    outer_ = g_capture;
    g_capture = this;
}

DebugOutputCapture::~DebugOutputCapture() {
    std::lock_guard lock(outputMutex());
    g_capture = outer_;
}

std::string DebugOutputCapture::text() const {
    std::lock_guard lock(outputMutex());
    return text_;
}
