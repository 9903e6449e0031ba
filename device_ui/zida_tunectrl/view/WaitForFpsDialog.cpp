// The equilibration countdown's dialog (WaitForFpsDialog.h).
#include "WaitForFpsDialog.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <map>
#include <string>

#include "AARTDialog.h"
#include "CalibrationDialogs.h"
#include "CalibrationReportPdf.h"
#include "calibration/frmAART.h"
#include "calibration/frmCalibrationReport.h"
#include "calibration/frmResidPlot.h"
#include "controlViews.h"
#include "engineering/frmIndexedSlicer.h"
#include "instrumentState/frmWaitForFastPolaritySwitching.h"
#include "instrumentState/frmWaitForReady.h"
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

WaitForReadyDialog::WaitForReadyDialog(frmWaitForReady& form, QWidget* parent) : QDialog(parent) {
    setObjectName("frmWaitForReady");
    setWindowTitle(QString::fromUtf8(frmWaitForReady::kCaption.data(),
                                     static_cast<int>(frmWaitForReady::kCaption.size())));
    setFixedSize(kWaitForReadyWidthTwips / kTwipsPerPixel,
                 kWaitForReadyHeightTwips / kTwipsPerPixel);
    for (const TuneControlSpec& spec : frmWaitForReady::controls()) {
        QWidget* widget =
            createControlWidget(form.form().get<Control>(std::string(spec.name)), this);
        if (!widget)
            continue;
        widget->setGeometry(spec.rect.left / kTwipsPerPixel, spec.rect.top / kTwipsPerPixel,
                            spec.rect.width / kTwipsPerPixel, spec.rect.height / kTwipsPerPixel);
        if (spec.name != "CancelButton") {
            QFont font("MS Sans Serif");
            font.setPointSizeF(9.75);
            font.setBold(spec.name == "lblProgress");
            widget->setFont(font);
            if (auto* label = qobject_cast<QLabel*>(widget))
                label->setWordWrap(true);
        }
    }
}

IndexedSlicerDialog::IndexedSlicerDialog(frmIndexedSlicer& form, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmIndexedSlicer");
    setWindowTitle(QString::fromUtf8(frmIndexedSlicer::kCaption.data(),
                                     static_cast<int>(frmIndexedSlicer::kCaption.size())));
    setFixedSize(kIndexedSlicerWidthTwips / kTwipsPerPixel,
                 kIndexedSlicerHeightTwips / kTwipsPerPixel);
    std::map<std::string, QWidget*> made;
    for (const TuneControlSpec& spec : frmIndexedSlicer::controls()) {
        const std::string name = tuneControlName(spec);
        const auto container = made.find(std::string(spec.container));
        QWidget* widget = createControlWidget(form.form().get<Control>(name),
                                              container == made.end() ? this : container->second);
        if (!widget)
            continue;
        widget->setGeometry(spec.rect.left / kTwipsPerPixel, spec.rect.top / kTwipsPerPixel,
                            spec.rect.width / kTwipsPerPixel, spec.rect.height / kTwipsPerPixel);
        made[name] = widget;
        // The headings and the two mode options are two lines tall: their
        // captions wrap at a blank where one line is too narrow.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setWordWrap(true);
        } else if (auto* option = qobject_cast<QRadioButton*>(widget);
                   option && spec.name == "optSlicerWidth") {
            const int room = widget->width() - option->iconSize().width() - 8;
            if (option->fontMetrics().horizontalAdvance(option->text()) > room)
                option->setText(option->text().replace(' ', '\n'));
        }
    }
}

void registerTuneDialogs() {
    static const bool registered = [] {
        installQtModalPresenter();
        registerModalDialog("frmWaitForFastPolaritySwitching", [](ModalForm&) -> QDialog* {
            return new WaitForFpsDialog(frmWaitForFastPolaritySwitching::instance());
        });
        registerModalDialog("frmWaitForReady", [](ModalForm&) -> QDialog* {
            frmWaitForReady* const showing = frmWaitForReady::showing();
            return showing ? new WaitForReadyDialog(*showing) : nullptr;
        });
        registerModalDialog("frmAART", [](ModalForm&) -> QDialog* {
            frmAART* const showing = frmAART::showing();
            return showing ? new AARTDialog(*showing) : nullptr;
        });
        registerModalDialog("frmCalibrationReport", [](ModalForm&) -> QDialog* {
            frmCalibrationReport* const showing = frmCalibrationReport::showing();
            return showing ? new CalibrationReportDialog(*showing) : nullptr;
        });
        registerModalDialog("frmResidPlot", [](ModalForm&) -> QDialog* {
            frmResidPlot* const showing = frmResidPlot::showing();
            return showing ? new ResidPlotDialog(*showing) : nullptr;
        });
        // The calibration report is written as a PDF when its dialog closes.
        static CalibrationReportPdfWriter pdfWriter;
        installCalibrationReportWriter(&pdfWriter);
        registerModalDialog("frmIndexedSlicer", [](ModalForm&) -> QDialog* {
            frmIndexedSlicer* const showing = frmIndexedSlicer::showing();
            return showing ? new IndexedSlicerDialog(*showing) : nullptr;
        });
        return true;
    }();
    (void)registered;
}
