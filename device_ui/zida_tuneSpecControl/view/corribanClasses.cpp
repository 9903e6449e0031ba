// The class ZIDATuneSpecCtl as libCorriban.so serves it: the control with
// its Qt view when the process has an application object (created on its
// GUI thread), without a window otherwise. Registered when the library loads.
#include <QApplication>
#include <QThread>

#include "TuneSpecView.h"
#include "ZIDATuneSpecCtl.h"
#include "qtExecutor.h"

namespace {

class ZIDATuneSpecCtlWithView : public ZIDATuneSpecCtl {
  public:
    ZIDATuneSpecCtlWithView() {
        QCoreApplication* application = QCoreApplication::instance();
        if (!qobject_cast<QApplication*>(application) ||
            QThread::currentThread() != application->thread())
            return;
        auto* view = new TuneSpecView(form(), std::make_shared<QtExecutor>());
        attachWindow(
            std::shared_ptr<void>(view, [](void* w) { delete static_cast<TuneSpecView*>(w); }),
            static_cast<QWidget*>(view));
    }
};

class CorribanRegistrations {
  public:
    CorribanRegistrations()
        : cookie_(ClassRegistry::instance().registerClass<ZIDATuneSpecCtlWithView>(
              tuneSpecCtlClassInfo())) {}
    ~CorribanRegistrations() { ClassRegistry::instance().revoke(cookie_); }

  private:
    ClassRegistry::Cookie cookie_;
};

const CorribanRegistrations g_corribanRegistrations;

} // namespace
