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

#include "autoMsms/autoMsmsPage.h"
#include "chromatogram/chromatogramPage.h"
#include "collisionEnergy/ceCharts.h"
#include "comVariant.h"
#include "controls.h"
#include "form.h"
#include "gridModel.h"
#include "menu.h"
#include "modelSignal.h"
#include "shell/EditorPages.h"
#include "shell/EditorThreadState.h"
#include "targeted/targetedPage.h"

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
    // A double click edits the active cell; the focus leaving the grid
    // selects the active row again and stores its pending edit.
    void SSUltraGrid_TimeSegments_DblClick();
    void SSUltraGrid_TimeSegments_LostFocus();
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
    virtual bool CalcForScanRateScanRangeAndNumTransients(int32_t kind, int16_t changedIndex);
    void setScanRate(TextBox& rateBox, double rate);
    virtual void CalculateCycleTime();
    // The mass range of a kind's block over the form's own two boxes.
    virtual void update_ScanRange(int32_t kind);
    virtual void write_ScanRange(int32_t kind);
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
  public:
    // The MS block and the survey blocks' rates (msBlockPage.cpp).
    void InitUITOFmodeLabels() override;
    void InitUISurveyScanLabels() override;
    void UpdateUITOFmode() override;
    void WriteTOFmode() override;
    bool AcqTab_IsValid() override;
    virtual void UpdateScanRate_TOF();
    virtual void SetScanRate_TOF();
    virtual bool AcqTOFTab_IsValid();
    virtual void UpdateScanRate_SurveyScan();
    virtual void SetScanRate_SurveyScan();
    virtual void UpdateUIMSScan();
    void txtAcquireTTI_Change(int16_t index);
    void txtAcquireTTI_KeyPress(int16_t& key);
    // The targeted MS/MS page's check (the auto page's own is in its block below).
    virtual bool AcqTargetedTab_IsValid() { return targeted_.AcqTargetedTab_IsValid(); }
    // The experiment table's "&Add Experiment" and "&Delete Experiment"
    // entries, which its block owns.
    virtual void EnableScanSegMenuItems(bool enabled) {
        routine(std::string("EnableScanSegMenuItems(") + (enabled ? "True" : "False") + ")");
    }

    // Reference masses (referenceMassPage.cpp).
    void InitializeSSUltraGrid_ReferenceMass() override;
    void UpdateUIRefMass() override;
    void WriteRefMass() override;
    void EnableRefMassControls() override;
    bool RefMassTab_IsValid() override;
    bool ValidateReferenceMassTable() override;
    virtual void UpdateRefMassTable(int32_t negative);
    void chkRefMass_Click();
    void cmdApplyBottleASetpoint_Click();
    void txtRefMass_Change(int16_t index);

    // Ion source (ionSourcePage.cpp).
    void InitUISourceLabels() override;
    void ShowRefNebulizerFields(bool show) override;
    void SetIonSource(int32_t ionSource) override;
    void InitIonSourceNames();
    void AddIonSourceName(int32_t ionSource);
    int32_t GetSelectedIonSource();
    int32_t GetVCapParmIndex(int32_t ionSource);
    void SetCoronaLabel();
    void ShowSourceFields(int32_t row, bool visible);
    void IonSourceCombo_Click();
    void IonSourceCombo_Change();
    void IonSourceCombo_KeyPress(int16_t& key);
    void ComboMMSources_Click();

    // General page (generalPage.cpp).
    void InitUIGeneralLabels() override;
    void UpdateUIGeneral() override;
    void WriteGeneralSetPoints() override;
    bool GeneralTab_IsValid() override;
    void optIonPolarity_Click(int16_t index);
    void optDataStorage_Click(int16_t index);
    void optLCStream_Click(int16_t index);
    void chkFastPolaritySwitching_Click();
    void ChkNoTemp_Click();
    void cmdApplyDivertValveSetpoint_Click();

  private:
    // Connects the events of these pages' controls, once.
    void connectScanAndSourceEvents();
    void raiseKeyPress(int16_t& key);
    EditorThreadState& state();
    Form& form();
    bool scanAndSourceConnected_ = false;
    // Set while SetIonSource moves the combo's selection itself.
    bool settingIonSource_ = false;
    std::vector<ScopedConnection> scanAndSourceConnections_;

  private:
    // ---- source setpoints and actuals, source checks and common area
    // (sourceSetpoints.cpp, sourceActuals.cpp, sourceValidation.cpp,
    // commonArea.cpp; the controls are in sourcePage.h)
  public:
    void UpdateUISourceSetPoints() override;
    void WriteSourceSetPoints() override;
    // index: a driver actual index or -999 (every label); value: the new
    // reading or -999 (read it from the driver).
    void UpdateUISourceActuals(double index, double value) override;
    double GetSheathGasTempLimit(double sheathGasFlow) override;
    bool SourceTab_IsValid() override;
    void UpdateCommonArea() override;
    void WriteCommonArea() override;
    bool CommonArea_IsValid() override;
    // The cross-checks of a row's text under a source; paints the boxes it judges.
    bool SpecialSourceParamsValidation(int16_t row, int32_t source, const std::string& text);
    // The reactions of the source boxes and the stop-time controls.
    void txtSource_Change(int16_t row);
    void txtSource_KeyPress(int16_t row, int16_t& key);
    void StopMode_Click(int16_t index);
    void txtCommonArea_Change(int16_t index);
    void txtCommonArea_KeyPress(int16_t index, int16_t& key);
    // Connects the reactions above to the form's controls (once, by the layout).
    void connectSourcePage();

  private:
    // Parameters by setpoint slot, or by driver index (the ...At forms).
    TextBox& sourceBox(int row);
    int32_t setpointIndex(int32_t slot);
    Variant setpointValueAt(int32_t index) { return pages::currentAt(state(), index); }
    Variant setpointValue(int32_t slot) { return setpointValueAt(setpointIndex(slot)); }
    void putSetpointAt(int32_t index, const Variant& value) { pages::putAt(state(), index, value); }
    void putSetpoint(int32_t slot, const Variant& value) { putSetpointAt(setpointIndex(slot), value); }
    double boxValue(int row);
    void writeBox(int row, int32_t slot);
    void writeKeepingMethodValueAt(int row, int32_t index);
    void writeKeepingMethodValue(int row, int32_t slot) {
        writeKeepingMethodValueAt(row, setpointIndex(slot));
    }
    void writeCorona();
    void showSetpointAt(int row, int32_t index);
    void showSetpoint(int row, int32_t slot) { showSetpointAt(row, setpointIndex(slot)); }
    // The corona box from the parameter of the page's polarity, with
    // SetCoronaLabel's caption when asked.
    void showCorona(bool withCaption);
    int32_t coronaSlot();
    bool positivePolarity();
    // The driver index of the selected source's capillary voltage.
    int32_t capillaryIndex() { return GetVCapParmIndex(GetSelectedIonSource()); }
    void validateBoxAt(int row, int32_t index);
    void validateBox(int row, int32_t slot) { validateBoxAt(row, setpointIndex(slot)); }
    void paintSourceRow(int row, bool valid) { pages::paint(sourceBox(row), valid); }
    std::vector<ScopedConnection> sourcePageConnections_;

    // ---- auto MS/MS page, collision energies, precursor lists and developer grid
  public:
    AutoMsmsPage& autoMsms() { return autoMsms_; }
    void ResetChargeStateLists() override { autoMsms_.ResetChargeStateLists(); }
    void InitializeSSUltraGrid1_AutoMSMS() override { autoMsms_.InitializeSSUltraGrid1_AutoMSMS(); }
    void InitializeSSUltraGrid1_CE2() override { autoMsms_.InitializeSSUltraGrid1_CE2(); }
    void InitializeSSUltraGrid1_TargetCE2() override {
        autoMsms_.InitializeSSUltraGrid1_TargetCE2();
    }
    void InitializeSSUltraGrid_InExMassList() override {
        autoMsms_.InitializeSSUltraGrid_InExMassList();
    }
    void InitializeSSUltraGrid_DEParams() override { autoMsms_.InitializeSSUltraGrid_DEParams(); }
    void InitializeSSUltraGrid1_AutoFixedCEs() override {
        autoMsms_.InitializeSSUltraGrid1_AutoFixedCEs();
    }
    void InitializeSSUltraGrid1_TargetFixedCEs() override {
        autoMsms_.InitializeSSUltraGrid1_TargetFixedCEs();
    }
    void InitializeSSUltraGrid1_SlopeOffsets(const std::string& grid) override {
        autoMsms_.InitializeSSUltraGrid1_SlopeOffsets(grid);
    }
    void OptCE2_Click(int16_t index) override { autoMsms_.OptCE2_Click(index); }
    void TargetOptCE2_Click(int16_t index) override { autoMsms_.TargetOptCE2_Click(index); }
    bool ValidateStaticExclusionList() override { return autoMsms_.ValidateStaticExclusionList(); }
    bool ValidatePreferredList() override { return autoMsms_.ValidatePreferredList(); }
    // The page's fill, writer and check (autoMsmsReader.cpp, autoMsmsWriter.cpp,
    // autoMsmsCheck.cpp).
    void UpdateUIAutotMSMSmode() override { autoMsms_.UpdateUIAutotMSMSmode(); }
    void WriteAutoMSMSmode() override { autoMsms_.WriteAutoMSMSmode(); }
    virtual bool AcqAutoTab_IsValid() { return autoMsms_.AcqAutoTab_IsValid(); }
    // The MS/MS scan block's transients (data-dependent, at transientsIndex)
    // and rate (the setpoint AcquisitionRateMSMS), which both MS/MS pages
    // write: both texts are converted first, and the two are put together
    // or not at all (a refused rate puts the stored transients back); the
    // cycle time is recomputed between them. Raises the failure.
    virtual void WriteMSMSTransientsAndRate(const std::string& transients, const std::string& rate,
                                            int32_t transientsIndex);
    // The CE charts of the two pages (cePlots.cpp): Pesgo1 of the auto
    // page, Pesgo2 of the targeted page. The redraws draw the selected CE
    // mode; the table mode also fits one line per charge and writes the
    // eight fitted values when all lie within their limits.
    CEChartModel& ceChart(bool autoPage) { return autoPage ? autoChart_ : targetChart_; }
    void init_CE2Plot() override;
    void init_TargetCE2Plot(CEChartModel& chart);
    virtual void UpdateAutoCEPlot();
    virtual void UpdateTargetCEPlot();
    // False when a fitted value lies outside its limits (nothing is written)
    // or the table could not be drawn.
    bool PlotCETable(bool autoPage);
    void PlotCEFormula(bool autoPage);
    void PlotMultipleCE(bool autoPage);
    void InitCETablePlot(CEChartModel& chart, int16_t rows);
    void InitCELinePlot(CEChartModel& chart, int16_t seriesCount, int16_t points);
    // The CE tables' cells against MassDAC and the page's CE limits, then
    // the table chart's fit (ceTableCheck.cpp); they paint the cells.
    bool ValidateCEZTable(bool autoPage) override;
    bool ValidateAutoCEZTable() { return ValidateCEZTable(true); }
    bool ValidateTargetCEZTable() { return ValidateCEZTable(false); }

  private:
    AutoMsmsPage autoMsms_{control_, *this};
    CEChartModel autoChart_{"Pesgo1"};
    CEChartModel targetChart_{"Pesgo2"};
    void updateCEPlot(bool autoPage);

    // ---- collision energies between the MS/MS pages' grids and the method
    // autoPage selects the auto MS/MS page's grids and parameters, else the
    // targeted page's. The writers store the CE mode first, then call
    // WriteFixedCEs and WriteSlopeOffsets whatever the mode; the readers call
    // UpdateFixedCEs and UpdateSlopeOffsets, then select the stored mode
    // (ceTransfer.cpp).
  public:
    // Fill the page's fixed or formula grid from the method (a failure is
    // traced and leaves the grid's table as it was).
    virtual void UpdateFixedCEs(bool autoPage);
    virtual void UpdateSlopeOffsets(bool autoPage);
    // Put the page's fixed or formula grid into the method as real arrays
    // from 0. A grid that could not be read is not written: its error is raised.
    virtual void WriteFixedCEs(bool autoPage);
    virtual void WriteSlopeOffsets(bool autoPage);
    // The grids as arrays (one element per row; one 0 for a grid without
    // rows); the number of rows (1 without rows), or 0 when a cell could not
    // be read, its error then in failure when given.
    int16_t GetFixedCEs(bool autoPage, std::vector<double>& energies, VbError* failure = nullptr);
    int16_t GetSlopeOffsets(bool autoPage, std::vector<double>& charges,
                            std::vector<double>& slopes, std::vector<double>& offsets,
                            VbError* failure = nullptr);
    // The charge code of a formula row's Charge text ("All" 0, "1".."3",
    // ">3" 4, "Unk" -1); any other text gives 0 and clears valid.
    double getChargeState(GridModel& formula, int row, bool* valid = nullptr);
    // The text of a stored charge code (rounded to a 16-bit whole number,
    // which raises an overflow outside that range); "Unk" for unknown codes.
    static std::string getChargeStateText(double code);
    // True unless the page's fixed (formula) mode is selected and its grid
    // is invalid; they paint the cells and show their messages.
    bool ValidateFixedCEs(bool autoPage) override;
    bool ValidateCESlopeOffsets(bool autoPage) override;

    // ---- chromatogram page (chromTable.cpp, chromTransfer.cpp, chromCheck.cpp)
  public:
    ChromatogramPage& chromatograms() { return chroms_; }
    void SSUltraGridChroms_Init() override { chroms_.SSUltraGridChroms_Init(); }
    void UpdateChromSetpoints() override { chroms_.UpdateChromSetpoints(); }
    void WriteChromSetpoints() override { chroms_.WriteChromSetpoints(); }
    bool ChromTab_IsValid() override { return chroms_.ChromTab_IsValid(); }

  private:
    ChromatogramPage chroms_{control_};
    // ---- targeted MS/MS page: list and controls, writer, reader and checks
    // (targetedPage.cpp, targetedWriter.cpp, targetedReader.cpp, targetedCheck.cpp)
  public:
    TargetedPage& targeted() { return targeted_; }
    void InitializeSSUltraGrid1_TargetMSMS() override {
        targeted_.InitializeSSUltraGrid1_TargetMSMS();
    }
    void UpdateUITargetMSMS() override { targeted_.UpdateUITargetMSMS(); }
    void WriteTargetMSMS() override { targeted_.WriteTargetMSMS(); }
    bool ValidateTargetedList() override { return targeted_.ValidateTargetedList(); }

  private:
    TargetedPage targeted_{control_, *this};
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
