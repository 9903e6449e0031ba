// frmDDNotificationTimer: the tune panel's buffer of the driver's change
// notifications. Created on the panel's user-interface thread, it finds the
// driver through a globals object of its own and subscribes to the driver's
// IBrolNotifySink events from that thread, so a notification the driver
// raises on any of its threads arrives posted to that thread's executor, in
// the order raised. The event handlers only append to two first-in,
// first-out queues (changes, method exchanges); a timer of 50 ms hands at
// most one queued item a tick to the panel, changes before method exchanges,
// with the timer off while the panel's handler runs, so no second delivery
// nests in a handler that pumps or waits in a message box. With the cap on,
// each tick first drops the oldest changes beyond the cap.
//
// One thread; no locks. The timer comes from createTimer() (uiServices.h):
// the view's ticks from its event loop, a test's manual timer.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "BrolNotify.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "comVariant.h"
#include "connectionPoint.h"
#include "modelSignal.h"
#include "timer.h"

inline constexpr int kDDNotificationIntervalMs = 50;

class frmDDNotificationTimer {
  public:
    // Form_Initialize: the globals object and its Init, the driver and the
    // subscription, the two preferences, the timer. Errors (the globals
    // library's, a missing preference, a cap that is no 16-bit number) are
    // raised to the creator; nothing is subscribed then.
    frmDDNotificationTimer();
    // Form_Terminate: the subscription ends; queued items go unraised.
    ~frmDDNotificationTimer();
    // The same while the object stays (its holder drops it from inside one
    // of its handlers): unsubscribed, queues emptied, timer off for good.
    void release();
    // A raised item's handler is running.
    bool delivering() const { return delivering_; }
    frmDDNotificationTimer(const frmDDNotificationTimer&) = delete;
    frmDDNotificationTimer& operator=(const frmDDNotificationTimer&) = delete;

    // Raised to the holder, by value: one queued change, one method exchange.
    Signal<int32_t, std::string, std::string, Variant> DeviceDriverNotificationOfChange;
    Signal<int32_t, std::string, std::string> DeviceDriverSignalingMethodChanged;

    // The driver's events, as its sink receives them on this thread.
    void m_pQvlMSDD_NotifyChanged(int32_t dwCookie, const std::string& location,
                                  const std::string& format, const Variant& Value);
    void m_pQvlMSDD_NotifyExchanged(int32_t dwCookie, const std::string& oldLocation,
                                    const std::string& newLocation);
    // One delivery tick (the timer's handler).
    void timerDDNotifications_Timer();

    ITimer& timerDDNotifications() { return *timer_; }
    bool subscribed() const { return cookie_ != 0; }
    const ComPtr<IBrolDataAccess>& m_pQvlMSDD() const { return driver_; }
    bool m_bNotificationBufferMaxEnabled() const { return capEnabled_; }
    int16_t m_NotificationBufferMax() const { return cap_; }
    size_t changesQueued() const { return m_colLocations.size(); }
    size_t methodChangesQueued() const { return m_colOldLocations.size(); }

    // The fields of a queued change, in the order they are appended.
    enum class ChangeField { Cookie, Location, Format, Value };
    // A test's stand-in for an append that fails (out of memory): called
    // before each field is appended; it throws to make that append fail.
    std::function<void(ChangeField)> beforeAppend;

  private:
    class Sink;

    void Push_Notify(int32_t cookie, const std::string& location, const std::string& format,
                     const Variant& value);
    void Pop_Notify(int32_t& cookie, std::string& location, std::string& format, Variant& value);
    void Push_MethodChange(int32_t cookie, const std::string& oldLocation,
                           const std::string& newLocation);
    void Pop_MethodChange(int32_t& cookie, std::string& oldLocation, std::string& newLocation);
    void unsubscribe();
    void finishDelivery();

    ComPtr<_clsTOFGlobals> globals_;
    ComPtr<IBrolDataAccess> driver_;
    ComPtr<Sink> sink_;
    ComPtr<IConnectionPoint> point_;
    uint32_t cookie_ = 0;

    std::deque<int32_t> m_colCookies;
    std::deque<std::string> m_colLocations;
    std::deque<Variant> m_colValues;
    std::deque<std::string> m_colFormats;
    std::deque<int32_t> m_colMethodChangeCookies;
    std::deque<std::string> m_colOldLocations;
    std::deque<std::string> m_colNewLocations;

    ComPtr<_clsTunePrefsXML> prefs_;
    bool capEnabled_ = false;
    int16_t cap_ = 0;
    std::unique_ptr<ITimer> timer_;
    bool released_ = false;
    bool delivering_ = false;
    ScopedConnection tick_;
    // Shared with the tick in progress: false once the buffer is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
