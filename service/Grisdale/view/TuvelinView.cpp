// The Qt view of the service window (see TuvelinView.h).
#include "TuvelinView.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "controlViews.h"
#include "monitorChartView.h"
#include "panelLayout.h"
#include "readbackTables.h"

namespace {

constexpr int kLabelWidth = 1650;
constexpr int kValueLeft = 1720;
constexpr int kValueWidth = 780;
constexpr int kBoxLeft = 2520;
constexpr int kBoxWidth = 830;
constexpr int kBottomTop = 10300; // the row of buttons and the scroll bar under the frames
constexpr int kStatusHeight = 70;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr double kSmallestPoint = 7.0;

// A caption wider than its label is drawn in a smaller font, down to 7 pt,
// and beyond that shortened with an ellipsis (the whole text as its tip), so
// that it never runs into the column beside it: it ends kCaptionGap pixels
// short of its label's edge (a caption that filled its label read as one
// word with the value beside it: "High Funnel V Drop0").
constexpr int kCaptionGap = 4;
void fitCaption(QLabel& label, const QString& text, double pointSize) {
    QFont font = label.font();
    font.setPointSizeF(pointSize);
    const int room = label.width() - kCaptionGap;
    while (QFontMetrics(font).horizontalAdvance(text) > room &&
           font.pointSizeF() - 0.5 >= kSmallestPoint)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    label.setFont(font);
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) > room) {
        label.setText(metrics.elidedText(text, Qt::ElideRight, room));
        label.setToolTip(text);
    } else {
        label.setText(text);
        label.setToolTip({});
    }
}

} // namespace

TuvelinView::TuvelinView(Tuvelin& model, QWidget* parent) : QMainWindow(parent), model_(model) {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    QWidget* tabs = make("SSTab1", central);
    layout->addWidget(tabs, 1);
    auto* status = new QWidget(central);
    status->setFixedHeight(kStatusHeight);
    layout->addWidget(status);
    setCentralWidget(central);
    auto* strip = dynamic_cast<TabStripView*>(controlViewOf(tabs));
    buildParameters(strip->page(1));
    buildOtherPages();
    buildFactory(strip->page(6));
    buildStatus(status);
    buildMenus();
    connections_.emplace_back(
        model_.PlacementChanged.connect([this](const std::string& name) { applyPlacement(name); }));
    connections_.emplace_back(
        model_.CaptionChanged.connect([this] { setWindowTitle(qs(model_.caption)); }));
    connections_.emplace_back(
        model_.StopRequested.connect([this](const std::string&) { close(); }));
    setWindowTitle(qs(model_.caption.empty() ? Tuvelin::window_title() : model_.caption));
    resize(1000, pixels(model_.heightTwips ? model_.heightTwips : 14300));
}

TuvelinView::~TuvelinView() = default;

void TuvelinView::closeEvent(QCloseEvent* event) {
    model_.unload();
    event->accept();
}

QWidget* TuvelinView::widgetOf(const std::string& control) const {
    const auto it = widgets_.find(control);
    return it == widgets_.end() ? nullptr : it->second;
}

QWidget* TuvelinView::make(const std::string& control, QWidget* parent) {
    Control* c = model_.form.find(control);
    if (!c)
        return nullptr;
    QWidget* w = createControlWidget(*c, parent);
    if (w) {
        w->setObjectName(qs(control));
        widgets_[control] = w;
    }
    return w;
}

QWidget* TuvelinView::put(const std::string& control, QWidget* parent, int left, int top, int width,
                          int height) {
    QWidget* w = make(control, parent);
    if (w)
        w->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
    return w;
}

void TuvelinView::buildParameters(QWidget* page) {
    for (const FrameHome& f : panelFrames()) {
        const Placement& p = model_.placement(f.name);
        put(f.name, page, p.left, p.top, p.width, p.height);
    }
    for (int row = 0; row < kPanelRows; ++row) {
        QWidget* frame = widgetOf(rowHome(row).frame);
        const int top = model_.placement(indexed("row", row)).top;
        put(indexed("Label1", row), frame, 100, top, kLabelWidth, kRowHeight - 20);
        put(indexed("current_values", row), frame, kValueLeft, top, kValueWidth, kRowHeight - 20);
        put(indexed("input_value", row), frame, kBoxLeft, top - 10, kBoxWidth, kRowHeight);
    }
    for (const ItemHome& item : panelItems()) {
        const Placement& p = model_.placement(item.control);
        put(item.control, widgetOf(item.frame), p.left, p.top, p.width, p.height);
    }
    for (int row = 0; row < kPanelRows; ++row)
        fitted(indexed("Label1", row));
    for (const ItemHome& item : panelItems())
        fitted(item.control);
    put("do_send", page, 100, kBottomTop, 1400, 380);
    put("get_values_from_ms", page, 1600, kBottomTop, 1400, 380);
    put("Updated", page, 3100, kBottomTop - 100, 1100, 480);
    put(indexed("range_scale", 0), page, 4400, kBottomTop + 400, 1500, 250);
    put("HScroll1", page, 4400, kBottomTop, 9000, 300);
    put(indexed("range_scale", 2), page, 7400, kBottomTop + 400, 3000, 250);
    put(indexed("range_scale", 1), page, 12400, kBottomTop + 400, 1000, 250);
}

void TuvelinView::buildFactory(QWidget* page) {
    if (auto* notice = dynamic_cast<QLabel*>(put("telnet_label", page, 300, 300, 9000, 700)))
        notice->setWordWrap(true);
    QWidget* f = put("factory_tab_frame", page, 100, 100, 14600, 9600);
    f->setAutoFillBackground(true); // covers the lock notice behind it
    QWidget* config = put("config_frame", f, 9600, 300, 4800, 2600);
    put("factory_mode_check", config, 200, 350, 2200, 300);
    put("extra_v_check", config, 200, 750, 2200, 300);
    put("zida_check", config, 2500, 350, 2200, 300);
    put("custom_v_check", config, 2500, 750, 2200, 300);
    put("save_config", config, 200, 1300, 2000, 400);
    put("telnet_string", f, 200, 400, 6200, 330);
    put("do_sendtelnetcommandwithreadbacks", f, 6600, 400, 2700, 360);
    textArea("Readbacks", f, 200, 900, 9100, 2800);
    put("poke_caption", f, 4000, 3700, 1600, 280);
    put("value_caption", f, 5700, 3700, 1600, 280);
    int top = 4000;
    for (const char* b :
         {"turn_off_acqboard_faults", "mask_ion_gauge", "mask_all_faults", "mask_current_faults"}) {
        put(b, f, 600, top, 2600, 380);
        top += 480;
    }
    top = 4480;
    for (const char* box :
         {"unlock_mask_ion_gauge", "unlock_mask_all_faults", "unlock_mask_current_faults"}) {
        put(box, f, 200, top + 60, 300, 300);
        top += 480;
    }
    put("btnDisableZanborFaults", f, 600, 6100, 2600, 380);
    put("btnInstrReport", f, 600, 6700, 2600, 380);
    QWidget* quad = put("quad_cal_frame", f, 9600, 3100, 4800, 2800);
    put("mz_theor_caption", quad, 200, 350, 1300, 280);
    put("mz_quad_caption", quad, 1700, 350, 1300, 280);
    put("pw_quad_caption", quad, 3200, 350, 1300, 280);
    for (int i = 0; i <= 1; ++i) {
        put(indexed("mz_theor", i), quad, 200, 700 + i * 420, 1300, 330);
        put(indexed("mz_quad", i), quad, 1700, 700 + i * 420, 1300, 330);
        put(indexed("pw_quad", i), quad, 3200, 700 + i * 420, 1300, 330);
    }
    put("pw_target", quad, 3200, 1540, 1300, 330);
    put(indexed("calibrate_quad", 0), quad, 200, 2100, 2100, 450);
    put(indexed("calibrate_quad", 1), quad, 2400, 2100, 2100, 450);
    put("poke_address", f, 4000, 4000, 1600, 330);
    put("poke_value", f, 5700, 4000, 1600, 330);
    put("do_msepoke", f, 7400, 4000, 1400, 360);
    put("peek_address", f, 4000, 4600, 1600, 330);
    put("peek_value", f, 5700, 4620, 1600, 300);
    put("do_msepeek", f, 7400, 4600, 1400, 360);
    put("hex_address", f, 4000, 5200, 1800, 300);
    put("hex_value", f, 5900, 5200, 1800, 300);
}

void TuvelinView::buildOtherPages() {
    auto* strip = dynamic_cast<TabStripView*>(controlViewOf(widgetOf("SSTab1")));
    buildDiagnostics(strip->page(2));
    buildReadbacks(strip->page(3));
    buildZanbor(strip->page(4));
    buildTurnOn(strip->page(5));
    buildMonitors(strip->page(7));
    QWidget* emod = put("MbdRead_frame", strip->page(8), 100, 100, 14600, 9600);
    put("MbdRdbk", emod, 200, 350, 2600, 450);
    textArea("MbdText", emod, 200, 950, 9600, 8400);
}

void TuvelinView::buildDiagnostics(QWidget* page) {
    QWidget* f = put("diagnostics_frame", page, 100, 100, 14600, 9600);
    // Button, "Number of Averages" and its box, then the three results.
    constexpr int kCaptionLeft = 3300, kCaptionWidth = 2300, kBoxLeft = 5700, kResultLeft = 6800;
    put("slicer_current", f, 300, 450, 2800, 450);
    put("slicer_avgs_caption", f, kCaptionLeft, 500, kCaptionWidth, 300);
    put("slicer_avgs", f, kBoxLeft, 470, 800, 330);
    for (int i = 0; i < 3; ++i) {
        put(indexed("slicer_caption", i), f, kResultLeft + i * 2600, 350, 2500, 280);
        put(indexed("display_slicer_current", i), f, kResultLeft + i * 2600, 650, 2000, 380);
    }
    if (QWidget* big = widgetOf("display_slicer_current(2)")) {
        QFont font = big->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 1.4);
        big->setFont(font);
    }
    if (auto* note = dynamic_cast<QLabel*>(put("slicer_note", f, 300, 1200, 14000, 600)))
        note->setWordWrap(true);
    put("baseline_calcs", f, 300, 2100, 2800, 450);
    put("baseline_avgs_caption", f, kCaptionLeft, 2150, kCaptionWidth, 300);
    put("Text1", f, kBoxLeft, 2120, 800, 330);
    for (int i = 0; i < 3; ++i) {
        put(indexed("baseline_caption", i), f, kResultLeft + i * 2600, 2000, 2500, 280);
        put(indexed("display_baseline", i), f, kResultLeft + i * 2600, 2300, 2000, 330);
    }
}

void TuvelinView::buildMonitors(QWidget* page) {
    QWidget* f = put("monitors_frame", page, 100, 100, 14600, 9600);
    put("MonitorSelect", f, 300, 350, 3000, 330);
    const char* titles[] = {"Monitor", "HV Conditioning (mid mirror)"};
    for (int i = 0; i < 2; ++i) {
        const int top = 800 + i * 4400;
        auto* chart = new MonitorChartView(model_.MSChart1[i], qs(titles[i]), f);
        chart->setObjectName(qs(indexed("MSChart1", i)));
        chart->setGeometry(pixels(300), pixels(top), pixels(11400), pixels(4200));
        widgets_[indexed("MSChart1", i)] = chart;
        const int side = 11900;
        put(indexed("IntLabel", i + 1), f, side, top + 200, 1200, 280);
        put(indexed("IntervalBox1", i), f, side + 1250, top + 170, 1200, 330);
        put(indexed("DataPtLabel", i + 1), f, side, top + 700, 1200, 280);
        put(indexed("DataPointBox1", i), f, side + 1250, top + 670, 1200, 330);
        put(indexed("StepLabel", i + 1), f, side, top + 1200, 1200, 280);
        put(indexed("TickCount", i), f, side + 1250, top + 1170, 1200, 330);
        put(indexed("SaveGraphData1", i), f, side - 100, top + 1800, 2750, 450);
    }
}

void TuvelinView::buildReadbacks(QWidget* page) {
    QWidget* f = put("readbacks_frame", page, 100, 100, 14600, 9600);
    int left = 200;
    for (const ReadKind& k : kReadKinds) {
        put(indexed("Read", k.kind), f, left, 350, 1720, 450);
        left += 1780;
    }
    textArea("display_text", f, 200, 950, 14200, 8450);
}

void TuvelinView::buildZanbor(QWidget* page) {
    QWidget* f = put("zanbor_frame", page, 100, 100, 14600, 9600);
    put("read_zanbor", f, 300, 350, 2600, 450);
    // Columns: caption, setpoint, read-back, monitor, proper range, drive, DAC.
    constexpr int kLeft[] = {300, 2500, 4200, 5900, 7600, 10000, 11700};
    constexpr int kWidth[] = {2100, 1600, 1600, 1600, 2300, 1600, 1600};
    constexpr int kTop = 1100;
    constexpr int kStep = 330;
    for (int c = 0; c < 6; ++c)
        put(indexed("zanbor_heading", c), f, kLeft[c + 1], kTop, kWidth[c + 1], 280);
    int top = kTop + kStep + 60;
    for (const ZanborGridRow& r : kZanborGrid) {
        put(r.captionControl, f, kLeft[0], top, kWidth[0], 280);
        auto cell = [&](const char* group, int index, int column) {
            if (index >= 0)
                put(indexed(group, index), f, kLeft[column], top, kWidth[column], 280);
        };
        cell("hv_setpoints", r.setpoint, 1);
        cell("hv_readbacks", r.setpoint, 2);
        cell("zanbor_readback", r.monitor, 3);
        cell("zanbor_label", r.range, 4);
        cell("zanbor_readback", r.drive, 5);
        cell("zanbor_readback", r.dac, 6);
        top += kStep;
    }
}

void TuvelinView::buildTurnOn(QWidget* page) {
    QWidget* f = put("onoff_frame", page, 100, 100, 14600, 9600);
    QWidget* pump = put("Frame3(0)", f, 300, 400, 3600, 1100);
    put("pumpdown", pump, 200, 450, 1500, 450);
    put("vent", pump, 1900, 450, 1500, 450);
    QWidget* leak = put("Frame3(1)", f, 300, 1700, 3600, 1100);
    put("cal_leak", leak, 200, 450, 3200, 450);
    QWidget* hv = put("Frame3(2)", f, 4200, 400, 6200, 4300);
    put("condition_hv", hv, 200, 450, 1800, 450);
    put("condition10kv", hv, 2100, 450, 2600, 450);
    put("abort_condition", hv, 4800, 450, 1200, 450);
    for (int i = 0; i <= 3; ++i)
        put(indexed("condition_length", i), hv, 300, 1100 + i * 380, 5000, 330);
    put("display_hvcondition_status", hv, 200, 2750, 5800, 330);
    if (auto* note = dynamic_cast<QLabel*>(put("mid_mirror_note", hv, 200, 3250, 5800, 800)))
        note->setWordWrap(true);
    QWidget* turnOn = put("Frame3(3)", f, 10700, 400, 3700, 2500);
    put("do_turn_on", turnOn, 200, 450, 1550, 450);
    put("abort_turn_on", turnOn, 1900, 450, 1550, 450);
    for (int i = 0; i <= 2; ++i)
        put(indexed("turn_on", i), turnOn, 300, 1100 + i * 400, 3000, 330);
    QWidget* cds = put("Frame3(4)", f, 10700, 3100, 3700, 1100);
    put("flush_cal_valves", cds, 200, 450, 1550, 450);
    put("abort_flush_cal_valves", cds, 1900, 450, 1550, 450);
    put("run_start_caption", f, 300, 5000, 3600, 300);
    put("run_start_time", f, 300, 5350, 3600, 330);
    put("countdown_caption", f, 4200, 5000, 5000, 300);
    put("countdown", f, 4200, 5350, 2000, 330);
}

QWidget* TuvelinView::textArea(const std::string& control, QWidget* parent, int left, int top,
                               int width, int height) {
    // A box of many lines: a read-only text area over the model's text, in
    // a fixed-pitch font so that columns line up.
    auto* area = new QPlainTextEdit(parent);
    area->setObjectName(qs(control));
    area->setReadOnly(true);
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(8.25);
    area->setFont(fixed);
    area->setGeometry(pixels(left), pixels(top), pixels(width), pixels(height));
    TextBox& box = model_.form.get<TextBox>(control);
    area->setPlainText(qs(box.text()));
    connections_.emplace_back(box.PropertyChanged.connect([area, &box](ControlProperty p) {
        if (p == ControlProperty::Text)
            area->setPlainText(qs(box.text()));
    }));
    widgets_[control] = area;
    return area;
}

void TuvelinView::fitted(const std::string& control) {
    auto* label = dynamic_cast<QLabel*>(widgetOf(control));
    Label* model = dynamic_cast<Label*>(model_.form.find(control));
    if (!label || !model)
        return;
    const double pointSize = label->font().pointSizeF();
    fitCaption(*label, qs(model->caption()), pointSize);
    // Runs after the label's own view has written the new caption.
    connections_.emplace_back(
        model->PropertyChanged.connect([label, model, pointSize](ControlProperty p) {
            if (p == ControlProperty::Caption)
                fitCaption(*label, qs(model->caption()), pointSize);
        }));
}

bool TuvelinView::printWindow() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    return printTo(printer);
}

bool TuvelinView::printTo(QPrinter& printer) {
    const QPixmap image = grab();
    QPainter painter;
    if (image.isNull() || !painter.begin(&printer))
        return false;
    // Copies the printer cannot make itself are drawn page by page.
    const int copies = printer.supportsMultipleCopies() ? 1 : std::max(1, printer.copyCount());
    const QRect page = painter.viewport();
    const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
    for (int copy = 0; copy < copies; ++copy) {
        if (copy > 0 && !printer.newPage())
            return false;
        painter.drawPixmap(QRect(page.topLeft(), size), image);
    }
    return painter.end();
}

void TuvelinView::buildStatus(QWidget* area) {
    // The two status lines take the longest texts the window shows (a
    // conditioning's phase, "Pump Down Error (no connection?)"); a longer one
    // is drawn smaller, then shortened with its whole text as its tip.
    constexpr int kLineWidth = 5200;
    put("ms_status_caption", area, 100, 100, 1200, 300);
    put("display_ms_status", area, 1400, 80, kLineWidth, 330);
    put("event_status_caption", area, 100, 500, 1200, 300);
    put("display_status", area, 1400, 480, kLineWidth, 330);
    fitted("display_status");
    put("connected", area, 6800, 0, 1500, 900);
    put("recover_fault", area, 8500, 200, 1600, 450);
    QWidget* on = put("mson", area, 10300, 0, 1500, 900);
    put("ms_on_off", on, 150, 300, 1200, 450);
    put(indexed("display_date_time", 0), area, 12000, 100, 2900, 300);
    put("display_file", area, 12000, 500, 2900, 300);
}

void TuvelinView::buildMenus() {
    for (Menu* menu : {&model_.fileMenu, &model_.connectionMenu, &model_.graphicsMenu,
                       &model_.miscMenu, &model_.aboutMenu}) {
        QMenu* bar = menuBar()->addMenu(qs(menu->caption()));
        for (int i = 0; i < menu->count(); ++i) {
            MenuItem& item = menu->item(i);
            QAction* action = bar->addAction(qs(item.caption()));
            action->setObjectName(qs(item.name()));
            const Tuvelin::MenuKeys keys = Tuvelin::menuKeys(item.name());
            action->setCheckable(keys.toggle);
            if (*keys.shortcut)
                action->setShortcut(QKeySequence(QString::fromLatin1(keys.shortcut)));
            auto sync = [action, &item, bar, menu] {
                action->setText(qs(item.caption()));
                if (action->isCheckable())
                    action->setChecked(item.checked());
                action->setEnabled(item.enabled());
                action->setVisible(item.visible());
                bool any = false;
                for (int k = 0; k < menu->count(); ++k)
                    any = any || menu->item(k).visible();
                bar->menuAction()->setVisible(any);
            };
            sync();
            connections_.emplace_back(
                item.PropertyChanged.connect([sync](MenuItemProperty) { sync(); }));
            QObject::connect(action, &QAction::triggered, this, [&item, sync] {
                item.click();
                sync(); // the model decides the check mark
            });
        }
    }
}

void TuvelinView::applyPlacement(const std::string& name) {
    const Placement& p = model_.placement(name);
    if (name.rfind("row(", 0) == 0) {
        const int row = std::stoi(name.substr(4));
        for (const char* part : {"Label1", "current_values", "input_value"})
            if (QWidget* w = widgetOf(indexed(part, row)))
                w->move(w->x(), pixels(p.top) - (std::string(part) == "input_value" ? 1 : 0));
        return;
    }
    if (QWidget* w = widgetOf(name))
        w->setGeometry(pixels(p.left), pixels(p.top), pixels(p.width), pixels(p.height));
}
