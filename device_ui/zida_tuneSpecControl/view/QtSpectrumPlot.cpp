// The spectrum plot on Qt Charts (see QtSpectrumPlot.h).
#include "QtSpectrumPlot.h"

#include <QChart>
#include <QDateTime>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QPageLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "SystemInfo.h"
#include "emfWriter.h"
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
const QColor kPeakColour(200, 0, 0);

constexpr int32_t kErrorInvalidCall = 5;
constexpr int32_t kErrorFileAccess = 75;
constexpr int32_t kErrorInvalidProperty = 380;
constexpr int32_t kErrorNoSuchProperty = 438;

uint32_t emfColourOf(const QColor& c) {
    return emfColour(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                     static_cast<uint8_t>(c.blue()));
}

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
      chart_(chart()), series_(new QLineSeries), markers_(new QScatterSeries),
      xAxis_(new QValueAxis), yAxis_(new QValueAxis) {
    chart_->addSeries(series_);
    chart_->addSeries(markers_);
    chart_->addAxis(xAxis_, Qt::AlignBottom);
    chart_->addAxis(yAxis_, Qt::AlignLeft);
    for (QXYSeries* s : {static_cast<QXYSeries*>(series_), static_cast<QXYSeries*>(markers_)}) {
        s->attachAxis(xAxis_);
        s->attachAxis(yAxis_);
        s->setUseOpenGL(false);
    }
    // A peak: a marker at its apex and its m/z above it.
    markers_->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    markers_->setMarkerSize(7.0);
    markers_->setColor(kPeakColour);
    markers_->setBorderColor(kPeakColour);
    QObject::connect(chart_, &QChart::plotAreaChanged, chart_, [this] { placePeakTexts(); });
    QObject::connect(xAxis_, &QValueAxis::rangeChanged, chart_, [this] { placePeakTexts(); });
    QObject::connect(yAxis_, &QValueAxis::rangeChanged, chart_, [this] { placePeakTexts(); });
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

HRESULT QtSpectrumPlot::ExportImage(int32_t format, const std::string& path, IUnknown*,
                                    const Variant&, const Variant&, int32_t width, int32_t height) {
    if (format != kExportEmf)
        return raiseVbError(VbError(kErrorInvalidCall, "Invalid procedure call or argument"));
    if (width < 1 || height < 1 || width > kEmfMaxSide || height > kEmfMaxSide)
        return raiseVbError(VbError(kErrorInvalidProperty, "Invalid property value"));
    return writeEmf(nativePath(path), width, height);
}

HRESULT QtSpectrumPlot::TwoValueSetting(int32_t, int32_t) {
    return S_OK;
}

HRESULT QtSpectrumPlot::ThreeValueSetting(int32_t, int32_t, int32_t flag) {
    if (flag == kClearPlotFlag) {
        series_->clear();
        clearPeaks();
        profileShown_ = false;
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
    if (profileShown_) { // a live spectrum takes the profile's place
        profileShown_ = false;
        clearPeaks();
    }
    if (frame->range.maximum > frame->range.minimum)
        xAxis_->setRange(frame->range.minimum, frame->range.maximum);
    setIntensityTop(top * 1.05);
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
    if (profileShown_) { // the profile's labels are its title
        chart_->setTitle(profileTitle_);
        return;
    }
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
    // The plain trace keeps its m/z axis (report images are read by it).
    xAxis_->setVisible(true);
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
    setIntensityTop(yAxis_->max());
}

void QtSpectrumPlot::setIntensityTop(double top) {
    // Intensities are counts, labelled as whole numbers: a range shorter
    // than one count a tick interval (an empty plot's, a trace of a few
    // counts) would label its ticks "0, 0, 1, 1".
    const double least = std::max(1, yAxis_->tickCount() - 1);
    yAxis_->setRange(0.0, std::max(top, least));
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

// --- profile spectra

HRESULT QtSpectrumPlot::RegisterStream(const std::string&, int16_t streamId, int32_t deviceId) {
    for (const ProfileStream& p : profileStreams_)
        if (p.device == deviceId && p.stream == streamId)
            return S_OK;
    profileStreams_.push_back({deviceId, streamId, false});
    return S_OK;
}

HRESULT QtSpectrumPlot::AddProfileTrace(int32_t deviceId, int32_t streamId, int32_t, int32_t,
                                        const std::string&, int32_t) {
    for (ProfileStream& p : profileStreams_)
        if (p.device == deviceId && p.stream == streamId) {
            p.traced = true;
            return S_OK;
        }
    return raiseVbError(VbError(kErrorInvalidCall, "The stream is not registered"));
}

HRESULT QtSpectrumPlot::SelectStream(int32_t deviceId, int16_t streamId) {
    selected_ = {deviceId, streamId};
    return S_OK;
}

HRESULT QtSpectrumPlot::ShowProfileSpectrum(int32_t deviceId, int16_t streamId,
                                            const std::vector<float>& mz,
                                            const std::vector<int32_t>& abundances,
                                            const std::vector<std::string>& labels, int32_t,
                                            int32_t, IQvlTskPeakList* peaks, int32_t polarity,
                                            int32_t) {
    // Only the selected stream is drawn.
    if (selected_ != std::pair<int32_t, int32_t>(deviceId, streamId))
        return S_OK;
    const size_t n = std::min(mz.size(), abundances.size());
    const std::vector<double> x(mz.begin(), mz.begin() + static_cast<std::ptrdiff_t>(n));
    const std::span<const int32_t> y(abundances.data(), n);
    const PlotRange range = resolveRange(x, minimum_, maximum_);
    const int columns = std::max(1, static_cast<int>(chart_->plotArea().width()));
    QList<QPointF> points;
    double top = 0.0;
    for (const PlotPoint& p : decimateColumns(x, y, range, std::max(columns, width()))) {
        points.append(QPointF(p.x, p.y));
        top = std::max(top, p.y);
    }
    std::vector<PeakMark> marks;
    std::vector<QString> texts;
    if (peaks) {
        int32_t count = 0;
        PeakBaseline baseline{};
        if (FAILED(peaks->get_PeakCount(&count)) || FAILED(peaks->get_Baseline(&baseline)))
            return raiseVbError(VbError(kErrorInvalidCall, "The peak list cannot be read"));
        for (int32_t i = 0; i < count; ++i) {
            PeakAttribs p{};
            if (FAILED(peaks->GetPeakAttributeInfo(i, true, &p)))
                return raiseVbError(VbError(kErrorInvalidCall, "The peak list cannot be read"));
            marks.push_back({p.pkCenter, baseline.blValue + p.pkHeight});
            texts.push_back(QString::number(p.pkCenter, 'f', 2));
            top = std::max(top, baseline.blValue + p.pkHeight);
        }
    }
    series_->replace(points);
    QList<QPointF> markerPoints;
    for (const PeakMark& m : marks)
        markerPoints.append(QPointF(m.mz, m.height));
    clearPeaks();
    markers_->replace(markerPoints);
    peaks_ = std::move(marks);
    peakTexts_ = std::move(texts);
    for (const QString& text : peakTexts_) {
        auto* item = new QGraphicsSimpleTextItem(text, chart_);
        item->setBrush(kPeakColour);
        QFont font = item->font();
        font.setPointSizeF(7.5);
        item->setFont(font);
        peakItems_.push_back(item);
    }
    if (range.maximum > range.minimum)
        xAxis_->setRange(range.minimum, range.maximum);
    setIntensityTop(top * 1.15);
    QString title;
    for (const std::string& label : labels)
        title += (title.isEmpty() ? "" : "   ") + QString::fromStdString(label);
    profileTitle_ = title + "   (" + (polarity == kPositivePolarity ? "+" : "-") + ")";
    profileShown_ = true;
    shown_.reset();
    showInfo();
    placePeakTexts();
    return S_OK;
}

void QtSpectrumPlot::clearPeaks() {
    markers_->clear();
    peaks_.clear();
    peakTexts_.clear();
    for (QGraphicsSimpleTextItem* item : peakItems_)
        delete item;
    peakItems_.clear();
}

void QtSpectrumPlot::placePeakTexts() {
    const QRectF area = chart_->plotArea();
    for (size_t i = 0; i < peakItems_.size() && i < peaks_.size(); ++i) {
        QGraphicsSimpleTextItem* item = peakItems_[i];
        const QPointF apex =
            chart_->mapToPosition(QPointF(peaks_[i].mz, peaks_[i].height), markers_);
        const QRectF box = item->boundingRect();
        item->setPos(apex.x() - box.width() / 2.0, apex.y() - box.height() - 5.0);
        item->setVisible(area.contains(apex));
    }
}

HRESULT QtSpectrumPlot::PutProperty(const std::string& name, const Variant& value) {
    if (name != kActionsProperty)
        return raiseVbError(
            VbError(kErrorNoSuchProperty, "Object doesn't support this property or method"));
    if (value.vt() != VT_I2)
        return raiseVbError(VbError(kErrorInvalidProperty, "Invalid property value"));
    lastAction_ = value.iVal();
    return lastAction_ == kPrintAction ? print() : S_OK;
}

std::string QtSpectrumPlot::printFolder() {
    if (const char* folder = std::getenv("QTOF_PRINT_FOLDER"); folder && *folder)
        return folder;
    std::string tune;
    if (SUCCEEDED(systemInfoItem(kSystemInfoTuneFolder, &tune)) && !tune.empty())
        return (std::filesystem::path(nativePath(tune)) / "Reports").string();
    return std::filesystem::current_path().string();
}

// The plot as shown on one page, scaled to fit it and centred.
bool QtSpectrumPlot::printTo(QPrinter& printer) {
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QRect page = painter.viewport();
    const QSize size = this->size().scaled(page.size(), Qt::KeepAspectRatio);
    const QPoint corner(page.left() + (page.width() - size.width()) / 2,
                        page.top() + (page.height() - size.height()) / 2);
    render(&painter, QRectF(corner, size), rect());
    return painter.end();
}

HRESULT QtSpectrumPlot::print() {
    printedFile_.clear();
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(width() >= height() ? QPageLayout::Landscape
                                                   : QPageLayout::Portrait);
    printer.setDocName("Tune Spectrum");
    if (!QPrinterInfo::availablePrinterNames().isEmpty()) {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return raiseVbError(VbError(kErrorInvalidCall, "The print was cancelled"));
        if (printer.outputFormat() == QPrinter::PdfFormat)
            printedFile_ = printer.outputFileName().toStdString();
    } else {
        // No printer here: a PDF file in the print folder.
        const std::filesystem::path folder = printFolder();
        std::error_code failed;
        std::filesystem::create_directories(folder, failed);
        const std::string stamp =
            QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss").toStdString();
        std::filesystem::path file = folder / ("TuneSpectrum_" + stamp + ".pdf");
        for (int n = 2; std::filesystem::exists(file, failed); ++n)
            file = folder / ("TuneSpectrum_" + stamp + "_" + std::to_string(n) + ".pdf");
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file.string()));
        printedFile_ = file.string();
    }
    if (!printTo(printer)) {
        const std::string where = printedFile_.empty() ? "the printer" : printedFile_;
        printedFile_.clear();
        return raiseVbError(VbError(kErrorFileAccess, "The plot cannot be printed to " + where));
    }
    return S_OK;
}

// --- report images

// The plot as shown, drawn into an Enhanced Metafile of width x height
// pixels: the displayed (decimated) trace, the axes with their tick values,
// the peak markers and texts, the title; the axis titles in the full style,
// no y axis in the plain one.
HRESULT QtSpectrumPlot::writeEmf(const std::string& path, int32_t width, int32_t height) const {
    try {
        EmfWriter emf(width, height);
        const bool plain = style_ == kPlainTraceStyle;
        const bool full = style_ == kFullStyle;
        const int32_t fontHeight = full ? 12 : 10;
        const int32_t charWidth = fontHeight * 6 / 10;
        const QString title = chart_->title();
        int32_t left = plain ? 6 : (full ? 62 : 44);
        int32_t right = 10, top = title.isEmpty() ? 8 : fontHeight + 12;
        int32_t bottom = fontHeight + 10 + (full ? fontHeight + 4 : 0);
        if (width - left - right < 2)
            left = right = 0;
        if (height - top - bottom < 2)
            top = bottom = 0;
        const int32_t x0 = left, x1 = width - 1 - right, y0 = top, y1 = height - 1 - bottom;
        const double xMin = xAxis_->min(), xMax = xAxis_->max();
        const double yMin = yAxis_->min(), yMax = yAxis_->max();
        const auto px = [&](double x) {
            return x0 + static_cast<int32_t>(std::lround((x - xMin) / (xMax - xMin) * (x1 - x0)));
        };
        const auto py = [&](double y) {
            const double share = yMax > yMin ? (y - yMin) / (yMax - yMin) : 0.0;
            return y1 - static_cast<int32_t>(std::lround(std::clamp(share, 0.0, 1.0) * (y1 - y0)));
        };

        const uint32_t axisPen = emf.createPen(emfColour(0, 0, 0), 1);
        const uint32_t tracePen =
            emf.createPen(emfColourOf(enabled_ ? kTraceColour : kGreyedColour), 1);
        const uint32_t peakPen = emf.createPen(emfColourOf(kPeakColour), 1);
        const uint32_t font = emf.createFont(fontHeight, 400, "Sans");
        emf.selectObject(font);
        emf.setTextColour(emfColour(0, 0, 0));

        // Axes: the m/z axis always, the intensity axis unless plain.
        emf.selectObject(axisPen);
        if (plain)
            emf.polyline(std::vector<EmfPoint>{{x0, y1}, {x1, y1}});
        else
            emf.polyline(std::vector<EmfPoint>{{x0, y0}, {x0, y1}, {x1, y1}});
        const bool ranged = xMax > xMin;
        if (ranged) {
            const int ticks = std::max(2, xAxis_->tickCount());
            emf.setTextAlign(kEmfAlignCenter | kEmfAlignTop);
            for (int i = 0; i < ticks; ++i) {
                const double x = xMin + (xMax - xMin) * i / (ticks - 1);
                const int32_t at = px(x);
                emf.polyline(std::vector<EmfPoint>{{at, y1}, {at, y1 + 4}});
                char text[32];
                std::snprintf(text, sizeof text, "%.1f", x);
                emf.text({at, y1 + 5}, text, charWidth);
            }
            if (!plain) {
                const int yTicks = std::max(2, yAxis_->tickCount());
                emf.setTextAlign(kEmfAlignRight | kEmfAlignBaseline);
                for (int i = 0; i < yTicks; ++i) {
                    const double y = yMin + (yMax - yMin) * i / (yTicks - 1);
                    const int32_t at = py(y);
                    emf.polyline(std::vector<EmfPoint>{{x0 - 4, at}, {x0, at}});
                    char text[32];
                    std::snprintf(text, sizeof text, "%.0f", y);
                    emf.text({x0 - 6, at + fontHeight / 3}, text, charWidth);
                }
            }
        }

        // The trace as displayed, inside the x range.
        std::vector<EmfPoint> trace;
        if (ranged)
            for (const QPointF& p : series_->points())
                if (p.x() >= xMin && p.x() <= xMax)
                    trace.push_back({px(p.x()), py(p.y())});
        emf.selectObject(tracePen);
        emf.polyline(trace);

        // Peaks: a mark from the apex up and the m/z above it.
        if (ranged && !peaks_.empty()) {
            emf.selectObject(peakPen);
            emf.setTextColour(emfColourOf(kPeakColour));
            emf.setTextAlign(kEmfAlignCenter | kEmfAlignBottom);
            for (size_t i = 0; i < peaks_.size(); ++i) {
                if (peaks_[i].mz < xMin || peaks_[i].mz > xMax)
                    continue;
                const EmfPoint apex{px(peaks_[i].mz), py(peaks_[i].height)};
                emf.polyline(std::vector<EmfPoint>{{apex.x, apex.y - 2}, {apex.x, apex.y - 8}});
                emf.text({apex.x, apex.y - 9}, peakTexts_[i].toStdString(), charWidth);
            }
            emf.setTextColour(emfColour(0, 0, 0));
        }

        if (full && !plain) {
            emf.setTextAlign(kEmfAlignCenter | kEmfAlignBottom);
            emf.text({(x0 + x1) / 2, height - 2}, xAxis_->titleText().toStdString(), charWidth);
            emf.setTextAlign(kEmfAlignLeft | kEmfAlignBottom);
            emf.text({2, y0 - 2}, yAxis_->titleText().toStdString(), charWidth);
        }
        if (!title.isEmpty()) {
            emf.setTextAlign(kEmfAlignCenter | kEmfAlignTop);
            emf.text({width / 2, 2}, title.toStdString(), charWidth);
        }
        emf.deleteObject(font);
        std::string error;
        if (!emf.save(path, &error))
            return raiseVbError(VbError(kErrorFileAccess, "Path/File access error"));
        return S_OK;
    } catch (const std::invalid_argument&) {
        return raiseVbError(VbError(kErrorInvalidProperty, "Invalid property value"));
    }
}
