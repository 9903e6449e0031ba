// The tune panel's widgets from its form description (TunePanelView.h).
#include "TunePanelView.h"

#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>

#include "WaitForFpsDialog.h"
#include "controlViews.h"
#include "shell/tuneForm.h"
#include "zida_tunecntrl.h"

namespace {
constexpr int kCaptionWidthTwips = 2040;
constexpr int kCaptionGapTwips = 60;
// The splitter's frame around its panes and the handle between them.
constexpr int kSplitterGapTwips = 30;
constexpr const char* kSplitterName = "SSSplitter1";

QRect pixels(const TwipsRect& r) {
    return QRect(r.left / kTwipsPerPixel, r.top / kTwipsPerPixel, r.width / kTwipsPerPixel,
                 r.height / kTwipsPerPixel);
}

// The smallest type a fitted name takes, as a share of the panel's.
constexpr double kLeastNameScale = 0.75;
constexpr double kNameScaleStep = 0.05;

// Shows the label's whole text in the label's own width: at the panel's
// type size when it fits, else in the largest smaller size (down to
// kLeastNameScale of it) that fits, else at that size elided at the end;
// the whole text is the tooltip whenever the label does not show it at
// full size.
void fitName(QLabel& label, const QString& text) {
    QFont font = label.parentWidget() ? label.parentWidget()->font() : label.font();
    const double full = font.pointSizeF();
    const int room = label.contentsRect().width();
    bool fits = QFontMetrics(font).horizontalAdvance(text) <= room;
    for (double scale = 1.0 - kNameScaleStep;
         !fits && full > 0.0 && scale >= kLeastNameScale - 1e-9; scale -= kNameScaleStep) {
        font.setPointSizeF(full * scale);
        fits = QFontMetrics(font).horizontalAdvance(text) <= room;
    }
    label.setFont(font);
    label.setText(fits ? text : QFontMetrics(font).elidedText(text, Qt::ElideRight, room));
    label.setToolTip(font.pointSizeF() < full || !fits ? text : QString());
}
} // namespace

TunePanelView::TunePanelView(zida_tunecntrl& panel, QWidget* parent)
    : QWidget(parent), panel_(panel) {
    setObjectName("zida_tunecntrl");
    // The panel's modal forms show as dialogs.
    registerTuneDialogs();
    resize(kTuneFormWidthTwips / kTwipsPerPixel, kTuneFormHeightTwips / kTwipsPerPixel);
    for (const TuneControlSpec& spec : tuneFormControls()) {
        const std::string name = tuneControlName(spec);
        const bool pane = spec.container == kSplitterName;
        QWidget* widget = createControlWidget(
            panel.form.get<Control>(name),
            pane ? splitter_ : containerOf(std::string(spec.container), spec.tabKey));
        if (!widget)
            continue;
        widgets_[name] = widget;
        if (pane) {
            // The splitter places its panes: the display above, the controls below.
            splitter_->addWidget(widget);
            splitter_->setStretchFactor(splitter_->count() - 1, splitter_->count() == 1 ? 1 : 0);
            paneHeights_.append(spec.rect.height / kTwipsPerPixel);
            splitter_->setSizes(paneHeights_);
            continue;
        }
        // Where the model has it: the panel's layout by instrument may have
        // moved it from the description's place before the view was made.
        const Control& model = panel.form.get<Control>(name);
        widget->setGeometry(pixels({model.left(), model.top(), model.width(), model.height()}));
        if (name == kSplitterName) {
            // The panes sit one splitter handle apart inside the splitter's frame.
            splitter_ = new QSplitter(Qt::Vertical, widget);
            splitter_->setObjectName("SSSplitter1_panes");
            splitter_->setHandleWidth(kSplitterGapTwips / kTwipsPerPixel);
            splitter_->setChildrenCollapsible(false);
            splitter_->setGeometry(splitterArea(widget->size()));
            continue;
        }
        // A label row of its own names the field: its text right-aligned
        // against the field, as a drawn caption would be.
        if (spec.kind == ControlKind::Label && spec.rect.width == kCaptionWidthTwips &&
            spec.name.ends_with("Name")) {
            if (auto* label = qobject_cast<QLabel*>(widget))
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (spec.name == "lblSourceName") {
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                Control& nameModel = panel.form.get<Control>(name);
                fitName(*label, label->text());
                // After the label's own view has taken the new caption.
                nameFits_.emplace_back(nameModel.PropertyChanged.connect(
                    [label, &nameModel](ControlProperty property) {
                        if (property == ControlProperty::Caption)
                            fitName(*label, QString::fromStdString(nameModel.caption()));
                    }));
            }
        }
        // Else a field's caption is drawn to its left.
        if (spec.kind == ControlKind::TextBox && !spec.caption.empty() &&
            tuneFieldLabelName(spec).empty()) {
            auto* label = new QLabel(
                QString::fromUtf8(spec.caption.data(), static_cast<int>(spec.caption.size())),
                widget->parentWidget());
            const int width = std::min(kCaptionWidthTwips, spec.rect.left - kCaptionGapTwips);
            label->setGeometry(pixels({spec.rect.left - kCaptionGapTwips - width, spec.rect.top,
                                       width, spec.rect.height}));
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setVisible(spec.visible);
        }
    }
    // The spectrum display's own window fills its pane.
    ComPtr<IZIDATuneSpecCtlWindow> display;
    if (panel.ZIDATuneSpecCtl)
        panel.ZIDATuneSpecCtl.queryInterface(display);
    void* window = nullptr;
    if (display && SUCCEEDED(display->GetWindow(&window)) && window) {
        QWidget* pane = widgets_.at("ZIDATuneSpecCtl");
        auto* layout = new QVBoxLayout(pane);
        layout->setContentsMargins(0, 0, 0, 0);
        display_ = static_cast<QWidget*>(window);
        layout->addWidget(display_);
    }
}

TunePanelView::~TunePanelView() {
    if (display_) {
        display_->hide();
        display_->setParent(nullptr);
    }
}

QRect TunePanelView::splitterArea(const QSize& frame) {
    const int gap = kSplitterGapTwips / kTwipsPerPixel;
    // Inset at the top and the sides; the lower pane reaches the bottom.
    return QRect(gap, gap, std::max(0, frame.width() - 2 * gap), std::max(0, frame.height() - gap));
}

QWidget* TunePanelView::containerOf(const std::string& container, int tabKey) const {
    if (container.empty())
        return const_cast<TunePanelView*>(this);
    QWidget* widget = widgets_.at(container);
    if (tabKey == 0)
        return widget;
    auto* strip = dynamic_cast<TabStripView*>(controlViewOf(widget));
    const auto& model = static_cast<const TabStrip&>(strip->model());
    return strip->page(model.findTabByKey(tabKey));
}

QWidget* TunePanelView::widgetOf(const std::string& name) const {
    auto it = widgets_.find(name);
    return it == widgets_.end() ? nullptr : it->second;
}

void TunePanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    panel_.UserControl_Show();
}

void TunePanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The splitter takes the whole surface; the display's pane grows with it.
    if (QWidget* frame = widgetOf(kSplitterName); frame && splitter_) {
        frame->setGeometry(rect());
        splitter_->setGeometry(splitterArea(frame->size()));
    }
    panel_.UserControl_Resize();
}
