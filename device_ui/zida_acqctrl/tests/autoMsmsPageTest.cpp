// The auto MS/MS page's controls over the real driver: which boxes recompute
// their scan block, the checks and colours of the precursor-selection,
// threshold, purity and default boxes and what they mark, the delay time,
// the key relays, the charge-state lists and their buttons, the scan-speed
// check box, the help topics of the sub-tabs, and the collision-energy modes
// and grids of both MS/MS pages.
#include "autoMsmsFixture.h"
#include "shell/editorControls.h"
#include "tables/tableMenu.h"

namespace autoMsmsPageTest {

namespace {

std::vector<std::string> itemsOf(const ListBox& list) {
    std::vector<std::string> items;
    for (const ListItem& item : list.items())
        items.push_back(item.text);
    return items;
}

using Block = AutoMsmsCountingPages::BlockCall;

} // namespace

TEST_F(AutoMsmsTest, ScanBoxesRecomputeTheirBlockAndTransientsBoxesChangeNothing) {
    const struct {
        bool survey;
        int16_t index;
        std::vector<Block> blocks; // empty: nothing recomputed, nothing marked
    } cases[] = {
        {true, 0, {{ScanKind_AutoSurvey, "0"}}},
        {true, 4, {{ScanKind_AutoSurvey, "4"}}},
        {true, 8, {{ScanKind_TargetSurvey, "8"}}},
        {true, 10, {{ScanKind_TargetSurvey, "10"}}},
        {false, 2, {{ScanKind_AutoMSMS, "2"}}},
        {false, 11, {{ScanKind_TargetMSMS, "11"}}},
        {true, 3, {}},
        {true, 9, {}},
        {false, 3, {}},
        {false, 9, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.survey ? "survey " : "msms ") + std::to_string(c.index));
        clean();
        acq->blocks.clear();
        const char* name = c.survey ? surveyScanBox(c.index) : msmsAcquireBox(c.index);
        ASSERT_NE(name, nullptr);
        box(name).setText(box(name).text() + "1");
        EXPECT_EQ(acq->blocks, c.blocks);
        EXPECT_EQ(dirty(), !c.blocks.empty());
        EXPECT_EQ(untouched(), c.blocks.empty());
    }
    // While a method is read into the page the scan boxes recompute and mark nothing.
    clean();
    acq->blocks.clear();
    editor->m_bReadingMethod = true;
    box(surveyScanBox(2)).setText("7");
    box(msmsAcquireBox(0)).setText("55");
    editor->m_bReadingMethod = false;
    EXPECT_TRUE(acq->blocks.empty());
    EXPECT_TRUE(untouched());
}

TEST_F(AutoMsmsTest, MaxPrecursorsIsAWholeNumberAndOnlyAValidOneRecomputesTheCycleTime) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {{"3.5", false}, {"0", false}, {"abc", false}, {"", false},
                 {"3", true},    {"20", true}, {"21", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        box(autoCtl::txtMaxPrecursors).setText("9"); // from another value
        clean();
        acq->cycleTimes = 0;
        box(autoCtl::txtMaxPrecursors).setText(c.text);
        EXPECT_EQ(acq->cycleTimes, c.valid ? 1 : 0);
        EXPECT_EQ(box(autoCtl::txtMaxPrecursors).backColor(),
                  c.valid ? kColorWindow : kColorInvalid);
        EXPECT_TRUE(dirty()); // marked first, valid or not
    }
    box(autoCtl::txtExcludedAfter).setText("2.5");
    EXPECT_EQ(box(autoCtl::txtExcludedAfter).backColor(), kColorInvalid);
    box(autoCtl::txtReleasedAfter).setText("2.5");
    EXPECT_EQ(box(autoCtl::txtReleasedAfter).backColor(), kColorWindow);
}

TEST_F(AutoMsmsTest, TheDelayTimeIsTheCycleTimeTimesTheDelay) {
    if (!editor->form.find(ctl::CycleTime))
        editor->form.add<Label>(ctl::CycleTime);
    Label& cycle = get<Label>(ctl::CycleTime);
    Label& delay = get<Label>(ctl::lblDelayTime);
    const struct {
        const char* cycle;
        const char* delay;
        const char* shown;
    } cases[] = {{"", "2", ""},    {"1.25", "3", "3.75"}, {"0.3333", "2", "0.667"},
                 {"1.5", "x", ""}, {"1.5", "2.5", ""},    {"abc", "2", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cycle) + " x " + c.delay);
        delay.setCaption("old");
        cycle.setCaption(c.cycle);
        box(autoCtl::txtActiveDelay).setText("");
        box(autoCtl::txtActiveDelay).setText(c.delay);
        EXPECT_EQ(delay.caption(), c.shown);
    }
    EXPECT_FALSE(delay.visible());
    EXPECT_FALSE(box(autoCtl::txtActiveDelay).visible());
}

TEST_F(AutoMsmsTest, CheckedBoxesPaintAndTheThresholdPurityAndTargetBoxesMarkOnlyValidValues) {
    const struct {
        const char* box;
        const char* text;
        bool valid;
        bool marksAlways; // the default boxes mark whether valid or not
    } cases[] = {
        {autoCtl::txtPurityCutoff, "101", false, false},
        {autoCtl::txtPurityCutoff, "50", true, false},
        {autoCtl::txtPurityStringency, "x", false, false},
        {autoCtl::txtPurityStringency, "100", true, false},
        {autoCtl::txtPrecursorAbsThreshold, "-1", false, false},
        {autoCtl::txtPrecursorAbsThreshold, "2000", true, false},
        {autoCtl::txtPrecursorRelThreshold, "", false, false},
        {autoCtl::txtPrecursorRelThreshold, "0.1", true, false},
        {autoCtl::txtTargetMS2TIC, "2.5", false, false},
        {autoCtl::txtTargetMS2TIC, "30000", true, false},
        // An empty default delta retention time is valid, an empty delta m/z is not.
        {autoCtl::txtAutoDefDeltaRT, "", true, true},
        {autoCtl::txtAutoDefDeltaRT, "0.5", true, true},
        {autoCtl::txtAutoDefDeltaRT, "x", false, true},
        {autoCtl::txtAutoDefDeltaMass, "", false, true},
        {autoCtl::txtAutoDefDeltaMass, "5", true, true},
        {autoCtl::txtAutoDefDeltaMass, "1001", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " = " + c.text);
        box(c.box).setText("7");
        clean();
        box(c.box).setText(c.text);
        EXPECT_EQ(box(c.box).backColor(), c.valid ? kColorWindow : kColorInvalid);
        EXPECT_EQ(dirty(), c.valid || c.marksAlways);
        EXPECT_EQ(untouched(), !c.valid && !c.marksAlways);
    }
}

TEST_F(AutoMsmsTest, AKeyTheHostChangesReachesMostBoxesButNotThePurityAndTargetBoxes) {
    std::vector<int16_t> seen;
    editor->OnKeyPress.push_back([&](int16_t& key) {
        seen.push_back(key);
        key = 'Z';
    });
    const struct {
        const char* control;
        bool changed;
    } cases[] = {{autoCtl::txtMaxPrecursors, true},
                 {autoCtl::txtPurityCutoff, false},
                 {autoCtl::txtPurityStringency, false},
                 {autoCtl::txtTargetMS2TIC, false},
                 {autoCtl::txtPrecursorAbsThreshold, true},
                 {autoCtl::txtAutoDefDeltaRT, true},
                 {"txtAutoSurveyRate", true},
                 {"txtTargetMSMSTime", true},
                 {autoCtl::PVListBox2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        seen.clear();
        int16_t key = 'a';
        editor->form.get<Control>(c.control).raiseKeyPress(key);
        EXPECT_EQ(seen, std::vector<int16_t>{'a'});
        EXPECT_EQ(key, c.changed ? 'Z' : 'a');
    }
}

TEST_F(AutoMsmsTest, ChargeStateButtonsMoveOneItemAndAlwaysMark) {
    ListBox& inactive = get<ListBox>(autoCtl::PVListBox1);
    ListBox& active = get<ListBox>(autoCtl::PVListBox2);
    using Items = std::vector<std::string>;
    const Items all{"1", "2", "3", ">3", "Unk"};
    EXPECT_EQ(itemsOf(inactive), all); // from the start-up
    EXPECT_TRUE(itemsOf(active).empty());
    const auto press = [&](ChargeStateButton b) {
        clean();
        get<CommandButton>("cmdPreferredChargeState(" + std::to_string(b) + ")").click();
        EXPECT_TRUE(dirty());
    };

    press(ChargeState_Activate); // nothing selected
    EXPECT_EQ(itemsOf(inactive), all);
    EXPECT_TRUE(itemsOf(active).empty());

    for (const char* item : {"3", "Unk", "1"}) {
        inactive.setListIndex(inactive.findItem(item));
        press(ChargeState_Activate);
    }
    EXPECT_EQ(itemsOf(active), (Items{"3", "Unk", "1"}));
    EXPECT_EQ(itemsOf(inactive), (Items{"2", ">3"}));

    // "<<" of "3" puts it back in its ordered place.
    active.setListIndex(active.findItem("1"));
    press(ChargeState_Deactivate);
    active.setListIndex(active.findItem("Unk"));
    press(ChargeState_Deactivate);
    EXPECT_EQ(itemsOf(inactive), (Items{"1", "2", ">3", "Unk"}));
    active.setListIndex(active.findItem("3"));
    press(ChargeState_Deactivate);
    EXPECT_EQ(itemsOf(inactive), all);
    EXPECT_TRUE(itemsOf(active).empty());

    for (const char* item : {"1", "2", "3"}) {
        inactive.setListIndex(inactive.findItem(item));
        press(ChargeState_Activate);
    }
    active.setListIndex(0);
    press(ChargeState_Up); // already first
    EXPECT_EQ(itemsOf(active), (Items{"1", "2", "3"}));
    active.setListIndex(2);
    press(ChargeState_Down); // already last
    EXPECT_EQ(itemsOf(active), (Items{"1", "2", "3"}));
    press(ChargeState_Up);
    EXPECT_EQ(itemsOf(active), (Items{"1", "3", "2"}));
    EXPECT_EQ(active.listIndex(), 1);
    active.setListIndex(-1);
    press(ChargeState_Up); // nothing selected: no move
    EXPECT_EQ(itemsOf(active), (Items{"1", "3", "2"}));
    press(ChargeState_Down); // nothing selected: the first moves down
    EXPECT_EQ(itemsOf(active), (Items{"3", "1", "2"}));
    EXPECT_EQ(active.listIndex(), 1);

    press(ChargeState_Reset);
    EXPECT_EQ(itemsOf(inactive), all);
    EXPECT_TRUE(itemsOf(active).empty());
}

TEST_F(AutoMsmsTest, UncheckingVaryScanSpeedDisablesItsThreeControlsAndKeepsTheirValues) {
    CheckBox& vary = get<CheckBox>(autoCtl::chkVaryScanSpeed);
    box(autoCtl::txtTargetMS2TIC).setText("25000");
    get<CheckBox>(autoCtl::chkUseMS2AccLimit).setChecked(true);
    vary.setChecked(true);
    for (const char* name : {autoCtl::txtTargetMS2TIC, autoCtl::chkUseMS2AccLimit,
                             autoCtl::chkUseDynPrecursorRejection})
        EXPECT_TRUE(editor->form.get<Control>(name).enabled()) << name;
    clean();
    vary.setChecked(false);
    EXPECT_TRUE(dirty());
    for (const char* name : {autoCtl::txtTargetMS2TIC, autoCtl::chkUseMS2AccLimit,
                             autoCtl::chkUseDynPrecursorRejection})
        EXPECT_FALSE(editor->form.get<Control>(name).enabled()) << name;
    EXPECT_EQ(box(autoCtl::txtTargetMS2TIC).text(), "25000");
    EXPECT_TRUE(get<CheckBox>(autoCtl::chkUseMS2AccLimit).checked());
    // The other check boxes, options and lists only mark.
    for (const char* name :
         {autoCtl::chkAutoMSMSActiveExclusion, autoCtl::chkPreferredOnly,
          autoCtl::chkUseDynPrecursorRejection, autoCtl::chkActiveExclusionOfIsolationRanges}) {
        clean();
        get<CheckBox>(name).setChecked(!get<CheckBox>(name).checked());
        EXPECT_TRUE(dirty()) << name;
    }
    clean();
    editor->form.getOptionGroup(autoCtl::grpSortChargeOrAbund).select(1);
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(box(autoCtl::txtExcludedAfter).enabled());
}

TEST_F(AutoMsmsTest, SubTabsGiveTheirHelpTopics) {
    get<TabStrip>(ctl::tabMain).selectTab(3); // "Acquisition"
    const struct {
        const char* option;
        const char* strip;
        std::vector<int32_t> topics; // for sub-tabs 1, 2, ...
    } pages[] = {{ctl::optAuto, ctl::tabAuto, {56851, 56852, 56853, 56854, 56855}},
                 {ctl::optTargeted, ctl::tabTargeted, {56856, 56857, 56858}}};
    for (const auto& p : pages) {
        get<OptionButton>(p.option).setValue(true);
        for (size_t i = 0; i < p.topics.size(); ++i) {
            get<TabStrip>(p.strip).selectTab(static_cast<int>(i) + 1);
            EXPECT_EQ(editor->IQvlTskDeviceSetpointUI_GetCurrentHelpTopicId(), p.topics[i])
                << p.strip << " " << i + 1;
        }
    }
}

// ---- collision energies

namespace {
struct CEPageGrids {
    bool autoPage;
    const char* options;
    const char* grids[3];
};
const CEPageGrids kCEPages[] = {
    {true, autoCtl::grpOptCE2, {grid::AutoFixedCEs, grid::CE2, grid::AutoSlopeOffsets}},
    {false,
     autoCtl::grpTargetOptCE2,
     {grid::TargetFixedCEs, grid::TargetCE2, grid::TargetSlopeOffsets}},
};
} // namespace

TEST_F(AutoMsmsTest, BothPagesStartInTheFixedModeWithTheirCETablesDisabled) {
    for (const auto& p : kCEPages) {
        SCOPED_TRACE(p.options);
        EXPECT_EQ(editor->form.getOptionGroup(p.options).selectedIndex(), CEMode_Fixed);
        EXPECT_TRUE(table(p.grids[0]).visible());
        EXPECT_TRUE(table(p.grids[0]).enabled());
        for (const char* hidden : {p.grids[1], p.grids[2]}) {
            EXPECT_FALSE(table(hidden).visible()) << hidden;
            EXPECT_FALSE(table(hidden).enabled()) << hidden;
        }
    }
    EXPECT_EQ(table(grid::CE2).caption(), "Collision Energy Table");
    EXPECT_EQ(table(grid::AutoSlopeOffsets).caption(), "(Slope) * (m/z) / 100 + Offset");
    EXPECT_EQ(table(grid::TargetFixedCEs).caption(), "SSUltraGrid1_TargetFixedCEs");
    GridModel& formula = table(grid::TargetSlopeOffsets);
    const auto& charges = formula.column(formula.columnIndex("Charge")).valueList;
    ASSERT_TRUE(charges.has_value());
    std::vector<std::string> texts;
    for (const ValueListItem& item : charges->items())
        texts.push_back(item.displayText);
    EXPECT_EQ(texts, (std::vector<std::string>{"All", "1", "2", "3", ">3", "Unk"}));
}

TEST_F(AutoMsmsTest, EachModeShowsExactlyItsGridAndAnUnknownModeHidesAll) {
    for (const auto& p : kCEPages) {
        OptionGroup& options = editor->form.getOptionGroup(p.options);
        for (int16_t mode : {1, 2, 0, 2, 2, 3}) {
            SCOPED_TRACE(std::string(p.options) + " " + std::to_string(mode));
            const int before = options.selectedIndex();
            const int plots = p.autoPage ? acq->autoPlots : acq->targetPlots;
            clean();
            if (p.autoPage)
                page().OptCE2_Click(mode);
            else
                page().TargetOptCE2_Click(mode);
            EXPECT_TRUE(dirty());
            EXPECT_GT(p.autoPage ? acq->autoPlots : acq->targetPlots, plots);
            EXPECT_EQ(options.selectedIndex(), mode <= CEMode_Formula ? mode : before);
            for (int16_t g = 0; g < 3; ++g) {
                EXPECT_EQ(table(p.grids[g]).visible(), g == mode) << p.grids[g];
                EXPECT_EQ(table(p.grids[g]).enabled(), g == mode) << p.grids[g];
            }
        }
        // The user's click on an option runs the same selection.
        options.option(CEMode_Table).setValue(true);
        EXPECT_TRUE(table(p.grids[CEMode_Table]).visible());
        EXPECT_FALSE(table(p.grids[CEMode_Fixed]).visible());
    }
}

TEST_F(AutoMsmsTest, ARightClickOpensTheTableMenuOfExactlyThatGridsKind) {
    const std::pair<const char*, int32_t> grids[] = {
        {grid::AutoFixedCEs, TableKind_AutoFixedCE},
        {grid::TargetFixedCEs, TableKind_TargetFixedCE},
        {grid::CE2, TableKind_AutoCE},
        {grid::TargetCE2, TableKind_TargetCE},
        {grid::AutoSlopeOffsets, TableKind_AutoSlopeOffset},
        {grid::TargetSlopeOffsets, TableKind_TargetSlopeOffset}};
    for (const auto& [name, kind] : grids) {
        editor->m_ActiveTableType = -5;
        const int popups = editor->mnuTableGeneral.popups();
        table(name).raiseMouseDown({kLeftButton, 0, 1, 1});
        EXPECT_EQ(editor->m_ActiveTableType, -5) << name;
        table(name).raiseMouseDown({kRightButton, 0, 1, 1});
        EXPECT_EQ(editor->m_ActiveTableType, kind) << name;
        EXPECT_EQ(editor->mnuTableGeneral.popups(), popups + 1) << name;
    }
}

TEST_F(AutoMsmsTest, LettersInANumberCellShowTheGridsMessageOnceAtTheNextTick) {
    page().TargetOptCE2_Click(CEMode_Formula);
    const struct {
        const char* name;
        CEMode autoMode; // the auto page's mode that shows the grid (a grid hidden takes no edit)
        const char* message;
    } grids[] = {{grid::AutoSlopeOffsets, CEMode_Formula,
                  "Invalid input for AutoMSMS Collision Energy slope/offset table."},
                 {grid::TargetSlopeOffsets, CEMode_Formula,
                  "Invalid input for Targeted Collision Energy slope/offset table."},
                 {grid::AutoFixedCEs, CEMode_Fixed,
                  "Invalid input for AutoMSMS Fixed Collision Energy table."}};
    for (const auto& [name, mode, message] : grids) {
        SCOPED_TRACE(name);
        page().OptCE2_Click(mode);
        GridModel& g = table(name);
        editor->m_ActiveTableType = tableKindOfGrid(name);
        editor->mnuTableAdd_Click();
        ASSERT_EQ(g.rowCount(), 1);
        const char* column = g.columnIndex("Slope") >= 0 ? "Slope" : "Collision Energy";
        const Variant before = g.cellValue(0, g.columnIndex(column));
        prompts.clear();
        edit(g, 0, column, "abc");
        EXPECT_EQ(prompts.count(), 0u); // not the grid's own dialog
        EXPECT_TRUE(g.cellValue(0, g.columnIndex(column)) == before);
        editor->GridRefreshTimer_Timer();
        EXPECT_EQ(prompts.texts(), std::vector<std::string>{message});
        editor->GridRefreshTimer_Timer();
        EXPECT_EQ(prompts.count(), 1u);
    }
    // A stored edit of a formula cell marks, runs its check and redraws the chart.
    page().OptCE2_Click(CEMode_Formula);
    clean();
    const int plots = acq->autoPlots;
    edit(table(grid::AutoSlopeOffsets), 0, "Slope", "2");
    EXPECT_TRUE(dirty());
    EXPECT_EQ(acq->autoPlots, plots + 1);
}

TEST_F(AutoMsmsTest, AnEleventhFixedCollisionEnergyIsRefused) {
    GridModel& fixed = table(grid::AutoFixedCEs);
    editor->m_ActiveTableType = TableKind_AutoFixedCE;
    for (int i = 0; i < 10; ++i)
        editor->mnuTableAdd_Click();
    ASSERT_EQ(fixed.rowCount(), 10);
    prompts.clear();
    editor->mnuTableAdd_Click();
    EXPECT_EQ(fixed.rowCount(), 10);
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{
                  "Cannot add CE because it is not allowed to have more than 10 fixed CEs."});
}

} // namespace autoMsmsPageTest
