// The control's Qt view (see TuneSpecView.h).
#include "TuneSpecView.h"

#include <QResizeEvent>
#include <cmath>

namespace {

constexpr float kTwipsPerPixel = 15.0f; // twips a pixel at 96 dpi

int pixels(float twips) {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

constexpr float kMargin = 60.0f; // twips between the panes and the control's edge
constexpr float kGap = 60.0f;    // twips between plots

} // namespace

TuneSpecView::TuneSpecView(TuneSpecForm& form, std::shared_ptr<Executor> guiExecutor,
                           QWidget* parent)
    : QWidget(parent), form_(form), spec_(new QWidget(this)), row1_(new QWidget(spec_)),
      row2_(new QWidget(spec_)), full_(new QtSpectrumPlot(guiExecutor, this)) {
    setObjectName("vsElasticMain");
    spec_->setObjectName("vsElasticSpec");
    row1_->setObjectName("vsElasticSpecRow1");
    row2_->setObjectName("vsElasticSpecRow2");
    full_->setObjectName("specPlotFull");
    for (int n = 0; n < kSmallPlots; ++n) {
        auto* plot = new QtSpectrumPlot(guiExecutor, n < 3 ? row1_ : row2_);
        plot->setObjectName(QString("specPlot(%1)").arg(n));
        small_[static_cast<size_t>(n)] = plot;
        form_.specPlot[static_cast<size_t>(n)].object = plot;
    }
    form_.specPlotFull.object = full_;
    form_.changed = [this] { follow(); };
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(212, 208, 200));
    setPalette(palette);
    resize(pixels(form_.vsElasticMain.width), pixels(form_.vsElasticMain.height));
    follow();
}

TuneSpecView::~TuneSpecView() {
    form_.changed = nullptr;
    for (FormPlot& plot : form_.specPlot)
        plot.object = nullptr;
    form_.specPlotFull.object = nullptr;
}

QWidget* TuneSpecView::pane(const char* name) const {
    return findChild<QWidget*>(name);
}

void TuneSpecView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const float width = static_cast<float>(event->size().width()) * kTwipsPerPixel;
    const float height = static_cast<float>(event->size().height()) * kTwipsPerPixel;
    form_.vsElasticMain.width = width;
    form_.vsElasticMain.height = height;
    // The spectrum pane and the full plot keep their designed share of the width.
    const float designed = 11055.0f + 7455.0f;
    const float inner = std::max(0.0f, width - 3 * kMargin);
    form_.vsElasticSpec.width = inner * 11055.0f / designed;
    form_.vsElasticSpec.height = std::max(0.0f, height - 2 * kMargin);
    form_.specPlotFull.left = 2 * kMargin + form_.vsElasticSpec.width;
    form_.specPlotFull.width = inner - form_.vsElasticSpec.width;
    form_.specPlotFull.height = form_.vsElasticSpec.height;
    // The rows keep their share of the height.
    const float rowsHeight = form_.vsElasticSpecRow1.height +
                             (form_.vsElasticSpecRow2.visible ? form_.vsElasticSpecRow2.height : 0);
    if (rowsHeight > 0 && form_.vsElasticSpecRow2.visible) {
        const float scale = form_.vsElasticSpec.height / rowsHeight;
        form_.vsElasticSpecRow1.height *= scale;
        form_.vsElasticSpecRow2.height *= scale;
    }
    form_.vsElasticSpecRow1.width = form_.vsElasticSpecRow2.width = form_.vsElasticSpec.width;
    form_.Resize();
    follow();
}

void TuneSpecView::follow() {
    const FormPane& spec = form_.vsElasticSpec;
    spec_->setGeometry(pixels(spec.left), pixels(spec.top), pixels(spec.width),
                       pixels(spec.height));
    const FormPlot& full = form_.specPlotFull;
    full_->setGeometry(pixels(full.left), pixels(full.top), pixels(full.width),
                       pixels(full.height));
    full_->setVisible(full.visible);
    const FormPane& r1 = form_.vsElasticSpecRow1;
    const FormPane& r2 = form_.vsElasticSpecRow2;
    row1_->setGeometry(0, 0, pixels(spec.width), pixels(r1.height));
    row1_->setVisible(r1.visible);
    // The lower row sits at the bottom of the spectrum pane.
    row2_->setGeometry(0, pixels(spec.height - r2.height), pixels(spec.width), pixels(r2.height));
    row2_->setVisible(r2.visible);
    placeRow(row1_, r1, 0);
    placeRow(row2_, r2, 3);
}

void TuneSpecView::placeRow(QWidget* row, const FormPane& pane, int first) {
    float total = 0.0f;
    int shown = 0;
    for (int n = first; n < first + 3; ++n) {
        const FormPlot& p = form_.specPlot[static_cast<size_t>(n)];
        if (p.visible) {
            total += std::max(0.0f, p.width);
            ++shown;
        }
    }
    const float rowWidth = static_cast<float>(row->width());
    const float gaps = static_cast<float>(std::max(0, shown - 1)) * pixels(kGap);
    float x = 0.0f;
    for (int n = first; n < first + 3; ++n) {
        const FormPlot& p = form_.specPlot[static_cast<size_t>(n)];
        QtSpectrumPlot* plot = small_[static_cast<size_t>(n)];
        plot->setVisible(p.visible);
        if (!p.visible)
            continue;
        const float share = total > 0.0f ? std::max(0.0f, p.width) / total : 1.0f / shown;
        const float w = (rowWidth - gaps) * share;
        plot->setGeometry(static_cast<int>(std::lround(x)), 0, static_cast<int>(std::lround(w)),
                          pixels(pane.height));
        x += w + static_cast<float>(pixels(kGap));
    }
}
