// The desktop services a panel reaches without a view handing them over:
// the clipboard, the file dialog, new timers and the help service
// (helpService.h). Each is installed by the
// user interface (the Qt view installs the desktop's) and found here; with
// nothing installed a panel gets a clipboard of its own in memory, a file
// dialog that cancels every request (nobody is there to answer it) and
// manual timers that never tick by themselves. The innermost override wins;
// overrides nest and restore the outer service. One mutex guards what is
// installed; the services themselves are used on the user-interface thread.
#pragma once

#include <functional>
#include <memory>

#include "clipboard.h"
#include "fileDialog.h"
#include "timer.h"

IClipboard& clipboard();
IFileDialog& fileDialog();
using TimerFactory = std::function<std::unique_ptr<ITimer>()>;
std::unique_ptr<ITimer> createTimer();

// Installs a service for its lifetime; the service must outlive it.
template <class Service>
class ServiceOverride {
  public:
    explicit ServiceOverride(Service& service);
    ~ServiceOverride();
    ServiceOverride(const ServiceOverride&) = delete;
    ServiceOverride& operator=(const ServiceOverride&) = delete;

  private:
    Service* outer_;
};
using ClipboardOverride = ServiceOverride<IClipboard>;
using FileDialogOverride = ServiceOverride<IFileDialog>;

class TimerFactoryOverride {
  public:
    explicit TimerFactoryOverride(TimerFactory factory);
    ~TimerFactoryOverride();
    TimerFactoryOverride(const TimerFactoryOverride&) = delete;
    TimerFactoryOverride& operator=(const TimerFactoryOverride&) = delete;

  private:
    TimerFactory outer_;
};
