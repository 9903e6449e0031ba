// The Qt view of the service window (see TuvelinView.h).
#include "TuvelinView.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "controlViews.h"
#include "panelLayout.h"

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
    connections_.emplace_back(model_.StopRequested.connect([this](const std::string&) { close(); }));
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

QWidget* TuvelinView::put(const std::string& control, QWidget* parent, int left, int top,
                          int width, int height) {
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
    put("do_send", page, 100, kBottomTop, 1400, 380);
    put("get_values_from_ms", page, 1600, kBottomTop, 1400, 380);
    put("Updated", page, 3100, kBottomTop - 100, 1100, 480);
    put(indexed("range_scale", 0), page, 4400, kBottomTop + 400, 1500, 250);
    put("HScroll1", page, 4400, kBottomTop, 9000, 300);
    put(indexed("range_scale", 2), page, 7400, kBottomTop + 400, 3000, 250);
    put(indexed("range_scale", 1), page, 12400, kBottomTop + 400, 1000, 250);
}

void TuvelinView::buildFactory(QWidget* page) {
    put("telnet_label", page, 300, 300, 6000, 300);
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
    // The answer box holds many lines: a read-only text area over the model's text.
    auto* answer = new QPlainTextEdit(f);
    answer->setObjectName("Readbacks");
    answer->setReadOnly(true);
    answer->setGeometry(pixels(200), pixels(900), pixels(9100), pixels(2800));
    TextBox& readbacks = model_.form.get<TextBox>("Readbacks");
    connections_.emplace_back(readbacks.PropertyChanged.connect([answer, &readbacks](ControlProperty p) {
        if (p == ControlProperty::Text)
            answer->setPlainText(qs(readbacks.text()));
    }));
    widgets_["Readbacks"] = answer;
    put("poke_caption", f, 4000, 3700, 1600, 280);
    put("value_caption", f, 5700, 3700, 1600, 280);
    int top = 4000;
    for (const char* b : {"turn_off_acqboard_faults", "mask_ion_gauge", "mask_all_faults",
                          "mask_current_faults"}) {
        put(b, f, 600, top, 2600, 380);
        top += 480;
    }
    top = 4480;
    for (const char* box : {"unlock_mask_ion_gauge", "unlock_mask_all_faults",
                            "unlock_mask_current_faults"}) {
        put(box, f, 200, top + 60, 300, 300);
        top += 480;
    }
    put("btnDisableZanborFaults", f, 600, 6100, 2600, 380);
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
    put("diagnostics_frame", strip->page(2), 100, 100, 14600, 9600);
    put("readbacks_frame", strip->page(3), 100, 100, 14600, 9600);
    QWidget* hv = put("zanbor_frame", strip->page(4), 100, 100, 14600, 9600);
    for (int i = 0; i < kSarnwickZanborValues; ++i)
        put(indexed("zanbor_readback", i), hv, 300 + (i / 10) * 3000, 400 + (i % 10) * 300, 2800,
            280);
    for (int i = 0; i <= 6; ++i)
        put(indexed("Label5", i), hv, 9600, 400 + i * 300, 2000, 280);
    QWidget* onoff = put("onoff_frame", strip->page(5), 100, 100, 14600, 9600);
    put("display_hvcondition_status", onoff, 300, 400, 6000, 300);
    put(indexed("turn_on", 2), onoff, 300, 900, 2500, 300);
    put("mid_mirror_note", onoff, 300, 1400, 12000, 300);
    put("leak_sensor_frame", onoff, 300, 2000, 4000, 1500);
    put("monitors_frame", strip->page(7), 100, 100, 14600, 9600);
    put("MbdRead_frame", strip->page(8), 100, 100, 14600, 9600);
}

void TuvelinView::buildStatus(QWidget* area) {
    put("ms_status_caption", area, 100, 100, 1200, 300);
    put("display_ms_status", area, 1300, 80, 3500, 330);
    put("event_status_caption", area, 100, 500, 1200, 300);
    put("display_status", area, 1300, 480, 3500, 330);
    QWidget* c = put("connected", area, 5000, 0, 1700, 900);
    (void)c;
    put("recover_fault", area, 6900, 200, 1700, 450);
    QWidget* on = put("mson", area, 8800, 0, 1700, 900);
    put("ms_on_off", on, 200, 300, 1300, 450);
    put(indexed("display_date_time", 0), area, 10700, 100, 2500, 300);
    put("display_file", area, 10700, 500, 4000, 300);
}

void TuvelinView::buildMenus() {
    for (Menu* menu : {&model_.fileMenu, &model_.connectionMenu, &model_.graphicsMenu,
                       &model_.miscMenu, &model_.aboutMenu}) {
        QMenu* bar = menuBar()->addMenu(qs(menu->caption()));
        for (int i = 0; i < menu->count(); ++i) {
            MenuItem& item = menu->item(i);
            QAction* action = bar->addAction(qs(item.caption()));
            action->setCheckable(true);
            auto sync = [action, &item, bar, menu] {
                action->setText(qs(item.caption()));
                action->setChecked(item.checked());
                action->setEnabled(item.enabled());
                action->setVisible(item.visible());
                bool any = false;
                for (int k = 0; k < menu->count(); ++k)
                    any = any || menu->item(k).visible();
                bar->menuAction()->setVisible(any);
            };
            sync();
            connections_.emplace_back(item.PropertyChanged.connect([sync](MenuItemProperty) { sync(); }));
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
