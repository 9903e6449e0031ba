// The server module: its trace object ("MSSPIMO") and the registration of its
// class, both made when the library loads; the registration is revoked when
// it unloads.
#include "CQvlMSSp.h"
#include "CTraceModule.h"
#include "Pendrowe.h"

const CTraceModule g_TraceModule("MSSPIMO");

const ClassInfo& qvlMSSpClassInfo() {
    static const ClassInfo info{CLSID_QvlMSSp, "Pendrowe.QvlMSSp.1", "Pendrowe.QvlMSSp",
                                "QvlMSSp Class", "Free"};
    return info;
}

namespace {

const ScopedClassRegistration g_qvlMSSpRegistration =
    scopedRegistration<CQvlMSSp>(qvlMSSpClassInfo());

} // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_QvlMSSp)
        return CLASS_E_CLASSNOTAVAILABLE;
    return ClassRegistry::instance().getClassObject(clsid, iid, object);
}

HRESULT DllCanUnloadNow() {
    return CQvlMSSp::comModule().canUnloadNow();
}
