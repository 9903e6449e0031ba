// The equilibration countdown's dialog (WaitForFpsDialog.h).
#include "WaitForFpsDialog.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>

#include "controlViews.h"
#include "frmWaitForFastPolaritySwitching.h"
#include "modalDialogs.h"

namespace {
constexpr double kLabel1PointSize = 14.25;
} // namespace

WaitForFpsDialog::WaitForFpsDialog(frmWaitForFastPolaritySwitching& form, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmWaitForFastPolaritySwitching");
    setWindowTitle(
        QString::fromUtf8(frmWaitForFastPolaritySwitching::kCaption.data(),
                          static_cast<int>(frmWaitForFastPolaritySwitching::kCaption.size())));
    setFixedSize(kWaitForFpsWidthTwips / kTwipsPerPixel, kWaitForFpsHeightTwips / kTwipsPerPixel);
    for (const TuneControlSpec& spec : frmWaitForFastPolaritySwitching::controls()) {
        QWidget* widget =
            createControlWidget(form.form().get<Control>(std::string(spec.name)), this);
        if (!widget)
            continue;
        widget->setGeometry(spec.rect.left / kTwipsPerPixel, spec.rect.top / kTwipsPerPixel,
                            spec.rect.width / kTwipsPerPixel, spec.rect.height / kTwipsPerPixel);
        if (spec.name == "Label1") {
            QFont font("Arial");
            font.setPointSizeF(kLabel1PointSize);
            widget->setFont(font);
            if (auto* label = qobject_cast<QLabel*>(widget))
                label->setWordWrap(true);
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

void registerTuneDialogs() {
    static const bool registered = [] {
        installQtModalPresenter();
        registerModalDialog("frmWaitForFastPolaritySwitching", [](ModalForm&) -> QDialog* {
            return new WaitForFpsDialog(frmWaitForFastPolaritySwitching::instance());
        });
        return true;
    }();
    (void)registered;
}
