// The abundance adjustment's window (AARTDialog.h).
#include "AARTDialog.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>

#include "calibration/frmAART.h"
#include "controlViews.h"

namespace {
constexpr double kLeastPoints = 8.0;
constexpr double kPointsStep = 0.5;
} // namespace

AARTDialog::AARTDialog(frmAART& form, QWidget* parent) : QDialog(parent) {
    setObjectName("frmAART");
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    setWindowTitle(
        QString::fromUtf8(frmAART::kCaption.data(), static_cast<int>(frmAART::kCaption.size())));
    setFixedSize(kAARTWidthTwips / kTwipsPerPixel, kAARTHeightTwips / kTwipsPerPixel);
    for (const TuneControlSpec& spec : frmAART::controls()) {
        QWidget* widget =
            createControlWidget(form.form().get<Control>(std::string(spec.name)), this);
        if (!widget)
            continue;
        widget->setGeometry(spec.rect.left / kTwipsPerPixel, spec.rect.top / kTwipsPerPixel,
                            spec.rect.width / kTwipsPerPixel, spec.rect.height / kTwipsPerPixel);
        QFont font(QString::fromUtf8(frmAART::kLabelFont.data(),
                                     static_cast<int>(frmAART::kLabelFont.size())));
        // Where the font is replaced by a wider one, the caption shrinks
        // until it fits its label whole.
        for (double points = frmAART::kLabelFontPoints; points >= kLeastPoints;
             points -= kPointsStep) {
            font.setPointSizeF(points);
            if (QFontMetrics(font).horizontalAdvance(widget->property("text").toString()) <=
                widget->width())
                break;
        }
        widget->setFont(font);
    }
    if (parent)
        move(parent->window()->geometry().center() - rect().center());
}
