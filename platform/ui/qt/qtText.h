// Text between the form runtime's models (UTF-8 std::string) and Qt's
// widgets (QString). Used by the adapters of this folder.
#pragma once

#include <QString>

#include <string>

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}
