// The control models' state changes and their events (controls.h).
#include "controls.h"

#include <algorithm>
#include <stdexcept>

const char* controlKindName(ControlKind kind) {
    switch (kind) {
    case ControlKind::Label:
        return "Label";
    case ControlKind::Frame:
        return "Frame";
    case ControlKind::CommandButton:
        return "CommandButton";
    case ControlKind::CheckBox:
        return "CheckBox";
    case ControlKind::OptionButton:
        return "OptionButton";
    case ControlKind::TextBox:
        return "TextBox";
    case ControlKind::ComboBox:
        return "ComboBox";
    case ControlKind::ListBox:
        return "ListBox";
    case ControlKind::TabStrip:
        return "TabStrip";
    case ControlKind::ScrollBar:
        return "ScrollBar";
    case ControlKind::Grid:
        return "Grid";
    case ControlKind::Line:
        return "Line";
    case ControlKind::PictureBox:
        return "PictureBox";
    case ControlKind::ProgressBar:
        return "ProgressBar";
    }
    return "Control";
}

namespace {
// Controls that hold input paint on the window background, the others on
// the button face.
OleColor defaultBackColor(ControlKind kind) {
    switch (kind) {
    case ControlKind::TextBox:
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
    case ControlKind::Grid:
        return kColorWindow;
    default:
        return kColorButtonFace;
    }
}
} // namespace

Control::Control(ControlKind kind, std::string name)
    : kind_(kind), name_(std::move(name)), backColor_(defaultBackColor(kind)) {}

Control::~Control() = default;

void Control::setEnabled(bool enabled) {
    if (hasEnabled())
        assign(enabled_, enabled, ControlProperty::Enabled);
}
void Control::setVisible(bool visible) {
    assign(visible_, visible, ControlProperty::Visible);
}
void Control::setCaption(std::string caption) {
    assign(caption_, std::move(caption), ControlProperty::Caption);
}
void Control::setBackColor(OleColor color) {
    assign(backColor_, color, ControlProperty::BackColor);
}
void Control::setForeColor(OleColor color) {
    assign(foreColor_, color, ControlProperty::ForeColor);
}
void Control::setLeft(int left) {
    assign(left_, left, ControlProperty::Geometry);
}
void Control::setTop(int top) {
    assign(top_, top, ControlProperty::Geometry);
}
void Control::setWidth(int width) {
    assign(width_, width, ControlProperty::Geometry);
}
void Control::setHeight(int height) {
    assign(height_, height, ControlProperty::Geometry);
}

Label::Label(std::string name, std::string caption) : Control(ControlKind::Label, std::move(name)) {
    setCaption(std::move(caption));
}

Line::Line(std::string name) : Control(ControlKind::Line, std::move(name)) {}

Frame::Frame(std::string name, std::string caption) : Control(ControlKind::Frame, std::move(name)) {
    setCaption(std::move(caption));
}

PictureBox::PictureBox(std::string name) : Control(ControlKind::PictureBox, std::move(name)) {}

CommandButton::CommandButton(std::string name, std::string caption)
    : Control(ControlKind::CommandButton, std::move(name)) {
    setCaption(std::move(caption));
}

CheckBox::CheckBox(std::string name, std::string caption)
    : Control(ControlKind::CheckBox, std::move(name)) {
    setCaption(std::move(caption));
}

void CheckBox::setValue(CheckValue value) {
    if (assign(value_, value, ControlProperty::Value))
        Click();
}

// ---- option buttons ----

OptionButton::OptionButton(std::string name, std::string caption, OptionGroup* group, int index)
    : Control(ControlKind::OptionButton, std::move(name)), group_(group), index_(index) {
    setCaption(std::move(caption));
}

void OptionButton::store(bool value) {
    assign(value_, value, ControlProperty::Value);
}

void OptionButton::setValue(bool value) {
    if (!value) {
        store(false);
        return;
    }
    if (value_)
        return;
    if (group_) {
        group_->choose(*this);
        return;
    }
    store(true);
    Click();
}

OptionGroup::OptionGroup(std::string name) : name_(std::move(name)) {}

OptionButton& OptionGroup::add(std::string caption) {
    const int index = count();
    options_.push_back(std::make_unique<OptionButton>(name_ + "(" + std::to_string(index) + ")",
                                                      std::move(caption), this, index));
    return *options_.back();
}

int OptionGroup::selectedIndex() const {
    for (const auto& option : options_) {
        if (option->value())
            return option->index();
    }
    return -1;
}

bool OptionGroup::select(int index) {
    if (index == -1) {
        for (auto& option : options_)
            option->store(false);
        return true;
    }
    if (index < 0 || index >= count())
        return false;
    options_[index]->setValue(true);
    return true;
}

void OptionGroup::choose(OptionButton& chosen) {
    // The others are cleared first, so that a handler sees one option set.
    for (auto& option : options_) {
        if (option.get() != &chosen)
            option->store(false);
    }
    chosen.store(true);
    const int index = chosen.index();
    chosen.Click();
    Click(index);
}

// ---- text box ----

TextBox::TextBox(std::string name, std::string text)
    : Control(ControlKind::TextBox, std::move(name)), text_(std::move(text)) {}

void TextBox::setText(std::string text) {
    if (assign(text_, std::move(text), ControlProperty::Text))
        Change();
}

void TextBox::setMask(std::string mask) {
    assign(mask_, std::move(mask), ControlProperty::Mask);
}

void TextBox::setLocked(bool locked) {
    assign(locked_, locked, ControlProperty::Locked);
}

// ---- combo and list boxes ----

ListControl::ListControl(ControlKind kind, std::string name) : Control(kind, std::move(name)) {}

bool ListControl::setItemData(int index, int32_t data) {
    if (index < 0 || index >= listCount())
        return false;
    assign(items_[index].itemData, data, ControlProperty::Items);
    return true;
}

int ListControl::addItem(std::string text, int index) {
    return addItem(std::move(text), 0, index);
}

int ListControl::addItem(std::string text, int32_t itemData, int index) {
    if (index == -1)
        index = listCount();
    if (index < 0 || index > listCount())
        return -1;
    items_.insert(items_.begin() + index, ListItem{std::move(text), itemData});
    if (listIndex_ >= index)
        ++listIndex_;
    itemsMoved(index, true);
    notify(ControlProperty::Items);
    return index;
}

bool ListControl::removeItem(int index) {
    if (index < 0 || index >= listCount())
        return false;
    items_.erase(items_.begin() + index);
    itemsMoved(index, false);
    notify(ControlProperty::Items);
    if (listIndex_ == index) {
        listIndex_ = -1;
        notify(ControlProperty::ListIndex);
        selectionMoved();
    } else if (listIndex_ > index) {
        --listIndex_;
        notify(ControlProperty::ListIndex);
    }
    return true;
}

void ListControl::clear() {
    items_.clear();
    itemsMoved(-1, false);
    notify(ControlProperty::Items);
    if (listIndex_ != -1) {
        listIndex_ = -1;
        notify(ControlProperty::ListIndex);
        selectionMoved();
    }
}

int ListControl::findItem(const std::string& text) const {
    for (int i = 0; i < listCount(); ++i) {
        if (items_[i].text == text)
            return i;
    }
    return -1;
}

bool ListControl::setListIndex(int index) {
    if (index < -1 || index >= listCount())
        return false;
    if (!assign(listIndex_, index, ControlProperty::ListIndex))
        return true;
    selectionMoved();
    if (index >= 0)
        Click();
    return true;
}

std::string ListControl::text() const {
    return listIndex_ >= 0 ? items_[listIndex_].text : "";
}

ComboBox::ComboBox(std::string name, ComboStyle style)
    : ListControl(ControlKind::ComboBox, std::move(name)), style_(style) {}

void ComboBox::selectionMoved() {
    // The text follows the selected item; no selection leaves a list-style
    // combo empty and an editable one with the text it had.
    if (listIndex_ >= 0)
        assign(text_, items_[listIndex_].text, ControlProperty::Text);
    else if (style_ == ComboStyle::DropDownList)
        assign(text_, std::string{}, ControlProperty::Text);
}

bool ComboBox::setText(std::string text) {
    const int match = findItem(text);
    if (style_ == ComboStyle::DropDownList) {
        if (match < 0)
            return false;
        return setListIndex(match);
    }
    const bool textChanged = assign(text_, std::move(text), ControlProperty::Text);
    if (match >= 0)
        setListIndex(match);
    else
        assign(listIndex_, -1, ControlProperty::ListIndex);
    if (textChanged)
        Change();
    return true;
}

ListBox::ListBox(std::string name, bool multiSelect)
    : ListControl(ControlKind::ListBox, std::move(name)), multiSelect_(multiSelect) {}

bool ListBox::selected(int index) const {
    if (index < 0 || index >= listCount())
        return false;
    return multiSelect_ ? selected_[index] : index == listIndex_;
}

bool ListBox::setSelected(int index, bool selected) {
    if (index < 0 || index >= listCount())
        return false;
    if (!multiSelect_) {
        if (selected)
            return setListIndex(index);
        if (listIndex_ == index)
            setListIndex(-1);
        return true;
    }
    if (selected_[index] == selected)
        return true;
    selected_[index] = selected;
    listIndex_ = index;
    notify(ControlProperty::ListIndex);
    Click();
    return true;
}

int ListBox::selectedCount() const {
    if (!multiSelect_)
        return listIndex_ >= 0 ? 1 : 0;
    return static_cast<int>(std::count(selected_.begin(), selected_.end(), true));
}

void ListBox::selectionMoved() {
    // In a multi-select list, choosing an item by index selects it too.
    if (multiSelect_ && listIndex_ >= 0)
        selected_[listIndex_] = true;
}

void ListBox::itemsMoved(int index, bool added) {
    if (index < 0)
        selected_.assign(items_.size(), false);
    else if (added)
        selected_.insert(selected_.begin() + index, false);
    else
        selected_.erase(selected_.begin() + index);
}

// ---- tab strip ----

TabStrip::TabStrip(std::string name) : Control(ControlKind::TabStrip, std::move(name)) {}

int TabStrip::addTab(std::string caption, int key) {
    tabs_.push_back(Tab{std::move(caption), key});
    notify(ControlProperty::Tabs);
    if (selected_ == 0) {
        selected_ = tabCount();
        notify(ControlProperty::SelectedTab);
    }
    return tabCount();
}

bool TabStrip::setTabCaption(int index, std::string caption) {
    if (!validIndex(index))
        return false;
    assign(tabs_[index - 1].caption, std::move(caption), ControlProperty::Tabs);
    return true;
}

bool TabStrip::setTabEnabled(int index, bool enabled) {
    if (!validIndex(index))
        return false;
    assign(tabs_[index - 1].enabled, enabled, ControlProperty::Tabs);
    return true;
}

bool TabStrip::setTabVisible(int index, bool visible) {
    if (!validIndex(index))
        return false;
    if (!assign(tabs_[index - 1].visible, visible, ControlProperty::Tabs))
        return true;
    if (!visible && selected_ == index) {
        int next = 0;
        for (int i = index + 1; i <= tabCount() && next == 0; ++i)
            next = tabs_[i - 1].visible ? i : 0;
        for (int i = index - 1; i >= 1 && next == 0; --i)
            next = tabs_[i - 1].visible ? i : 0;
        selected_ = next;
        notify(ControlProperty::SelectedTab);
        if (next != 0)
            Click(next);
    }
    return true;
}

int TabStrip::findTab(const std::string& caption) const {
    for (int i = 1; i <= tabCount(); ++i) {
        if (tabs_[i - 1].caption == caption)
            return i;
    }
    return 0;
}

int TabStrip::findTabByKey(int key) const {
    for (int i = 1; i <= tabCount(); ++i) {
        if (tabs_[i - 1].key == key)
            return i;
    }
    return 0;
}

bool TabStrip::selectTab(int index) {
    if (!validIndex(index) || !tabs_[index - 1].visible)
        return false;
    if (index == selected_)
        return true;
    bool cancel = false;
    BeforeTabClick(index, cancel);
    // A handler may have hidden the tab or selected another meanwhile.
    if (cancel || !tabs_[index - 1].visible)
        return false;
    if (assign(selected_, index, ControlProperty::SelectedTab))
        Click(index);
    return true;
}

ScrollBar::ScrollBar(std::string name, int min, int max)
    : Control(ControlKind::ScrollBar, std::move(name)), min_(min), max_(max), value_(0) {
    value_ = clamped(0);
}

int ScrollBar::clamped(int value) const {
    const int low = min_ < max_ ? min_ : max_;
    const int high = min_ < max_ ? max_ : min_;
    return value < low ? low : value > high ? high : value;
}

void ScrollBar::setValue(int value) {
    if (assign(value_, clamped(value), ControlProperty::Value))
        Change();
}

void ScrollBar::setRange(int min, int max) {
    if (min == min_ && max == max_)
        return;
    min_ = min;
    max_ = max;
    notify(ControlProperty::Range);
    setValue(value_);
}

void ScrollBar::setChanges(int smallChange, int largeChange) {
    smallChange_ = smallChange < 1 ? 1 : smallChange;
    largeChange_ = largeChange < 1 ? 1 : largeChange;
    notify(ControlProperty::Range);
}

ProgressBar::ProgressBar(std::string name, double min, double max)
    : Control(ControlKind::ProgressBar, std::move(name)), min_(min), max_(max), value_(min) {}

void ProgressBar::setMin(double min) {
    assign(min_, min, ControlProperty::Range);
}

void ProgressBar::setMax(double max) {
    assign(max_, max, ControlProperty::Range);
}

void ProgressBar::setValue(double value) {
    assign(value_, value, ControlProperty::Value);
}

double ProgressBar::fraction() const {
    if (!(max_ > min_))
        return 0.0;
    const double f = (value_ - min_) / (max_ - min_);
    return f < 0.0 ? 0.0 : f > 1.0 ? 1.0 : f;
}
