// The calibration library's class in the class registry, registered when the
// library loads and revoked when it unloads. A creation that raises (the
// member objects, the settling time) fails with that error.
#include "TofCalibrator.h"
#include "classRegistry.h"
#include "tuneErrors.h"

namespace {

class TofCalibratorFactory : public ClassFactory<TofCalibrator> {
  public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        try {
            return ClassFactory<TofCalibrator>::CreateInstance(outer, iid, object);
        } catch (const VbError& error) {
            return raiseVbError(error);
        }
    }
};

class VemmacorRegistrations {
  public:
    VemmacorRegistrations()
        : cookie_(ClassRegistry::instance().registerClass(
              {CLSID_TofCalibrator, kProgId_TofCalibrator, "", "TofCalibrator", "Apartment"},
              ComPtr<IClassFactory>(makeComObject<TofCalibratorFactory>()))) {}
    ~VemmacorRegistrations() { ClassRegistry::instance().revoke(cookie_); }
    VemmacorRegistrations(const VemmacorRegistrations&) = delete;
    VemmacorRegistrations& operator=(const VemmacorRegistrations&) = delete;

  private:
    ClassRegistry::Cookie cookie_;
};

const VemmacorRegistrations g_vemmacorRegistrations;

} // namespace
