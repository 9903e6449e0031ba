// The Parameters tab headless: what a build puts in the boxes, the range
// check and the rebuild by "Change Config", the bin-width rescaling and the
// layouts of the instrument type codes (the type-code table as data).
#include <map>

#include "numberText.h"
#include "tuvelinColours.h"
#include "windowFixture.h"

namespace {

using PanelTest = WindowTest;

TEST_F(PanelTest, ABuildFillsEveryBoxWithItsDefault) {
    open();
    EXPECT_EQ(box(12).text(), "-100");
    EXPECT_EQ(box(17).text(), "0");
    EXPECT_EQ(box(7).text(), "2.5");
    EXPECT_EQ(box(40).text(), "100000");
    EXPECT_EQ(control<Label>("Label1(40)").caption(), "# Points");
    EXPECT_EQ(window->current_row, 62);
    // 205 lies within the swapped range of the funnel's RF rows.
    box(56).setText("205");
    EXPECT_EQ(box(56).foreColor(), kBlack);
}

TEST_F(PanelTest, ARowOutOfRangeTurnsRedAndBackBlack) {
    open();
    box(4).setText("401");
    EXPECT_EQ(box(4).foreColor(), kRed);
    EXPECT_EQ(control<Frame>("Updated").backColor(), kRed);
    box(4).setText("400");
    EXPECT_EQ(box(4).foreColor(), kBlack);
    box(4).setText("abc"); // reads as 0, inside the range
    EXPECT_EQ(box(4).foreColor(), kBlack);
}

TEST_F(PanelTest, ExtraVShowsRow28AndTheHighVoltageExtraFields) {
    for (bool extra : {false, true}) {
        open();
        control<CheckBox>("extra_v_check").setChecked(extra);
        control<CommandButton>("save_config").click();
        for (const char* name : {"Label1(28)", "input_value(28)", "Label5(4)", "hv_setpoints(7)"})
            EXPECT_EQ(control<Control>(name).visible(), extra) << name;
    }
}

TEST_F(PanelTest, ChangeConfigPutsEveryBoxBackAndMarksOnlyRowsThatDiffered) {
    open();
    box(2).setText("33");
    box(12).setText("-50");
    window->table.range[43][kMaximum] = 5; // undone by the rebuild
    control<CommandButton>("save_config").click();
    EXPECT_EQ(box(2).text(), "20");
    EXPECT_EQ(box(12).text(), "-100");
    EXPECT_EQ(window->table.maximum(43), 160000);
    for (int row = 0; row < kPanelRows; ++row)
        EXPECT_EQ(window->table.changed[row], row == 2 || row == 12 ? 1 : 0) << row;
    EXPECT_EQ(control<Label>("display_status").caption(), "New Config Saved");
}

TEST_F(PanelTest, ScrollBarSnapsToTheRowsStep) {
    open();
    box(3).setText("300"); // Gas Temp, 0..350, step 10
    window->select_row(3);
    ScrollBar& scroll = control<ScrollBar>("HScroll1");
    EXPECT_TRUE(scroll.enabled());
    // 187 scroll positions a degree: position for 123 snaps to 120.
    scroll.setValue(static_cast<int>(window->scroll_scale * 123) - 32768);
    EXPECT_EQ(box(3).text(), "120");
    EXPECT_EQ(control<Label>("range_scale(2)").caption(), "Gas Temp=120");
    EXPECT_EQ(control<Label>("range_scale(0)").caption(), "0");
    EXPECT_EQ(control<Label>("range_scale(1)").caption(), "350");
}

struct BinCase {
    int from;
    int to;
    float points, start, length;
    float points2, start2, length2;
};

TEST_F(PanelTest, BinWidthRescalesPointsStartAndLength) {
    const BinCase cases[] = {
        {0, 2, 100000, 0, 100000, 400000, 0, 400000},
        {2, 0, 400000, 0, 400000, 100000, 0, 100000},
        {0, 1, 100000, 30000, 80000, 200000, 60000, 140000},
        {1, 0, 100001, 3, 7, 50000, 2, 4}, // halves to even below one
    };
    for (const BinCase& c : cases) {
        open();
        window->parm_block[40] = c.points;
        window->parm_block[42] = c.start;
        window->parm_block[43] = c.length;
        window->last_bin_width = static_cast<int16_t>(c.from);
        library.pushed.clear();
        window->form.getOptionGroup("BinWidth").select(c.to);
        EXPECT_EQ(box(40).text(), plainNumber(c.points2)) << c.from << "->" << c.to;
        EXPECT_EQ(box(42).text(), plainNumber(c.start2));
        EXPECT_EQ(box(43).text(), plainNumber(c.length2));
        ASSERT_FALSE(library.pushed.empty());
        EXPECT_EQ(library.pushed.back()[66], c.to == 0 ? 0.0f : library.pushed.back()[66]);
        EXPECT_EQ(library.pushed.front()[66], static_cast<float>(c.to));
        EXPECT_EQ(library.pushed.size(), c.to == 0 ? 5u : 4u);
        EXPECT_EQ(window->option_holdoff, 5);
    }
}

// Everything a view shows of the window, to compare two states.
std::map<std::string, std::string> snapshot(const Tuvelin& w) {
    std::map<std::string, std::string> s;
    for (const Control* c : w.form.controls())
        s[c->name()] = std::to_string(c->visible()) + std::to_string(c->enabled()) + c->caption() +
                       std::to_string(c->foreColor());
    s["caption"] = w.caption;
    for (const char* f : {"ion_optics_frame", "beam_shaping_frame", "tof_frame", "row(8)"})
        s[f] = std::to_string(w.placement(f).top) + "," + std::to_string(w.placement(f).left);
    return s;
}

TEST_F(PanelTest, CodesWithoutALayoutLeaveTheWindowAsItWas) {
    open();
    connect();
    for (int code : {13, 17, 40, -3}) {
        const auto before = snapshot(*window);
        window->instrument_type = static_cast<int16_t>(code);
        window->MSInstrumentType();
        EXPECT_EQ(snapshot(*window), before) << code;
    }
}

struct TypeCase {
    int code;
    const char* suffix;
    bool qtof;
    int row8Top;
    const char* octopoleHeading;
    bool twoGigahertz;
};

TEST_F(PanelTest, TypeCodesSetCaptionAndLayout) {
    const TypeCase cases[] = {
        {1, " - R4801A", true, 6850, "Octopole (Stage 2/3/4)", false},
        {2, " - R4802A", true, 6850, "Octopole (Stage 2/3/4)", true},
        {4, " - R4704A", false, 2010, "Octopole (Stage 2/3)", true},
        {5, " - R4701A", false, 2010, "Octopole (Stage 2/3)", false},
        {9, " - R4804A", true, 6850, "Octopole (Stage 2/3/4)", true},
        {14, " - R4807A", true, 6850, "Octopole (Stage 2/3/4)", true},
        {16, " - R4805B", true, 6850, "Octopole (Stage 2/3/4)", true},
    };
    for (const TypeCase& c : cases) {
        open();
        window->instrument_type = static_cast<int16_t>(c.code);
        window->MSInstrumentType();
        EXPECT_EQ(window->caption, Tuvelin::window_title() + c.suffix) << c.code;
        EXPECT_EQ(window->layout_type, c.code);
        EXPECT_EQ(window->placement("row(8)").top, c.row8Top) << c.code;
        EXPECT_EQ(control<Label>("Label10(1)").caption(), c.octopoleHeading) << c.code;
        EXPECT_EQ(control<Frame>("ZIDAFrame1").visible(), c.qtof) << c.code;
        EXPECT_EQ(window->form.getOptionGroup("BinWidth").option(1).enabled(), c.twoGigahertz)
            << c.code;
    }
}

TEST_F(PanelTest, Type14ChangesRowsRangesAndFrames) {
    open();
    window->instrument_type = 14;
    window->MSInstrumentType();
    EXPECT_EQ(library.modes, 1);
    EXPECT_EQ(box(1).text(), "14");
    EXPECT_EQ(box(3).text(), "200");
    EXPECT_EQ(window->table.minimum(1), 11);
    EXPECT_EQ(window->table.maximum(3), 300);
    EXPECT_EQ(control<Label>("Label1(8)").caption(), "Hex2 DC");
    EXPECT_EQ(control<Frame>("beam_shaping_frame").caption(), "Optics 2 (Stage 4)");
    EXPECT_FALSE(control<Label>("Label1(5)").visible());
    EXPECT_TRUE(control<Label>("Label1(62)").visible());
    EXPECT_TRUE(control<Frame>("funnel_frame").visible());
    EXPECT_FALSE(window->form.getOptionGroup("BinWidth").option(0).visible());
    EXPECT_EQ(window->placement("tof_frame").top, 5505);
    EXPECT_EQ(window->placement("ion_optics_frame").height, 7190);
    // The gas limit of type 14: 250 degrees need at most 17.59 of gas.
    box(3).setText("250");
    box(1).setText("18");
    EXPECT_EQ(box(1).foreColor(), kRed);
    box(1).setText("17");
    EXPECT_EQ(box(3).foreColor(), kBlack);
}

TEST_F(PanelTest, Code14AfterCode2KeepsWhatCode2Set) {
    open();
    window->instrument_type = 2;
    window->MSInstrumentType();
    EXPECT_TRUE(control<Frame>("collision_cell_frame").visible());
    EXPECT_EQ(window->placement("collision_cell_frame").top, 7400);
    window->instrument_type = 14;
    window->MSInstrumentType();
    EXPECT_TRUE(control<Frame>("collision_cell_frame").visible());
    EXPECT_EQ(window->placement("collision_cell_frame").top, 7400); // code 14 does not move it
    EXPECT_EQ(window->placement("ion_optics_frame").top, 2965);
    EXPECT_EQ(window->caption, Tuvelin::window_title() + " - R4807A");
}

} // namespace
