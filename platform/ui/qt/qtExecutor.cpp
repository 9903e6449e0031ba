// Tasks into the Qt event loop (qtExecutor.h).
#include "qtExecutor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

bool QtExecutor::post(Task task) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !task)
        return false;
    return QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

void waitForQtEvents(unsigned waitMs) {
    QTimer slice;
    slice.setSingleShot(true);
    slice.start(static_cast<int>(waitMs));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}
