// Menu models: a context menu of named items (caption, enabled, visible,
// checked) and separators. popup() asks the view to show the menu at a
// position; the view raises the chosen item's Click (MenuItem::click), so the
// item's handler runs before popup() returns when the view's menu is modal,
// as a context menu is. Without a view nothing is shown and popup() counts
// the request, which tests read. Events as in modelSignal.h.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modelSignal.h"

enum class MenuItemProperty { Caption, Enabled, Visible, Checked };

class MenuItem {
  public:
    MenuItem(std::string name, std::string caption, bool separator);
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    const std::string& name() const { return name_; }
    bool isSeparator() const { return separator_; }
    // The caption with its access key marker ("&Add"); text() without it.
    const std::string& caption() const { return caption_; }
    std::string text() const;
    void setCaption(std::string caption);
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool visible() const { return visible_; }
    void setVisible(bool visible);
    bool checked() const { return checked_; }
    void setChecked(bool checked);

    // The user chose the item (or code did): raises Click unless the item is
    // disabled, hidden or a separator; answers whether it did.
    bool click();

    Signal<> Click;
    Signal<MenuItemProperty> PropertyChanged;

  private:
    template <class T>
    void assign(T& field, T value, MenuItemProperty property);

    std::string name_;
    std::string caption_;
    bool separator_;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
};

struct MenuPopupArgs {
    float x = 0;
    float y = 0;
};

class Menu {
  public:
    Menu(std::string name, std::string caption = {});
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    const std::string& name() const { return name_; }
    const std::string& caption() const { return caption_; }

    MenuItem& add(std::string name, std::string caption);
    MenuItem& addSeparator();
    int count() const { return static_cast<int>(items_.size()); }
    MenuItem& item(int index) { return *items_.at(index); }
    const MenuItem& item(int index) const { return *items_.at(index); }
    MenuItem* find(const std::string& name) const;

    // Shows the menu at the position (the mouse position when none is given).
    void popup(MenuPopupArgs where = {});
    int popups() const { return popups_; }

    // The view shows the menu; its handler returns when the menu is closed.
    Signal<const MenuPopupArgs&> PopupRequested;

  private:
    std::string name_;
    std::string caption_;
    std::vector<std::unique_ptr<MenuItem>> items_;
    int popups_ = 0;
    int separators_ = 0;
};
