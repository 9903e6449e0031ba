// The editor's own page set: the scan and source pages, the MS/MS pages and
// the chromatogram page, over the control's form and state. Each group of
// pages overrides the routines and validations it owns in a block of its
// own below and keeps its state there; the routines it does not own yet
// stay EditorPages' do-nothing ones. Runs on the editor's user-interface
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EditorPages.h"
#include "gridModel.h"
#include "menu.h"

class UserControl1;

class AcqPages : public EditorPages {
  public:
    // The control makes its pages before its start-up: the constructor
    // keeps the control and touches nothing of it.
    explicit AcqPages(UserControl1& control) : control_(control) {}

    UserControl1& control() { return control_; }

  private:
    UserControl1& control_;

  public:

    // ---- segment tables, scan range and scan rates
    // (segmentTables.cpp, segmentEditing.cpp, scanRange.cpp, scanRates.cpp)
  public:
    // The two segment tables: the time-segment table holds one row per time
    // segment ("Time (min)", the start time), the experiment table one row
    // per experiment of the shown time segment ("Expt", 1-based). Creating
    // a table sets its creation guard for the time of the creation only.
    void InitializeSSUltraGrid_TimeSegments() override;
    void CreateTimeSegTable();
    void CreateScanSegTable();
    // Rebuilds the tables from the driver (see segmentTables.cpp for which
    // rows each selects); the argument of UpdateTimeAndScanSegmentTables is
    // not used. The General page calls it when fast polarity switching was
    // toggled, since the number of experiments can change with it.
    void UpdateTimeUIFromDD() override;
    void UpdateScanUIFromDD(int32_t timeSegment) override;
    void UpdateTimeAndScanSegmentTables(bool selectFirstRows = false) override;
    void ActivateGridToCurrentTimeScanSegment(int32_t& timeSegment, int32_t& scanSegment);
    // The time segment whose start time the active row shows, -1 for none.
    int32_t getActiveTimeSegment();
    // The selection protocol of the two grids.
    bool TimeSegmentsBeforeSelectChange(bool& cancel) override;
    bool TimeSegmentsAfterSelectChange() override;
    void SSUltraGrid_TimeSegments_Click();
    void SSUltraGrid_TimeSegments_Error(DataErrorArgs& args);
    void SSUltraGrid_TimeSegments_MouseDown(const MouseEventArgs& args);
    void SSUltraGrid_ScanSegments_BeforeSelectChange(bool& cancel);
    void SSUltraGrid_ScanSegments_AfterSelectChange();
    void SSUltraGrid_ScanSegments_MouseDown(const MouseEventArgs& args);
    // True while one of the tables is being created or a segment edit runs.
    bool segmentGuardSet() const;

    // Adding and deleting time segments and experiments (the control's
    // public methods of the same names reach these, with their flags set),
    // the context menus, the start-time edit and the experiment type.
    void AddTimeSegment(bool inserting) override;
    void DeleteTimeSegment() override;
    void AddScanSegment(bool inserting) override;
    void DeleteScanSegment() override;
    bool IsModifiedTimeSegValueValid(int32_t timeIndex, double newTime);
    void mnuAddTimeSeg_Click();
    void mnuDeleteTimeSeg_Click();
    void mnuAddScanSeg_Click();
    void mnuDeleteScanSeg_Click();
    void SSUltraGrid_TimeSegments_BeforeCellUpdate(CellUpdateArgs& args);
    void SSUltraGrid_TimeSegments_AfterCellUpdate(const GridCell& cell);
    // 0 "MS (Seg)", 1 "Targeted MS/MS (Seg)", 2 "Auto MS/MS (Seg)".
    void optExperiments_Click(int index);
    Menu mnuTimeSegment{"mnuTimeSegment", "TimeSegment"};
    Menu mnuScanSegment{"mnuScanSegment", "ScanSegment"};

    // Mass range per instrument state: a range parameter holds one entry
    // per state (enumLenOfTrans at the current pair), with its own bounds.
    struct ScanRangeArray {
        int32_t lowerBound = 0;
        std::vector<double> values;
        bool holds(int32_t index) const {
            return index >= lowerBound &&
                   index - lowerBound < static_cast<int32_t>(values.size());
        }
        double& at(int32_t index) { return values.at(static_cast<size_t>(index - lowerBound)); }
    };
    // Slots are setpoint slots (ParmIntNameArray); dataDependent: the pair
    // lives per time segment on the data-dependent interface.
    void get_ScanRangeAndInstState(ScanRangeArray& lower, ScanRangeArray& upper, int16_t& state,
                                   int32_t lowerSlot, int32_t upperSlot, bool dataDependent);
    void update_ScanRange(int32_t lowerSlot, int32_t upperSlot, bool dataDependent,
                          TextBox& lowerBox, TextBox& upperBox);
    // Judges both boxes, then writes both arrays or neither; raises errors.
    void write_ScanRange(int32_t lowerSlot, int32_t upperSlot, bool dataDependent,
                         TextBox& lowerBox, TextBox& upperBox);
    int32_t GetMassDACIndex();

    // Scan rate, time and transients of the five scan kinds (ScanKind).
    // changedIndex names the box that changed: kScanBoxRate (or the
    // targeted scans' kScanBoxTargetRate) and kScanBoxTime (or
    // kScanBoxTargetTime) drive the others; any other index only
    // recomputes the transients.
    bool CalcForScanRateScanRangeAndNumTransients(TextBox& minBox, TextBox& maxBox,
                                                  TextBox& rateBox, TextBox& timeBox,
                                                  TextBox& transientsBox, int32_t kind,
                                                  int16_t changedIndex);
    // The same over the form's own five boxes of the kind.
    bool CalcForScanRateScanRangeAndNumTransients(int32_t kind, int16_t changedIndex);
    void setScanRate(TextBox& rateBox, double rate);
    void CalculateCycleTime();
    void CalcRateAndTimeLimits(double minTransients, double maxTransients, double rateCap,
                               double& minRate, double& maxRate, double& minTime,
                               double& maxTime, double minMz, double maxMz, bool isMSMS);
    void GetMSScanRateAndTimeLimits(double& minRate, double& maxRate, double& minTime,
                                    double& maxTime, double minMz, double maxMz);
    void GetSurveyScanRateAndTimeLimits(double& minRate, double& maxRate, double& minTime,
                                        double& maxTime, double minMz, double maxMz,
                                        bool isSurvey);
    void GetMSMSScanRateAndTimeLimits(double& minRate, double& maxRate, double& minTime,
                                      double& maxTime, double minMz, double maxMz, bool isAuto);

  private:
    bool m_bCreatingTimeSegTable = false;
    bool m_bCreatingScanSegTable = false;
    bool m_bEditingStartTime = false; // a stored start time reorders the table
    bool startTimeStored_ = false;
    std::vector<ScopedConnection> segmentConnections_;
    void connectSegmentEvents();
    GridModel& timeGrid();
    GridModel& scanGrid();
    void appendStartTimes(Recordset& table);
    void appendExperiments(Recordset& table, int32_t count);
    void protectFirstTimeRow();
    double timeOfRow(int row);
    void moveToTimeSegment(int32_t segment);
    void selectRowAt(GridModel& grid, int32_t position);
    void markChanged();

    // ---- MS block, reference masses, ion source and General page

    // ---- source setpoints and actuals, source checks and common area

    // ---- auto MS/MS page, collision energies, precursor lists and developer grid
};

// The page set for a new control (UserControl1::PagesFactory).
std::shared_ptr<EditorPages> makeAcqPages(UserControl1& control);

// ---- segment tables, scan range and scan rates
// The scan kinds of the rate arithmetic, and the box indexes a page passes
// as the changed box (the targeted scans number their boxes apart).
enum ScanKind : int32_t {
    ScanKind_MS = 0,
    ScanKind_AutoSurvey = 1,
    ScanKind_AutoMSMS = 2,
    ScanKind_TargetSurvey = 3,
    ScanKind_TargetMSMS = 4,
};
inline constexpr int16_t kScanBoxMin = 0;
inline constexpr int16_t kScanBoxMax = 1;
inline constexpr int16_t kScanBoxRate = 2;
inline constexpr int16_t kScanBoxTransients = 3;
inline constexpr int16_t kScanBoxTime = 4;
inline constexpr int16_t kScanBoxTargetMin = 6;
inline constexpr int16_t kScanBoxTargetMax = 7;
inline constexpr int16_t kScanBoxTargetRate = 8;
inline constexpr int16_t kScanBoxTargetTransients = 9;
inline constexpr int16_t kScanBoxTargetTime = 11;
// The setpoint slots of the range pairs, the mass-range state's bound and
// the experiment type.
inline constexpr int32_t kSlot_MSMSMode = 95;
inline constexpr int32_t kSlot_MassDAC = 111;
inline constexpr int32_t kSlot_MinRangeTOF = 221;
inline constexpr int32_t kSlot_MaxRangeTOF = 222;
inline constexpr int32_t kSlot_MinRangeTargetMS1 = 223;
inline constexpr int32_t kSlot_MaxRangeTargetMS1 = 224;
inline constexpr int32_t kSlot_MinRangeAutoMS1 = 225;
inline constexpr int32_t kSlot_MaxRangeAutoMS1 = 226;
inline constexpr int32_t kSlot_MinRangeTargetMS2 = 227;
inline constexpr int32_t kSlot_MaxRangeTargetMS2 = 228;
inline constexpr int32_t kSlot_MinRangeAutoMS2 = 229;
inline constexpr int32_t kSlot_MaxRangeAutoMS2 = 230;
// The start times of two time segments differ by at least this (min).
inline constexpr double kMinTimeSegmentSpacing = 0.0999;
// A new time segment starts this long after the selected one (min).
inline constexpr double kNewTimeSegmentOffset = 0.5;
