// System colour indexes to palette roles (qtColours.h).
#include "qtColours.h"

namespace {
// The indexes of the platform's system colours that editor panels use.
constexpr int kScrollBar = 0;
constexpr int kBackground = 1;
constexpr int kActiveCaption = 2;
constexpr int kMenu = 4;
constexpr int kWindow = 5;
constexpr int kWindowFrame = 6;
constexpr int kMenuText = 7;
constexpr int kWindowText = 8;
constexpr int kCaptionText = 9;
constexpr int kHighlight = 13;
constexpr int kHighlightText = 14;
constexpr int kButtonFace = 15;
constexpr int kButtonShadow = 16;
constexpr int kGrayText = 17;
constexpr int kButtonText = 18;
constexpr int kButtonHighlight = 20;
constexpr int kInfoText = 23;
constexpr int kInfoBackground = 24;
} // namespace

QPalette::ColorRole systemColorRole(OleColor color) {
    if (!isSystemColor(color))
        return QPalette::NoRole;
    switch (systemColorIndex(color)) {
    case kScrollBar:
    case kButtonFace:
    case kMenu:
    case kBackground:
        return QPalette::Button;
    case kActiveCaption:
    case kHighlight:
        return QPalette::Highlight;
    case kWindow:
        return QPalette::Base;
    case kWindowFrame:
    case kButtonShadow:
        return QPalette::Dark;
    case kMenuText:
    case kWindowText:
        return QPalette::Text;
    case kCaptionText:
    case kHighlightText:
        return QPalette::HighlightedText;
    case kGrayText:
        return QPalette::PlaceholderText;
    case kButtonText:
        return QPalette::ButtonText;
    case kButtonHighlight:
        return QPalette::Light;
    case kInfoText:
        return QPalette::ToolTipText;
    case kInfoBackground:
        return QPalette::ToolTipBase;
    default:
        return QPalette::NoRole;
    }
}

QColor toQColor(OleColor color, const QPalette& palette) {
    if (isSystemColor(color)) {
        const QPalette::ColorRole role = systemColorRole(color);
        return role == QPalette::NoRole ? palette.color(QPalette::Window) : palette.color(role);
    }
    return QColor(colorRed(color), colorGreen(color), colorBlue(color));
}
