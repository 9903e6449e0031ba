// The module-wait scale for a test (settings.h): the server's time runs
// faster for the scope of the object, and the scale given before comes back
// at its end. Counts, traces and their order stay what they are at scale 1.
#pragma once

#include <string>

#include "osMap.h"
#include "settings.h"

// For modules that only wait for each other and for the test.
inline constexpr double kFastWaits = 0.01;
// For modules that wait, within a time of their own, for a device or program
// that answers in real time (a pseudo-terminal's device, the emulated board,
// a process on loopback): a second of theirs still leaves it 50 ms.
inline constexpr double kPeerWaits = 0.05;
// For tests that hold a module's timing to a window of the server's seconds:
// the late wake-ups of a loaded machine stay a small part of the window.
inline constexpr double kMeasuredWaits = 0.1;

// An upper bound on a measured wait, in the server's seconds: the wait's own
// length plus `realSlack` real seconds for a loaded machine's late wake-ups,
// which the wait scale does not shrink (at 0.1 a real second is ten of the
// server's). Lower bounds need none: a wait never ends early.
inline double atMostServerSeconds(double serverSeconds, double realSlack = 1.0) {
    return serverSeconds + realSlack / moduleWaitScale();
}

class ScopedWaitScale {
  public:
    explicit ScopedWaitScale(double scale) : before_(settingText(Setting::waitScale)) {
        setSetting(Setting::waitScale, std::to_string(scale));
    }
    ~ScopedWaitScale() { setSetting(Setting::waitScale, before_); }
    ScopedWaitScale(const ScopedWaitScale&) = delete;
    ScopedWaitScale& operator=(const ScopedWaitScale&) = delete;

  private:
    std::string before_;
};

// The server's clock held for the scope of the object (osMap.h,
// holdServerClock): time passes only where the test moves it.
class ScopedHeldClock {
  public:
    ScopedHeldClock() { holdServerClock(true); }
    ~ScopedHeldClock() { holdServerClock(false); }
    ScopedHeldClock(const ScopedHeldClock&) = delete;
    ScopedHeldClock& operator=(const ScopedHeldClock&) = delete;
};
