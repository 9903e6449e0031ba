// The context menu model: item states, access-key captions, the popup
// request answered by a view that picks an item.
#include "menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// The table menu's layout.
void buildTableMenu(Menu& menu) {
    menu.add("mnuTableAdd", "&Add");
    menu.add("mnuTableDel", "&Delete");
    menu.add("mnuTableClear", "C&lear");
    menu.addSeparator();
    menu.add("mnuTableCopy", "&Copy");
    menu.add("mnuTablePaste", "&Paste");
    menu.addSeparator();
    menu.add("mnuTableImport", "&Import...");
    menu.add("mnuTableExport", "&Export...");
}
} // namespace

TEST(Menu, PopupLetsTheViewChooseAnItemWhoseHandlerRunsBeforePopupReturns) {
    Menu menu("mnuTableGeneral", "GeneralTableMenu");
    buildTableMenu(menu);
    std::vector<std::string> clicked;
    for (int i = 0; i < menu.count(); ++i) {
        MenuItem& item = menu.item(i);
        item.Click.connect([&clicked, &item] { clicked.push_back(item.name()); });
    }
    // A view standing in for the modal menu: it picks "&Paste".
    menu.PopupRequested.connect([&](const MenuPopupArgs& where) {
        EXPECT_EQ(where.x, 10);
        menu.find("mnuTablePaste")->click();
    });
    menu.popup({10, 20});
    EXPECT_EQ(clicked, (std::vector<std::string>{"mnuTablePaste"}));
    EXPECT_EQ(menu.popups(), 1);
}

TEST(Menu, DisabledHiddenAndSeparatorItemsCannotBeClicked) {
    Menu menu("mnuTableGeneral");
    buildTableMenu(menu);
    MenuItem& clear = *menu.find("mnuTableClear");
    int clicks = 0;
    clear.Click.connect([&] { ++clicks; });
    std::vector<MenuItemProperty> changed;
    clear.PropertyChanged.connect([&](MenuItemProperty p) { changed.push_back(p); });
    clear.setEnabled(false);
    clear.setEnabled(false);
    EXPECT_FALSE(clear.click());
    clear.setEnabled(true);
    clear.setVisible(false);
    EXPECT_FALSE(clear.click());
    clear.setVisible(true);
    EXPECT_TRUE(clear.click());
    EXPECT_FALSE(menu.item(3).click());
    EXPECT_TRUE(menu.item(3).isSeparator());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changed.size(), 4u);
    EXPECT_EQ(menu.find("nothing"), nullptr);
}

TEST(MenuItem, TextDropsTheAccessKeyMarker) {
    EXPECT_EQ(MenuItem("a", "C&lear", false).text(), "Clear");
    EXPECT_EQ(MenuItem("b", "&Import...", false).text(), "Import...");
    EXPECT_EQ(MenuItem("c", "Salt && Pepper", false).text(), "Salt & Pepper");
    EXPECT_EQ(MenuItem("d", "End&", false).text(), "End");
}
