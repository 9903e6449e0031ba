// The spectrum plot on Qt Charts (see QtSpectrumPlot.h).
#include "QtSpectrumPlot.h"

#include <QChart>
#include <QLineSeries>
#include <QPaintEvent>
#include <QValueAxis>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "tuneErrors.h"

namespace {

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const QColor kTraceColour(0, 0, 160);
const QColor kGreyedColour(150, 150, 150);
const QColor kBackground(255, 255, 255);
const QColor kGreyedBackground(228, 228, 228);

QString number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

} // namespace

QtSpectrumPlot::QtSpectrumPlot(std::shared_ptr<Executor> guiExecutor, QWidget* parent)
    // The view takes the chart (a view made without one would keep a default
    // chart that setChart releases and nothing deletes).
    : QChartView(new QChart, parent),
      feed_(std::move(guiExecutor),
            [this](std::shared_ptr<const SpectrumFrame> frame) { take(std::move(frame)); }),
      chart_(chart()), series_(new QLineSeries), xAxis_(new QValueAxis), yAxis_(new QValueAxis) {
    chart_->addSeries(series_);
    chart_->addAxis(xAxis_, Qt::AlignBottom);
    chart_->addAxis(yAxis_, Qt::AlignLeft);
    series_->attachAxis(xAxis_);
    series_->attachAxis(yAxis_);
    series_->setUseOpenGL(false);
    chart_->legend()->hide();
    xAxis_->setLabelFormat("%.1f");
    yAxis_->setLabelFormat("%.0f");
    setRenderHint(QPainter::Antialiasing, false);
    applyStyle();
    applyColours();
}

QtSpectrumPlot::~QtSpectrumPlot() {
    feed_.disconnect();
}

HRESULT QtSpectrumPlot::Connect(IUnknown* signalBufferService) {
    const HRESULT hr = feed_.connect(signalBufferService);
    if (FAILED(hr))
        return raiseVbError(VbError(5, "The object given is not a signal buffer service"));
    updateView();
    updateTaking();
    return S_OK;
}

HRESULT QtSpectrumPlot::Disconnect() {
    feed_.disconnect();
    return S_OK;
}

HRESULT QtSpectrumPlot::ExportImage(int32_t, const std::string& path, IUnknown*, const Variant&,
                                    const Variant&, int32_t width, int32_t height) {
    QPixmap image = grab();
    if (width > 0 && height > 0)
        image = image.scaled(width, height);
    if (!image.save(QString::fromStdString(path)))
        return raiseVbError(VbError(75, "Path/File access error"));
    return S_OK;
}

HRESULT QtSpectrumPlot::TwoValueSetting(int32_t, int32_t) {
    return S_OK;
}

HRESULT QtSpectrumPlot::ThreeValueSetting(int32_t, int32_t, int32_t flag) {
    if (flag == kClearPlotFlag) {
        series_->clear();
        shown_.reset();
        feed_.forget();
        showInfo();
    }
    return S_OK;
}

HRESULT QtSpectrumPlot::Redraw(int32_t, int32_t) {
    updateView();
    viewport()->update();
    return S_OK;
}

HRESULT QtSpectrumPlot::put_Enabled(bool enabled) {
    enabled_ = enabled;
    updateTaking();
    applyColours();
    return S_OK;
}

HRESULT QtSpectrumPlot::SetXRange(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
    if (minimum != kAutomaticBound && maximum != kAutomaticBound && minimum <= maximum)
        xAxis_->setRange(minimum, maximum);
    updateView();
    return S_OK;
}

HRESULT QtSpectrumPlot::OneValueSetting(int32_t) {
    return S_OK;
}

HRESULT QtSpectrumPlot::Freeze() {
    frozen_ = true;
    updateTaking();
    return S_OK;
}

HRESULT QtSpectrumPlot::Unfreeze() {
    frozen_ = false;
    updateTaking();
    return S_OK;
}

HRESULT QtSpectrumPlot::ResetFirstView() {
    return S_OK;
}

HRESULT QtSpectrumPlot::ResetSecondView() {
    return S_OK;
}

HRESULT QtSpectrumPlot::SetDisplayOption(int32_t option, bool on) {
    if (option < 0 || option > 5)
        return raiseVbError(VbError(5, "Invalid procedure call or argument"));
    options_[option] = on;
    if (option == kInfoLineOption) {
        infoShown_ = on;
        showInfo();
    }
    return S_OK;
}

HRESULT QtSpectrumPlot::put_DisplayStyle(int32_t style) {
    if (style != kPlainTraceStyle && style != kCompactStyle && style != kFullStyle)
        return raiseVbError(VbError(380, "Invalid property value"));
    style_ = style;
    applyStyle();
    return S_OK;
}

QString QtSpectrumPlot::infoLine() const {
    return chart_->title();
}

void QtSpectrumPlot::updateTaking() {
    feed_.setTaking(enabled_ && !frozen_);
}

void QtSpectrumPlot::updateView() {
    const int columns = std::max(1, static_cast<int>(chart_->plotArea().width()));
    feed_.setView(minimum_, maximum_, columns > 1 ? columns : std::max(1, width()));
}

void QtSpectrumPlot::take(std::shared_ptr<const SpectrumFrame> frame) {
    // Frozen or disabled: only the shown spectrum again (a new range or width).
    if ((frozen_ || !enabled_) && frame->sequence != shownSequence_) {
        ++statistics_.ignored;
        return;
    }
    if (shown_ && paintedFrame_ != takenFrames_ && isVisible()) {
        viewport()->repaint();
        ++statistics_.caughtUp;
    }
    const int64_t start = nowNs();
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(frame->points.size()));
    double top = 0.0;
    for (const PlotPoint& p : frame->points) {
        points.append(QPointF(p.x, p.y));
        top = std::max(top, p.y);
    }
    series_->replace(points);
    if (frame->range.maximum > frame->range.minimum)
        xAxis_->setRange(frame->range.minimum, frame->range.maximum);
    yAxis_->setRange(0.0, top > 0.0 ? top * 1.05 : 1.0);
    shownSequence_ = frame->sequence;
    shown_ = std::move(frame);
    ++takenFrames_;
    showInfo();
    statistics_.handOverNs += nowNs() - start;
    ++statistics_.drawn;
    if (drawnObserver_)
        drawnObserver_(*shown_);
}

void QtSpectrumPlot::showInfo() {
    if (!infoShown_ || style_ != kFullStyle || !shown_) {
        chart_->setTitle(QString());
        return;
    }
    const SpectrumFrame& f = *shown_;
    chart_->setTitle(
        "m/z " + number("%.2f", f.range.minimum) + " - " + number("%.2f", f.range.maximum) +
        "    base peak " + number("%.4f", f.summary.basePeakX) + " (" +
        QString::number(f.summary.basePeak) + ")    TIC " + number("%.4g", f.summary.tic));
}

void QtSpectrumPlot::applyStyle() {
    const bool full = style_ == kFullStyle;
    const bool plain = style_ == kPlainTraceStyle;
    xAxis_->setTitleText(full ? "m/z" : QString());
    yAxis_->setTitleText(full ? "Intensity" : QString());
    xAxis_->setVisible(!plain);
    yAxis_->setVisible(!plain);
    QFont labels = xAxis_->labelsFont();
    labels.setPointSizeF(full ? 8.0 : 6.5);
    xAxis_->setLabelsFont(labels);
    yAxis_->setLabelsFont(labels);
    applyTicks();
    chart_->setMargins(full ? QMargins(6, 6, 6, 6) : QMargins(1, 1, 1, 1));
    QFont title = chart_->titleFont();
    title.setPointSizeF(8.0);
    chart_->setTitleFont(title);
    showInfo();
}

void QtSpectrumPlot::applyTicks() {
    // About one x label a hundred pixels, so that none is cut short.
    const int across = std::clamp(width() / 100 + 1, 3, style_ == kFullStyle ? 6 : 4);
    xAxis_->setTickCount(across);
    yAxis_->setTickCount(std::clamp(height() / 70 + 1, 3, style_ == kFullStyle ? 5 : 4));
}

void QtSpectrumPlot::applyColours() {
    QPen pen(enabled_ ? kTraceColour : kGreyedColour);
    pen.setWidthF(1.0);
    series_->setPen(pen);
    chart_->setBackgroundBrush(enabled_ ? kBackground : kGreyedBackground);
}

void QtSpectrumPlot::paintEvent(QPaintEvent* event) {
    const int64_t start = nowNs();
    QChartView::paintEvent(event);
    paintedFrame_ = takenFrames_;
    statistics_.paintNs += nowNs() - start;
    ++statistics_.painted;
}

void QtSpectrumPlot::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    applyTicks();
    updateView();
}
