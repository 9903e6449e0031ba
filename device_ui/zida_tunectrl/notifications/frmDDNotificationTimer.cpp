// The notification buffer's subscription, queues and delivery tick.
#include "notifications/frmDDNotificationTimer.h"

#include <new>

#include "classRegistry.h"
#include "comObject.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "shell/tuneText.h"
#include "trace.h"
#include "tuneErrors.h"
#include "uiServices.h"
#include "vbcompat.h"

// The object the driver calls: it hands NotifyChanged and NotifyExchanged to
// the buffer while the buffer holds it, and nothing after.
class frmDDNotificationTimer::Sink : public ComObjectRoot, public IBrolNotifySink {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolNotifySink>, ComInterface<IDispatch, IBrolNotifySink>>;
    explicit Sink(frmDDNotificationTimer* owner) : owner_(owner) {}
    void detach() { owner_ = nullptr; }

    HRESULT InitConnection(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT NotifyCreated(int32_t, const Bstr&, const Bstr&, const Variant&) override {
        return S_OK;
    }
    HRESULT NotifyDeleted(int32_t, const Bstr&) override { return S_OK; }
    HRESULT NotifyMoved(int32_t, const Bstr&, const Bstr&) override { return S_OK; }
    HRESULT NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                          const Variant& value) override {
        if (owner_)
            owner_->m_pQvlMSDD_NotifyChanged(cookie, location.str(), format.str(), value);
        return S_OK;
    }
    HRESULT NotifyExchanged(int32_t cookie, const Bstr& oldLocation,
                            const Bstr& newLocation) override {
        if (owner_)
            owner_->m_pQvlMSDD_NotifyExchanged(cookie, oldLocation.str(), newLocation.str());
        return S_OK;
    }

  private:
    frmDDNotificationTimer* owner_;
};

using tunecalls::created;

namespace {

std::string preference(_clsTunePrefsXML& prefs, const char* name) {
    Bstr value;
    vbCheck(prefs.GetTunePreference(Bstr(name), false, &value));
    return value.str();
}

} // namespace

frmDDNotificationTimer::frmDDNotificationTimer() {
    globals_ = created<_clsTOFGlobals>(CLSID_clsTOFGlobals);
    vbCheck(globals_->Init());
    vbCheck(globals_->GetDeviceDriverPointer(driver_.put()));
    if (driver_) {
        // Subscribing on this thread: the driver's raises from its own
        // threads are posted here.
        ComPtr<IConnectionPointContainer> container;
        driver_.queryInterface(container);
        if (!container)
            throw VbError(91, "Object variable or With block variable not set");
        vbCheck(container->FindConnectionPoint(IBrolNotifySink::iid, point_.put()));
        sink_ = makeComObject<Sink>(this);
        vbCheck(point_->Advise(static_cast<IBrolNotifySink*>(sink_.get()), &cookie_));
    }
    try {
        prefs_ = created<_clsTunePrefsXML>(CLSID_clsTunePrefsXML);
        capEnabled_ = preference(*prefs_, "NotificationBufferMaxEnable") == "Yes";
        if (capEnabled_) {
            const VbResult<int16_t> cap = CInt(preference(*prefs_, "NotificationBufferMax"));
            if (!cap)
                throw cap.error();
            cap_ = cap.value();
            if (cap_ < 0) {
                TraceObj trace;
                trace.TR_ENTRY(1, "frmDDNotificationTimer.Form_Initialize");
                trace.TR_PRINT("Warning: NotificationBufferMax[" + std::to_string(cap_) +
                               "] is negative; every change will be dropped as with 0");
            }
        }
    } catch (...) {
        unsubscribe();
        throw;
    }
    timer_ = createTimer();
    timer_->setInterval(kDDNotificationIntervalMs);
    tick_ = timer_->Tick.connect([this] { timerDDNotifications_Timer(); });
    timer_->setEnabled(true);
}

frmDDNotificationTimer::~frmDDNotificationTimer() {
    *alive_ = false;
    if (timer_)
        timer_->setEnabled(false);
    unsubscribe();
}

void frmDDNotificationTimer::release() {
    released_ = true;
    if (timer_)
        timer_->setEnabled(false);
    unsubscribe();
    m_colCookies.clear();
    m_colLocations.clear();
    m_colFormats.clear();
    m_colValues.clear();
    m_colMethodChangeCookies.clear();
    m_colOldLocations.clear();
    m_colNewLocations.clear();
}

void frmDDNotificationTimer::unsubscribe() {
    if (sink_)
        sink_->detach();
    if (point_ && cookie_ != 0)
        point_->Unadvise(cookie_);
    cookie_ = 0;
    point_.reset();
    sink_.reset();
    driver_.reset();
}

void frmDDNotificationTimer::m_pQvlMSDD_NotifyChanged(int32_t dwCookie, const std::string& location,
                                                      const std::string& format,
                                                      const Variant& Value) {
    TraceObj trace;
    trace.TR_ENTRY(9, "frmDDNotificationTimer.m_pQvlMSDD_NotifyChanged");
    try {
        Push_Notify(dwCookie, location, format, Value);
    } catch (...) {
        showPrompt("Error occurred", "", PromptButtons::Ok);
    }
}

void frmDDNotificationTimer::m_pQvlMSDD_NotifyExchanged(int32_t dwCookie,
                                                        const std::string& oldLocation,
                                                        const std::string& newLocation) {
    TraceObj trace;
    trace.TR_ENTRY(1, "frmDDNotificationTimer.m_pQvlMSDD_NotifyExchanged");
    try {
        Push_MethodChange(dwCookie, oldLocation, newLocation);
    } catch (...) {
        showPrompt("Error occurred", "", PromptButtons::Ok);
    }
}

void frmDDNotificationTimer::Push_Notify(int32_t cookie, const std::string& location,
                                         const std::string& format, const Variant& value) {
    TraceObj trace;
    trace.TR_ENTRY(9, "frmDDNotificationTimer.Push_Notify");
    auto append = [&](ChangeField field, auto& list, const auto& item) {
        if (beforeAppend)
            beforeAppend(field);
        list.push_back(item);
    };
    ChangeField failed = ChangeField::Cookie;
    try {
        append(ChangeField::Cookie, m_colCookies, cookie);
        failed = ChangeField::Location;
        append(ChangeField::Location, m_colLocations, location);
        failed = ChangeField::Format;
        append(ChangeField::Format, m_colFormats, format);
        failed = ChangeField::Value;
        append(ChangeField::Value, m_colValues, value);
    } catch (...) {
        // The fields already appended come off the tails again; the
        // notification is dropped and the error goes no further.
        switch (failed) {
        case ChangeField::Cookie:
            trace.TR_PRINT("Adding Cookie[" + std::to_string(cookie) + "] failed.");
            break;
        case ChangeField::Location:
            trace.TR_PRINT("Adding Location[" + location + "] failed; removing Cookie.");
            m_colCookies.pop_back();
            break;
        case ChangeField::Format:
            trace.TR_PRINT("Adding Format[" + format + "] failed; removing Cookie and Location.");
            m_colCookies.pop_back();
            m_colLocations.pop_back();
            break;
        case ChangeField::Value:
            trace.TR_PRINT("Adding Value[" + tuneValueText(value) +
                           "]  failed; removing Cookie, Location, and Format.");
            m_colCookies.pop_back();
            m_colLocations.pop_back();
            m_colFormats.pop_back();
            break;
        }
    }
}

void frmDDNotificationTimer::Pop_Notify(int32_t& cookie, std::string& location, std::string& format,
                                        Variant& value) {
    TraceObj trace;
    trace.TR_ENTRY(9, "frmDDNotificationTimer.Pop_Notify");
    cookie = m_colCookies.front();
    m_colCookies.pop_front();
    location = std::move(m_colLocations.front());
    m_colLocations.pop_front();
    format = std::move(m_colFormats.front());
    m_colFormats.pop_front();
    value = std::move(m_colValues.front());
    m_colValues.pop_front();
}

void frmDDNotificationTimer::Push_MethodChange(int32_t cookie, const std::string& oldLocation,
                                               const std::string& newLocation) {
    TraceObj trace;
    trace.TR_ENTRY(9, "frmDDNotificationTimer.Push_MethodChange");
    m_colMethodChangeCookies.push_back(cookie);
    m_colOldLocations.push_back(oldLocation);
    m_colNewLocations.push_back(newLocation);
}

void frmDDNotificationTimer::Pop_MethodChange(int32_t& cookie, std::string& oldLocation,
                                              std::string& newLocation) {
    TraceObj trace;
    trace.TR_ENTRY(9, "frmDDNotificationTimer.Pop_MethodChange");
    cookie = m_colMethodChangeCookies.front();
    m_colMethodChangeCookies.pop_front();
    oldLocation = std::move(m_colOldLocations.front());
    m_colOldLocations.pop_front();
    newLocation = std::move(m_colNewLocations.front());
    m_colNewLocations.pop_front();
}

void frmDDNotificationTimer::finishDelivery() {
    delivering_ = false;
    if (!released_)
        timer_->setEnabled(true);
}

void frmDDNotificationTimer::timerDDNotifications_Timer() {
    TraceObj trace;
    trace.TR_ENTRY(9, "frmDDNotificationTimer.timerDDNotifications_Timer");
    // The holder may drop the buffer from inside its handler: nothing of
    // this object is touched after the raise once it has gone.
    const std::shared_ptr<bool> alive = alive_;
    try {
        if (capEnabled_) {
            // A negative cap trims to an empty queue, as 0 does.
            while (!m_colLocations.empty() && static_cast<int64_t>(m_colLocations.size()) > cap_) {
                int32_t cookie = 0;
                std::string location;
                std::string format;
                Variant value;
                Pop_Notify(cookie, location, format, value);
            }
        }
        if (!m_colLocations.empty()) {
            timer_->setEnabled(false);
            int32_t cookie = 0;
            std::string location;
            std::string format;
            Variant value;
            Pop_Notify(cookie, location, format, value);
            delivering_ = true;
            DeviceDriverNotificationOfChange(cookie, location, format, value);
            if (*alive)
                finishDelivery();
        } else if (!m_colOldLocations.empty()) {
            timer_->setEnabled(false);
            int32_t cookie = 0;
            std::string oldLocation;
            std::string newLocation;
            Pop_MethodChange(cookie, oldLocation, newLocation);
            delivering_ = true;
            DeviceDriverSignalingMethodChanged(cookie, oldLocation, newLocation);
            if (*alive)
                finishDelivery();
        }
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in timerDDNotifications_Timer(): " + error.description());
        if (*alive)
            finishDelivery();
    } catch (const std::bad_alloc&) {
        trace.TR_PRINT("error[7] in timerDDNotifications_Timer(): Out of memory");
        if (*alive)
            finishDelivery();
    }
}
