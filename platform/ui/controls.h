// The control models of the form runtime: labels, frames, buttons, check
// boxes, option buttons and their groups, masked text boxes, combo and list
// boxes, tab strips. A model holds the control's state and raises its events;
// it knows no widget. Editor logic sets values and handles Change/Click; a
// view (platform/ui/qt) drives its widget from PropertyChanged and calls the
// same setters for user input, so that code and user raise the same events.
//
// Rule of every value: setting it (from code or from the view) raises the
// control's Change or Click only when the value really changes; setting the
// value it already has raises nothing. PropertyChanged tells views which
// property to repaint; it is raised after the state changed and before the
// control's own event. Events are raised on the owner's thread (modelSignal.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "colours.h"
#include "modelSignal.h"

enum class ControlKind {
    Label,
    Frame,
    CommandButton,
    CheckBox,
    OptionButton,
    TextBox,
    ComboBox,
    ListBox,
    TabStrip,
    Grid,
    Line, // a separator line: visible or not, nothing else
    ScrollBar,
    PictureBox, // a plain container surface (a pane, a splitter) that takes clicks
    ProgressBar,
};
const char* controlKindName(ControlKind kind);

// What changed, for views.
enum class ControlProperty {
    Enabled,
    Visible,
    Caption,
    BackColor,
    ForeColor,
    Text,      // text box and combo text
    Value,     // check box, option button
    Mask,      // text box input mask
    Locked,    // text box read-only: the user cannot type, code still sets the text
    Items,     // combo/list items (added, removed, cleared, item data)
    ListIndex, // combo/list selection
    Tabs,      // tab strip: a tab's caption, visibility or enabled state, tabs added
    SelectedTab,
    Grid,     // grid models report their details through their own notification
    Range,    // scroll bar: minimum, maximum, small and large change
    Geometry, // left, top, width or height (twips, in the container)
};

// Modifier bits of key and mouse events: 1 Shift, 2 Ctrl, 4 Alt.
inline constexpr int kShiftMask = 1;
inline constexpr int kCtrlMask = 2;
inline constexpr int kAltMask = 4;
// Mouse buttons: 1 left, 2 right, 4 middle.
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;
inline constexpr int kMiddleButton = 4;

struct MouseEventArgs {
    int button = 0;
    int shift = 0;
    float x = 0;
    float y = 0;
};
// KeyDown: the key code (the platform's virtual-key numbers: 13 Enter, 38 Up,
// 40 Down, 46 Delete, 65-90 letters) and the modifier bits; a handler may
// change or clear (0) the code. KeyUp carries the same two, for reading.
struct KeyEventArgs {
    int keyCode = 0;
    int shift = 0;
};

class Control {
  public:
    Control(ControlKind kind, std::string name);
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    ControlKind kind() const { return kind_; }
    const std::string& name() const { return name_; }

    // Lines have no Enabled property: they answer false here, and setting it
    // does nothing (walks that enable every control pass them over).
    bool hasEnabled() const { return kind_ != ControlKind::Line; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    const std::string& caption() const { return caption_; }
    void setCaption(std::string caption);
    OleColor backColor() const { return backColor_; }
    void setBackColor(OleColor color);
    OleColor foreColor() const { return foreColor_; }
    void setForeColor(OleColor color);
    // The place in the container, in twips (15 to a pixel); a form that lays
    // its controls out from code sets them, and its view follows.
    int left() const { return left_; }
    int top() const { return top_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void setLeft(int left);
    void setTop(int top);
    void setWidth(int width);
    void setHeight(int height);
    void move(int left, int top) {
        setLeft(left);
        setTop(top);
    }

    // Asks the view to give the control the keyboard focus (FocusRequested).
    void setFocus() { FocusRequested(); }

    // Input that only the view produces; it raises the matching event.
    void raiseMouseDown(const MouseEventArgs& args) { MouseDown(args); }
    void raiseMouseUp(const MouseEventArgs& args) { MouseUp(args); }
    // The handlers may change the key; the view delivers what is left.
    void raiseKeyDown(KeyEventArgs& args) { KeyDown(args); }
    void raiseKeyPress(int16_t& keyAscii) { KeyPress(keyAscii); }
    void raiseKeyUp(const KeyEventArgs& args) { KeyUp(args); }
    // The focus is about to leave the control: its Validate handlers may set
    // cancel, which keeps the focus where it is. Answers whether it may leave.
    bool raiseValidate() {
        bool cancel = false;
        Validate(cancel);
        return !cancel;
    }

    Signal<ControlProperty> PropertyChanged;
    Signal<> FocusRequested;
    Signal<const MouseEventArgs&> MouseDown;
    Signal<const MouseEventArgs&> MouseUp;
    Signal<KeyEventArgs&> KeyDown;
    Signal<int16_t&> KeyPress;
    Signal<const KeyEventArgs&> KeyUp;
    Signal<bool&> Validate; // cancel

  protected:
    void notify(ControlProperty property) { PropertyChanged(property); }
    // Stores value and notifies views when it differs; answers whether it did.
    template <class T, class U>
    bool assign(T& field, U&& value, ControlProperty property) {
        if (field == value)
            return false;
        field = std::forward<U>(value);
        notify(property);
        return true;
    }

  private:
    ControlKind kind_;
    std::string name_;
    bool enabled_ = true;
    bool visible_ = true;
    std::string caption_;
    OleColor backColor_;
    OleColor foreColor_ = kColorWindowText;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// Labels, frames and picture boxes hold no value; a click on them (by the
// user, or click() from code) raises Click every time.
class Label : public Control {
  public:
    explicit Label(std::string name, std::string caption = {});
    void click() { Click(); }
    Signal<> Click;
};

class Line : public Control {
  public:
    explicit Line(std::string name);
};

// A frame groups controls visually; it holds no value.
class Frame : public Control {
  public:
    explicit Frame(std::string name, std::string caption = {});
    void click() { Click(); }
    Signal<> Click;
};

// A picture box: a surface that holds other controls (a view places them on
// it) and raises Click; it has no caption of its own.
class PictureBox : public Control {
  public:
    explicit PictureBox(std::string name);
    void click() { Click(); }
    Signal<> Click;
};

class CommandButton : public Control {
  public:
    explicit CommandButton(std::string name, std::string caption = {});
    // A press (by the user, or from code): raises Click every time, since a
    // button has no value that could stay the same.
    void click() { Click(); }
    Signal<> Click;
};

enum class CheckValue : int16_t { Unchecked = 0, Checked = 1, Grayed = 2 };

class CheckBox : public Control {
  public:
    explicit CheckBox(std::string name, std::string caption = {});
    CheckValue value() const { return value_; }
    bool checked() const { return value_ == CheckValue::Checked; }
    // Raises Click when the value changes.
    void setValue(CheckValue value);
    void setChecked(bool checked) {
        setValue(checked ? CheckValue::Checked : CheckValue::Unchecked);
    }
    Signal<> Click;

  private:
    CheckValue value_ = CheckValue::Unchecked;
};

class OptionGroup;

// One option of a group (an element of an option-button array). Setting its
// value True clears the group's other options and raises Click on this
// option and the group's Click with its index; setting it False only clears
// it (no event), so a group may have no option set.
class OptionButton : public Control {
  public:
    OptionButton(std::string name, std::string caption, OptionGroup* group, int index);
    bool value() const { return value_; }
    void setValue(bool value);
    int index() const { return index_; }
    OptionGroup* group() const { return group_; }
    Signal<> Click;

  private:
    friend class OptionGroup;
    void store(bool value); // the group's bookkeeping, without events

    OptionGroup* group_;
    int index_;
    bool value_ = false;
};

// The options that exclude each other, indexed from 0 in the order added.
// The group owns its options; each is a control of its own (enabled,
// visible, caption per option).
class OptionGroup {
  public:
    explicit OptionGroup(std::string name);
    OptionGroup(const OptionGroup&) = delete;
    OptionGroup& operator=(const OptionGroup&) = delete;

    const std::string& name() const { return name_; }
    // The new option is named "name(index)".
    OptionButton& add(std::string caption);
    int count() const { return static_cast<int>(options_.size()); }
    OptionButton& option(int index) { return *options_.at(index); }
    const OptionButton& option(int index) const { return *options_.at(index); }
    // -1 when no option is set.
    int selectedIndex() const;
    // Sets the option at index (raising Click when it was not set); -1 clears
    // every option without events. An index beyond the group answers false.
    bool select(int index);

    Signal<int> Click; // the index of the option that became set

  private:
    friend class OptionButton;
    void choose(OptionButton& chosen);

    std::string name_;
    std::vector<std::unique_ptr<OptionButton>> options_;
};

// The masked edit box: a text with an optional input mask (the view applies
// the mask to typing; the model stores any text it is given). A multi-line
// box shows its lines (CR LF or LF between them) with a scroll bar and keeps
// the end of its text in view; the view reads the flag when it makes the
// widget, so it is set before a view exists.
class TextBox : public Control {
  public:
    explicit TextBox(std::string name, std::string text = {});
    const std::string& text() const { return text_; }
    // Raises Change when the text changes.
    void setText(std::string text);
    const std::string& mask() const { return mask_; }
    void setMask(std::string mask);
    bool locked() const { return locked_; }
    void setLocked(bool locked);
    bool multiLine() const { return multiLine_; }
    void setMultiLine(bool multiLine) { multiLine_ = multiLine; }
    Signal<> Change;

  private:
    std::string text_;
    std::string mask_;
    bool locked_ = false;
    bool multiLine_ = false;
};

struct ListItem {
    std::string text;
    int32_t itemData = 0;
};

// What combo and list boxes share: items with item data, the list index
// (-1 for none) and Click when the list index changes.
class ListControl : public Control {
  public:
    int listCount() const { return static_cast<int>(items_.size()); }
    const std::string& list(int index) const { return items_.at(index).text; }
    int32_t itemData(int index) const { return items_.at(index).itemData; }
    bool setItemData(int index, int32_t data);
    const std::vector<ListItem>& items() const { return items_; }
    // Inserts at index (appends for -1 or an index at the end); answers the
    // item's index, or -1 for an index beyond the list. The list index keeps
    // pointing at the same item.
    int addItem(std::string text, int index = -1);
    int addItem(std::string text, int32_t itemData, int index);
    // Removing the selected item leaves no item selected (and for a combo an
    // empty text); no event either way.
    bool removeItem(int index);
    // Removes every item and the selection, without events.
    void clear();
    // The first item whose text equals text exactly, or -1.
    int findItem(const std::string& text) const;

    int listIndex() const { return listIndex_; }
    // Raises Click when the index changes to an item; -1 clears the
    // selection without an event. An index beyond the list answers false.
    bool setListIndex(int index);
    // The selected item's text (a combo may hold a text of its own).
    virtual std::string text() const;

    Signal<> Click;

  protected:
    ListControl(ControlKind kind, std::string name);
    virtual void selectionMoved() {}
    // After the item at index was added or removed; index -1 after clear.
    virtual void itemsMoved(int /*index*/, bool /*added*/) {}

    std::vector<ListItem> items_;
    int listIndex_ = -1;
};

enum class ComboStyle {
    DropDownCombo = 0, // editable text
    DropDownList = 2,  // the text is always an item's
};

class ComboBox : public ListControl {
  public:
    explicit ComboBox(std::string name, ComboStyle style = ComboStyle::DropDownList);
    ComboStyle style() const { return style_; }
    std::string text() const override { return text_; }
    // The text that matches an item exactly selects it (Click when the index
    // changes); a drop-down list refuses (false) a text that is no item's.
    // An editable combo keeps any text and raises Change when it changed.
    bool setText(std::string text);
    Signal<> Change;

  private:
    void selectionMoved() override;

    ComboStyle style_;
    std::string text_;
};

// A list box selects one item, or with multiSelect any number of items
// (each item's selected state; the list index is then the item last set).
// Changing an item's selected state raises Click, as a new list index does.
class ListBox : public ListControl {
  public:
    explicit ListBox(std::string name, bool multiSelect = false);
    bool multiSelect() const { return multiSelect_; }
    bool selected(int index) const;
    // False for an index beyond the list.
    bool setSelected(int index, bool selected);
    int selectedCount() const;

  private:
    void selectionMoved() override;
    void itemsMoved(int index, bool added) override;

    bool multiSelect_;
    std::vector<bool> selected_; // multiSelect only, one entry per item
};

// A tab strip: tabs indexed from 1, each with caption, key (0 unless given),
// visibility and enabled state; one selected tab (0 while the strip has
// none). The first tab added is selected. Selecting another tab (from code or
// the view) first raises BeforeTabClick with its index and a cancel flag: a
// handler that sets cancel keeps the selected tab, and the selection answers
// false; otherwise the tab is selected and Click raised with its index.
// Selecting the selected one raises nothing; a hidden tab cannot be selected.
// Hiding the selected tab selects the next visible tab (else the previous
// one, else none), with Click and without BeforeTabClick.
class TabStrip : public Control {
  public:
    explicit TabStrip(std::string name);
    int addTab(std::string caption, int key = 0); // its index
    int tabCount() const { return static_cast<int>(tabs_.size()); }
    const std::string& tabCaption(int index) const { return tab(index).caption; }
    bool setTabCaption(int index, std::string caption);
    bool tabVisible(int index) const { return tab(index).visible; }
    bool setTabVisible(int index, bool visible);
    bool tabEnabled(int index) const { return tab(index).enabled; }
    bool setTabEnabled(int index, bool enabled);
    // The index of the first tab with this caption, 0 when none has it.
    int findTab(const std::string& caption) const;
    int tabKey(int index) const { return tab(index).key; }
    // The index of the first tab with this key, 0 when none has it.
    int findTabByKey(int key) const;
    // The key of the selected tab, 0 when none is selected.
    int selectedKey() const { return selected_ == 0 ? 0 : tabKey(selected_); }

    int selectedTab() const { return selected_; }
    // False for an index outside 1..tabCount(), a hidden tab or a change
    // that a BeforeTabClick handler cancelled.
    bool selectTab(int index);

    Signal<int, bool&> BeforeTabClick; // new tab's index, cancel
    Signal<int> Click;

  private:
    struct Tab {
        std::string caption;
        int key = 0;
        bool visible = true;
        bool enabled = true;
    };
    const Tab& tab(int index) const { return tabs_.at(index - 1); }
    bool validIndex(int index) const { return index >= 1 && index <= tabCount(); }

    std::vector<Tab> tabs_;
    int selected_ = 0;
};

// A horizontal scroll bar: a position between a minimum and a maximum (either
// may be the larger, as the platform's bar allows), moved by the small and the
// large change. Setting the position clamps it into the range and raises
// Change when it moved; a new range clamps the position too.
class ScrollBar : public Control {
  public:
    explicit ScrollBar(std::string name, int min = 0, int max = 32767);
    int value() const { return value_; }
    void setValue(int value);
    int min() const { return min_; }
    int max() const { return max_; }
    void setRange(int min, int max);
    int smallChange() const { return smallChange_; }
    int largeChange() const { return largeChange_; }
    void setChanges(int smallChange, int largeChange);
    Signal<> Change;

  private:
    int clamped(int value) const;
    int min_;
    int max_;
    int value_;
    int smallChange_ = 1;
    int largeChange_ = 1;
};

// A progress bar: a value between a minimum and a maximum, all three
// floating (a bar may start at 2 % of a range of seconds). The value is
// shown clamped into the range but kept as set; it raises no event.
class ProgressBar : public Control {
  public:
    explicit ProgressBar(std::string name, double min = 0.0, double max = 100.0);
    double min() const { return min_; }
    double max() const { return max_; }
    double value() const { return value_; }
    void setMin(double min);
    void setMax(double max);
    void setValue(double value);
    // Where the value stands in the range, 0 to 1 (0 for an empty range).
    double fraction() const;

  private:
    double min_;
    double max_;
    double value_;
};
