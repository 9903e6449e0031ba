// The Qt view of an MS/MS page's CE chart model (ceCharts.h).
#pragma once

#include <QWidget>

#include "collisionEnergy/ceCharts.h"

// A chart widget that draws the model and follows its changes; the model
// must outlive it.
QWidget* makeCEChartView(CEChartModel& model, QWidget* parent);
