// The control views: input on a widget raises the model's event once (and
// nothing for a value the model holds), the model's state shows on the
// widget, keys a handler swallows never reach the widget, tab strips keep
// hidden tabs in place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>

#include "controlViews.h"
#include "form.h"
#include "qtColours.h"

namespace {

struct Window {
    Window() {
        top.resize(400, 300);
        top.show();
    }
    template <class W>
    W& widgetOf(Control& model) {
        return *static_cast<W*>(createControlWidget(model, &top));
    }
    QWidget top;
};

} // namespace

TEST(ControlViews, UserInputRaisesTheModelsEventOnceAndNothingForTheValueItHolds) {
    struct Case {
        const char* what;
        // Builds the control on the window, connects the counter and
        // answers the user action, which is done twice.
        std::function<std::function<void()>(Form&, Window&, int&)> build;
        int afterFirst;
        int afterSecond;
    };
    const std::vector<Case> cases = {
        {"a key typed into a text box",
         [](Form& form, Window& window, int& events) -> std::function<void()> {
             auto& box = form.add<TextBox>("txtRate");
             box.Change.connect([&] { ++events; });
             auto& edit = window.widgetOf<QLineEdit>(box);
             return [&edit] {
                 edit.clear(); // from code: no event
                 QTest::keyClick(&edit, Qt::Key_7);
             };
         },
         1, 1},
        {"a click on a check box",
         [](Form& form, Window& window, int& events) -> std::function<void()> {
             auto& box = form.add<CheckBox>("chkFast", "Fast Polarity Switching");
             box.Click.connect([&] { ++events; });
             auto& check = window.widgetOf<QCheckBox>(box);
             return [&check] { QTest::mouseClick(&check, Qt::LeftButton); };
         },
         1, 2},
        {"a click on an option that is not set, then on the set one",
         [](Form& form, Window& window, int& events) -> std::function<void()> {
             OptionGroup& group = form.addOptionGroup("optPolarity", {"Positive", "Negative"});
             group.select(0);
             group.Click.connect([&](int) { ++events; });
             auto& radio = window.widgetOf<QRadioButton>(group.option(1));
             window.widgetOf<QRadioButton>(group.option(0));
             return [&radio] { QTest::mouseClick(&radio, Qt::LeftButton); };
         },
         1, 1},
        {"an item picked in a drop-down list",
         [](Form& form, Window& window, int& events) -> std::function<void()> {
             auto& combo = form.add<ComboBox>("comboIonSource");
             for (const char* source : {"ESI", "APCI", "Mixed"})
                 combo.addItem(source);
             combo.setListIndex(0);
             combo.Click.connect([&] { ++events; });
             auto& widget = window.widgetOf<QComboBox>(combo);
             return [&widget] {
                 widget.setFocus();
                 QTest::keyClick(&widget, Qt::Key_Down); // to "APCI", then to "Mixed"
             };
         },
         1, 2},
        {"a row chosen in a list box",
         [](Form& form, Window& window, int& events) -> std::function<void()> {
             auto& list = form.add<ListBox>("lstMasses");
             for (const char* mass : {"118.0863", "322.0481"})
                 list.addItem(mass);
             list.Click.connect([&] { ++events; });
             auto& widget = window.widgetOf<QListWidget>(list);
             return [&widget] {
                 QTest::mouseClick(widget.viewport(), Qt::LeftButton, {},
                                   widget.visualItemRect(widget.item(1)).center());
             };
         },
         1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Form form("UserControl1");
        Window window;
        int events = 0;
        const std::function<void()> act = c.build(form, window, events);
        act();
        EXPECT_EQ(events, c.afterFirst);
        act();
        EXPECT_EQ(events, c.afterSecond);
    }
}

// A box that refuses its value takes the focus back; the box the focus
// passed through on its way is not validated, so its handler cannot act on
// a box the user never left.
TEST(ControlViews, ARefusedValidateTakesTheFocusBackWithoutValidatingTheNextBox) {
    Form form("UserControl1");
    Window window;
    window.top.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window.top));
    auto& rate = form.add<TextBox>("txtRate");
    auto& time = form.add<TextBox>("txtTime");
    int rateChecks = 0;
    int timeChecks = 0;
    rate.Validate.connect([&](bool& cancel) {
        ++rateChecks;
        cancel = rate.text() == "0";
    });
    time.Validate.connect([&](bool&) { ++timeChecks; });
    auto& rateEdit = window.widgetOf<QLineEdit>(rate);
    auto& timeEdit = window.widgetOf<QLineEdit>(time);
    rateEdit.setFocus();
    QTest::keyClick(&rateEdit, Qt::Key_0);
    timeEdit.setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(rateEdit.hasFocus());
    EXPECT_EQ(rateChecks, 1);
    EXPECT_EQ(timeChecks, 0);
    // Accepted, the focus stays where it went, and that box is checked when left.
    QTest::keyClick(&rateEdit, Qt::Key_5);
    timeEdit.setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(timeEdit.hasFocus());
    rateEdit.setFocus();
    QApplication::processEvents();
    EXPECT_EQ(rateChecks, 2);
    EXPECT_EQ(timeChecks, 1);
}

TEST(ControlViews, TextSetByTheModelShowsWithoutRaisingChangeAgain) {
    Window window;
    TextBox box("txtMinRange", "100");
    int changes = 0;
    box.Change.connect([&] { ++changes; });
    auto& edit = window.widgetOf<QLineEdit>(box);
    EXPECT_EQ(edit.text(), "100");
    box.setText("3200");
    EXPECT_EQ(edit.text(), "3200");
    EXPECT_EQ(changes, 1);
    QTest::keyClick(&edit, Qt::Key_0);
    EXPECT_EQ(box.text(), "32000");
    EXPECT_EQ(changes, 2);
}

// A place set on the model from code moves the widget (twips / 15);
// the place its view gave it first stands until then.
TEST(ControlViews, APlaceSetOnTheModelMovesTheWidget) {
    Window window;
    Label label("lblCellName(8)", "[Hex2DC]");
    auto& widget = window.widgetOf<QLabel>(label);
    widget.setGeometry(10, 20, 30, 17);
    label.move(4800, 420);
    label.setWidth(1005);
    label.setHeight(255);
    EXPECT_EQ(widget.geometry(), QRect(320, 28, 67, 17));
    EXPECT_EQ(label.left(), 4800);
}

TEST(ControlViews, AColourSetOnTheModelRepaintsTheWidget) {
    Window window;
    TextBox box("txtRate", "");
    auto& edit = window.widgetOf<QLineEdit>(box);
    edit.setFrame(false);
    edit.resize(120, 24);
    const auto centre = [&] { return edit.grab().toImage().pixelColor(60, 12); };
    const QColor window_background = toQColor(kColorWindow, edit.palette());
    EXPECT_EQ(centre(), window_background);
    box.setBackColor(kColorInvalid);
    EXPECT_EQ(centre(), QColor(255, 192, 192));
    box.setBackColor(kColorWindow);
    EXPECT_EQ(centre(), window_background);

    Label label("lblIonPolarity", "Positive");
    auto& text = window.widgetOf<QLabel>(label);
    label.setCaption("Negative");
    EXPECT_EQ(text.text(), "Negative");
    label.setVisible(false);
    EXPECT_TRUE(text.isHidden());
    label.setEnabled(false);
    EXPECT_FALSE(text.isEnabled());
}

TEST(ControlViews, ADisabledBoxLooksDisabledUnlessPaintedInAColourOfItsOwn) {
    Window window;
    TextBox box("txtStopTime", "10");
    auto& edit = window.widgetOf<QLineEdit>(box);
    edit.setFrame(false);
    edit.resize(120, 24);
    const auto centre = [&] { return edit.grab().toImage().pixelColor(100, 12); };
    const QPalette system = QApplication::palette(&edit);
    box.setBackColor(kColorWindow);
    box.setForeColor(kColorWindowText);
    const QColor enabled = centre();
    box.setEnabled(false);
    EXPECT_EQ(centre(), system.color(QPalette::Disabled, QPalette::Base));
    EXPECT_EQ(edit.palette().color(QPalette::Disabled, QPalette::Text),
              system.color(QPalette::Disabled, QPalette::Text));
    if (system.color(QPalette::Disabled, QPalette::Base) !=
        system.color(QPalette::Active, QPalette::Base)) {
        EXPECT_NE(centre(), enabled);
    }
    // An invalid value's colour shows whether the box is enabled or not; its
    // text greys when disabled.
    box.setBackColor(kColorInvalid);
    box.setForeColor(0x000000FF);
    EXPECT_EQ(centre(), QColor(255, 192, 192));
    EXPECT_EQ(edit.palette().color(QPalette::Disabled, QPalette::Text),
              system.color(QPalette::Disabled, QPalette::Text));
    box.setEnabled(true);
    EXPECT_EQ(centre(), QColor(255, 192, 192));
    EXPECT_EQ(edit.palette().color(QPalette::Active, QPalette::Text), QColor(255, 0, 0));
}

TEST(ControlViews, DeveloperIsHiddenAmongSixTabsAndTheUserSelectsThroughTheModel) {
    Window window;
    TabStrip strip("SSActiveTabs1");
    for (const char* caption :
         {"General", "Source", "Acquisition", "Ref Mass", "Chromatogram", "Developer"})
        strip.addTab(caption);
    strip.setTabVisible(6, false);
    std::vector<int> clicks;
    strip.Click.connect([&](int index) { clicks.push_back(index); });
    auto& tabs = window.widgetOf<QTabWidget>(strip);
    // The handler runs while the page left is still the one shown.
    std::vector<int> shownBefore;
    strip.BeforeTabClick.connect([&](int, bool&) { shownBefore.push_back(tabs.currentIndex()); });
    auto* view = static_cast<TabStripView*>(controlViewOf(&tabs));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(tabs.count(), 6);
    EXPECT_EQ(tabs.tabText(5), "Developer");
    EXPECT_FALSE(tabs.isTabVisible(5));
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(tabs.isTabVisible(i)) << i;
    EXPECT_NE(view->page(6), nullptr);
    EXPECT_EQ(view->page(7), nullptr);

    QTabBar* bar = tabs.tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center());
    EXPECT_EQ(strip.selectedTab(), 3);
    EXPECT_EQ(clicks, std::vector<int>{3});
    EXPECT_EQ(shownBefore, std::vector<int>{0});
    EXPECT_EQ(tabs.currentIndex(), 2);

    strip.setTabVisible(6, true);
    strip.selectTab(6);
    EXPECT_TRUE(tabs.isTabVisible(5));
    EXPECT_EQ(tabs.currentIndex(), 5);
    // Hiding the selected tab: the model moves on and the widget follows.
    strip.setTabVisible(6, false);
    EXPECT_EQ(tabs.currentIndex(), strip.selectedTab() - 1);
    EXPECT_NE(strip.selectedTab(), 6);
}

TEST(ControlViews, AKeyAHandlerClearsNeverReachesTheWidget) {
    Window window;
    TextBox box("txtTargetDefZ", "");
    box.KeyDown.connect([](KeyEventArgs& key) {
        if (key.keyCode == 'X' && key.shift == kCtrlMask)
            key.keyCode = 0;
    });
    std::vector<int16_t> pressed;
    box.KeyPress.connect([&](int16_t& ascii) {
        pressed.push_back(ascii);
        if (ascii == 'q')
            ascii = 0;
    });
    auto& edit = window.widgetOf<QLineEdit>(box);
    edit.setText("12");
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), "12"); // not cut
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClicks(&edit, "q3");
    EXPECT_EQ(edit.text(), "123");
    EXPECT_EQ(pressed, (std::vector<int16_t>{'q', '3'}));
}

TEST(ControlViews, MouseUpReachesTheModelWithTheModifierBits) {
    Window window;
    Label label("lblLCStream", "MS");
    std::vector<MouseEventArgs> ups;
    label.MouseUp.connect([&](const MouseEventArgs& args) { ups.push_back(args); });
    auto& text = window.widgetOf<QLabel>(label);
    text.resize(60, 20);
    QTest::mouseClick(&text, Qt::LeftButton,
                      Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, QPoint(5, 5));
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].button, kLeftButton);
    EXPECT_EQ(ups[0].shift, kShiftMask | kCtrlMask | kAltMask);
}

TEST(ControlViews, ClicksOnLabelsAndPictureBoxesAndKeyUpReachTheModel) {
    Window window;
    Label label("lblCurrentTuneFile", "Autotune.tun");
    PictureBox picture("Picture1");
    int clicks = 0;
    label.Click.connect([&] { ++clicks; });
    picture.Click.connect([&] { clicks += 10; });
    auto& text = window.widgetOf<QLabel>(label);
    text.resize(60, 20);
    QWidget* surface = createControlWidget(picture, &window.top);
    ASSERT_NE(surface, nullptr);
    surface->setGeometry(100, 100, 50, 50);
    QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(&text, Qt::RightButton, {}, QPoint(5, 5)); // no click
    QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks, 11);

    TextBox box("txtMS1Value(4)");
    std::vector<int> released;
    box.KeyUp.connect([&](const KeyEventArgs& key) { released.push_back(key.keyCode); });
    auto& edit = window.widgetOf<QLineEdit>(box);
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(released, (std::vector<int>{13}));
}
