// The control models: events only for real changes, re-entrant handlers,
// option groups, combo and list boxes, tab strips and the form's lookup.
#include "controls.h"
#include "form.h"
#include "helpService.h"
#include "helpViewer.h"
#include "vbcompat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {
// Counts the events of one control and the property notifications for views.
struct Recorder {
    int events = 0;
    std::vector<ControlProperty> properties;
};
} // namespace

TEST(Controls, ValueSetFromCodeRaisesItsEventOnceAndNotForTheSameValue) {
    struct Case {
        const char* what;
        std::function<void(Recorder&)> run; // sets a value twice, then another
        int expectedEvents;
    };
    const std::vector<Case> cases = {
        {"text box",
         [](Recorder& r) {
             TextBox box("txtRate", "1");
             box.Change.connect([&] { ++r.events; });
             box.setText("2");
             box.setText("2");
             box.setText("1");
         },
         2},
        {"check box",
         [](Recorder& r) {
             CheckBox box("chkFast");
             box.Click.connect([&] { ++r.events; });
             box.setChecked(true);
             box.setChecked(true);
             box.setValue(CheckValue::Grayed);
         },
         2},
        {"list index",
         [](Recorder& r) {
             ListBox list("lstIons");
             list.addItem("ESI");
             list.addItem("APCI");
             list.Click.connect([&] { ++r.events; });
             list.setListIndex(1);
             list.setListIndex(1);
             list.setListIndex(0);
         },
         2},
        {"tab strip",
         [](Recorder& r) {
             TabStrip tabs("tabMain");
             tabs.addTab("General");
             tabs.addTab("Source");
             tabs.Click.connect([&](int) { ++r.events; });
             tabs.selectTab(2);
             tabs.selectTab(2);
             tabs.selectTab(1);
         },
         2},
        {"option group",
         [](Recorder& r) {
             OptionGroup group("optMode");
             group.add("MS (Seg)");
             group.add("Targeted MS/MS (Seg)");
             group.Click.connect([&](int) { ++r.events; });
             group.select(1);
             group.select(1);
             group.option(0).setValue(true);
         },
         2},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        c.run(recorder);
        EXPECT_EQ(recorder.events, c.expectedEvents) << c.what;
    }
}

TEST(Controls, CommonPropertiesNotifyViewsOnlyWhenTheyChange) {
    Label label("lblPolarity", "Positive");
    std::vector<ControlProperty> seen;
    label.PropertyChanged.connect([&](ControlProperty p) { seen.push_back(p); });
    label.setEnabled(true); // already
    label.setEnabled(false);
    label.setVisible(false);
    label.setVisible(false);
    label.setCaption("Negative");
    label.setCaption("Negative");
    label.setBackColor(kColorButtonFace); // a label's default
    label.setBackColor(kColorInvalid);
    EXPECT_EQ(seen,
              (std::vector<ControlProperty>{ControlProperty::Enabled, ControlProperty::Visible,
                                            ControlProperty::Caption, ControlProperty::BackColor}));
    EXPECT_EQ(TextBox("txt").backColor(), kColorWindow);
    Line line("lineMode");
    line.setEnabled(false); // a line has no Enabled
    EXPECT_FALSE(line.hasEnabled());
    EXPECT_TRUE(line.enabled());
    line.setVisible(false);
    EXPECT_FALSE(line.visible());
    EXPECT_EQ(Frame("fra").backColor(), kColorButtonFace);
}

TEST(Controls, HandlerThatChangesTheValueAgainSeesOneMoreChangeAndEnds) {
    TextBox box("txtCharge");
    std::vector<std::string> seen;
    box.Change.connect([&] {
        seen.push_back(box.text());
        std::string upper = box.text();
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        box.setText(upper); // a second Change only when it differs
    });
    box.setText("unk");
    EXPECT_EQ(box.text(), "UNK");
    EXPECT_EQ(seen, (std::vector<std::string>{"unk", "UNK"}));
}

TEST(Controls, TwoBoxesMirroringEachOtherSettle) {
    TextBox a("a");
    TextBox b("b");
    int changes = 0;
    a.Change.connect([&] {
        ++changes;
        b.setText(a.text());
    });
    b.Change.connect([&] {
        ++changes;
        a.setText(b.text());
    });
    a.setText("5");
    EXPECT_EQ(b.text(), "5");
    EXPECT_EQ(changes, 2);
}

TEST(Controls, HandlersThatFightAreCutOffInsteadOfOverflowing) {
    TextBox box("txtTime");
    int n = 0;
    box.Change.connect([&] { box.setText(std::to_string(++n)); });
    box.setText("start");
    EXPECT_EQ(n, kMaxSignalNesting);
    EXPECT_EQ(box.text(), std::to_string(kMaxSignalNesting)); // the value still changed
    EXPECT_EQ(box.Change.droppedRaises(), 1u);
}

TEST(OptionGroup, SettingOneClearsTheOthersBeforeTheHandlersRun) {
    OptionGroup group("optCE2");
    group.add("Use Fixed Collision Energies");
    group.add("Use Table");
    group.add("Use Formula");
    std::vector<int> clicks;
    int setWhenClicked = -1;
    group.Click.connect([&](int index) {
        clicks.push_back(index);
        int set = 0;
        for (int i = 0; i < group.count(); ++i)
            set += group.option(i).value() ? 1 : 0;
        setWhenClicked = set;
    });
    int optionClicks = 0;
    group.option(2).Click.connect([&] { ++optionClicks; });
    EXPECT_EQ(group.selectedIndex(), -1);
    group.select(0);
    group.option(2).setValue(true);
    EXPECT_EQ(clicks, (std::vector<int>{0, 2}));
    EXPECT_EQ(setWhenClicked, 1);
    EXPECT_EQ(optionClicks, 1);
    EXPECT_FALSE(group.option(0).value());
    EXPECT_EQ(group.selectedIndex(), 2);
    EXPECT_EQ(group.option(1).name(), "optCE2(1)");
    group.option(2).setValue(false); // clears, no event
    EXPECT_EQ(group.selectedIndex(), -1);
    EXPECT_FALSE(group.select(3));
    EXPECT_EQ(clicks.size(), 2u);
}

TEST(ComboBox, ListStyleTakesOnlyItemTextsAndKeepsItemData) {
    ComboBox combo("comboIonSource");
    combo.addItem("ESI", 1, -1);
    combo.addItem("APCI", 2, -1);
    combo.addItem("Mixed", 3, -1);
    int clicks = 0;
    int changes = 0;
    combo.Click.connect([&] { ++clicks; });
    combo.Change.connect([&] { ++changes; });
    EXPECT_TRUE(combo.setText("APCI"));
    EXPECT_EQ(combo.listIndex(), 1);
    EXPECT_EQ(combo.itemData(combo.listIndex()), 2);
    EXPECT_FALSE(combo.setText("Nano"));
    EXPECT_EQ(combo.text(), "APCI");
    // An item inserted before the selection keeps the same item selected.
    EXPECT_EQ(combo.addItem("None", 0, 0), 0);
    EXPECT_EQ(combo.listIndex(), 2);
    EXPECT_EQ(combo.text(), "APCI");
    // Removing the selected item leaves none selected, without events.
    EXPECT_TRUE(combo.removeItem(2));
    EXPECT_EQ(combo.listIndex(), -1);
    EXPECT_EQ(combo.text(), "");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(combo.setListIndex(9));
}

TEST(ComboBox, EditableStyleRaisesChangeForTextAndClickForAnItem) {
    ComboBox combo("comboIsoWidth", ComboStyle::DropDownCombo);
    combo.addItem("Wide (~9 m/z)");
    combo.addItem("Medium (~4 m/z)");
    int clicks = 0;
    int changes = 0;
    combo.Click.connect([&] { ++clicks; });
    combo.Change.connect([&] { ++changes; });
    combo.setText("Medium (~4 m/z)");
    EXPECT_EQ(combo.listIndex(), 1);
    combo.setText("7");
    EXPECT_EQ(combo.listIndex(), -1);
    EXPECT_EQ(combo.text(), "7");
    combo.setText("7");
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(changes, 2);
    combo.clear();
    EXPECT_EQ(combo.listCount(), 0);
}

TEST(TabStrip, PerTabVisibilityAndSelectionByIndex) {
    TabStrip tabs("SSActiveTabs1");
    for (const char* caption :
         {"General", "Source", "Acquisition", "Ref Mass", "Chromatogram", "Developer"})
        tabs.addTab(caption);
    std::vector<int> clicks;
    tabs.Click.connect([&](int index) { clicks.push_back(index); });
    EXPECT_EQ(tabs.selectedTab(), 1);
    EXPECT_EQ(tabs.findTab("Developer"), 6);
    EXPECT_TRUE(tabs.setTabVisible(6, false));
    EXPECT_FALSE(tabs.selectTab(6)); // hidden
    EXPECT_FALSE(tabs.selectTab(7));
    EXPECT_FALSE(tabs.selectTab(0));
    tabs.setTabVisible(6, true);
    EXPECT_TRUE(tabs.selectTab(6));
    // Hiding the selected last tab falls back to the previous visible one.
    tabs.setTabVisible(5, false);
    tabs.setTabVisible(6, false);
    EXPECT_EQ(tabs.selectedTab(), 4);
    EXPECT_EQ(clicks, (std::vector<int>{6, 4}));
    EXPECT_FALSE(tabs.tabVisible(6));
    EXPECT_TRUE(tabs.tabVisible(4));
}

TEST(TabStrip, ClickHandlerMaySelectAnotherTab) {
    TabStrip tabs("tabs");
    tabs.addTab("one");
    tabs.addTab("two");
    tabs.addTab("three");
    std::vector<int> clicks;
    tabs.Click.connect([&](int index) {
        clicks.push_back(index);
        if (index == 2)
            tabs.selectTab(3);
    });
    tabs.selectTab(2);
    EXPECT_EQ(tabs.selectedTab(), 3);
    EXPECT_EQ(clicks, (std::vector<int>{2, 3}));
}

TEST(Form, FindsControlsByNameAndWalksThemInTheOrderAdded) {
    Form form("UserControl1");
    form.add<Frame>("fraPolarity", "Ion Polarity");
    form.add<Label>("lblPolarity", "Positive");
    OptionGroup& modes = form.addOptionGroup("optMode", {"MS (Seg)", "Targeted MS/MS (Seg)"});
    TextBox& stop = form.add<TextBox>("txtStopTime", "10");
    EXPECT_EQ(form.findAs<TextBox>("txtStopTime"), &stop);
    EXPECT_EQ(form.findAs<Label>("txtStopTime"), nullptr);
    EXPECT_EQ(form.find("missing"), nullptr);
    EXPECT_EQ(form.find("optMode(1)"), &modes.option(1));
    EXPECT_EQ(form.findOptionGroup("optMode"), &modes);
    // get: the control logic relies on, or std::out_of_range for a missing
    // name or another kind.
    EXPECT_EQ(&form.get<TextBox>("txtStopTime"), &stop);
    EXPECT_EQ(&form.get<Control>("optMode(0)"), &modes.option(0));
    EXPECT_EQ(&form.getOptionGroup("optMode"), &modes);
    EXPECT_THROW(form.get<Label>("txtStopTime"), std::out_of_range);
    EXPECT_THROW(form.get<Control>("missing"), std::out_of_range);
    EXPECT_THROW(form.getOptionGroup("txtStopTime"), std::out_of_range);
    std::vector<std::string> names;
    for (Control* control : form.controls())
        names.push_back(control->name());
    EXPECT_EQ(names, (std::vector<std::string>{"fraPolarity", "lblPolarity", "optMode(0)",
                                               "optMode(1)", "txtStopTime"}));
    EXPECT_THROW(form.add<Label>("lblPolarity"), std::invalid_argument);
    EXPECT_THROW(form.addOptionGroup("txtStopTime", {}), std::invalid_argument);
}

TEST(Controls, ViewInputReachesTheHandlersAndKeyChangesComeBack) {
    Label label("lblLCStream", "MS");
    int mouseUps = 0;
    label.MouseUp.connect([&](const MouseEventArgs& args) {
        mouseUps += (args.shift == (kCtrlMask | kAltMask | kShiftMask)) ? 1 : 0;
    });
    label.raiseMouseUp({kLeftButton, kCtrlMask | kAltMask | kShiftMask, 1, 1});
    EXPECT_EQ(mouseUps, 1);
    TextBox box("txt");
    box.KeyPress.connect([](int16_t& key) { key = 0; });
    int16_t key = 'a';
    box.raiseKeyPress(key);
    EXPECT_EQ(key, 0);
}

TEST(ListBox, MultiSelectKeepsEachItemsStateAcrossInsertsAndRemovals) {
    ListBox charges("lstChargeStates", true);
    for (const char* z : {"1", "2", "3", ">3", "Unk"})
        charges.addItem(z);
    int clicks = 0;
    charges.Click.connect([&] { ++clicks; });
    charges.setSelected(1, true);
    charges.setSelected(3, true);
    charges.setSelected(3, true);
    EXPECT_EQ(charges.selectedCount(), 2);
    charges.addItem("0", 0); // before every item
    EXPECT_TRUE(charges.selected(2));
    EXPECT_TRUE(charges.selected(4));
    charges.removeItem(2);
    EXPECT_EQ(charges.selectedCount(), 1);
    EXPECT_TRUE(charges.selected(3));
    EXPECT_EQ(clicks, 2);
    charges.clear();
    EXPECT_EQ(charges.selectedCount(), 0);
    EXPECT_FALSE(charges.setSelected(0, true));

    ListBox single("lstSingle");
    single.addItem("a");
    single.addItem("b");
    single.setSelected(1, true);
    EXPECT_EQ(single.listIndex(), 1);
    single.setSelected(1, false);
    EXPECT_EQ(single.selectedCount(), 0);
}

TEST(Form, ValidateCancelKeepsTheFocusOnTheBoxBeingLeft) {
    Form form("frmTune");
    TextBox& rate = form.add<TextBox>("txtRate", "abc");
    TextBox& mass = form.add<TextBox>("txtMass");
    int focusAsked = 0;
    rate.FocusRequested.connect([&] { ++focusAsked; });
    rate.Validate.connect([&](bool& cancel) { cancel = rate.text() == "abc"; });
    form.setActiveControl(&rate);

    EXPECT_FALSE(form.moveFocus(&mass));
    EXPECT_EQ(form.activeControl(), &rate);
    EXPECT_EQ(focusAsked, 1);

    rate.setText("12");
    EXPECT_TRUE(form.moveFocus(&mass));
    EXPECT_EQ(form.activeControl(), &mass);
    // Staying on the same control validates nothing.
    int validated = 0;
    mass.Validate.connect([&](bool&) { ++validated; });
    EXPECT_TRUE(form.moveFocus(&mass));
    EXPECT_EQ(validated, 0);
}

TEST(TabStrip, BeforeTabClickCancelKeepsTheTabAndKeysFindTabs) {
    TabStrip tabs("SSActiveTabs1");
    tabs.addTab("TOF Mass Calibration", 1);
    tabs.addTab("Manual Tune", 3);
    tabs.addTab("Instrument State", 5);
    EXPECT_EQ(tabs.findTabByKey(5), 3);
    EXPECT_EQ(tabs.findTabByKey(4), 0);
    EXPECT_EQ(tabs.selectedKey(), 1);

    std::vector<std::string> events;
    bool refuse = true;
    tabs.BeforeTabClick.connect([&](int index, bool& cancel) {
        events.push_back("before " + std::to_string(index));
        cancel = refuse;
    });
    tabs.Click.connect([&](int index) { events.push_back("click " + std::to_string(index)); });

    EXPECT_FALSE(tabs.selectTab(2));
    EXPECT_EQ(tabs.selectedTab(), 1);
    refuse = false;
    EXPECT_TRUE(tabs.selectTab(2));
    EXPECT_TRUE(tabs.selectTab(2)); // the selected tab: no events
    EXPECT_EQ(tabs.selectedKey(), 3);
    EXPECT_EQ(events, (std::vector<std::string>{"before 2", "before 2", "click 2"}));
}

TEST(Controls, LabelsFramesAndPictureBoxesRaiseClickAndKeyUpReachesHandlers) {
    Label label("lblCurrentTuneFile");
    Frame frame("fraPolarity");
    PictureBox picture("Picture1");
    int clicks = 0;
    label.Click.connect([&] { ++clicks; });
    frame.Click.connect([&] { ++clicks; });
    picture.Click.connect([&] { ++clicks; });
    label.click();
    frame.click();
    picture.click();
    picture.click(); // no value: every click counts
    EXPECT_EQ(clicks, 4);
    EXPECT_EQ(picture.kind(), ControlKind::PictureBox);
    EXPECT_STREQ(controlKindName(picture.kind()), "PictureBox");

    TextBox box("txtMS1Value(4)");
    KeyEventArgs seen;
    box.KeyUp.connect([&](const KeyEventArgs& args) { seen = args; });
    box.raiseKeyUp(KeyEventArgs{13, kShiftMask});
    EXPECT_EQ(seen.keyCode, 13);
    EXPECT_EQ(seen.shift, kShiftMask);
}

TEST(Controls, OptionButtonsSetFromCodeClickOnlyOnAChange) {
    // A lone option (no group) and a grouped one behave as a click would.
    OptionButton lone("optLone", "Lone", nullptr, 0);
    int loneClicks = 0;
    lone.Click.connect([&] { ++loneClicks; });
    lone.setValue(true);
    lone.setValue(true);
    lone.setValue(false); // clearing raises nothing
    lone.setValue(true);
    EXPECT_EQ(loneClicks, 2);

    Form form;
    OptionGroup& polarity = form.addOptionGroup("optIonPolarity", {"Positive", "Negative"});
    std::vector<int> clicks;
    polarity.option(0).Click.connect([&] { clicks.push_back(0); });
    polarity.option(1).Click.connect([&] { clicks.push_back(1); });
    form.get<OptionButton>("optIonPolarity(1)").setValue(true);
    form.get<OptionButton>("optIonPolarity(1)").setValue(true);
    polarity.select(0);
    EXPECT_EQ(clicks, (std::vector<int>{1, 0}));
}

TEST(ScrollBarTest, PositionStaysInTheRangeAndChangesOnlyWhenItMoves) {
    ScrollBar bar("HScroll1", -32768, 32767);
    int changes = 0;
    auto c = bar.Change.connect([&] { ++changes; });
    bar.setValue(100);
    bar.setValue(100);
    EXPECT_EQ(changes, 1);
    bar.setValue(40000);
    EXPECT_EQ(bar.value(), 32767);
    bar.setRange(10, -10); // either end may be the larger
    EXPECT_EQ(bar.value(), 10);
    bar.setValue(-50);
    EXPECT_EQ(bar.value(), -10);
    EXPECT_EQ(changes, 4);
    bar.setChanges(0, 5);
    EXPECT_EQ(bar.smallChange(), 1);
    EXPECT_EQ(bar.largeChange(), 5);
    EXPECT_STREQ(controlKindName(bar.kind()), "ScrollBar");
}

// The help viewer keeps the file and topic it is given and answers them;
// another id or a value that does not convert raises the error and keeps
// what it held.
TEST(HelpViewer, KeepsTheFileAndTopicAndRefusesOtherIdsAndValues) {
    HelpViewer viewer;
    viewer.setProperty(kHelpViewerDispidFile, Variant("/opt/qtof/help/help.html"));
    viewer.setProperty(kHelpViewerDispidTopic, Variant(Bstr("56834")));
    EXPECT_EQ(CStr(viewer.property(kHelpViewerDispidFile)).value(), "/opt/qtof/help/help.html");
    EXPECT_EQ(CLng(viewer.property(kHelpViewerDispidTopic)).value(), 56834);
    const auto number = [&](auto&& call) {
        try {
            call();
        } catch (const VbError& error) {
            return error.number();
        }
        return 0;
    };
    EXPECT_EQ(number([&] { viewer.setProperty(3, Variant(int32_t(1))); }), 438);
    EXPECT_EQ(number([&] { (void)viewer.property(3); }), 438);
    EXPECT_NE(number([&] { viewer.setProperty(kHelpViewerDispidTopic, Variant("Funnel")); }), 0);
    EXPECT_EQ(viewer.helpTopic, 56834);
}

// F1 hands the file and topic the viewer holds to the installed help service.
TEST(HelpViewer, ShowHelpHandsTheFileAndTopicToTheHelpService) {
    HelpViewer viewer;
    EXPECT_FALSE(viewer.showHelp()); // nothing installed: nobody shows a page
    RecordingHelpService help;
    const HelpServiceOverride installed(help);
    viewer.setProperty(kHelpViewerDispidFile, Variant("/opt/qtof/help/help.html"));
    viewer.setProperty(kHelpViewerDispidTopic, Variant(int32_t(56820)));
    EXPECT_TRUE(viewer.showHelp());
    ASSERT_EQ(help.requests().size(), 1u);
    EXPECT_EQ(help.requests()[0].helpFile, "/opt/qtof/help/help.html");
    EXPECT_EQ(help.requests()[0].helpContext, 56820);
}
