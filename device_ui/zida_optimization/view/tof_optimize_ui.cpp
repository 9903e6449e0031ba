// The chart window on Qt Charts and its presenter for the ramp server (see
// tof_optimize_ui.h). Sizes are the window's design in pixels (15 twips a
// pixel).
#include "tof_optimize_ui.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "qtExecutor.h"
#include "rampServer.h"

namespace {

const QColor kBackground(220, 220, 220);
const QRect kFrameGeometry(8, 8, 169, 49);
const QRect kChartGeometry(8, 64, 705, 481);
const QRect kTallChartGeometry(8, 8, 705, 529); // the place of the hidden frame
const QSize kWindowSize(716, 641);

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// A step's value as the x axis shows it: the model's fixed decimals without
// their trailing zeros ("-12.500" as "-12.5", "15.000" as "15"), so that a
// ramp of many steps keeps every value readable.
QString stepLabel(const std::string& s) {
    QString label = text(s);
    if (label.contains('.') && !label.contains('e') && !label.contains('E')) {
        while (label.endsWith('0'))
            label.chop(1);
        if (label.endsWith('.'))
            label.chop(1);
    }
    return label == "-0" ? QString("0") : label;
}

// The top of a y axis and its tick count: at most six intervals of a whole
// 1, 2 or 5 times a power of ten, over at least the largest value and a
// headroom of 15 %, so that every label of "%.0f" is distinct.
struct YScale {
    double top;
    int ticks;
};
YScale yScale(double largest) {
    constexpr double kMostIntervals = 6.0;
    const double wanted = std::max(largest * 1.15, 4.0);
    double interval = 1.0;
    for (double decade = 1.0; interval * kMostIntervals < wanted; decade *= 10.0)
        for (const double step : {1.0, 2.0, 5.0}) {
            interval = step * decade;
            if (interval * kMostIntervals >= wanted)
                break;
        }
    const double intervals = std::ceil(wanted / interval);
    return {intervals * interval, static_cast<int>(intervals) + 1};
}

// The label's font, shrunk until the whole text fits its width.
void fitText(QLabel* label, const QString& shown) {
    QFont font = label->font();
    const int room = label->contentsRect().width() - 2 * label->margin() - 2;
    font.setPointSizeF(label->property("basePointSize").toDouble());
    while (QFontMetrics(font).horizontalAdvance(shown) > room && font.pointSizeF() > 4.0)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label->setFont(font);
    label->setText(shown);
}

} // namespace

// The chart: one line series a data series, annotations drawn over it, a
// click on the plot area reported in point and y units of the first series.
class RampChartCanvas : public QChartView {
  public:
    explicit RampChartCanvas(QWidget* parent) : QChartView(new QChart(), parent) {
        setRenderHint(QPainter::Antialiasing);
        QChart* c = chart();
        c->setBackgroundBrush(kBackground);
        c->setPlotAreaBackgroundBrush(kBackground);
        c->setPlotAreaBackgroundVisible(true);
        c->setTitle(QString());
        c->legend()->setLabelColor(Qt::black);
        c->setMargins(QMargins(4, 4, 4, 4));
        setBackgroundBrush(kBackground);
    }

    std::function<void(double, double)> onClick;

    void apply(const ChartSnapshot& s) {
        QChart* c = chart();
        const size_t points = s.pointLabels.size();
        if (!xAxis_ || series_.size() != s.series.size() || labels_ != s.pointLabels) {
            c->removeAllSeries();
            for (QAbstractAxis* axis : c->axes())
                c->removeAxis(axis), delete axis;
            series_.clear();
            yAxes_.clear();
            labels_ = s.pointLabels;
            xAxis_ = new QCategoryAxis();
            xAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
            for (size_t p = 0; p < points; ++p)
                xAxis_->append(stepLabel(s.pointLabels[p]), static_cast<double>(p + 1));
            xAxis_->setRange(0.5, std::max<double>(points, 1) + 0.5);
            c->addAxis(xAxis_, Qt::AlignBottom);
            for (size_t i = 0; i < s.series.size(); ++i) {
                auto* line = new QLineSeries();
                c->addSeries(line);
                auto* axis = new QValueAxis();
                axis->setLabelFormat("%.0f");
                c->addAxis(axis, i % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
                line->attachAxis(xAxis_);
                line->attachAxis(axis);
                series_.push_back(line);
                yAxes_.push_back(axis);
            }
        }
        xAxis_->setTitleText(text(s.xAxisTitle));
        xAxis_->setLabelsColor(Qt::black);
        xAxis_->setTitleBrush(Qt::black);
        for (size_t i = 0; i < s.series.size(); ++i) {
            const RampChartSeries& data = s.series[i];
            QLineSeries* line = series_[i];
            QList<QPointF> drawn;
            double top = 1.0;
            for (int32_t p = 0; p < s.pointsDrawn && static_cast<size_t>(p) < data.y.size(); ++p) {
                drawn.append(QPointF(p + 1.0, data.y[static_cast<size_t>(p)]));
                top = std::max(top, data.y[static_cast<size_t>(p)]);
            }
            line->replace(drawn);
            line->setPointsVisible(true);
            QPen pen = line->pen();
            pen.setWidth(s.running ? 2 : 3);
            line->setPen(pen);
            const std::string name = !data.label.empty() ? data.label : data.axisTitle;
            line->setName(text(name));
            QValueAxis* axis = yAxes_[i];
            const YScale scale = yScale(top);
            axis->setRange(0.0, scale.top);
            axis->setTickCount(scale.ticks);
            axis->setTitleText(text(data.axisCaption.empty() || data.axisCaption == data.axisTitle
                                        ? data.axisTitle
                                        : data.axisTitle + " - " + data.axisCaption));
            axis->setLinePenColor(line->color());
            axis->setLabelsColor(Qt::black);
            axis->setTitleBrush(Qt::black);
        }
        c->legend()->setVisible(s.series.size() > 1);
        annotations_ = s.annotations;
        // An annotation belongs to the series of its place in the list.
        annotationSeries_.clear();
        const size_t perSeries = s.series.empty() ? 0 : s.annotations.size() / s.series.size();
        for (size_t k = 0; k < s.annotations.size(); ++k)
            annotationSeries_.push_back(
                perSeries == 0 ? 0 : std::min(k / perSeries, s.series.size() - 1));
        viewport()->update();
    }

    QPointF position(int series, double p, double y) const {
        if (series < 0 || static_cast<size_t>(series) >= series_.size())
            return {};
        return chart()->mapToPosition(QPointF(p, y), series_[static_cast<size_t>(series)]);
    }

  protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override {
        QChartView::drawForeground(painter, rect);
        painter->save();
        painter->setPen(Qt::black);
        QFont font = painter->font();
        font.setPointSizeF(7.5);
        painter->setFont(font);
        for (size_t k = 0; k < annotations_.size() && !series_.empty(); ++k) {
            const ChartAnnotation& a = annotations_[k];
            QLineSeries* line = series_[annotationSeries_[k]];
            const double drawnY = a.y == 0.0 ? 1.0 : a.y;
            const QPointF at = chart()->mapToPosition(QPointF(a.x, drawnY), line);
            painter->drawText(at + QPointF(4, -6), text(a.text));
        }
        painter->restore();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && !series_.empty() &&
            chart()->plotArea().contains(event->position()) && onClick) {
            const QPointF value = chart()->mapToValue(event->position(), series_.front());
            onClick(value.x(), value.y());
        }
        QChartView::mousePressEvent(event);
    }

  private:
    std::vector<QLineSeries*> series_;
    std::vector<QValueAxis*> yAxes_;
    QCategoryAxis* xAxis_ = nullptr;
    std::vector<std::string> labels_;
    std::vector<ChartAnnotation> annotations_;
    std::vector<size_t> annotationSeries_;
};

tof_optimize_ui::tof_optimize_ui(Actions actions, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      actions_(std::move(actions)) {
    setObjectName("tof_optimize_ui");
    setWindowTitle("Optimization");
    setFixedSize(kWindowSize);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, kBackground);
    setPalette(palette);
    setAutoFillBackground(true);

    frame_ = new QGroupBox("Accepted Value", this);
    frame_->setObjectName("frmAcceptedValue");
    frame_->setGeometry(kFrameGeometry);
    auto* xIs = new QLabel("X =", frame_);
    xIs->setGeometry(12, 20, 28, 20);
    currentX_ = new QLabel(QString(), frame_);
    currentX_->setObjectName("CurrentXLabel");
    currentX_->setGeometry(44, 20, 116, 20);

    canvas_ = new RampChartCanvas(this);
    canvas_->setObjectName("optCurve");
    canvas_->setGeometry(kChartGeometry);
    canvas_->onClick = [this](double p, double q) {
        if (actions_.hotSpot)
            actions_.hotSpot(p, q);
    };

    message_ = new QLabel(this);
    message_->setObjectName("lblMessage");
    message_->setFrameStyle(QFrame::Box | QFrame::Plain);
    message_->setGeometry(8, 552, 537, 22);
    status_ = new QLabel("Status", this);
    status_->setObjectName("lblStatus");
    status_->setFrameStyle(QFrame::Box | QFrame::Plain);
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setFont(bold);
    status_->setProperty("basePointSize", bold.pointSizeF());
    status_->setGeometry(552, 552, 153, 22);

    accept_ = new QPushButton("&Accept", this);
    accept_->setObjectName("cmdAccept");
    accept_->setGeometry(241, 590, 113, 33);
    accept_->setEnabled(false);
    abort_ = new QPushButton("A&bort", this);
    abort_->setObjectName("Abort");
    abort_->setGeometry(363, 590, 113, 33);
    connect(accept_, &QPushButton::clicked, this, [this] {
        if (actions_.accept)
            actions_.accept();
    });
    connect(abort_, &QPushButton::clicked, this, [this] {
        if (actions_.abort)
            actions_.abort();
    });
}

tof_optimize_ui::~tof_optimize_ui() = default;

QChartView* tof_optimize_ui::chartView() const {
    return canvas_;
}

void tof_optimize_ui::apply(const ChartSnapshot& s) {
    applying_ = true;
    frame_->setVisible(s.acceptedFrameVisible);
    canvas_->setGeometry(s.acceptedFrameVisible ? kChartGeometry : kTallChartGeometry);
    currentX_->setText(text(s.currentX));
    message_->setText(text(s.message));
    fitText(status_, text(s.status));
    accept_->setVisible(s.acceptVisible);
    accept_->setEnabled(s.acceptEnabled);
    // "&" marks the accelerator, in Qt as in the window's own captions.
    abort_->setText(text(s.abortCaption == "Cancel" ? "&Cancel" : s.abortCaption));
    canvas_->apply(s);
    if (s.visible && !isVisible())
        show();
    else if (!s.visible && isVisible())
        hide();
    applying_ = false;
}

QPoint tof_optimize_ui::pointPosition(int series, double p, double y) const {
    return canvas_->mapFromScene(canvas_->position(series, p, y));
}

void tof_optimize_ui::closeEvent(QCloseEvent* event) {
    if (!applying_ && actions_.close)
        actions_.close();
    QDialog::closeEvent(event);
}

void tof_optimize_ui::reject() {
    // Escape closes the window as its close box would.
    close();
}

namespace {

// The window of the server's chart on the GUI thread.
struct WindowHolder {
    RampChartInput input;
    std::unique_ptr<tof_optimize_ui> window;
};

class QtRampChartPresenter final : public RampChartPresenter {
  public:
    explicit QtRampChartPresenter(RampChartInput input)
        : holder_(std::make_shared<WindowHolder>()) {
        holder_->input = std::move(input);
    }
    ~QtRampChartPresenter() override {
        std::shared_ptr<WindowHolder> holder = std::move(holder_);
        auto* raw = new std::shared_ptr<WindowHolder>(holder);
        holder.reset();
        // The window goes on its own thread; without a loop it is left behind.
        if (!gui_->post([raw] {
                (*raw)->window.reset();
                delete raw;
            }))
            (void)raw;
    }
    void present(const ChartSnapshot& snapshot) override {
        gui_->post([holder = holder_, snapshot] {
            if (!holder->window) {
                if (!snapshot.visible)
                    return;
                const RampChartInput& in = holder->input;
                holder->window = std::make_unique<tof_optimize_ui>(
                    tof_optimize_ui::Actions{in.hotSpot, in.accept, in.abort, in.close});
            }
            holder->window->apply(snapshot);
        });
    }

  private:
    std::shared_ptr<QtExecutor> gui_ = std::make_shared<QtExecutor>();
    std::shared_ptr<WindowHolder> holder_;
};

} // namespace

void installQtRampChartView() {
    RampServer::setChartPresenterFactory([](RampChartInput input) {
        return std::make_shared<QtRampChartPresenter>(std::move(input));
    });
}
