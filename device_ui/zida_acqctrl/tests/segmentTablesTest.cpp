// The time-segment and experiment tables over the real driver and method
// object: the tables follow the method, leaving a row checks and writes the
// pages (or is refused), the driver's own move of its current segment moves
// the pair unchecked, adding and deleting time segments and experiments with
// their refusals, start-time edits and the experiment type.
#include <cmath>

#include "segmentPagesSupport.h"

namespace segmentTablesTest {

namespace {

class SegmentTablesTest : public SegmentPagesTest {};

const std::string kAutoRefused =
    "Cannot set Auto MS/MS mode because the current time segment has more than one experiment.";

// A recording fake whose driver refuses to delete a time segment, as it does during a run.
class RefusingDriver : public EditorDriverDouble {
  public:
    HRESULT DeleteTimeSegment(int32_t) override { return E_ACCESSDENIED; }
    // The installed source is not identified (-1), so that ESI suits it.
    HRESULT ActualValue(int32_t index, Variant* value) override {
        Bstr name;
        ActualName(index, &name);
        if (name.str() != "SprayChamType")
            return EditorDriverDouble::ActualValue(index, value);
        *value = Variant(-1.0);
        return S_OK;
    }
    HRESULT StartTimeSegmentIndex(double start, int32_t* ts) override {
        int32_t count = 0;
        NumberOfTimeSegments(&count);
        for (int32_t i = 0; i < count; ++i) {
            double t = 0;
            GetStartTimeSegment(i, &t);
            if (std::ceil(t * 60 + 0.5) == std::ceil(start * 60 + 0.5)) {
                *ts = i;
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
};

TEST_F(SegmentTablesTest, OneSegmentGivesOneFixedRowAndTheTablesFollowTheMethod) {
    start();
    EXPECT_EQ(tableTimes(), std::vector<double>{0.0});
    EXPECT_EQ(tableExperiments(), std::vector<int32_t>{1});
    EXPECT_EQ(times().cellActivation(0, 0), CellActivation::NoEdit);
    EXPECT_TRUE(times().isRowSelected(0));
    times().clickRow(0);
    EXPECT_EQ(acq->writes, 0);
    EXPECT_EQ(state().g_CurrentTimeSegment, 0);

    stopDriver();
    start({1.0, 2.0}, {1, 3, 2});
    EXPECT_EQ(tableTimes(), (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(tableExperiments(), std::vector<int32_t>{1});
    times().clickRow(1);
    EXPECT_EQ(state().g_CurrentTimeSegment, 1);
    EXPECT_EQ(driversSegment(), 1);
    EXPECT_EQ(tableExperiments(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(acq->writes, 1);
    scans().clickRow(2);
    EXPECT_EQ(state().g_CurrentScanSegment, 2);
    EXPECT_TRUE(state().g_bApplyDirty);
}

TEST_F(SegmentTablesTest, InconsistentPagesKeepThePairAndAnUnchangedMethodIsLeftUnwritten) {
    start({1.0}, {2, 1});
    acq->consistent = false;
    times().clickRow(1);
    EXPECT_EQ(state().g_CurrentTimeSegment, 0);
    EXPECT_TRUE(times().isRowSelected(0));
    EXPECT_FALSE(times().isRowSelected(1));
    state().g_bApplyDirty = true;
    scans().clickRow(1);
    EXPECT_EQ(state().g_CurrentScanSegment, 0);
    EXPECT_TRUE(scans().isRowSelected(0));

    acq->consistent = true;
    state().g_bApplyDirty = false;
    scans().clickRow(1);
    EXPECT_EQ(acq->writes, 0); // nothing changed, nothing written
    EXPECT_EQ(state().g_CurrentScanSegment, 1);
    EXPECT_TRUE(state().g_bApplyDirty && state().g_bSaveDirty);
}

TEST_F(SegmentTablesTest, TheDriversNewCurrentSegmentMovesThePairWithoutACheckOrAWrite) {
    start({1.0, 2.0});
    acq->consistent = false;
    ASSERT_EQ(setpoints->PutCurrentTimeSegment(2), S_OK);
    pump();
    EXPECT_EQ(state().g_CurrentTimeSegment, 2);
    EXPECT_TRUE(times().isRowSelected(2));
    EXPECT_EQ(acq->writes, 0);
    EXPECT_GT(acq->loads, 0);
}

TEST_F(SegmentTablesTest, AddingATimeSegmentKeepsItsDistanceFromTheNextOne) {
    const struct {
        double next;
        bool added;
        std::string message;
    } cases[] = {
        {1.45, false,
         "Cannot add a new time segment between 1 and 1.45 because the minimum time difference "
         "between time segments is 0.0999"},
        {1.5, false,
         "Cannot add a new time segment between 1 and 1.5 because the minimum time difference "
         "between time segments is 0.0999"},
        {1.3, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.next);
        stopDriver();
        start({1.0, c.next});
        times().clickRow(1);
        acq->writes = 0;
        int focusRequests = 0;
        const ScopedConnection focus =
            times().FocusRequested.connect([&] { ++focusRequests; });
        acq->mnuTimeSegment.find("mnuAddTimeSeg")->click();
        // The table takes the keys, ready for the start time (also after a refusal).
        EXPECT_EQ(focusRequests, 1);
        if (!c.added) {
            EXPECT_EQ(shown(), std::vector<std::string>{c.message});
            EXPECT_EQ(driverTimes().size(), 3u);
            EXPECT_EQ(acq->writes, 0);
            continue;
        }
        EXPECT_EQ(shown(), std::vector<std::string>{});
        EXPECT_EQ(driverTimes(), (std::vector<double>{0.0, 1.0, 1.3, 1.5}));
        EXPECT_EQ(tableTimes(), driverTimes());
        EXPECT_EQ(times().activeRow(), 3); // the last row, ready for its start time
        EXPECT_TRUE(times().isEditing());
        EXPECT_EQ(state().g_CurrentTimeSegment, 3);
        EXPECT_EQ(driversSegment(), 3);
        EXPECT_EQ(acq->writes, 1);
        EXPECT_TRUE(state().g_bApplyDirty);
    }
}

TEST_F(SegmentTablesTest, TheDriverDecidesAStartBelowTheNextAndTheLastSegmentNeedsNoCheck) {
    start({1.0, 1.55});
    times().clickRow(1);
    bool inserting = false;
    editor->AddTimeSegment(inserting);
    const std::vector<std::string> texts = shown();
    ASSERT_EQ(texts.size(), 1u); // the driver refused 1.5 beside 1.55
    EXPECT_NE(texts[0].find("UI Error - "), std::string::npos) << texts[0];
    EXPECT_EQ(driverTimes().size(), 3u);

    times().clickRow(2);
    editor->AddTimeSegment(inserting);
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(driverTimes(), (std::vector<double>{0.0, 1.0, 1.55, 2.05}));
}

TEST_F(SegmentTablesTest, DeletingTimeSegments) {
    start();
    acq->mnuTimeSegment.find("mnuDeleteTimeSeg")->click();
    EXPECT_EQ(shown(), std::vector<std::string>{"Can not delete the last time segment."});
    editor->DeleteTimeSegment();
    EXPECT_EQ(shown(), std::vector<std::string>{
                           "Cannot delete the first time segment with start time = 0 min."});

    stopDriver();
    start({1.0, 2.0}, {1, 2, 1});
    times().clickRow(2);
    acq->mnuTimeSegment.find("mnuDeleteTimeSeg")->click();
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(driverTimes(), (std::vector<double>{0.0, 1.0}));
    EXPECT_EQ(tableTimes(), driverTimes());
    EXPECT_EQ(state().g_CurrentTimeSegment, 1);
    EXPECT_TRUE(times().isRowSelected(1));
    EXPECT_EQ(tableExperiments(), (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(editor->m_bDeletingTimeSegment);
}

// The driver refuses the deletion after the row has left the table: the
// tables are built again from the method before the error is shown.
TEST(SegmentTablesRefusalTest, ARefusedDeletionLeavesTheTablesInStepWithTheMethod) {
    auto executor = std::make_shared<QueueExecutor>();
    ExecutorBinding binding{executor};
    ScopedScriptedPrompt prompts;
    auto driver = makeComObject<RefusingDriver>();
    int32_t inserted = -1;
    ASSERT_EQ(driver->InsertTimeSegment(1.0, &inserted), S_OK);
    ASSERT_EQ(driver->InsertTimeSegment(2.0, &inserted), S_OK);
    {
        CountingAcqPages* acq = nullptr;
        auto editor = makeComObject<UserControl1>(UserControl1::PagesFactory([&](UserControl1& c) {
            auto pages = std::make_shared<CountingAcqPages>(c);
            acq = pages.get();
            return pages;
        }));
        ASSERT_EQ(editor->SetDeviceDriver(driver.get()), S_OK);
        ASSERT_EQ(editor->ReadFromSPIMOToUI(makeComObject<MethodAccessDouble>().get()), S_OK);
        // The General page's load is counted only: choose the source it
        // would, so that the common area lets the segment change.
        acq->SetIonSource(InstrumentIonSource_ESI);
        ASSERT_TRUE(acq->CommonArea_IsValid());
        GridModel& times = editor->form.get<GridModel>(grid::TimeSegments);
        times.clickRow(1);
        ASSERT_EQ(editor->shared().g_CurrentTimeSegment, 1);
        prompts.clear();
        editor->DeleteTimeSegment();
        ASSERT_EQ(prompts.count(), 1u);
        EXPECT_NE(prompts.texts()[0].find("UI Error - "), std::string::npos);
        EXPECT_EQ(times.rowCount(), 3);
        EXPECT_TRUE(times.isRowSelected(1));
        EXPECT_EQ(editor->shared().g_CurrentTimeSegment, 1);
        editor->UserControl_Terminate();
    }
    executor->close();
}

TEST_F(SegmentTablesTest, AddingAndDeletingExperiments) {
    start();
    int32_t maximum = 0;
    ASSERT_EQ(setpoints->NumberOfMaxExperiments(&maximum), S_OK);
    for (int32_t e = 1; e < maximum; ++e)
        ASSERT_EQ(setpoints->AppendScanSegment(0), S_OK);
    load();
    acq->mnuScanSegment.find("mnuAddScanSeg")->click();
    EXPECT_EQ(shown(), std::vector<std::string>{
                           "Cannot add experiment because it is not allowed to have more than " +
                           std::to_string(maximum) + " experiments per time segment."});

    stopDriver();
    start({}, {2});
    CheckBox& fast = editor->form.get<CheckBox>(ctl::chkFastPolarity);
    fast.setChecked(true);
    bool inserting = false;
    editor->AddScanSegment(inserting);
    EXPECT_EQ(shown(), std::vector<std::string>{
                           "Cannot add experiment because it is not allowed to have more than two "
                           "experiments per time segment in fast polarity switching mode."});
    fast.setEnabled(false);
    editor->AddScanSegment(inserting);
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(experimentsOf(0), 3);
    EXPECT_EQ(tableExperiments(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(state().g_CurrentScanSegment, 2);

    scans().clickRow(0);
    editor->DeleteScanSegment();
    EXPECT_EQ(shown(), std::vector<std::string>{"Cannot delete the middle experiment, please "
                                                "delete the experiment from the end."});
    scans().clickRow(2);
    state().g_bApplyDirty = false;
    acq->mnuScanSegment.find("mnuDeleteScanSeg")->click();
    EXPECT_EQ(shown(), std::vector<std::string>{});
    EXPECT_EQ(experimentsOf(0), 2);
    EXPECT_EQ(state().g_CurrentScanSegment, 1);
    EXPECT_FALSE(state().g_bApplyDirty); // a deletion leaves the flags

    stopDriver();
    start();
    editor->DeleteScanSegment();
    EXPECT_EQ(shown(),
              std::vector<std::string>{"Must have at least one experiment for a time segment."});

    OptionGroup& type = editor->form.getOptionGroup(ctl::grpExperiment);
    type.select(1);
    state().g_bApplyDirty = false;
    acq->mnuScanSegment.find("mnuAddScanSeg")->click();
    EXPECT_EQ(shown(), std::vector<std::string>{
                           "Can not add experiment because we only allow one experiment per time "
                           "segment in auto MSMS and targeted MSMS mode."});
    EXPECT_EQ(experimentsOf(0), 1);
    EXPECT_FALSE(state().g_bApplyDirty);
}

TEST_F(SegmentTablesTest, StartTimeEditsAreCheckedAndAMovedSegmentBecomesCurrent) {
    start({1.0, 1.5});
    times().setCellActivation(0, 0, CellActivation::AllowEdit); // as a grid might let it
    editStartTime(0, "3");
    EXPECT_EQ(tableTimes()[0], 0.0);
    EXPECT_EQ(driverTimes(), (std::vector<double>{0.0, 1.0, 1.5}));
    EXPECT_TRUE(shown().empty());
    tick();
    EXPECT_EQ(shown(), std::vector<std::string>{
                           "Can not modify the first time segment's start time, it should always "
                           "be 0."});

    for (const char* entry : {"abc", "", "0", "-1", "1.45"}) {
        SCOPED_TRACE(entry);
        editStartTime(1, entry);
        tick();
        EXPECT_EQ(shown(),
                  std::vector<std::string>{std::string("Invalid input for time segment table: ") +
                                           entry});
        EXPECT_EQ(tableTimes(), (std::vector<double>{0.0, 1.0, 1.5}));
        EXPECT_EQ(driverTimes(), (std::vector<double>{0.0, 1.0, 1.5}));
    }
    editStartTime(1, "1.04"); // 0.04 from its own start only
    tick();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(driverTimes(), (std::vector<double>{0.0, 1.04, 1.5}));

    editStartTime(1, "2");
    tick();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(driverTimes(), (std::vector<double>{0.0, 1.5, 2.0}));
    EXPECT_EQ(tableTimes(), driverTimes());
    EXPECT_EQ(state().g_CurrentTimeSegment, 2);
    EXPECT_TRUE(times().isRowSelected(2));
    EXPECT_TRUE(state().g_bApplyDirty);
}

TEST_F(SegmentTablesTest, TheExperimentTypeSelectsItsTabAndNeedsOneExperiment) {
    start({}, {2});
    OptionGroup& type = editor->form.getOptionGroup(ctl::grpExperiment);
    TabStrip& tabs = editor->form.get<TabStrip>(ctl::tabMode);
    type.select(0);
    EXPECT_EQ(tabs.selectedTab(), 1);
    type.select(2);
    EXPECT_EQ(shown(), std::vector<std::string>{kAutoRefused});
    EXPECT_EQ(type.selectedIndex(), 0);
    EXPECT_EQ(tabs.selectedTab(), 1);

    stopDriver();
    start();
    const std::pair<int, int> tabOf[] = {{1, 3}, {2, 2}, {0, 1}};
    for (const auto& [option, tab] : tabOf) {
        editor->form.getOptionGroup(ctl::grpExperiment).select(option);
        EXPECT_EQ(editor->form.get<TabStrip>(ctl::tabMode).selectedTab(), tab) << option;
    }
    EXPECT_TRUE(shown().empty());
}

TEST_F(SegmentTablesTest, AClickOnAnotherSegmentChecksWritesAndMovesThePair) {
    start({1.0, 2.0}, {1, 2, 1});
    // The row became active without its selection events (as when they were
    // skipped): the click does the move, only when the pages are consistent.
    ASSERT_TRUE(times().setActiveRow(1));
    acq->consistent = false;
    times().raiseClick();
    EXPECT_EQ(acq->writes, 0);
    EXPECT_EQ(state().g_CurrentTimeSegment, 0);
    EXPECT_EQ(driversSegment(), 0);
    acq->consistent = true;
    times().raiseClick();
    EXPECT_EQ(acq->writes, 1);
    EXPECT_EQ(state().g_CurrentTimeSegment, 1);
    EXPECT_EQ(driversSegment(), 1);
    EXPECT_EQ(tableExperiments(), (std::vector<int32_t>{1, 2}));
    // A click on the current segment (the selection moved it already) does nothing.
    times().clickRow(2);
    const int writes = acq->writes;
    EXPECT_EQ(state().g_CurrentTimeSegment, 2);
    times().raiseClick();
    EXPECT_EQ(acq->writes, writes);
    EXPECT_EQ(state().g_CurrentTimeSegment, 2);
    EXPECT_TRUE(shown().empty());
}

TEST_F(SegmentTablesTest, ADoubleClickEditsTheStartTimeAndLeavingTheGridStoresIt) {
    start({1.0, 2.0});
    GridModel& grid = times();
    const int column = grid.columnIndex(grid::kTimeColumn);
    grid.clickRow(1);
    ASSERT_TRUE(grid.activateCell(1, column));
    grid.raiseDblClick();
    ASSERT_TRUE(grid.isEditing());
    grid.setEditText("1.5");
    // The focus leaves the grid: the row stays selected and the edit goes
    // through the start-time checks to the method.
    grid.raiseLostFocus();
    EXPECT_FALSE(grid.isEditing());
    EXPECT_EQ(driverTimes(), (std::vector<double>{0.0, 1.5, 2.0}));
    EXPECT_EQ(tableTimes(), (std::vector<double>{0.0, 1.5, 2.0}));
    EXPECT_EQ(grid.selectedRows(), std::vector<int>{1});
    // A refused edit keeps the old start time; the message comes at the next tick.
    grid.clickRow(1);
    ASSERT_TRUE(grid.activateCell(1, column));
    grid.raiseDblClick();
    grid.setEditText("abc");
    grid.raiseLostFocus();
    EXPECT_EQ(driverTimes(), (std::vector<double>{0.0, 1.5, 2.0}));
    tick();
    EXPECT_EQ(shown(), std::vector<std::string>{"Invalid input for time segment table: abc"});
    // The first row's start time cannot be edited; without an active row nothing happens.
    grid.clickRow(0);
    ASSERT_TRUE(grid.activateCell(0, column));
    grid.raiseDblClick();
    EXPECT_FALSE(grid.isEditing());
    grid.setActiveRow(-1);
    grid.raiseLostFocus();
    EXPECT_TRUE(shown().empty());
}

} // namespace

} // namespace segmentTablesTest
