// The Source tab's rows (caption, setpoint box, units, then the actual's
// caption, reading and units where the row has an actual), grouped as the
// form's frames are (segment values, experiment values, MS TOF values), the
// multimode sub-mode box and the APPI lamp below them; and the "Stop Time"
// frame's two options with the stop-time box. The widgets follow their
// models; rows the models hide are hidden.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "UserControl1View.h"
#include "editorControls.h"
#include "sourcePage.h"

namespace {

constexpr int kBoxWidth = 90;
constexpr int kActualWidth = 80;

// The rows in the order the page shows them: the segment frame's, the
// experiment frame's (9 is the chamber current, an actual only), the MS TOF frame's.
constexpr int kRowOrder[] = {0, 1, 2, 3, 11, 12, 4, 5, 9, 10, 13, 6, 7, 8, 14};

std::string nameOf(const char* array, int row) {
    return std::string(array) + "(" + std::to_string(row) + ")";
}

} // namespace

void UserControl1View::fillSourceTab() {
    QWidget* source = page(ctl::tabMain, 2);
    if (!source)
        return;
    auto* column = new QVBoxLayout(source);
    column->setContentsMargins(8, 8, 8, 8);
    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(8);
    rows->setVerticalSpacing(4);
    int line = 0;
    for (int row : kRowOrder) {
        const bool collision = row == srcpage::kRowCollisionEnergy;
        const std::string members[] = {
            collision ? ctl::lblCollisionEnergy : srcpage::lblSourceName(row),
            srcpage::txtSource(row),
            collision ? ctl::lblCollisionEnergyUnit : srcpage::lblUnits1(row),
            nameOf("lblSourceName2", row),
            srcpage::lblSource(row),
            srcpage::lblUnits2(row),
        };
        // Row 14 has no actual (its caption is the shell's "lblSource(14)").
        const int places = collision ? 3 : 6;
        for (int place = 0; place < places; ++place) {
            QWidget* widget = make(members[place], source);
            if (!widget)
                continue;
            if (place == 1)
                widget->setFixedWidth(kBoxWidth);
            if (place == 4) {
                widget->setFixedWidth(kActualWidth);
                widget->setStyleSheet("border: 1px solid gray; padding: 1px;");
            }
            rows->addWidget(widget, line, place);
        }
        ++line;
    }
    rows->setColumnStretch(6, 1);
    column->addLayout(rows);
    auto* extras = new QHBoxLayout;
    extras->addWidget(make(srcpage::comboMMSources, source));
    extras->addWidget(make(srcpage::chkAPPIUVLamp, source));
    extras->addStretch(1);
    column->addLayout(extras);
    column->addStretch(1);
}

void UserControl1View::fillStopTimeFrame(QWidget* frame) {
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(2);
    column->addWidget(make(srcpage::optStopTime, frame));
    auto* time = new QHBoxLayout;
    time->addWidget(make(srcpage::txtStopTime, frame));
    time->addWidget(make(srcpage::lblStopTimeUnit, frame));
    column->addLayout(time);
    column->addWidget(make(srcpage::optNoLimit, frame));
}
