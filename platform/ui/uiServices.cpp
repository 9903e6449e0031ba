// What is installed as clipboard, file dialog, help service and timer
// factory (uiServices.h, helpService.h).
#include "uiServices.h"

#include <mutex>

#include "helpService.h"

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

template <class Service>
Service*& installed();

template <>
IClipboard*& installed<IClipboard>() {
    static MemoryClipboard fallback;
    static IClipboard* service = &fallback;
    return service;
}

template <>
IFileDialog*& installed<IFileDialog>() {
    static CancellingFileDialog fallback;
    static IFileDialog* service = &fallback;
    return service;
}

// Nobody shows a page for a panel without a view.
class DroppingHelpService : public IHelpService {
  public:
    bool showHelp(const std::string&, int32_t) override { return false; }
};

template <>
IHelpService*& installed<IHelpService>() {
    static DroppingHelpService fallback;
    static IHelpService* service = &fallback;
    return service;
}

TimerFactory& installedTimerFactory() {
    static TimerFactory installed;
    return installed;
}
} // namespace

IClipboard& clipboard() {
    std::lock_guard lock(servicesMutex());
    return *installed<IClipboard>();
}

IFileDialog& fileDialog() {
    std::lock_guard lock(servicesMutex());
    return *installed<IFileDialog>();
}

IHelpService& helpService() {
    std::lock_guard lock(servicesMutex());
    return *installed<IHelpService>();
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

template <class Service>
ServiceOverride<Service>::ServiceOverride(Service& service) {
    std::lock_guard lock(servicesMutex());
    outer_ = std::exchange(installed<Service>(), &service);
}

template <class Service>
ServiceOverride<Service>::~ServiceOverride() {
    std::lock_guard lock(servicesMutex());
    installed<Service>() = outer_;
}

template class ServiceOverride<IClipboard>;
template class ServiceOverride<IFileDialog>;
template class ServiceOverride<IHelpService>;

TimerFactoryOverride::TimerFactoryOverride(TimerFactory factory) {
    std::lock_guard lock(servicesMutex());
    outer_ = std::exchange(installedTimerFactory(), std::move(factory));
}

TimerFactoryOverride::~TimerFactoryOverride() {
    std::lock_guard lock(servicesMutex());
    installedTimerFactory() = std::move(outer_);
}
