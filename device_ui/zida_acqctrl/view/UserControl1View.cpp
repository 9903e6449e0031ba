// The editor control's widgets and their layout (UserControl1View.h).
#include "UserControl1View.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include <QApplication>

#include "controlViews.h"
#include "gridModel.h"
#include "menuView.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorControls.h"

namespace {

// Frames of the status strip and the segment frame keep the design's proportions.
constexpr int kStatusFrameWidth = 130;
constexpr int kIonSourceWidth = 150;
constexpr int kStopTimeWidth = 200;
constexpr int kSegmentGridHeight = 84; // the header and three rows

// Lays the children given into the widget's new box layout.
template <class Box>
Box* boxOf(QWidget* widget, int margin = 4) {
    auto* box = new Box(widget);
    box->setContentsMargins(margin, margin, margin, margin);
    box->setSpacing(6);
    return box;
}

} // namespace

UserControl1View::UserControl1View(UserControl1& editor, QWidget* parent)
    : QWidget(parent), editor_(editor) {
    setObjectName("UserControl1");
    auto* column = boxOf<QVBoxLayout>(this, 6);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(statusStrip(), 1);
    column->addLayout(top);
    column->addWidget(timeSegmentFrame());
    column->addWidget(make(ctl::tabMain, this), 1);

    fillAcquisitionTab();
    fillDeveloperTab();
    fillScanAndSourcePages();
    fillAutoMsmsPages();
    fillChromatogramPage();
    fillTargetedPages();
    // Every key of the control reaches the editor before the child that has focus.
    for (const auto& [name, widget] : widgets_)
        widget->installEventFilter(this);
    tableMenu_ = new MenuView(editor.mnuTableGeneral, *this);
    // ---- segment tables, scan range and scan rates: the segment grids'
    // context menus, and the focused control for the rate boxes.
    // They open where the grid's MouseDown says, in its viewport's pixels.
    if (auto* acq = dynamic_cast<AcqPages*>(&editor.pages())) {
        timeSegmentMenu_ = new MenuView(acq->mnuTimeSegment, *gridViewport(grid::TimeSegments));
        scanSegmentMenu_ = new MenuView(acq->mnuScanSegment, *gridViewport(grid::ScanSegments));
    }
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        Control* focused = nullptr;
        for (QWidget* w = now; w && !focused; w = w->parentWidget())
            for (const auto& [name, widget] : widgets_)
                if (widget == w)
                    focused = editor_.form.find(name);
        editor_.form.setActiveControl(focused);
    });
    // The grids' key handler runs what is queued and goes on at once.
    editor.ProcessPendingEvents = [] { QCoreApplication::processEvents(); };
}

UserControl1View::~UserControl1View() {
    disconnect(focusConnection_);
    editor_.ProcessPendingEvents = nullptr;
}

QLabel* UserControl1View::caption(const char* text, QWidget* parent) {
    return new QLabel(QString::fromUtf8(text), parent);
}

QLayout* UserControl1View::captionedGrid(const char* grid, QWidget* parent) {
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    QWidget* table = make(grid, parent);
    GridModel* model = editor_.form.findAs<GridModel>(grid);
    if (model) {
        auto* label = new QLabel(QString::fromStdString(model->caption()), parent);
        label->setObjectName(QString::fromUtf8(grid) + "Caption");
        label->setAlignment(Qt::AlignCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Raised);
        label->setVisible(model->visible());
        captionConnections_.emplace_back(
            model->PropertyChanged.connect([label, model](ControlProperty property) {
                if (property == ControlProperty::Caption)
                    label->setText(QString::fromStdString(model->caption()));
                else if (property == ControlProperty::Visible)
                    label->setVisible(model->visible());
            }));
        column->addWidget(label);
    }
    column->addWidget(table, 1);
    return column;
}

QWidget* UserControl1View::make(const std::string& name, QWidget* parent) {
    if (auto found = widgets_.find(name); found != widgets_.end())
        return found->second;
    Control* model = editor_.form.find(name);
    if (!model)
        return nullptr;
    QWidget* widget = createControlWidget(*model, parent);
    widgets_[name] = widget;
    return widget;
}

QWidget* UserControl1View::widget(const std::string& name) const {
    const auto found = widgets_.find(name);
    return found == widgets_.end() ? nullptr : found->second;
}

QWidget* UserControl1View::gridViewport(const std::string& grid) const {
    auto* table = dynamic_cast<QAbstractScrollArea*>(widget(grid));
    return table ? table->viewport() : widget(grid);
}

QTabWidget* UserControl1View::tabs(const std::string& tabStrip) const {
    return dynamic_cast<QTabWidget*>(widget(tabStrip));
}

QWidget* UserControl1View::page(const std::string& tabStrip, int index) const {
    auto* view = dynamic_cast<TabStripView*>(controlViewOf(widget(tabStrip)));
    return view ? view->page(index) : nullptr;
}

QWidget* UserControl1View::statusStrip() {
    auto* strip = new QWidget(this);
    strip->setObjectName("statusStrip");
    auto* row = boxOf<QHBoxLayout>(strip, 0);
    row->setAlignment(Qt::AlignTop);
    // The ion source comes first, at the top left, beside the status frames.
    QWidget* source = make(ctl::fraIonSourceSelection, strip);
    source->setFixedWidth(kIonSourceWidth);
    boxOf<QVBoxLayout>(source)->addWidget(make(ctl::comboIonSource, source));
    row->addWidget(source);
    for (size_t i = 0; i < std::size(ctl::kStatusFrames); ++i) {
        QWidget* frame = make(ctl::kStatusFrames[i], strip);
        frame->setFixedWidth(kStatusFrameWidth);
        auto* inside = boxOf<QVBoxLayout>(frame);
        QWidget* label = make(ctl::kStatusLabels[i], frame);
        // A bordered, centred label.
        if (auto* text = dynamic_cast<QLabel*>(label)) {
            text->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            text->setAlignment(Qt::AlignCenter);
        }
        inside->addWidget(label);
        row->addWidget(frame);
    }
    QWidget* stopTime = make(ctl::fraStopTime, strip);
    stopTime->setFixedWidth(kStopTimeWidth);
    fillStopTimeFrame(stopTime);
    row->addWidget(stopTime);
    QWidget* tuneFile = make(ctl::fraTuneFile, strip);
    boxOf<QVBoxLayout>(tuneFile)->addWidget(make("txtCommonArea(0)", tuneFile));
    row->addWidget(tuneFile);
    row->addStretch(1);
    return strip;
}

QWidget* UserControl1View::timeSegmentFrame() {
    QWidget* frame = make(ctl::fraTimeSegment, this);
    auto* row = boxOf<QHBoxLayout>(frame);
    for (const char* name : {grid::TimeSegments, grid::ScanSegments}) {
        QWidget* table = make(name, frame);
        table->setFixedHeight(kSegmentGridHeight);
        row->addWidget(table, 1);
    }
    return frame;
}

void UserControl1View::fillAcquisitionTab() {
    QWidget* acquisition = page(ctl::tabMain, 3);
    if (!acquisition)
        return;
    auto* column = boxOf<QVBoxLayout>(acquisition);
    // The mode options, and at the right of their line the cycle time.
    auto* modes = new QHBoxLayout;
    modes->addWidget(make(ctl::lblMode, acquisition));
    for (const char* option : {ctl::optMS, ctl::optTargeted, ctl::optAuto})
        modes->addWidget(make(option, acquisition));
    modes->addStretch(1);
    modes->addWidget(make(ctl::lblCycleTime, acquisition));
    modes->addWidget(make(ctl::CycleTime, acquisition));
    column->addLayout(modes);
    column->addWidget(make(ctl::lineMode, acquisition));
    QWidget* modeTabs = make(ctl::tabMode, acquisition);
    column->addWidget(modeTabs, 1);

    const std::pair<int, const char*> subTabs[] = {{2, ctl::tabAuto}, {3, ctl::tabTargeted}};
    for (const auto& [modePage, strip] : subTabs) {
        QWidget* holder = page(ctl::tabMode, modePage);
        if (!holder)
            continue;
        boxOf<QVBoxLayout>(holder)->addWidget(make(strip, holder));
    }
}

void UserControl1View::fillDeveloperTab() {
    QWidget* developer = page(ctl::tabMain, 6);
    if (!developer)
        return;
    auto* column = boxOf<QVBoxLayout>(developer);
    QWidget* frame = make(ctl::fraDEParameters, developer);
    boxOf<QVBoxLayout>(frame)->addWidget(make(grid::DEParams, frame));
    column->addWidget(frame, 1);
    column->addWidget(make(ctl::lblFWVersion, developer));
}

bool UserControl1View::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const QString text = static_cast<QKeyEvent*>(event)->text();
    if (text.size() != 1 || text[0].unicode() == 0 || text[0].unicode() >= 0x80)
        return false;
    auto key = static_cast<int16_t>(text[0].unicode());
    editor_.UserControl_KeyPress(key);
    return key == 0; // a cleared key is swallowed
}
