// Off-screen window pictures (screenshot.h).
#include "screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QWidget>
#include <cstdlib>

void useOffscreenPlatform() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

QImage grabWindow(QWidget& window) {
    QWidget& top = *window.window();
    QImage image = top.grab().toImage();
    QPainter painter(&image);
    const QPoint origin = top.mapToGlobal(QPoint(0, 0));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == &top || !widget->isVisible())
            continue;
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Popup && type != Qt::ToolTip)
            continue;
        painter.drawPixmap(widget->mapToGlobal(QPoint(0, 0)) - origin, widget->grab());
    }
    return image;
}

std::string screenshotFolder(const std::string& fallback) {
    const char* configured = std::getenv("QTOF_SCREENSHOT_FOLDER");
    return configured && *configured ? configured : fallback;
}

std::string saveScreenshot(QWidget& window, const std::string& name, const std::string& folder) {
    const QString dir = QString::fromStdString(folder);
    if (!QDir().mkpath(dir))
        return {};
    const QString path = QDir(dir).filePath(QString::fromStdString(name) + ".png");
    return grabWindow(window).save(path, "PNG") ? path.toStdString() : std::string();
}
