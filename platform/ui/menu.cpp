// Menu items' state and the popup request (menu.h).
#include "menu.h"

MenuItem::MenuItem(std::string name, std::string caption, bool separator)
    : name_(std::move(name)), caption_(std::move(caption)), separator_(separator) {}

std::string MenuItem::text() const {
    // "&&" is a literal ampersand; a single "&" marks the access key.
    std::string text;
    for (size_t i = 0; i < caption_.size(); ++i) {
        if (caption_[i] == '&' && i + 1 < caption_.size())
            ++i;
        else if (caption_[i] == '&')
            continue;
        text += caption_[i];
    }
    return text;
}

template <class T>
void MenuItem::assign(T& field, T value, MenuItemProperty property) {
    if (field == value)
        return;
    field = std::move(value);
    PropertyChanged(property);
}

void MenuItem::setCaption(std::string caption) {
    assign(caption_, std::move(caption), MenuItemProperty::Caption);
}
void MenuItem::setEnabled(bool enabled) {
    assign(enabled_, enabled, MenuItemProperty::Enabled);
}
void MenuItem::setVisible(bool visible) {
    assign(visible_, visible, MenuItemProperty::Visible);
}
void MenuItem::setChecked(bool checked) {
    assign(checked_, checked, MenuItemProperty::Checked);
}

bool MenuItem::click() {
    if (separator_ || !enabled_ || !visible_)
        return false;
    Click();
    return true;
}

Menu::Menu(std::string name, std::string caption)
    : name_(std::move(name)), caption_(std::move(caption)) {}

MenuItem& Menu::add(std::string name, std::string caption) {
    items_.push_back(std::make_unique<MenuItem>(std::move(name), std::move(caption), false));
    return *items_.back();
}

MenuItem& Menu::addSeparator() {
    items_.push_back(std::make_unique<MenuItem>(
        name_ + "_separator" + std::to_string(++separators_), "-", true));
    return *items_.back();
}

MenuItem* Menu::find(const std::string& name) const {
    for (const auto& item : items_) {
        if (item->name() == name)
            return item.get();
    }
    return nullptr;
}

void Menu::popup(MenuPopupArgs where) {
    ++popups_;
    PopupRequested(where);
}
