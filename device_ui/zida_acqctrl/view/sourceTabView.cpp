// The common area's "Stop Time" frame: its two options with the stop-time
// box and its unit. The widgets follow their models.
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "UserControl1View.h"
#include "sourcePage/sourcePage.h"

void UserControl1View::fillStopTimeFrame(QWidget* frame) {
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(2);
    // "Stop Time [box] min" on one line, "No Limit/As Pump" below it.
    auto* time = new QHBoxLayout;
    time->addWidget(make(srcpage::optStopTime, frame));
    time->addWidget(make(srcpage::txtStopTime, frame), 1);
    time->addWidget(make(srcpage::lblStopTimeUnit, frame));
    column->addLayout(time);
    column->addWidget(make(srcpage::optNoLimit, frame));
}
