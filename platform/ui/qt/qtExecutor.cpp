// Tasks into the Qt event loop (qtExecutor.h).
#include "qtExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

bool QtExecutor::post(Task task) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !task)
        return false;
    return QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}
