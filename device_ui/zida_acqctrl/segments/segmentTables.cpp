// The time-segment and experiment tables: building them from the driver,
// keeping the current time segment and experiment, and the selection
// protocol around every change of row (the pages are checked and written
// at the pair that is still current, then the pair moves and every page is
// loaded again). Code that selects rows raises the same selection events as
// the operator's click; the guards (the tables' creation, the segment edits,
// a driver notification being handled) keep those re-entered handlers from
// moving the pair or writing the method.
#include <algorithm>

#include "methodAccess/pageAccess.h"
#include "prompt.h"
#include "segments/segmentTables.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1Procedure.h"

using pages::FlagScope;

namespace {

std::shared_ptr<Recordset> newTable(const char* field, int32_t type) {
    auto table = std::make_shared<Recordset>();
    vbCheck(table->appendField(field, type));
    vbCheck(table->open(adOpenUnspecified, adLockOptimistic));
    return table;
}

} // namespace

GridModel& AcqPages::timeGrid() {
    return control_.form.get<GridModel>(grid::TimeSegments);
}

GridModel& AcqPages::scanGrid() {
    return control_.form.get<GridModel>(grid::ScanSegments);
}

void AcqPages::markChanged() {
    pages::markChanged(control_.shared());
}

bool AcqPages::segmentGuardSet() const {
    return m_bCreatingTimeSegTable || m_bCreatingScanSegTable || m_bEditingStartTime ||
           control_.m_bAddingTimeSegment || control_.m_bDeletingTimeSegment ||
           control_.m_bAddingScanSegment || control_.m_bDeletingScanSegment;
}

void AcqPages::connectSegmentEvents() {
    if (!segmentConnections_.empty())
        return;
    GridModel& times = timeGrid();
    GridModel& scans = scanGrid();
    auto& c = segmentConnections_;
    c.emplace_back(times.DataError.connect(
        [this](DataErrorArgs& args) { SSUltraGrid_TimeSegments_Error(args); }));
    c.emplace_back(times.MouseDown.connect(
        [this](const MouseEventArgs& args) { SSUltraGrid_TimeSegments_MouseDown(args); }));
    c.emplace_back(times.Click.connect([this] { SSUltraGrid_TimeSegments_Click(); }));
    c.emplace_back(times.DblClick.connect([this] { SSUltraGrid_TimeSegments_DblClick(); }));
    c.emplace_back(times.LostFocus.connect([this] { SSUltraGrid_TimeSegments_LostFocus(); }));
    c.emplace_back(times.BeforeCellUpdate.connect(
        [this](CellUpdateArgs& args) { SSUltraGrid_TimeSegments_BeforeCellUpdate(args); }));
    c.emplace_back(times.AfterCellUpdate.connect(
        [this](const GridCell& cell) { SSUltraGrid_TimeSegments_AfterCellUpdate(cell); }));
    c.emplace_back(scans.BeforeSelectChange.connect(
        [this](SelectChangeArgs& args) { SSUltraGrid_ScanSegments_BeforeSelectChange(args.cancel); }));
    c.emplace_back(
        scans.AfterSelectChange.connect([this] { SSUltraGrid_ScanSegments_AfterSelectChange(); }));
    c.emplace_back(scans.MouseDown.connect(
        [this](const MouseEventArgs& args) { SSUltraGrid_ScanSegments_MouseDown(args); }));
    c.emplace_back(control_.form.getOptionGroup(ctl::grpExperiment).Click.connect(
        [this](int index) { optExperiments_Click(index); }));

    c.emplace_back(mnuTimeSegment.add("mnuAddTimeSeg", "&Add Time Segment").Click.connect([this] {
        mnuAddTimeSeg_Click();
    }));
    c.emplace_back(
        mnuTimeSegment.add("mnuDeleteTimeSeg", "&Delete Time Segment").Click.connect([this] {
            mnuDeleteTimeSeg_Click();
        }));
    c.emplace_back(mnuScanSegment.add("mnuAddScanSeg", "&Add Experiment").Click.connect([this] {
        mnuAddScanSeg_Click();
    }));
    c.emplace_back(
        mnuScanSegment.add("mnuDeleteScanSeg", "&Delete Experiment").Click.connect([this] {
            mnuDeleteScanSeg_Click();
        }));
}

void AcqPages::InitializeSSUltraGrid_TimeSegments() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "InitializeSSUltraGrid_TimeSegments");
    try {
        connectSegmentEvents();
        EditorThreadState& s = control_.shared();
        CreateTimeSegTable();
        s.g_CurrentTimeSegment = 0;
        CreateScanSegTable();
        s.g_CurrentScanSegment = 0;
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
        showMessage("UI Error - " + error.description());
    }
}

// A failed creation leaves its guard cleared, so that the grids' selection
// handlers keep working with whatever table the grid holds.
void AcqPages::CreateTimeSegTable() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "CreateTimeSegTable");
    FlagScope guard(m_bCreatingTimeSegTable);
    try {
        GridModel& times = timeGrid();
        std::shared_ptr<Recordset> table = newTable(grid::kTimeColumn, adDouble);
        times.setDataSource(table);
        times.refresh();
        trace.TR_PRINT("Time segment table rows = " + std::to_string(table->recordCount()));
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
        showMessage(InstrumentTypeString(control_.shared()) + " UI error in CreateTimeSegTable - " +
                    error.description());
    }
}

void AcqPages::CreateScanSegTable() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "CreateScanSegTable");
    FlagScope guard(m_bCreatingScanSegTable);
    try {
        GridModel& scans = scanGrid();
        scans.setDataSource(newTable(kExptColumn, adInteger));
        scans.setColumnActivation(scans.columnIndex(kExptColumn), CellActivation::NoEdit);
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
        showMessage(InstrumentTypeString(control_.shared()) + " UI error in CreateScanSegTable - " +
                    error.description());
    }
}

void AcqPages::appendStartTimes(Recordset& table) {
    IQvlMSSetpoints& sp = required(control_.shared().g_QvlMSSetpoints);
    int32_t count = 0;
    vbCheck(sp.NumberOfTimeSegments(&count));
    for (int32_t ts = 0; ts < count; ++ts) {
        double start = 0.0;
        vbCheck(sp.GetStartTimeSegment(ts, &start));
        vbCheck(table.addNew());
        vbCheck(table.setValue(grid::kTimeColumn, Variant(start)));
        vbCheck(table.update());
    }
}

void AcqPages::appendExperiments(Recordset& table, int32_t count) {
    for (int32_t ss = 0; ss < count; ++ss) {
        vbCheck(table.addNew());
        vbCheck(table.setValue(kExptColumn, Variant(ss + 1)));
        vbCheck(table.update());
    }
}

// The first row (time segment 0, start 0) can be selected but never edited.
void AcqPages::protectFirstTimeRow() {
    GridModel& times = timeGrid();
    if (times.rowCount() == 0)
        throw VbError(3021, "Either BOF or EOF is True, or the current record has been deleted.");
    times.setCellActivation(0, times.columnIndex(grid::kTimeColumn), CellActivation::NoEdit);
}

double AcqPages::timeOfRow(int row) {
    GridModel& times = timeGrid();
    if (row < 0 || row >= times.rowCount())
        return 0.0;
    const Variant value = times.cellValue(row, times.columnIndex(grid::kTimeColumn));
    return value.isEmpty() || value.vt() == VT_NULL ? 0.0 : CDbl(value).valueOr(0.0);
}

void AcqPages::UpdateScanUIFromDD(int32_t timeSegment) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "UpdateScanUIFromDD");
    EditorThreadState& s = control_.shared();
    try {
        int32_t count = 0;
        vbCheck(required(s.g_QvlMSSetpoints).NumberOfScanSegments(timeSegment, &count));
        CreateScanSegTable();
        GridModel& scans = scanGrid();
        appendExperiments(required(scans.dataSource()), count);
        s.g_CurrentScanSegment = 0;
        scans.setActiveRow(scans.firstRow());
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
        showMessage(InstrumentTypeString(s) + " UI error in UpdateScanUIFromDD - " +
                    error.description());
    }
}

void AcqPages::UpdateTimeUIFromDD() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "UpdateTimeUIFromDD");
    EditorThreadState& s = control_.shared();
    try {
        CreateTimeSegTable();
        GridModel& times = timeGrid();
        appendStartTimes(required(times.dataSource()));
        vbCheck(required(s.g_QvlMSSetpoints).GetCurrentTimeSegment(&s.g_CurrentTimeSegment));
        if (s.g_CurrentTimeSegment >= 0 && s.g_CurrentTimeSegment < times.rowCount())
            times.setActiveRow(s.g_CurrentTimeSegment);
        protectFirstTimeRow();
        UpdateScanUIFromDD(s.g_CurrentTimeSegment);
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
        showMessage(InstrumentTypeString(s) + " UI error in UpdateTimeUIFromDD - " +
                    error.description());
    }
}

// Errors go to the caller (the method reader, the General page).
void AcqPages::UpdateTimeAndScanSegmentTables(bool) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "UpdateTimeAndScanSegmentTables");
    EditorThreadState& s = control_.shared();
    CreateTimeSegTable();
    appendStartTimes(required(timeGrid().dataSource()));
    int32_t count = 0;
    vbCheck(required(s.g_QvlMSSetpoints).NumberOfScanSegments(s.g_CurrentTimeSegment, &count));
    CreateScanSegTable();
    appendExperiments(required(scanGrid().dataSource()), count);
    if (s.g_CurrentScanSegment > count - 1)
        s.g_CurrentScanSegment = std::max(count - 1, 0);
    protectFirstTimeRow();
    ActivateGridToCurrentTimeScanSegment(s.g_CurrentTimeSegment, s.g_CurrentScanSegment);
}

// Steps from the first row `position` times (stopping at the last row) and
// makes that row the active and only selected one, raising the grid's
// selection events.
void AcqPages::selectRowAt(GridModel& grid, int32_t position) {
    int row = grid.firstRow();
    if (row < 0)
        return;
    for (int32_t step = 0; step < position && grid.nextRow(row) >= 0; ++step)
        row = grid.nextRow(row);
    grid.clickRow(row);
}

void AcqPages::ActivateGridToCurrentTimeScanSegment(int32_t& timeSegment, int32_t& scanSegment) {
    selectRowAt(timeGrid(), timeSegment);
    // Read only now: the time-segment grid's selection events may have reset it.
    selectRowAt(scanGrid(), scanSegment);
}

int32_t AcqPages::getActiveTimeSegment() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "getActiveTimeSegment");
    try {
        GridModel& times = timeGrid();
        const int row = times.activeRow();
        if (row < 0)
            return -1;
        int32_t segment = -1;
        vbCheck(required(control_.shared().g_QvlMSSetpoints)
                    .StartTimeSegmentIndex(timeOfRow(row), &segment));
        return segment;
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
        return -1;
    }
}

// The pair moves first, then the driver is told: its "CurrentTimeSegment"
// notification arrives before the call returns and finds the index current.
void AcqPages::moveToTimeSegment(int32_t segment) {
    EditorThreadState& s = control_.shared();
    s.g_CurrentTimeSegment = segment;
    vbCheck(required(s.g_QvlMSSetpoints).PutCurrentTimeSegment(segment));
    UpdateScanUIFromDD(s.g_CurrentTimeSegment);
    control_.UpdateAllUI();
}

bool AcqPages::TimeSegmentsBeforeSelectChange(bool& cancel) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "SSUltraGrid_TimeSegments_BeforeSelectChange");
    try {
        if (control_.m_bTerminating || timeGrid().activeRow() < 0)
            return true;
        if (getActiveTimeSegment() == control_.shared().g_CurrentTimeSegment)
            return true;
        if (segmentGuardSet() || control_.m_bDDNotificationInProgress)
            return true;
        if (control_.IQvlTskDeviceSetpointUI_IsConsistent())
            control_.WriteAllUItoDD();
        else
            cancel = true;
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
    }
    return true;
}

bool AcqPages::TimeSegmentsAfterSelectChange() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "SSUltraGrid_TimeSegments_AfterSelectChange");
    try {
        if (control_.m_bTerminating || timeGrid().activeRow() < 0 || segmentGuardSet())
            return true;
        const int32_t segment = getActiveTimeSegment();
        if (segment < 0 || segment == control_.shared().g_CurrentTimeSegment)
            return true;
        moveToTimeSegment(segment);
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
    }
    return true;
}

void AcqPages::SSUltraGrid_TimeSegments_Click() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "SSUltraGrid_TimeSegments_Click");
    try {
        const int32_t segment = getActiveTimeSegment();
        if (segment < 0 || segment == control_.shared().g_CurrentTimeSegment)
            return;
        if (!control_.IQvlTskDeviceSetpointUI_IsConsistent())
            return;
        control_.WriteAllUItoDD();
        moveToTimeSegment(segment);
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
    }
}

void AcqPages::SSUltraGrid_TimeSegments_DblClick() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "SSUltraGrid_TimeSegments_DblClick");
    try {
        timeGrid().beginEdit();
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
    }
}

void AcqPages::SSUltraGrid_TimeSegments_LostFocus() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "SSUltraGrid_TimeSegments_LostFocus");
    try {
        GridModel& times = timeGrid();
        const int row = times.activeRow();
        if (row < 0)
            return;
        times.setSelectedRows({row});
        times.performAction(kGridActionExitEditMode);
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
        showMessage("UI Error - " + error.description());
    }
}

// A text that the start-time column cannot hold gets the start-time edit's
// own message with the entry; the grid shows no dialog of its own.
void AcqPages::SSUltraGrid_TimeSegments_Error(DataErrorArgs& args) {
    args.showDialog = false;
    if (args.cell.column == timeGrid().columnIndex(grid::kTimeColumn))
        control_.m_strGridErrorMessage = "Invalid input for time segment table: " + args.text;
    else
        control_.m_strGridErrorMessage = "Invalid input for time segment table.";
}

void AcqPages::SSUltraGrid_TimeSegments_MouseDown(const MouseEventArgs& args) {
    if (args.button == kRightButton && !control_.m_bRunning)
        mnuTimeSegment.popup({args.x, args.y});
}

void AcqPages::SSUltraGrid_ScanSegments_MouseDown(const MouseEventArgs& args) {
    if (args.button == kRightButton && !control_.m_bRunning)
        mnuScanSegment.popup({args.x, args.y});
}

void AcqPages::SSUltraGrid_ScanSegments_BeforeSelectChange(bool& cancel) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "SSUltraGrid_ScanSegments_BeforeSelectChange");
    try {
        if (control_.m_bTerminating || control_.m_bReadingMethod || segmentGuardSet())
            return;
        // An unchanged method is left without writing.
        if (!control_.shared().g_bApplyDirty)
            return;
        if (control_.IQvlTskDeviceSetpointUI_IsConsistent())
            control_.WriteAllUItoDD();
        else
            cancel = true;
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
    }
}

void AcqPages::SSUltraGrid_ScanSegments_AfterSelectChange() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "SSUltraGrid_ScanSegments_AfterSelectChange");
    try {
        GridModel& scans = scanGrid();
        const int row = scans.activeRow();
        if (control_.m_bTerminating || row < 0)
            return;
        if (!control_.m_bReadingMethod && !segmentGuardSet()) {
            const Variant expt = scans.cellValue(row, scans.columnIndex(kExptColumn));
            const VbResult<int32_t> number = CLng(expt);
            if (!number)
                throw number.error();
            control_.shared().g_CurrentScanSegment = number.value() - 1;
            control_.UpdateAllUI();
        }
        markChanged();
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control_.shared()), error));
    }
}
