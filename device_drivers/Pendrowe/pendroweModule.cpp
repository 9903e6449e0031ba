// The server module: its trace object ("MSSPIMO") and the registration of its
// classes, all made when the library loads; the registration is revoked when
// it unloads.
#include "CMSSignalObject.h"
#include "CQvlMSSp.h"
#include "CTraceScope.h"
#include "Pendrowe.h"

const CTraceModule g_MethodObjectTraceModule("MSSPIMO");

const ClassInfo& qvlMSSpClassInfo() {
    static const ClassInfo info{CLSID_QvlMSSp, "Pendrowe.QvlMSSp.1", "Pendrowe.QvlMSSp",
                                "QvlMSSp Class", "Free"};
    return info;
}

const ClassInfo& msSignalObjectClassInfo() {
    static const ClassInfo info{CLSID_MSSignalObject, "Pendrowe.MSSignalObject.1",
                                "Pendrowe.MSSignalObject", "MSSignalObject Class", "Free"};
    return info;
}

namespace {

const ScopedClassRegistration g_qvlMSSpRegistration =
    scopedRegistration<CQvlMSSp>(qvlMSSpClassInfo());
const ScopedClassRegistration g_msSignalObjectRegistration =
    scopedRegistration<CMSSignalObject>(msSignalObjectClassInfo());

} // namespace

HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (clsid != CLSID_QvlMSSp && clsid != CLSID_MSSignalObject)
        return CLASS_E_CLASSNOTAVAILABLE;
    return ClassRegistry::instance().getClassObject(clsid, iid, object);
}

HRESULT DllCanUnloadNow() {
    return CQvlMSSp::comModule().canUnloadNow() == S_OK &&
                   CMSSignalObject::comModule().canUnloadNow() == S_OK
               ? S_OK
               : S_FALSE;
}
