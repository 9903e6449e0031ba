// The data instance's host notifications of the instrument state: each
// raises NotifyChanged(1, location, "VARIANT", value) on the sinks of the
// first driver object, and nothing while no driver object is attached.
#include "instance/CDataInstance.h"

extern CriticalSection g_csGlobal;

namespace {

void notifyFirstDriver(const CDataInstance& instance, const char* location, const Variant& value) {
    if (const ClientRef driver = instance.FindClient(0))
        driver->NotifyChanged(Bstr(location), Bstr(kNotifyTypeVariant), value);
}

Variant boolWord(bool on) {
    return Variant(static_cast<int16_t>(on ? VARIANT_TRUE : VARIANT_FALSE));
}

} // namespace

void CDataInstance::BrolNotifyCalibrateSolution() {
    notifyFirstDriver(*this, "CalibrateSolution", Variant(CalibrateSolution()));
}

void CDataInstance::BrolNotifyLCStreamToMS() {
    notifyFirstDriver(*this, "LCStreamToMS", boolWord(LCStreamToMS() != 0));
}

void CDataInstance::BrolNotifyAppiUvLampOn() {
    bool on;
    {
        CriticalSectionLock lock(g_csGlobal);
        on = m_bAppiLampOn;
    }
    notifyFirstDriver(*this, "APPIUVLampOn", boolWord(on));
}

void CDataInstance::BrolNotifyCurrentTimeSegmentChanged(int32_t ts) {
    notifyFirstDriver(*this, "CurrentTimeSegment", Variant(static_cast<double>(ts)));
}
