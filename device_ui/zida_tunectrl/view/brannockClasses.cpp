// The class zida_tunecntrl as libBrannock.so serves it: the control with its
// Qt view when the process has an application object (created on its GUI
// thread), without a window otherwise; the creation sequence runs as the
// container creates it, and an error the user did not ignore fails the
// creation. Registered when the library loads.
#include <QApplication>
#include <QThread>

#include "TunePanelView.h"
#include "classRegistry.h"
#include "zida_tunecntrl.h"

namespace {

class TuneControlFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ComPtr<zida_tunecntrl> control;
        const HRESULT hr = zida_tunecntrl::create(control);
        if (FAILED(hr))
            return hr;
        QCoreApplication* application = QCoreApplication::instance();
        if (qobject_cast<QApplication*>(application) &&
            QThread::currentThread() == application->thread()) {
            auto* view = new TunePanelView(*control);
            control->attachWindow(
                std::shared_ptr<void>(view, [](void* w) { delete static_cast<TunePanelView*>(w); }),
                static_cast<QWidget*>(view));
        }
        return control->rootQueryInterface(iid, object);
    }
    HRESULT LockServer(bool lock) override {
        lock ? zida_tunecntrl::comModule().lock() : zida_tunecntrl::comModule().unlock();
        return S_OK;
    }
};

class BrannockRegistrations {
  public:
    BrannockRegistrations()
        : cookie_(ClassRegistry::instance().registerClass(
              tuneControlClassInfo(), ComPtr<IClassFactory>(makeComObject<TuneControlFactory>()))) {
    }
    ~BrannockRegistrations() { ClassRegistry::instance().revoke(cookie_); }

  private:
    ClassRegistry::Cookie cookie_;
};

const BrannockRegistrations g_brannockRegistrations;

} // namespace
