// The form's panes and plots at their designed places and sizes (twips).
#include "tuneSpecForm.h"

namespace {

FormPane pane(float left, float top, float width, float height) {
    FormPane p;
    p.left = left;
    p.top = top;
    p.width = width;
    p.height = height;
    return p;
}

constexpr std::array<float, 3> kPlotLeft = {0.0f, 3720.0f, 7410.0f};
constexpr std::array<float, 3> kPlotWidth = {3660.0f, 3630.0f, 3645.0f};
constexpr float kRowHeight = 2850.0f;

} // namespace

TuneSpecForm::TuneSpecForm()
    : vsElasticMain(pane(0, 0, 18690, 5880)), vsElasticSpec(pane(60, 60, 11055, 5760)),
      vsElasticSpecRow1(pane(0, 0, 11055, kRowHeight)),
      vsElasticSpecRow2(pane(0, 2910, 11055, kRowHeight)) {
    for (int n = 0; n < kSmallPlots; ++n) {
        FormPane& p = specPlot[static_cast<size_t>(n)];
        p = pane(kPlotLeft[static_cast<size_t>(n % 3)], 0, kPlotWidth[static_cast<size_t>(n % 3)],
                 kRowHeight);
    }
    static_cast<FormPane&>(specPlotFull) = pane(11175, 60, 7455, 5760);
}

void TuneSpecForm::Resize() {
    if (!vsElasticSpecRow2.visible)
        vsElasticSpecRow1.height = vsElasticSpec.height;
}
