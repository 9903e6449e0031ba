// The tune panel's widgets from its form description (TunePanelView.h).
#include "TunePanelView.h"

#include <QLabel>
#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "WaitForFpsDialog.h"
#include "controlViews.h"
#include "tuneForm.h"
#include "zida_tunecntrl.h"

namespace {
constexpr int kCaptionWidthTwips = 2040;
constexpr int kCaptionGapTwips = 60;

QRect pixels(const TwipsRect& r) {
    return QRect(r.left / kTwipsPerPixel, r.top / kTwipsPerPixel, r.width / kTwipsPerPixel,
                 r.height / kTwipsPerPixel);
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
        Control& model = panel.form.get<Control>(name);
        QWidget* widget =
            createControlWidget(model, containerOf(std::string(spec.container), spec.tabKey));
        if (!widget)
            continue;
        // Where the model has it: the panel's layout by instrument may have
        // moved it from the description's place before the view was made.
        widget->setGeometry(pixels({model.left(), model.top(), model.width(), model.height()}));
        widgets_[name] = widget;
        // A field's caption is its label's text, drawn to its left.
        if (spec.kind == ControlKind::TextBox && !spec.caption.empty()) {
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
    panel_.UserControl_Resize();
}
