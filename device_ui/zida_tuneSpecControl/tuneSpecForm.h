// The control's form as a container model: the panes and plots with the
// container properties the control sets (visible, width, height, in the
// form's units, twips) and, for each plot, the plot object it holds. The
// view follows the model and writes the panes' sizes back on a resize. Owned
// by the control; touched on its thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "SpectrumPlot.h"

inline constexpr int kSmallPlots = 6;

struct FormPane {
    bool visible = true;
    float left = 0.0f, top = 0.0f;
    float width = 0.0f, height = 0.0f;
};

struct FormPlot : FormPane {
    // The control's Object; null until the view (or a test) puts a plot here.
    SpectrumPlot* object = nullptr;
};

struct TuneSpecForm {
    TuneSpecForm();

    FormPane vsElasticMain, vsElasticSpec, vsElasticSpecRow1, vsElasticSpecRow2;
    std::array<FormPlot, kSmallPlots> specPlot;
    FormPlot specPlotFull;

    // Told after the control may have changed the layout (the view follows).
    std::function<void()> changed;

    // On every resize of the control: with the lower row hidden the upper
    // row takes the height of the spectrum pane.
    void Resize();
};
