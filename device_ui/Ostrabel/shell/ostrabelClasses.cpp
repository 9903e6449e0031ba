// The tune library's classes in the class registry, registered when the
// library loads and revoked when it unloads.
#include "calibration/CalMassList.h"
#include "classRegistry.h"
#include "shell/AbortHelper.h"
#include "shell/TuneGlobals.h"
#include "tuneErrors.h"
#include "tuneFiles/clsTuneParamsXML.h"
#include "tuneFiles/clsTunePrefsXML.h"

namespace {

// A class whose construction raises (TuneGlobals binds the driver and reads
// the preferences when it is made): the creation fails with that error.
template <class T>
class RaisingClassFactory : public ClassFactory<T> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        try {
            return ClassFactory<T>::CreateInstance(outer, iid, object);
        } catch (const VbError& error) {
            return raiseVbError(error);
        }
    }
};

class OstrabelRegistrations {
  public:
    OstrabelRegistrations() {
        ClassRegistry& registry = ClassRegistry::instance();
        cookies_[0] = registry.registerClass<clsTunePrefsXML>(
            {CLSID_clsTunePrefsXML, kProgId_clsTunePrefsXML, "", "clsTunePrefsXML", "Apartment"});
        cookies_[1] = registry.registerClass<AbortHelper>(
            {CLSID_AbortHelper, kProgId_AbortHelper, "", "AbortHelper", "Apartment"});
        cookies_[2] = registry.registerClass<clsTuneParamsXML>({CLSID_clsTuneParamsXML,
                                                                kProgId_clsTuneParamsXML, "",
                                                                "clsTuneParamsXML", "Apartment"});
        cookies_[3] = registry.registerClass<CalMassList>(
            {CLSID_CalMassList, kProgId_CalMassList, "", "CalMassList", "Apartment"});
        cookies_[4] = registry.registerClass(
            {CLSID_TuneGlobals, kProgId_TuneGlobals, "", "TuneGlobals", "Apartment"},
            ComPtr<IClassFactory>(makeComObject<RaisingClassFactory<TuneGlobals>>()));
    }
    ~OstrabelRegistrations() {
        for (const ClassRegistry::Cookie cookie : cookies_)
            ClassRegistry::instance().revoke(cookie);
    }

  private:
    ClassRegistry::Cookie cookies_[5] = {};
};

const OstrabelRegistrations g_ostrabelRegistrations;

} // namespace
