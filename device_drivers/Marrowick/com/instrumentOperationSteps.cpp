// The data instance's update after a method load (see instrumentOperationSteps.h).
#include "com/instrumentOperationSteps.h"

#include "CTraceScope.h"
#include "com/variantValues.h"
#include "instance/CMSStates.h"

namespace {

// Set while the method object holds no method the firmware may take.
inline constexpr int32_t kNotReadyMethodPending = 0x2000;

} // namespace

bool isTrueSetpoint(const Variant& value) {
    double number = 0.0;
    return asDouble(value, &number) && number == -1.0;
}

bool isNonZeroSetpoint(const Variant& value) {
    double number = 0.0;
    return asDouble(value, &number) && number != 0.0;
}

HRESULT bringUpToDateAfterLoad(CDataInstance& instance, bool notifySegment) {
    CTraceScope scope(2, "CMarrowick::UpdateAfterMethodLoad");
    instance.UpdateNotReadyStates(kNotReadyTemperature, 0);
    if (instance.CurrentTimeSegment() != 0) {
        instance.SetCurrentTimeSegment(0);
        instance.UpdateMSMSMode();
        if (notifySegment)
            instance.BrolNotifyCurrentTimeSegmentChanged(0);
    }
    const int32_t ts = instance.CurrentTimeSegment();
    instance.PutDisplayTimeSegment(ts);
    HRESULT hr = instance.UpdateCentroidThresholds(ts);
    if (FAILED(hr))
        return hr;
    instance.UpdateNotReadyStates(kNotReadyMethodPending, 0);
    if (FAILED(hr = instance.UpdateIonSource()))
        return hr;
    if (FAILED(hr = instance.UpdateStorageMode()))
        return hr;
    instance.UpdateFastPolarityState();
    if (FAILED(hr = instance.NewTimeSegment()))
        return hr;
    return instance.UpdateDDEForTimeSegment(0);
}
