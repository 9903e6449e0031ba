// The status window on Qt (see AutotuneUI.h). Places and sizes are the
// window's own, in pixels of 15 twips.
#include "AutotuneUI.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "QtSpectrumPlot.h"
#include "classRegistry.h"
#include "qtText.h"
#include "trace.h"
#include "tuneErrors.h"

namespace {

constexpr int kWindowWidth = 716; // 10740 x 9735 twips
constexpr int kWindowHeight = 649;
const QRect kPlotPlace(16, 8, 681, 321);
const QRect kNotePlace(8, 602, 697, 14);
const QRect kAbortPlace(304, 616, 129, 25);
constexpr int kIndent = 16;
const QColor kRunningColour(0, 0, 255);

struct PanePlace {
    const char* name;
    const char* title;
    bool framed; // a frame with its caption; else a title label over the boxes
    QRect place;
    int rowHeight;
    // The boxes of each column from top to bottom; a leading '>' indents the
    // box under the step above it. A hidden box takes no room, so boxes that
    // the instrument shows one or the other of share a place.
    std::vector<std::vector<const char*>> columns;
};

const PanePlace kPanes[] = {
    {"FullAutotuneStatus",
     "Initial Autotune Status",
     true,
     {8, 336, 697, 265},
     16,
     {{"Check1", "Check2", "Check3", "Check5", "Check68", "Check60", "Check4", "Check7", "Check6",
       "Check61"},
      {"Check8", ">Check10", ">Check62", ">Check63", ">Check29", ">Check11", ">Check12", ">Check13",
       ">Check14", ">Check15", ">Check16", ">Check18", "Check28"},
      {"Check19", ">Check9", ">Check17", ">Check20", ">Check21", ">Check27", ">Check22", "Check23",
       "Check24", "Check69", "Check25", ">Check50", ">Check51", ">Check52", "Check26"}}},
    {"StdAutotuneStatus",
     "Standard Autotune Status",
     false,
     {152, 368, 433, 201},
     22,
     {{"Check30", "Check31", "Check32", "Check33", "Check34", "Check35", "Check36"},
      {"Check37", "Check38", "Check39", "Check40", "Check53", "Check54", "Check55", "Check41",
       "Check42"}}},
    {"QuicktuneStatus",
     "Quicktune Status",
     false,
     {248, 352, 249, 233},
     24,
     {{"Check43", "Check44", "Check45", "Check46", "Check47", "Check48", "Check49"}}},
    {"SetDetGainStatus",
     "Set Detector Gain Status",
     false,
     {264, 392, 201, 145},
     24,
     {{"Check56", "Check57", "Check58", "Check59"}}},
    {"PS_StdAutotuneStatus",
     "Standard Autotune Status",
     false,
     {144, 368, 433, 201},
     22,
     {{"Check64", "Check72", "Check71", "Check76", "Check65"},
      {"Check66", "Check67", "Check73", "Check74", "Check75"}}},
};

} // namespace

AutotuneUI::AutotuneUI(std::shared_ptr<Executor> guiExecutor, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      plot_(new QtSpectrumPlot(std::move(guiExecutor), this)), status_(new QLabel("Status:", this)),
      ready_(new QLabel("Ready", this)),
      note_(new QLabel("At times, it may appear like this screen is frozen or not progressing.",
                       this)),
      abort_(new QPushButton("Abort", this)) {
    TraceObj trace;
    trace.TR_ENTRY(4, "Form_Initialize");
    setWindowTitle("Autotune");
    setFixedSize(kWindowWidth, kWindowHeight);
    plot_->setGeometry(kPlotPlace);
    // The labels lie in the plot's area, in its bottom left corner under the
    // first m/z tick, where neither the trace nor an axis text reaches.
    QFont bold = ready_->font();
    bold.setBold(true);
    ready_->setFont(bold);
    status_->adjustSize();
    ready_->adjustSize();
    const int labelsTop = kPlotPlace.bottom() - 12 - status_->height();
    status_->move(kPlotPlace.x() + 12, labelsTop);
    ready_->move(status_->geometry().right() + 6, labelsTop);
    status_->raise();
    ready_->raise();
    for (const PanePlace& p : kPanes) {
        QWidget* pane = nullptr;
        QVBoxLayout* outer = nullptr;
        if (p.framed) {
            auto* frame = new QGroupBox(QString::fromLatin1(p.title), this);
            pane = frame;
            outer = new QVBoxLayout(frame);
            outer->setContentsMargins(8, 4, 8, 4);
        } else {
            pane = new QFrame(this);
            outer = new QVBoxLayout(pane);
            outer->setContentsMargins(12, 4, 12, 4);
            auto* title = new QLabel(QString::fromLatin1(p.title), pane);
            title->setFont(bold);
            title->setAlignment(Qt::AlignHCenter);
            outer->addWidget(title);
        }
        pane->setObjectName(QString::fromLatin1(p.name));
        pane->setGeometry(p.place);
        pane->hide();
        auto* columns = new QHBoxLayout;
        columns->setSpacing(8);
        outer->addLayout(columns, 1);
        for (const auto& column : p.columns) {
            auto* rows = new QVBoxLayout;
            rows->setSpacing(0);
            for (const char* entry : column) {
                const bool indented = entry[0] == '>';
                const std::string name = indented ? entry + 1 : entry;
                auto* box = new QCheckBox(pane);
                box->setObjectName(QString::fromStdString(name));
                box->setTristate(true);
                box->setFixedHeight(p.rowHeight);
                // The boxes only display: no click or key reaches them, and
                // they keep their colours (a disabled box would be greyed).
                box->setAttribute(Qt::WA_TransparentForMouseEvents);
                box->setFocusPolicy(Qt::NoFocus);
                auto* row = new QHBoxLayout;
                row->setContentsMargins(indented ? kIndent : 0, 0, 0, 0);
                row->addWidget(box);
                rows->addLayout(row);
                boxes_[name] = box;
            }
            rows->addStretch(1);
            columns->addLayout(rows, 1);
        }
        panes_[p.name] = pane;
    }
    note_->setGeometry(kNotePlace);
    note_->setAlignment(Qt::AlignCenter);
    abort_->setGeometry(kAbortPlace);
    connect(abort_, &QPushButton::clicked, this, [this] { cmdAbort_Click(); });
    if (FAILED(createInstance(CLSID_AbortHelper, abortHelper_)))
        trace.TR_PRINT("AbortHelper could not be created: the Abort button does nothing");
}

AutotuneUI::~AutotuneUI() = default;

QCheckBox* AutotuneUI::checkBox(const std::string& name) const {
    const auto it = boxes_.find(name);
    return it == boxes_.end() ? nullptr : it->second;
}

QWidget* AutotuneUI::pane(const std::string& name) const {
    const auto it = panes_.find(name);
    return it == panes_.end() ? nullptr : it->second;
}

void AutotuneUI::apply(const AutotuneWindowSnapshot& snapshot) {
    for (const StatusBox& b : snapshot.boxes) {
        QCheckBox* box = checkBox(b.name);
        if (!box)
            continue;
        box->setText(qs(b.caption));
        box->setVisible(b.visible);
        box->setCheckState(b.state == CheckState::Ticked ? Qt::Checked
                           : b.state == CheckState::Grey ? Qt::PartiallyChecked
                                                         : Qt::Unchecked);
        QPalette palette = box->palette();
        const QColor text = b.state == CheckState::Running
                                ? kRunningColour
                                : QGuiApplication::palette().color(QPalette::WindowText);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::ButtonText, text);
        box->setPalette(palette);
    }
    for (const auto& [name, visible] : snapshot.panes) {
        if (QWidget* p = pane(name)) {
            p->setVisible(visible);
            if (visible)
                p->raise();
        }
    }
    abort_->setEnabled(snapshot.abortEnabled);
    if (snapshot.shown && !isVisible())
        show();
}

void AutotuneUI::cmdAbort_Click() {
    // The flag in the tune preferences file: the tune of this process and
    // the ramp server read it at their next test. Nothing else changes. An
    // error ends in the trace: no exception may cross the event loop.
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdAbort_Click");
    if (!abortHelper_)
        return;
    Variant ignored;
    const HRESULT hr = abortHelper_->TriggerAbort(&ignored);
    if (FAILED(hr))
        trace.TR_PRINT("TriggerAbort failed: " + vbErrorFromCall(hr).description());
}

void AutotuneUI::closeEvent(QCloseEvent* event) {
    // The operator cannot close the window; the server unloads it.
    event->ignore();
}

void AutotuneUI::reject() {
    // Escape does not close it either.
}

void AutotuneUI::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (centred_)
        return;
    centred_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}
