// What the segment-table, mass-range and scan-rate tests share: the
// editor's own page set over the real driver and method object, with the
// checks and writes of the other pages replaced by a switch and counters,
// and the editor loaded the way the host loads a method.
#pragma once

#include "editorTestSupport.h"
#include "shell/AcqPages.h"

// The page set whose General page answers `consistent` and counts its
// loads and writes; every other routine is the editor's own.
class CountingAcqPages : public AcqPages {
  public:
    using AcqPages::AcqPages;
    bool consistent = true;
    int writes = 0;
    int loads = 0;
    bool GeneralTab_IsValid() override { return consistent; }
    void WriteGeneralSetPoints() override { ++writes; }
    void UpdateUIGeneral() override { ++loads; }
    // The MS/MS pages' fills mark the method changed (their new tables, their
    // boxes' handlers); these tests watch the segment tables' own marks.
    void UpdateUIAutotMSMSmode() override {}
    void UpdateUITargetMSMS() override {}
};

class SegmentPagesTest : public RealDriverTest {
  protected:
    // The driver (offline unless told) with time segments at the start
    // times given after 0 and the experiments of each segment, and the
    // editor bound to it and loaded from a method.
    void start(const std::vector<double>& starts = {}, const std::vector<int32_t>& experiments = {},
               bool offline = true);
    // Loads the editor again from the driver, as the host reads a method.
    void load();
    void pump() {
        while (executor->pump() > 0) {
        }
    }
    GridModel& times() { return editor->form.get<GridModel>(grid::TimeSegments); }
    GridModel& scans() { return editor->form.get<GridModel>(grid::ScanSegments); }
    TextBox& box(const char* name) { return editor->form.get<TextBox>(name); }
    std::vector<double> tableTimes();
    std::vector<int32_t> tableExperiments();
    std::vector<double> driverTimes();
    int32_t driversSegment();
    int32_t experimentsOf(int32_t ts);
    EditorThreadState& state() { return editor->shared(); }
    // Ends the time cell's edit of a row with the text typed.
    void editStartTime(int row, const std::string& text);
    // The messages shown since the last call.
    std::vector<std::string> shown();
    void tick();

    CountingAcqPages* acq = nullptr;
};
