// The segment tests' fixture (segmentPagesSupport.h).
#include "segmentPagesSupport.h"

void SegmentPagesTest::start(const std::vector<double>& starts,
                             const std::vector<int32_t>& experiments, bool offline) {
    startDriver(offline);
    for (double t : starts) {
        int32_t inserted = -1;
        ASSERT_EQ(setpoints->InsertTimeSegment(t, &inserted), S_OK) << t;
    }
    for (size_t ts = 0; ts < experiments.size(); ++ts)
        for (int32_t e = 1; e < experiments[ts]; ++e)
            ASSERT_EQ(setpoints->AppendScanSegment(static_cast<int32_t>(ts)), S_OK);
    editor = makeComObject<UserControl1>(UserControl1::PagesFactory([this](UserControl1& c) {
        auto pages = std::make_shared<CountingAcqPages>(c);
        acq = pages.get();
        return pages;
    }));
    bind(*editor);
    load();
}

void SegmentPagesTest::load() {
    ASSERT_EQ(editor->ReadFromSPIMOToUI(newMethod().get()), S_OK);
    pump();
    acq->writes = 0;
    acq->loads = 0;
    prompts.clear();
}

std::vector<double> SegmentPagesTest::tableTimes() {
    std::vector<double> out;
    const int column = times().columnIndex(grid::kTimeColumn);
    for (int row = 0; row < times().rowCount(); ++row)
        out.push_back(CDbl(times().cellValue(row, column)).valueOr(-1));
    return out;
}

std::vector<int32_t> SegmentPagesTest::tableExperiments() {
    std::vector<int32_t> out;
    for (int row = 0; row < scans().rowCount(); ++row)
        out.push_back(CLng(scans().cellValue(row, 0)).valueOr(-1));
    return out;
}

std::vector<double> SegmentPagesTest::driverTimes() {
    int32_t count = 0;
    EXPECT_EQ(setpoints->NumberOfTimeSegments(&count), S_OK);
    std::vector<double> out;
    for (int32_t ts = 0; ts < count; ++ts) {
        double t = -1;
        EXPECT_EQ(setpoints->GetStartTimeSegment(ts, &t), S_OK);
        out.push_back(t);
    }
    return out;
}

int32_t SegmentPagesTest::driversSegment() {
    int32_t ts = -1;
    EXPECT_EQ(setpoints->GetCurrentTimeSegment(&ts), S_OK);
    return ts;
}

int32_t SegmentPagesTest::experimentsOf(int32_t ts) {
    int32_t count = -1;
    EXPECT_EQ(setpoints->NumberOfScanSegments(ts, &count), S_OK);
    return count;
}

void SegmentPagesTest::editStartTime(int row, const std::string& text) {
    GridModel& grid = times();
    grid.clickRow(row);
    ASSERT_TRUE(grid.activateCell(row, grid.columnIndex(grid::kTimeColumn)));
    ASSERT_TRUE(grid.beginEdit());
    grid.setEditText(text);
    grid.performAction(kGridActionExitEditMode);
}

std::vector<std::string> SegmentPagesTest::shown() {
    std::vector<std::string> texts = prompts.texts();
    prompts.clear();
    return texts;
}

void SegmentPagesTest::tick() {
    auto* timer = dynamic_cast<ManualTimer*>(editor->GridRefreshTimer.get());
    ASSERT_NE(timer, nullptr);
    timer->tick();
}
