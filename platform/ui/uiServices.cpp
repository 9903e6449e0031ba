// What is installed as clipboard, file dialog and timer factory (uiServices.h).
#include "uiServices.h"

#include <mutex>

namespace {
std::mutex& servicesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Nobody answers a dialog of a panel without a view.
class CancellingFileDialog : public IFileDialog {
  public:
    std::optional<std::string> show(const FileDialogRequest&) override { return std::nullopt; }
};

IClipboard*& installedClipboard() {
    static MemoryClipboard fallback;
    static IClipboard* installed = &fallback;
    return installed;
}

IFileDialog*& installedFileDialog() {
    static CancellingFileDialog fallback;
    static IFileDialog* installed = &fallback;
    return installed;
}

TimerFactory& installedTimerFactory() {
    static TimerFactory installed;
    return installed;
}
} // namespace

IClipboard& clipboard() {
    std::lock_guard lock(servicesMutex());
    return *installedClipboard();
}

IFileDialog& fileDialog() {
    std::lock_guard lock(servicesMutex());
    return *installedFileDialog();
}

std::unique_ptr<ITimer> createTimer() {
    TimerFactory factory;
    {
        std::lock_guard lock(servicesMutex());
        factory = installedTimerFactory();
    }
    std::unique_ptr<ITimer> timer = factory ? factory() : nullptr;
    return timer ? std::move(timer) : std::make_unique<ManualTimer>();
}

ClipboardOverride::ClipboardOverride(IClipboard& clipboard) {
    std::lock_guard lock(servicesMutex());
    outer_ = std::exchange(installedClipboard(), &clipboard);
}

ClipboardOverride::~ClipboardOverride() {
    std::lock_guard lock(servicesMutex());
    installedClipboard() = outer_;
}

FileDialogOverride::FileDialogOverride(IFileDialog& dialog) {
    std::lock_guard lock(servicesMutex());
    outer_ = std::exchange(installedFileDialog(), &dialog);
}

FileDialogOverride::~FileDialogOverride() {
    std::lock_guard lock(servicesMutex());
    installedFileDialog() = outer_;
}

TimerFactoryOverride::TimerFactoryOverride(TimerFactory factory) {
    std::lock_guard lock(servicesMutex());
    outer_ = std::exchange(installedTimerFactory(), std::move(factory));
}

TimerFactoryOverride::~TimerFactoryOverride() {
    std::lock_guard lock(servicesMutex());
    installedTimerFactory() = std::move(outer_);
}
