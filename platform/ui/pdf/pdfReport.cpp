// The report document on QPdfWriter and QPainter; charts through a chart
// in an off-screen graphics scene rendered into the page.
#include "pdfReport.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cstdio>
#include <map>

#include "emfPicture.h"

namespace {

constexpr int kResolutionDpi = 300;
constexpr double kMarginMm = 15.0;
constexpr double kGapMm = 3.0;
constexpr double kCellPaddingMm = 1.0;
constexpr const char* kFontFamily = "DejaVu Sans";
constexpr int kChartSceneWidth = 900; // scene units a chart is laid out in

QColor colourOf(uint32_t bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace

struct PdfReport::State {
    QString path;
    QString partPath;
    std::unique_ptr<QPdfWriter> writer;
    std::unique_ptr<QPainter> painter;
    double y = 0.0; // the next block's top, device units
    int pages = 1;
    bool finished = false;

    double mm(double millimetres) const { return millimetres * kResolutionDpi / 25.4; }
    double left() const { return 0.0; }
    double width() const { return writer->width(); }
    double bottom() const { return writer->height(); }
    QFont font(double points, bool bold = false) const {
        QFont f(kFontFamily);
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    }
    double lineHeight(const QFont& f) const { return QFontMetricsF(f, writer.get()).height(); }
    // Starts a new page when `height` does not fit below the cursor.
    void reserve(double height) {
        if (y > 0 && y + height > bottom())
            breakPage();
    }
    void breakPage() {
        writer->newPage();
        ++pages;
        y = 0.0;
    }
};

PdfReport::PdfReport(const QString& path) : state_(std::make_unique<State>()) {
    state_->path = path;
    state_->partPath = path + ".part";
    state_->writer = std::make_unique<QPdfWriter>(state_->partPath);
    state_->writer->setPageSize(QPageSize(QPageSize::A4));
    state_->writer->setResolution(kResolutionDpi);
    state_->writer->setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                   QPageLayout::Millimeter);
    state_->writer->setCreator("tuneReportRender");
    state_->painter = std::make_unique<QPainter>();
    if (!state_->painter->begin(state_->writer.get()))
        state_->painter.reset();
}

PdfReport::~PdfReport() {
    if (!state_->finished) {
        if (state_->painter)
            state_->painter->end();
        QFile::remove(state_->partPath);
    }
}

bool PdfReport::ok() const {
    return state_->painter != nullptr;
}

int PdfReport::pageCount() const {
    return state_->pages;
}

void PdfReport::title(const QString& text) {
    if (!ok())
        return;
    const QFont f = state_->font(16, true);
    const double h = state_->lineHeight(f);
    state_->reserve(h);
    state_->painter->setFont(f);
    state_->painter->drawText(QRectF(0, state_->y, state_->width(), h), Qt::AlignLeft, text);
    state_->y += h + state_->mm(kGapMm);
}

void PdfReport::heading(const QString& text, double keepMm) {
    if (!ok())
        return;
    const QFont f = state_->font(11, true);
    const double h = state_->lineHeight(f);
    state_->reserve(h + state_->mm(keepMm));
    state_->painter->setFont(f);
    state_->painter->drawText(QRectF(0, state_->y, state_->width(), h), Qt::AlignLeft, text);
    state_->y += h + state_->mm(1.0);
}

void PdfReport::fields(const std::vector<std::pair<QString, QString>>& rows) {
    if (!ok())
        return;
    const QFont label = state_->font(8.5, true), value = state_->font(8.5);
    const double h = state_->lineHeight(value);
    double labelWidth = 0;
    for (const auto& [l, v] : rows)
        labelWidth =
            std::max(labelWidth, QFontMetricsF(label, state_->writer.get()).horizontalAdvance(l));
    labelWidth += state_->mm(3);
    for (const auto& [l, v] : rows) {
        state_->reserve(h);
        state_->painter->setFont(label);
        state_->painter->drawText(QRectF(0, state_->y, labelWidth, h), Qt::AlignLeft, l);
        state_->painter->setFont(value);
        state_->painter->drawText(QRectF(labelWidth, state_->y, state_->width() - labelWidth, h),
                                  Qt::AlignLeft, v);
        state_->y += h;
    }
    state_->y += state_->mm(kGapMm);
}

void PdfReport::table(const QStringList& headers, const std::vector<QStringList>& rows,
                      int emphasisedColumn) {
    if (!ok() || headers.isEmpty())
        return;
    QFont headFont = state_->font(7.5, true), cellFont = state_->font(7.5),
          strongFont = state_->font(7.5, true);
    const double pad = state_->mm(kCellPaddingMm);
    const double h = state_->lineHeight(cellFont) + pad;
    // Column widths by their widest text, scaled into the page width.
    std::vector<double> widths(size_t(headers.size()), 0.0);
    const QFontMetricsF head(headFont, state_->writer.get()), cell(cellFont, state_->writer.get());
    for (int c = 0; c < headers.size(); ++c)
        widths[size_t(c)] = head.horizontalAdvance(headers[c]) + 2 * pad;
    for (const QStringList& row : rows)
        for (int c = 0; c < std::min<int>(row.size(), headers.size()); ++c)
            widths[size_t(c)] =
                std::max(widths[size_t(c)], cell.horizontalAdvance(row[c]) + 2 * pad);
    double total = 0;
    for (double w : widths)
        total += w;
    const double scale = total > state_->width() ? state_->width() / total : 1.0;
    for (double& w : widths)
        w *= scale;
    QPainter& p = *state_->painter;
    auto drawRow = [&](const QStringList& texts, bool header) {
        double x = 0;
        if (header) {
            p.fillRect(QRectF(0, state_->y, total * scale, h), QColor(225, 230, 240));
        }
        for (int c = 0; c < headers.size(); ++c) {
            const QRectF box(x, state_->y, widths[size_t(c)], h);
            p.setPen(QPen(QColor(160, 160, 160), 0));
            p.drawRect(box);
            p.setPen(Qt::black);
            p.setFont(header ? headFont : c == emphasisedColumn ? strongFont : cellFont);
            if (!header && c == emphasisedColumn)
                p.fillRect(box.adjusted(1, 1, -1, -1), QColor(255, 244, 200));
            p.drawText(box.adjusted(pad, 0, -pad, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       c < texts.size() ? texts[c] : QString());
            x += widths[size_t(c)];
        }
        state_->y += h;
    };
    state_->reserve(2 * h);
    drawRow(headers, true);
    for (const QStringList& row : rows) {
        if (state_->y + h > state_->bottom()) {
            state_->breakPage();
            drawRow(headers, true);
        }
        drawRow(row, false);
    }
    state_->y += state_->mm(kGapMm);
}

void PdfReport::chart(const QString& title, const QString& xTitle, const QString& yTitle,
                      const std::vector<Series>& series, double heightMm) {
    if (!ok())
        return;
    const double height = state_->mm(heightMm);
    state_->reserve(height);
    QChart* chart = new QChart; // owned by the scene
    chart->setTitle(title);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setVisible(series.size() > 1);
    auto* x = new QValueAxis;
    auto* y = new QValueAxis;
    x->setTitleText(xTitle);
    y->setTitleText(yTitle);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    bool any = false;
    for (const Series& s : series)
        for (const QPointF& pt : s.points) {
            if (!any) {
                xMin = xMax = pt.x();
                yMin = yMax = pt.y();
                any = true;
            }
            xMin = std::min(xMin, pt.x());
            xMax = std::max(xMax, pt.x());
            yMin = std::min(yMin, pt.y());
            yMax = std::max(yMax, pt.y());
        }
    const double xPad = xMax > xMin ? (xMax - xMin) * 0.05 : 1.0;
    const double yPad = yMax > yMin ? (yMax - yMin) * 0.1 : 1.0;
    x->setRange(xMin - xPad, xMax + xPad);
    y->setRange(yMin - yPad, yMax + yPad);
    for (const Series& s : series) {
        auto* line = new QLineSeries;
        auto* marks = new QScatterSeries;
        line->setName(s.name);
        marks->setMarkerSize(7);
        for (const QPointF& pt : s.points) {
            line->append(pt);
            marks->append(pt);
        }
        chart->addSeries(line);
        chart->addSeries(marks);
        for (QAbstractSeries* added :
             {static_cast<QAbstractSeries*>(line), static_cast<QAbstractSeries*>(marks)}) {
            added->attachAxis(x);
            added->attachAxis(y);
        }
        marks->setColor(line->color());
    }
    for (QLegendMarker* marker : chart->legend()->markers())
        if (qobject_cast<QScatterSeries*>(marker->series()))
            marker->setVisible(false);
    render(*state_, chart, height);
}

void PdfReport::chart(QChart* chart, double heightMm) {
    if (!chart)
        return;
    if (!ok()) {
        delete chart;
        return;
    }
    const double height = state_->mm(heightMm);
    state_->reserve(height);
    render(*state_, chart, height);
}

void PdfReport::render(State& state, QChart* chart, double height) {
    chart->setAnimationOptions(QChart::NoAnimation);
    const double sceneHeight = kChartSceneWidth * height / state.width();
    QGraphicsScene scene; // owns the chart from here
    scene.addItem(chart);
    chart->setGeometry(QRectF(0, 0, kChartSceneWidth, sceneHeight));
    // The chart's layout (plot area, and what is placed by it) before drawing.
    if (chart->layout())
        chart->layout()->activate();
    scene.setSceneRect(QRectF(0, 0, kChartSceneWidth, sceneHeight));
    scene.render(state.painter.get(), QRectF(0, state.y, state.width(), height),
                 QRectF(0, 0, kChartSceneWidth, sceneHeight));
    state.y += height + state.mm(kGapMm);
}

void drawEmfPicture(QPainter& painter, const EmfPicture& picture, const QRectF& target) {
    if (picture.width <= 0 || picture.height <= 0)
        return;
    const double scale = std::min(target.width() / picture.width, target.height() / picture.height);
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(scale, scale);
    painter.setClipRect(QRectF(0, 0, picture.width, picture.height));
    std::map<uint32_t, QPen> pens;
    std::map<uint32_t, QFont> fonts;
    QColor textColour = Qt::black;
    uint32_t align = kEmfAlignLeft | kEmfAlignTop;
    for (const EmfPictureRecord& record : picture.records) {
        if (const auto* pen = std::get_if<EmfPicturePen>(&record)) {
            pens[pen->handle] = QPen(colourOf(pen->colour), std::max(pen->width, 1));
        } else if (const auto* font = std::get_if<EmfPictureFont>(&record)) {
            QFont f(font->face.empty() ? QString(kFontFamily) : QString::fromStdString(font->face));
            f.setPixelSize(std::max(font->height, 1));
            f.setBold(font->weight >= 600);
            fonts[font->handle] = f;
        } else if (const auto* select = std::get_if<EmfPictureSelect>(&record)) {
            if (auto p = pens.find(select->handle); p != pens.end())
                painter.setPen(p->second);
            else if (auto f = fonts.find(select->handle); f != fonts.end())
                painter.setFont(f->second);
        } else if (const auto* colour = std::get_if<EmfPictureTextColour>(&record)) {
            textColour = colourOf(colour->colour);
        } else if (const auto* a = std::get_if<EmfPictureTextAlign>(&record)) {
            align = a->align;
        } else if (const auto* line = std::get_if<EmfPicturePolyline>(&record)) {
            std::vector<QPointF> points;
            for (const EmfPoint& pt : line->points)
                points.emplace_back(pt.x, pt.y);
            painter.drawPolyline(points.data(), int(points.size()));
        } else if (const auto* text = std::get_if<EmfPictureText>(&record)) {
            const QString s = QString::fromStdString(text->utf8);
            const QFontMetricsF metrics(painter.font());
            double x = text->at.x, y = text->at.y;
            const double w = metrics.horizontalAdvance(s);
            if ((align & kEmfAlignCenter) == kEmfAlignCenter)
                x -= w / 2;
            else if (align & kEmfAlignRight)
                x -= w;
            if ((align & kEmfAlignBaseline) == kEmfAlignBaseline)
                ; // the reference point is the baseline already
            else if (align & kEmfAlignBottom)
                y -= metrics.descent();
            else
                y += metrics.ascent();
            const QPen keep = painter.pen();
            painter.setPen(textColour);
            painter.drawText(QPointF(x, y), s);
            painter.setPen(keep);
        }
    }
    painter.restore();
}

void PdfReport::picture(const QString& path, const QString& caption, double heightMm) {
    if (!ok())
        return;
    EmfPicture picture;
    std::string error;
    const bool readable = loadEmfPicture(path.toStdString(), picture, &error);
    const QFont captionFont = state_->font(8);
    const double captionHeight = state_->lineHeight(captionFont);
    double boxWidth = state_->width(), boxHeight = state_->mm(heightMm);
    if (readable) {
        const double scale = std::min(boxWidth / picture.width, boxHeight / picture.height);
        boxWidth = picture.width * scale;
        boxHeight = picture.height * scale;
    }
    state_->reserve(boxHeight + captionHeight);
    QPainter& p = *state_->painter;
    const QRectF box(0, state_->y, boxWidth, boxHeight);
    if (readable) {
        drawEmfPicture(p, picture, box);
    } else {
        p.setPen(QPen(QColor(120, 120, 120), state_->mm(0.3)));
        p.drawRect(box);
        p.setFont(captionFont);
        p.drawText(box, Qt::AlignCenter,
                   QFileInfo(path).fileName() + "\n(" + QString::fromStdString(error) + ")");
    }
    p.setPen(Qt::black);
    p.setFont(captionFont);
    p.drawText(QRectF(0, state_->y + boxHeight, state_->width(), captionHeight), Qt::AlignLeft,
               caption);
    state_->y += boxHeight + captionHeight + state_->mm(kGapMm);
}

void PdfReport::newPage() {
    if (ok() && state_->y > 0)
        state_->breakPage();
}

bool PdfReport::finish(QString* error) {
    if (!ok()) {
        if (error)
            *error = "cannot write " + state_->partPath;
        return false;
    }
    const bool ended = state_->painter->end();
    state_->writer.reset();
    state_->finished = true;
    if (!ended || std::rename(state_->partPath.toLocal8Bit().constData(),
                              state_->path.toLocal8Bit().constData()) != 0) {
        QFile::remove(state_->partPath);
        if (error)
            *error = "cannot write " + state_->path;
        return false;
    }
    return true;
}
