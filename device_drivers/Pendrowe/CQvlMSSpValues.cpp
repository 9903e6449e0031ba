// The method object's change notifications and its setpoint values. A
// notification is fired on the changing thread after the data lock is
// released: each connected sink is fetched under the COM lock alone and
// called with no lock held, so a sink may call back into the object.
#include "CQvlMSSp.h"
#include "CTraceScope.h"
#include "locationWords.h"

namespace {

constexpr int32_t kNotifyLevel = 3;

std::string elementTypeText(VARTYPE vt) {
    return std::to_string(vt & VT_TYPEMASK);
}

// How a notification's value is traced.
void traceValue(CTraceScope& scope, const std::string& location, const Variant& value) {
    const char* at = location.c_str();
    switch (value.vt()) {
    case VT_I2:
        scope.TracePrint("%s = (VT_I2) %d", at, value.iVal());
        break;
    case VT_I4:
        scope.TracePrint("%s = (VT_I4) %d", at, value.lVal());
        break;
    case VT_R8:
        scope.TracePrint("%s = (VT_R8) %f", at, value.dblVal());
        break;
    case VT_BSTR:
        scope.TracePrint("%s = %s", at, value.bstrVal().c_str());
        break;
    case VT_BOOL:
        scope.TracePrint("%s = %s", at, value.boolVal() ? "TRUE" : "FALSE");
        break;
    default:
        if (value.vt() & VT_ARRAY)
            scope.TracePrint("%s = Array of %s", at, elementTypeText(value.vt()).c_str());
        else
            scope.TracePrint("%s = Unknown", at);
    }
}

// A special setpoint's value as a number (a role without a setpoint reads 0).
HRESULT specialValue(const CQvlMSMethod& method, int32_t index, int32_t ts, int32_t ss,
                     int32_t* number) {
    *number = 0;
    if (index < 0)
        return S_OK;
    Variant value;
    const HRESULT hr = method.GetValue(index, ts, ss, &value);
    if (FAILED(hr))
        return hr;
    switch (value.vt()) {
    case VT_I2:
        *number = value.iVal();
        break;
    case VT_I4:
        *number = value.lVal();
        break;
    case VT_BOOL:
        *number = value.boolVal();
        break;
    default:
        break;
    }
    return S_OK;
}

bool isInteger(const Variant& value) {
    return value.vt() == VT_I2 || value.vt() == VT_I4;
}

int32_t integerOf(const Variant& value) {
    return value.vt() == VT_I2 ? value.iVal() : value.lVal();
}

// A copy of the value that answers E_UNEXPECTED instead of letting an
// allocation failure leave the object.
template <class Store>
HRESULT guarded(Store store) {
    try {
        return store();
    } catch (const std::exception&) {
        return E_UNEXPECTED;
    }
}

} // namespace

// ---- notifiers

HRESULT CQvlMSSp::fire(const std::string& location, const Variant& value) {
    return notifySink_.raise([location = Bstr(location), value](IBrolNotifySink& sink) {
        return sink.NotifyChanged(kNotifyCookie, location, Bstr(kNotifyTypeVariant), value);
    });
}

// One notification: its scope, the trace of the location with its value
// (a parameter value by its type, a start time or count by itself, a
// deletion bare), then every sink.
void CQvlMSSp::notify(const char* scopeName, const std::string& location, const Variant& value,
                      NotifyTrace trace) {
    CTraceScope scope(kNotifyLevel, scopeName);
    switch (trace) {
    case NotifyTrace::Value:
        traceValue(scope, location, value);
        break;
    case NotifyTrace::Number:
        if (value.vt() == VT_I4)
            scope.TracePrint("%s = %d", location.c_str(), value.lVal());
        else
            scope.TracePrint("%s = %f", location.c_str(), value.dblVal());
        break;
    case NotifyTrace::Bare:
        scope.TracePrint("%s", location.c_str());
        break;
    }
    fire(location, value);
}

void CQvlMSSp::BrolNotifyParameterChanged(int32_t index, int32_t ts, int32_t ss,
                                          const Variant& value) {
    notify("CQvlMSSp::BrolNotifyParameterChanged",
           formatLocation(kWordParameterValueFromIndex, {index, ts, ss}), value,
           NotifyTrace::Value);
}

void CQvlMSSp::BrolNotifyTimeSegmentCreated(int32_t ts, double start) {
    notify("CQvlMSSp::BrolNotifyTimeSegmentCreated", formatLocation(kWordAddTimeSegment, {ts}),
           Variant(start), NotifyTrace::Number);
}

void CQvlMSSp::BrolNotifyTimeSegmentDeleted(int32_t ts) {
    notify("CQvlMSSp::BrolNotifyTimeSegmentDeleted", formatLocation(kWordDeleteTimeSegment, {ts}),
           Variant(), NotifyTrace::Bare);
}

void CQvlMSSp::BrolNotifyNewMethod() {
    CTraceScope scope(kNotifyLevel, "CQvlMSSp::BrolNotifyNewMethod");
    scope.TracePrint("%s, %s", locationWord(kWordOldMethod), locationWord(kWordNewMethod));
    notifySink_.raise([oldWord = Bstr(locationWord(kWordOldMethod)),
                       newWord = Bstr(locationWord(kWordNewMethod))](IBrolNotifySink& sink) {
        return sink.NotifyExchanged(kNotifyCookie, oldWord, newWord);
    });
}

void CQvlMSSp::BrolNotifyChromatogramChanged(int32_t index) {
    notify("CQvlMSSp::BrolNotifyChromatogramChanged", formatLocation(kWordModifiedSignal),
           Variant(static_cast<double>(index)), NotifyTrace::Number);
}

void CQvlMSSp::BrolNotifyChromatogramDelete(int32_t index) {
    notify("CQvlMSSp::BrolNotifyChromatogramDelete", formatLocation(kWordDeleteSignal, {index}),
           Variant(), NotifyTrace::Bare);
}

void CQvlMSSp::BrolNotifyChromatogramCreated(int32_t index) {
    notify("CQvlMSSp::CQvlMSSp::BrolNotifyChromatogramCreated", formatLocation(kWordAddSignal),
           Variant(static_cast<double>(index)), NotifyTrace::Number);
}

void CQvlMSSp::BrolNotifyDDEValueChanged(int32_t segment, int32_t index, const Variant& value) {
    notify("CQvlMSSp::BrolNotifyDDEValueChanged", formatLocation(kWordDDEValues, {segment, index}),
           value, NotifyTrace::Value);
}

void CQvlMSSp::BrolNotifyStartTimeSegmentChanged(int32_t ts, double start) {
    notify("CQvlMSSp::BrolNotifyStartTimeSegmentChanged",
           formatLocation(kWordStartTimeSegment, {ts}), Variant(start), NotifyTrace::Number);
}

void CQvlMSSp::BrolNotifyScanSegmentCreated(int32_t ts, int32_t count) {
    notify("CQvlMSSp::BrolNotifyScanSegmentCreated", formatLocation(kWordAddScanSegment, {ts}),
           Variant(count), NotifyTrace::Number);
}

void CQvlMSSp::BrolNotifyScanSegmentDeleted(int32_t ts) {
    notify("CQvlMSSp::BrolNotifyScanSegmentDeleted", formatLocation(kWordDeleteScanSegment, {ts}),
           Variant(), NotifyTrace::Bare);
}

// ---- setpoint values

HRESULT CQvlMSSp::polarityBank(int32_t index, int32_t ts, int32_t ss, bool tuneView, bool hasFPS,
                               int32_t* bank) {
    int32_t switchValue = 0;
    if (tuneView)
        specialValue(*tune_, specialIndexes_[kRoleTunePolaritySwitch], 0, 0, &switchValue);
    else
        specialValue(*acquisition_, specialIndexes_[kRoleAcquisitionPolaritySwitch], ts, ss,
                     &switchValue);
    const bool fastSwitching = switchValue == -1;
    int32_t polarity = 0;
    VARIANT_BOOL dependent = VARIANT_FALSE;
    HRESULT hr = setpoints_->SetpointIsPolarityDependent(index, &dependent);
    if (FAILED(hr))
        return hr;
    if (dependent) {
        if (tuneView) {
            hr = specialValue(*tune_, specialIndexes_[kRoleTunePolarity], 0, 0, &polarity);
            if (SUCCEEDED(hr) && fastSwitching && ss == 1)
                polarity = polarity == 0 ? 1 : 0;
        } else {
            hr = specialValue(*acquisition_, specialIndexes_[kRoleAcquisitionPolarity], ts, ss,
                              &polarity);
        }
        if (FAILED(hr))
            return hr;
    }
    if (fastSwitching && hasFPS)
        polarity += 2;
    *bank = polarity;
    return S_OK;
}

namespace {

// The view a value is read or written for: tune unless a 16-bit view
// context is given (0 acquisition, any other value tune).
bool tuneViewOf(CTraceScope& scope, const Variant& viewContext) {
    if (viewContext.vt() != VT_I2)
        return true;
    scope.TracePrint("Overriding view context from tune to %d", viewContext.iVal());
    return viewContext.iVal() != 0;
}

bool flagOf(IQvlMSSetpoints& setpoints,
            HRESULT (IQvlMSSetpoints::*question)(int32_t, VARIANT_BOOL*), int32_t index,
            HRESULT* hr) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    *hr = (setpoints.*question)(index, &answer);
    return SUCCEEDED(*hr) && answer != VARIANT_FALSE;
}

} // namespace

HRESULT CQvlMSSp::GetSetpointValue(int32_t index, int32_t ts, int32_t ss,
                                   const Variant& viewContext, Variant* value) {
    CTraceScope scope(kValueLevel, "CQvlMSSp::GetSetpointValue");
    if (!value || !setpoints_)
        return E_POINTER;
    const bool tuneView = tuneViewOf(scope, viewContext);
    HRESULT hr = S_OK;
    const bool tuneDependent =
        flagOf(*setpoints_, &IQvlMSSetpoints::SetpointIsTuneDependent, index, &hr);
    if (FAILED(hr))
        return hr;
    if (!tuneDependent) {
        if (ts > 0) {
            const bool timeDependent =
                flagOf(*setpoints_, &IQvlMSSetpoints::SetpointIsTimeSegmentDependent, index, &hr);
            if (FAILED(hr))
                return hr;
            if (!timeDependent)
                ts = ss = 0;
        }
        if (ss > 0) {
            const bool scanDependent =
                flagOf(*setpoints_, &IQvlMSSetpoints::SetpointIsScanSegmentDependent, index, &hr);
            if (FAILED(hr))
                return hr;
            if (!scanDependent)
                ss = 0;
        }
        CriticalSectionLock lock(dataLock_);
        return acquisition_->GetValue(index, ts, ss, value);
    }
    VARIANT_BOOL fps = VARIANT_FALSE;
    const bool hasFPS = SUCCEEDED(setpoints_->SetpointHasFPSValues(index, &fps)) && fps;
    CriticalSectionLock lock(dataLock_);
    int32_t bank = 0;
    hr = polarityBank(index, ts, ss, tuneView, hasFPS, &bank);
    if (FAILED(hr))
        return hr;
    hr = tune_->GetValue(index, 0, bank, value);
    if (isInteger(*value))
        scope.TracePrint("GetSetpointValue: SetpointIndex=%d, Polarity=%d, Value = %d", index, bank,
                         integerOf(*value));
    else
        scope.TracePrint("GetSetpointValue: SetpointIndex=%d, Polarity=%d, Value = %f", index, bank,
                         value->vt() == VT_R8 ? value->dblVal() : 0.0);
    return hr;
}

HRESULT CQvlMSSp::PutSetpointValue(int32_t index, int32_t ts, int32_t ss,
                                   const Variant& viewContext, const Variant& value) {
    CTraceScope scope(kValueLevel, "CQvlMSSp::PutSetpointValue");
    if (!setpoints_)
        return E_POINTER;
    const bool tuneView = tuneViewOf(scope, viewContext);
    HRESULT hr = S_OK;
    const bool tuneDependent =
        flagOf(*setpoints_, &IQvlMSSetpoints::SetpointIsTuneDependent, index, &hr);
    if (FAILED(hr))
        return hr;
    bool changed = false;
    Variant stored;
    int32_t notifyTs = ts;
    int32_t notifySs = ss;
    if (tuneDependent) {
        VARIANT_BOOL fps = VARIANT_FALSE;
        const bool hasFPS = SUCCEEDED(setpoints_->SetpointHasFPSValues(index, &fps)) && fps;
        scope.TracePrint("Going into Critical Sections: SetpointIndex=%d", index);
        {
            CriticalSectionLock lock(dataLock_);
            hr = guarded([&] {
                int32_t bank = 0;
                HRESULT result = polarityBank(index, ts, ss, tuneView, hasFPS, &bank);
                int32_t flag = 0;
                if (SUCCEEDED(result))
                    result = tune_->PutValue(index, 0, bank, value, kStoreTune, &flag, false);
                changed = SUCCEEDED(result) && flag;
                if (changed) {
                    tune_->GetValue(index, 0, bank, &stored);
                    if (isInteger(stored))
                        scope.TracePrint("PutSetpointValue: SetpointIndex=%d, Polarity=%d, Value "
                                         "= %d",
                                         index, bank, integerOf(stored));
                    else
                        scope.TracePrint("PutSetpointValue: SetpointIndex=%d, Polarity=%d, Value "
                                         "= %f",
                                         index, bank, stored.vt() == VT_R8 ? stored.dblVal() : 0.0);
                    acquisition_->SetModified(true);
                }
                return result;
            });
        }
        if (hr == E_UNEXPECTED)
            scope.TracePrint("put_SetpointValue() in tune failed");
        scope.TracePrint("Left Critical Sections: SetpointIndex=%d", index);
    } else {
        const bool timeDependent =
            flagOf(*setpoints_, &IQvlMSSetpoints::SetpointIsTimeSegmentDependent, index, &hr);
        if (FAILED(hr))
            return hr;
        const bool scanDependent =
            flagOf(*setpoints_, &IQvlMSSetpoints::SetpointIsScanSegmentDependent, index, &hr);
        if (FAILED(hr))
            return hr;
        if (!timeDependent)
            notifyTs = 0;
        if (!scanDependent)
            notifySs = 0;
        scope.TracePrint("Going into Critical Sections: SetpointIndex=%d", index);
        {
            CriticalSectionLock lock(dataLock_);
            hr = guarded([&] {
                const int32_t first = timeDependent ? ts : 0;
                const int32_t last =
                    timeDependent ? ts : acquisition_->GetNumberOfTimeSegments() - 1;
                for (int32_t t = first; t <= last; ++t) {
                    int32_t scans = 1;
                    if (!scanDependent && FAILED(acquisition_->GetNumberOfScanSegments(t, &scans)))
                        return E_INVALIDARG;
                    const int32_t firstScan = scanDependent ? ss : 0;
                    const int32_t lastScan = scanDependent ? ss : scans - 1;
                    for (int32_t s = firstScan; s <= lastScan; ++s) {
                        int32_t flag = 0;
                        const HRESULT result = acquisition_->PutValue(
                            index, t, s, value, kStoreAcquisition, &flag, false);
                        if (FAILED(result))
                            return result;
                        changed = flag != 0;
                        if (changed) {
                            acquisition_->SetModified(true);
                            acquisition_->GetValue(index, t, s, &stored);
                        }
                    }
                }
                return S_OK;
            });
        }
        if (hr == E_UNEXPECTED)
            scope.TracePrint("put_SetpointValue() in acquisition failed");
        scope.TracePrint("Leaving Critical Sections: SetpointIndex=%d", index);
    }
    if (hr == S_OK && changed)
        BrolNotifyParameterChanged(index, notifyTs, notifySs, stored);
    scope.TracePrint("hr=0x%x", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CQvlMSSp::get_SetpointValue(int32_t index, int32_t ts, int32_t ss, Variant* value) {
    CTraceScope scope(kWrapperLevel, "get_SetpointValue");
    return GetSetpointValue(index, ts, ss, Variant(), value);
}

HRESULT CQvlMSSp::put_SetpointValue(int32_t index, int32_t ts, int32_t ss, const Variant& value) {
    CTraceScope scope(kWrapperLevel, "CQvlMSSp_put_SetpointValue");
    return PutSetpointValue(index, ts, ss, Variant(), value);
}

HRESULT CQvlMSSp::get_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                                  int16_t viewContext, Variant* value) {
    CTraceScope scope(kWrapperLevel, "get_SetpointValueForViewContext");
    return GetSetpointValue(index, ts, ss, Variant(viewContext), value);
}

HRESULT CQvlMSSp::put_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                                  int16_t viewContext, const Variant& value) {
    CTraceScope scope(kWrapperLevel, "put_SetpointValueForViewContext");
    return PutSetpointValue(index, ts, ss, Variant(viewContext), value);
}
