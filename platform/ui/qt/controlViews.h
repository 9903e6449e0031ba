// The Qt views of the form runtime's control models (controls.h), one class
// a model: each binds one model to one widget for the widget's lifetime (it
// is a child object of the widget). The model drives the widget through
// PropertyChanged; user input on the widget calls the model's own setters,
// so that the user raises the same Change and Click events as code does, and
// a value the model already holds raises nothing. Writing the widget from the
// model never raises a model event (the views listen to user signals only:
// textEdited, activated, clicked). Mouse and key input on a widget reaches
// the model's MouseDown/MouseUp (positions in pixels), a left release over a
// label, frame or picture box its Click, and KeyDown/KeyPress/KeyUp (the
// platform's virtual-key codes and the 1 Shift, 2 Ctrl, 4 Alt bits); a
// handler that clears the key code swallows the key. The focus leaving a
// widget raises the model's Validate, and a cancel gives the focus back. Mouse input does not
// travel on to the widget's container. The model must outlive
// the widget. Everything runs on the GUI thread.
#pragma once

#include <QObject>
#include <QPalette>

#include "controls.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabBar;
class QTabWidget;
class QWidget;

// The virtual-key code of a Qt key (0 for keys the platform has no code for)
// and the modifier bits of Qt's modifiers.
int virtualKeyCode(int qtKey);
int modifierBits(Qt::KeyboardModifiers modifiers);

// Holds a flag set for a scope and gives it back its outer value on every
// way out (a view's syncing_ and the like).
class FlagRaised {
  public:
    explicit FlagRaised(bool& flag) : flag_(flag), outer_(flag) { flag_ = true; }
    ~FlagRaised() { flag_ = outer_; }
    FlagRaised(const FlagRaised&) = delete;
    FlagRaised& operator=(const FlagRaised&) = delete;

  private:
    bool& flag_;
    bool outer_;
};

class ControlView : public QObject {
  public:
    ControlView(Control& model, QWidget& widget);
    ~ControlView() override;

    Control& model() const { return model_; }
    QWidget& widget() const { return widget_; }

  protected:
    // Repaints what the property changed; the base handles Enabled,
    // Visible, BackColor and ForeColor.
    virtual void apply(ControlProperty property);
    // The palette roles of the widget's background and text.
    virtual QPalette::ColorRole backgroundRole() const { return QPalette::Window; }
    virtual QPalette::ColorRole textRole() const { return QPalette::WindowText; }
    // Every property once, at the end of each view's constructor.
    void applyAll();
    // A left click released over the widget (labels, frames, picture boxes).
    virtual void clicked() {}
    // Mouse and key input on a child that takes it in the widget's place
    // (a table's viewport) reaches the model as well.
    void watchInput(QWidget& child);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Set while the view writes the widget from the model: the user-input
    // handlers ignore what the widget reports meanwhile.
    bool syncing_ = false;
    // The modifiers of the mouse or key input the widget is handling.
    Qt::KeyboardModifiers inputModifiers_;

  private:
    Control& model_;
    QWidget& widget_;
    QWidget* inputChild_ = nullptr;
    ScopedConnection connection_;
    ScopedConnection focusConnection_;
};

// The views of controls that hold text or rows on a field background (text
// and combo boxes, lists, grids): window background and window text.
class FieldView : public ControlView {
  public:
    using ControlView::ControlView;

  protected:
    QPalette::ColorRole backgroundRole() const override { return QPalette::Base; }
    QPalette::ColorRole textRole() const override { return QPalette::Text; }
};

class LabelView : public ControlView {
  public:
    LabelView(Label& model, QLabel& widget);

  protected:
    void apply(ControlProperty property) override;
    void clicked() override;
};

class PictureBoxView : public ControlView {
  public:
    PictureBoxView(PictureBox& model, QFrame& widget);

  protected:
    void clicked() override;
};

class FrameView : public ControlView {
  public:
    FrameView(Frame& model, QGroupBox& widget);

  protected:
    void apply(ControlProperty property) override;
    void clicked() override;
};

class LineView : public ControlView {
  public:
    LineView(Line& model, QFrame& widget);
};

class CommandButtonView : public ControlView {
  public:
    CommandButtonView(CommandButton& model, QPushButton& widget);

  protected:
    void apply(ControlProperty property) override;
    QPalette::ColorRole backgroundRole() const override { return QPalette::Button; }
    QPalette::ColorRole textRole() const override { return QPalette::ButtonText; }
};

class CheckBoxView : public ControlView {
  public:
    CheckBoxView(CheckBox& model, QCheckBox& widget);

  protected:
    void apply(ControlProperty property) override;

  private:
    CheckBox& box_;
    QCheckBox& check_;
};

class OptionButtonView : public ControlView {
  public:
    OptionButtonView(OptionButton& model, QRadioButton& widget);

  protected:
    void apply(ControlProperty property) override;

  private:
    OptionButton& option_;
    QRadioButton& radio_;
};

class TextBoxView : public FieldView {
  public:
    TextBoxView(TextBox& model, QLineEdit& widget);

  protected:
    void apply(ControlProperty property) override;

  private:
    TextBox& box_;
    QLineEdit& edit_;
};

class ComboBoxView : public FieldView {
  public:
    ComboBoxView(ComboBox& model, QComboBox& widget);

  protected:
    void apply(ControlProperty property) override;

  private:
    void fillItems();
    ComboBox& combo_;
    QComboBox& widget_;
};

class ListBoxView : public FieldView {
  public:
    ListBoxView(ListBox& model, QListWidget& widget);

  protected:
    void apply(ControlProperty property) override;

  private:
    void fillItems();
    void showSelection();
    void userSelected();
    ListBox& list_;
    QListWidget& widget_;
};

// A multi-line text box on a read-write QPlainTextEdit: the model's CR LF
// shown as line breaks (typing stores CR LF between the lines), and the end of
// the text kept in view whenever the model's text changes.
class MultiLineTextBoxView : public FieldView {
  public:
    MultiLineTextBoxView(TextBox& model, QPlainTextEdit& widget);

  protected:
    void apply(ControlProperty property) override;

  private:
    TextBox& box_;
    QPlainTextEdit& edit_;
};

// A progress bar on a QProgressBar of 0 to 1000 steps over the model's range.
class ProgressBarView : public ControlView {
  public:
    ProgressBarView(ProgressBar& model, QProgressBar& widget);
    static constexpr int kSteps = 1000;

  protected:
    void apply(ControlProperty property) override;

  private:
    ProgressBar& bar_;
    QProgressBar& widget_;
};

// A tab strip on a QTabWidget: one empty page widget a tab (tab i on page
// i - 1), which the panel's view fills. Hidden tabs are hidden on the bar
// (QTabWidget::setTabVisible) and keep their page.
class TabStripView : public ControlView {
  public:
    TabStripView(TabStrip& model, QTabWidget& widget);
    // The page of tab index (1-based), null outside the strip.
    QWidget* page(int index) const;

  protected:
    void apply(ControlProperty property) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void syncTabs();
    void syncSelection();
    TabStrip& strip_;
    QTabWidget& tabs_;
    QTabBar* bar_ = nullptr; // the tab widget's bar
};

// A scroll bar on a horizontal QScrollBar; the user's moves set the model's value.
class ScrollBarView : public ControlView {
  public:
    ScrollBarView(ScrollBar& model, QScrollBar& widget);

  protected:
    void apply(ControlProperty property) override;

  private:
    ScrollBar& bar_;
    QScrollBar& widget_;
};

// The widget of a control model, with its view, as a child of parent: a
// QLabel for a label, a QGroupBox for a frame, a QFrame line or picture box, QPushButton,
// QCheckBox, QRadioButton, QLineEdit (a QPlainTextEdit for a multi-line box),
// QComboBox, QListWidget, QTabWidget, QScrollBar, QProgressBar, and for a grid
// the table view of gridView.h.
QWidget* createControlWidget(Control& model, QWidget* parent);
// The view bound to a widget made by createControlWidget (null for none).
ControlView* controlViewOf(const QWidget* widget);
