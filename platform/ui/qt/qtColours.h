// The form runtime's colours on Qt: a plain OLE colour (0x00BBGGRR) becomes
// the same QColor; a system colour (0x80000000 | index) becomes the role of
// the widget's palette that stands for it (window background: Base, button
// face: Button, window text: Text, ...). Used by every adapter of this folder.
#pragma once

#include <QColor>
#include <QPalette>

#include "colours.h"

QColor toQColor(OleColor color, const QPalette& palette);
// The palette role a system colour stands for, QPalette::NoRole for a plain
// colour or an index this view does not know.
QPalette::ColorRole systemColorRole(OleColor color);
