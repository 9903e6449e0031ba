// Screenshots of windows without a display: useOffscreenPlatform() makes
// the application about to be created draw off screen (QT_QPA_PLATFORM=
// offscreen unless a platform was chosen), grabWindow() paints a window with
// the popups open over it (menus, drop-downs) at their places, and
// saveScreenshot() writes that picture as NAME.png into a folder:
// QTOF_SCREENSHOT_FOLDER when set, else the folder given (tests pass one in
// their build tree). Called on the GUI thread.
#pragma once

#include <QImage>
#include <string>

class QWidget;

void useOffscreenPlatform();
QImage grabWindow(QWidget& window);
// The folder screenshots go to: QTOF_SCREENSHOT_FOLDER, else fallback.
std::string screenshotFolder(const std::string& fallback);
// Saves the window's picture; answers the file's path, "" when it could not
// be written.
std::string saveScreenshot(QWidget& window, const std::string& name, const std::string& folder);
