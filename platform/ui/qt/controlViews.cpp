// The control models' widgets (controlViews.h).
#include "controlViews.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include "gridView.h"
#include "qtColours.h"
#include "qtText.h"

namespace {

int mouseButtons(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return kLeftButton;
    case Qt::RightButton:
        return kRightButton;
    case Qt::MiddleButton:
        return kMiddleButton;
    default:
        return 0;
    }
}

// The control whose refused Validate is taking the focus back (one
// user-interface thread).
QPointer<QWidget> refocusing;

} // namespace

int virtualKeyCode(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey; // the same codes
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        return 0;
    }
}

int modifierBits(Qt::KeyboardModifiers modifiers) {
    return (modifiers.testFlag(Qt::ShiftModifier) ? kShiftMask : 0) |
           (modifiers.testFlag(Qt::ControlModifier) ? kCtrlMask : 0) |
           (modifiers.testFlag(Qt::AltModifier) ? kAltMask : 0);
}

ControlView::ControlView(Control& model, QWidget& widget)
    : QObject(&widget), model_(model), widget_(widget) {
    widget.setObjectName(qs(model.name()));
    widget.installEventFilter(this);
    // A control's mouse input is its own: a click on a label never reaches
    // the frame around it as well.
    widget.setAttribute(Qt::WA_NoMousePropagation);
    connection_ = model.PropertyChanged.connect([this](ControlProperty p) {
        FlagRaised guard(syncing_);
        apply(p);
    });
    focusConnection_ = model.FocusRequested.connect([this] { widget_.setFocus(); });
}

ControlView::~ControlView() = default;

namespace {

// The model's colour in the active and inactive groups. A disabled widget
// keeps the desktop's disabled look for a system colour, and for its text
// whatever the colour, so that a disabled box shows as disabled; a back
// colour of its own (an invalid value's) stays.
void setRoleColour(QPalette& palette, QPalette::ColorRole role, OleColor colour,
                   const QPalette& system, bool keepOwnWhenDisabled) {
    const QColor shown = toQColor(colour, system);
    palette.setColor(QPalette::Active, role, shown);
    palette.setColor(QPalette::Inactive, role, shown);
    QColor disabled = shown;
    if (isSystemColor(colour)) {
        const QPalette::ColorRole systemRole = systemColorRole(colour);
        disabled = system.color(QPalette::Disabled,
                                systemRole == QPalette::NoRole ? QPalette::Window : systemRole);
    } else if (!keepOwnWhenDisabled) {
        disabled = system.color(QPalette::Disabled, role);
    }
    palette.setColor(QPalette::Disabled, role, disabled);
}

} // namespace

void ControlView::applyAll() {
    FlagRaised guard(syncing_);
    for (ControlProperty p :
         {ControlProperty::Enabled, ControlProperty::Visible, ControlProperty::Caption,
          ControlProperty::BackColor, ControlProperty::ForeColor, ControlProperty::Text,
          ControlProperty::Value, ControlProperty::Mask, ControlProperty::Items,
          ControlProperty::ListIndex, ControlProperty::Tabs, ControlProperty::SelectedTab,
          ControlProperty::Locked})
        apply(p);
}

void ControlView::apply(ControlProperty property) {
    switch (property) {
    case ControlProperty::Enabled:
        widget_.setEnabled(model_.enabled());
        break;
    case ControlProperty::Visible:
        // A widget without a parent would become a window of its own.
        if (widget_.parentWidget() || !model_.visible())
            widget_.setVisible(model_.visible());
        break;
    case ControlProperty::BackColor: {
        // System colours are the desktop's, whatever this widget shows now.
        QPalette palette = widget_.palette();
        setRoleColour(palette, backgroundRole(), model_.backColor(),
                      QApplication::palette(&widget_), true);
        widget_.setPalette(palette);
        // Labels, frames and options painted in a system colour show their
        // container's background, as they do on the platform; a colour of
        // their own fills them.
        widget_.setAutoFillBackground(backgroundRole() == QPalette::Window &&
                                      !isSystemColor(model_.backColor()));
        widget_.update();
        break;
    }
    case ControlProperty::Geometry:
        // Only a change from code moves the widget: the view that made it
        // placed it first (twips, 15 to a pixel).
        widget_.setGeometry(model_.left() / 15, model_.top() / 15, model_.width() / 15,
                            model_.height() / 15);
        break;
    case ControlProperty::ForeColor: {
        QPalette palette = widget_.palette();
        setRoleColour(palette, textRole(), model_.foreColor(), QApplication::palette(&widget_),
                      false);
        widget_.setPalette(palette);
        widget_.update();
        break;
    }
    default:
        break;
    }
}

void ControlView::watchInput(QWidget& child) {
    inputChild_ = &child;
    child.installEventFilter(this);
}

bool TabStripView::eventFilter(QObject* watched, QEvent* event) {
    // The bar as it was at the start: the widget may be going away meanwhile.
    if (event->type() == QEvent::MouseButtonPress && watched == bar_) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const int position = bar_->tabAt(mouse->position().toPoint());
        if (mouse->button() != Qt::LeftButton || position < 0 || position == tabs_.currentIndex() ||
            !tabs_.isTabEnabled(position) || !tabs_.isTabVisible(position))
            return false;
        strip_.selectTab(position + 1);
        FlagRaised guard(syncing_);
        syncSelection();
        return true; // the bar does not change the page on its own
    }
    return ControlView::eventFilter(watched, event);
}

bool ControlView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &widget_ && (!inputChild_ || watched != inputChild_))
        return false;
    // A disabled control takes no input: Qt hands the events to the filter
    // all the same, before the widget drops them.
    if (!widget_.isEnabled() && event->type() != QEvent::FocusOut)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        inputModifiers_ = mouse->modifiers();
        MouseEventArgs args;
        args.button = mouseButtons(mouse->button());
        args.shift = modifierBits(mouse->modifiers());
        args.x = static_cast<float>(mouse->position().x());
        args.y = static_cast<float>(mouse->position().y());
        if (event->type() == QEvent::MouseButtonPress) {
            model_.raiseMouseDown(args);
        } else {
            model_.raiseMouseUp(args);
            // A left release over the control is its click.
            if (mouse->button() == Qt::LeftButton && watched == &widget_ &&
                widget_.rect().contains(mouse->position().toPoint()))
                clicked();
        }
        return false;
    }
    case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat())
            return false;
        KeyEventArgs args;
        args.keyCode = virtualKeyCode(key->key());
        args.shift = modifierBits(key->modifiers());
        if (args.keyCode != 0)
            model_.raiseKeyUp(args);
        return false;
    }
    case QEvent::FocusOut: {
        // Leaving for another window or a popup is no move of the focus.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
            watched != &widget_)
            return false;
        // The focus on its way back to a box that refused its value: the
        // box it passed through was never left by the user.
        if (refocusing && refocusing != &widget_)
            return false;
        if (!model_.raiseValidate()) {
            refocusing = &widget_;
            QTimer::singleShot(0, &widget_, [this] {
                widget_.setFocus();
                refocusing = nullptr;
            });
        }
        return false;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        inputModifiers_ = key->modifiers();
        KeyEventArgs args;
        args.keyCode = virtualKeyCode(key->key());
        args.shift = modifierBits(key->modifiers());
        if (args.keyCode != 0) {
            model_.raiseKeyDown(args);
            if (args.keyCode == 0)
                return true; // a handler swallowed the key
        }
        const QString text = key->text();
        if (text.size() == 1 && text[0].unicode() < 0x80 && text[0].unicode() != 0) {
            auto ascii = static_cast<int16_t>(text[0].unicode());
            model_.raiseKeyPress(ascii);
            if (ascii == 0)
                return true;
        }
        return false;
    }
    default:
        return false;
    }
}

LabelView::LabelView(Label& model, QLabel& widget) : ControlView(model, widget) {
    applyAll();
}

void LabelView::clicked() {
    static_cast<Label&>(model()).click();
}

PictureBoxView::PictureBoxView(PictureBox& model, QFrame& widget) : ControlView(model, widget) {
    widget.setFrameShape(QFrame::NoFrame);
    applyAll();
}

void PictureBoxView::clicked() {
    static_cast<PictureBox&>(model()).click();
}

void LabelView::apply(ControlProperty property) {
    if (property == ControlProperty::Caption)
        static_cast<QLabel&>(widget()).setText(qs(model().caption()));
    else
        ControlView::apply(property);
}

FrameView::FrameView(Frame& model, QGroupBox& widget) : ControlView(model, widget) {
    applyAll();
}

void FrameView::clicked() {
    static_cast<Frame&>(model()).click();
}

void FrameView::apply(ControlProperty property) {
    if (property == ControlProperty::Caption)
        static_cast<QGroupBox&>(widget()).setTitle(qs(model().caption()));
    else
        ControlView::apply(property);
}

LineView::LineView(Line& model, QFrame& widget) : ControlView(model, widget) {
    widget.setFrameShape(QFrame::HLine);
    widget.setFrameShadow(QFrame::Sunken);
    applyAll();
}

CommandButtonView::CommandButtonView(CommandButton& model, QPushButton& widget)
    : ControlView(model, widget) {
    QObject::connect(&widget, &QPushButton::clicked, this, [&model] { model.click(); });
    applyAll();
}

void CommandButtonView::apply(ControlProperty property) {
    if (property == ControlProperty::Caption)
        static_cast<QPushButton&>(widget()).setText(qs(model().caption()));
    else
        ControlView::apply(property);
}

CheckBoxView::CheckBoxView(CheckBox& model, QCheckBox& widget)
    : ControlView(model, widget), box_(model), check_(widget) {
    QObject::connect(&widget, &QCheckBox::clicked, this, [this](bool checked) {
        if (syncing_)
            return;
        box_.setChecked(checked);
        FlagRaised guard(syncing_);
        apply(ControlProperty::Value); // a grayed box the user clicked shows the model's state
    });
    applyAll();
}

void CheckBoxView::apply(ControlProperty property) {
    switch (property) {
    case ControlProperty::Caption:
        check_.setText(qs(box_.caption()));
        break;
    case ControlProperty::Value:
        check_.setTristate(box_.value() == CheckValue::Grayed);
        check_.setCheckState(box_.value() == CheckValue::Checked  ? Qt::Checked
                             : box_.value() == CheckValue::Grayed ? Qt::PartiallyChecked
                                                                  : Qt::Unchecked);
        break;
    default:
        ControlView::apply(property);
    }
}

OptionButtonView::OptionButtonView(OptionButton& model, QRadioButton& widget)
    : ControlView(model, widget), option_(model), radio_(widget) {
    // The group decides which option is set; Qt's own exclusivity would
    // unset options without the model knowing.
    widget.setAutoExclusive(false);
    QObject::connect(&widget, &QRadioButton::clicked, this, [this] {
        if (syncing_)
            return;
        option_.setValue(true);
        FlagRaised guard(syncing_);
        radio_.setChecked(option_.value()); // a click on the set option keeps it set
    });
    applyAll();
}

void OptionButtonView::apply(ControlProperty property) {
    switch (property) {
    case ControlProperty::Caption:
        radio_.setText(qs(option_.caption()));
        break;
    case ControlProperty::Value:
        radio_.setChecked(option_.value());
        break;
    default:
        ControlView::apply(property);
    }
}

TextBoxView::TextBoxView(TextBox& model, QLineEdit& widget)
    : FieldView(model, widget), box_(model), edit_(widget) {
    // textEdited comes from typing only, never from setText.
    QObject::connect(&widget, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!syncing_)
            box_.setText(text.toStdString());
    });
    applyAll();
}

void TextBoxView::apply(ControlProperty property) {
    if (property == ControlProperty::Text) {
        const QString text = qs(box_.text());
        if (edit_.text() != text)
            edit_.setText(text);
    } else if (property == ControlProperty::Locked) {
        edit_.setReadOnly(box_.locked());
    } else {
        ControlView::apply(property);
    }
}

ComboBoxView::ComboBoxView(ComboBox& model, QComboBox& widget)
    : FieldView(model, widget), combo_(model), widget_(widget) {
    widget.setEditable(model.style() == ComboStyle::DropDownCombo);
    QObject::connect(&widget, &QComboBox::activated, this, [this](int index) {
        if (!syncing_)
            combo_.setListIndex(index);
    });
    if (QLineEdit* edit = widget.lineEdit()) {
        QObject::connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
            if (!syncing_)
                combo_.setText(text.toStdString());
        });
    }
    applyAll();
}

void ComboBoxView::fillItems() {
    widget_.clear();
    for (const ListItem& item : combo_.items())
        widget_.addItem(qs(item.text));
}

void ComboBoxView::apply(ControlProperty property) {
    switch (property) {
    case ControlProperty::Items:
        fillItems();
        [[fallthrough]];
    case ControlProperty::ListIndex:
    case ControlProperty::Text:
        widget_.setCurrentIndex(combo_.listIndex());
        if (widget_.isEditable() && widget_.currentText() != qs(combo_.text()))
            widget_.setEditText(qs(combo_.text()));
        break;
    default:
        ControlView::apply(property);
    }
}

ListBoxView::ListBoxView(ListBox& model, QListWidget& widget)
    : FieldView(model, widget), list_(model), widget_(widget) {
    widget.setSelectionMode(model.multiSelect() ? QAbstractItemView::MultiSelection
                                                : QAbstractItemView::SingleSelection);
    QObject::connect(&widget, &QListWidget::itemSelectionChanged, this, [this] {
        if (!syncing_)
            userSelected();
    });
    applyAll();
}

void ListBoxView::fillItems() {
    widget_.clear();
    for (const ListItem& item : list_.items())
        widget_.addItem(qs(item.text));
}

void ListBoxView::showSelection() {
    for (int i = 0; i < widget_.count(); ++i) {
        const bool selected = list_.multiSelect() ? list_.selected(i) : i == list_.listIndex();
        widget_.item(i)->setSelected(selected);
    }
    if (list_.listIndex() >= 0)
        widget_.setCurrentRow(list_.listIndex(), QItemSelectionModel::NoUpdate);
}

void ListBoxView::userSelected() {
    if (list_.multiSelect()) {
        for (int i = 0; i < widget_.count() && i < list_.listCount(); ++i)
            list_.setSelected(i, widget_.item(i)->isSelected());
    } else {
        const QList<QListWidgetItem*> chosen = widget_.selectedItems();
        if (!chosen.isEmpty())
            list_.setListIndex(widget_.row(chosen.front()));
    }
    FlagRaised guard(syncing_);
    showSelection();
}

void ListBoxView::apply(ControlProperty property) {
    switch (property) {
    case ControlProperty::Items:
        fillItems();
        [[fallthrough]];
    case ControlProperty::ListIndex:
        showSelection();
        break;
    default:
        ControlView::apply(property);
    }
}

TabStripView::TabStripView(TabStrip& model, QTabWidget& widget)
    : ControlView(model, widget), strip_(model), tabs_(widget) {
    // A press on another tab reaches the model before the page changes, so
    // that BeforeTabClick handlers still see the page they leave; the bar
    // then follows the model's selection (a cancel leaves the page as it
    // was). Keys and code go through currentChanged below.
    bar_ = widget.tabBar();
    bar_->installEventFilter(this);
    QObject::connect(&widget, &QTabWidget::currentChanged, this, [this](int position) {
        if (syncing_ || position < 0)
            return;
        strip_.selectTab(position + 1);
        FlagRaised guard(syncing_);
        syncSelection(); // a refused tab shows the model's tab again
    });
    applyAll();
}

QWidget* TabStripView::page(int index) const {
    return index >= 1 && index <= tabs_.count() ? tabs_.widget(index - 1) : nullptr;
}

void TabStripView::syncTabs() {
    while (tabs_.count() < strip_.tabCount()) {
        auto* page = new QWidget;
        page->setObjectName(qs(strip_.name() + "_page" + std::to_string(tabs_.count() + 1)));
        tabs_.addTab(page, QString());
    }
    for (int index = 1; index <= strip_.tabCount(); ++index) {
        tabs_.setTabText(index - 1, qs(strip_.tabCaption(index)));
        tabs_.setTabVisible(index - 1, strip_.tabVisible(index));
        tabs_.setTabEnabled(index - 1, strip_.tabEnabled(index));
    }
}

void TabStripView::syncSelection() {
    if (strip_.selectedTab() >= 1)
        tabs_.setCurrentIndex(strip_.selectedTab() - 1);
}

void TabStripView::apply(ControlProperty property) {
    switch (property) {
    case ControlProperty::Tabs:
        syncTabs();
        syncSelection();
        break;
    case ControlProperty::SelectedTab:
        syncSelection();
        break;
    default:
        ControlView::apply(property);
    }
}

ScrollBarView::ScrollBarView(ScrollBar& model, QScrollBar& widget)
    : ControlView(model, widget), bar_(model), widget_(widget) {
    widget.setOrientation(Qt::Horizontal);
    QObject::connect(&widget, &QScrollBar::valueChanged, this, [this](int value) {
        if (syncing_)
            return;
        bar_.setValue(value);
    });
    applyAll();
}

void ScrollBarView::apply(ControlProperty property) {
    ControlView::apply(property);
    FlagRaised guard(syncing_);
    if (property == ControlProperty::Range || property == ControlProperty::Value) {
        widget_.setRange(std::min(bar_.min(), bar_.max()), std::max(bar_.min(), bar_.max()));
        widget_.setSingleStep(bar_.smallChange());
        widget_.setPageStep(bar_.largeChange());
        widget_.setValue(bar_.value());
    }
}

MultiLineTextBoxView::MultiLineTextBoxView(TextBox& model, QPlainTextEdit& widget)
    : FieldView(model, widget), box_(model), edit_(widget) {
    widget.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    widget.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QObject::connect(&widget, &QPlainTextEdit::textChanged, this, [this] {
        if (syncing_)
            return;
        QString text = edit_.toPlainText();
        text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        box_.setText(text.toStdString());
    });
    applyAll();
}

void MultiLineTextBoxView::apply(ControlProperty property) {
    if (property != ControlProperty::Text) {
        ControlView::apply(property);
        return;
    }
    QString text = qs(box_.text());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (edit_.toPlainText() == text)
        return;
    FlagRaised guard(syncing_);
    edit_.setPlainText(text);
    edit_.moveCursor(QTextCursor::End);
    edit_.ensureCursorVisible();
}

ProgressBarView::ProgressBarView(ProgressBar& model, QProgressBar& widget)
    : ControlView(model, widget), bar_(model), widget_(widget) {
    widget.setRange(0, kSteps);
    widget.setTextVisible(false);
    applyAll();
}

void ProgressBarView::apply(ControlProperty property) {
    ControlView::apply(property);
    if (property == ControlProperty::Range || property == ControlProperty::Value)
        widget_.setValue(static_cast<int>(bar_.fraction() * kSteps + 0.5));
}

namespace {
// A new widget of type W under parent with its view V over the model.
template <class W, class V, class M>
QWidget* viewed(Control& model, QWidget* parent) {
    auto* widget = new W(parent);
    new V(static_cast<M&>(model), *widget);
    return widget;
}
} // namespace

QWidget* createControlWidget(Control& model, QWidget* parent) {
    switch (model.kind()) {
    case ControlKind::Label:
        return viewed<QLabel, LabelView, Label>(model, parent);
    case ControlKind::Frame:
        return viewed<QGroupBox, FrameView, Frame>(model, parent);
    case ControlKind::Line:
        return viewed<QFrame, LineView, Line>(model, parent);
    case ControlKind::CommandButton:
        return viewed<QPushButton, CommandButtonView, CommandButton>(model, parent);
    case ControlKind::CheckBox:
        return viewed<QCheckBox, CheckBoxView, CheckBox>(model, parent);
    case ControlKind::OptionButton:
        return viewed<QRadioButton, OptionButtonView, OptionButton>(model, parent);
    case ControlKind::TextBox:
        if (static_cast<TextBox&>(model).multiLine())
            return viewed<QPlainTextEdit, MultiLineTextBoxView, TextBox>(model, parent);
        return viewed<QLineEdit, TextBoxView, TextBox>(model, parent);
    case ControlKind::ComboBox:
        return viewed<QComboBox, ComboBoxView, ComboBox>(model, parent);
    case ControlKind::ListBox:
        return viewed<QListWidget, ListBoxView, ListBox>(model, parent);
    case ControlKind::TabStrip:
        return viewed<QTabWidget, TabStripView, TabStrip>(model, parent);
    case ControlKind::Grid:
        return viewed<GridTableView, GridView, GridModel>(model, parent);
    case ControlKind::ScrollBar:
        return viewed<QScrollBar, ScrollBarView, ScrollBar>(model, parent);
    case ControlKind::PictureBox:
        return viewed<QFrame, PictureBoxView, PictureBox>(model, parent);
    case ControlKind::ProgressBar:
        return viewed<QProgressBar, ProgressBarView, ProgressBar>(model, parent);
    }
    return nullptr;
}

ControlView* controlViewOf(const QWidget* widget) {
    if (!widget)
        return nullptr;
    for (QObject* child : widget->children()) {
        if (auto* view = dynamic_cast<ControlView*>(child))
            return view;
    }
    return nullptr;
}
