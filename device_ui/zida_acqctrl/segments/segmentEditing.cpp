// Adding and deleting time segments and experiments, the tables' context
// menus, the start-time edit and the experiment type. Each change goes into
// the driver's method at once; the tables and the pages then follow the
// pair that is current. The control's public methods of the same names set
// the segment-edit flags around these routines, so the selection events the
// routines raise themselves never move the pair. The grid model keeps its
// rows in the order they were added, so wherever the driver may reorder
// its time segments the time-segment table is built again from the driver:
// row k stays time segment k, as the driver's notifications address them.
#include <cmath>

#include "prompt.h"
#include "segments/segmentTables.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1Procedure.h"

using pages::FlagScope;

namespace {

constexpr const char* kNoTimeTable = "Time segment table data source is nothing!";
constexpr const char* kNoScanTable = "Experiment table's data source is nothing!";

std::string errorText(const char* routine, const VbError& error) {
    return std::string("Error in ") + routine + " - " + std::to_string(error.number()) + " - " +
           error.description();
}

int32_t startTimeIndex(IQvlMSSetpoints& sp, double start) {
    int32_t index = -1;
    vbCheck(sp.StartTimeSegmentIndex(start, &index));
    return index;
}

} // namespace

// ---- time segments

void AcqPages::AddTimeSegment(bool) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "AddTimeSegment");
    EditorThreadState& s = control_.shared();
    try {
        GridModel& times = timeGrid();
        if (!times.dataSource()) {
            showMessage(kNoTimeTable);
            return;
        }
        IQvlMSSetpoints& sp = required(s.g_QvlMSSetpoints);
        double newStart = 0.0;
        if (const int row = times.activeRow(); row >= 0) {
            const double selected = timeOfRow(row);
            newStart = selected + kNewTimeSegmentOffset;
            const int32_t index = startTimeIndex(sp, selected);
            int32_t count = 0;
            vbCheck(sp.NumberOfTimeSegments(&count));
            if (index + 1 <= count - 1) {
                double next = 0.0;
                vbCheck(sp.GetStartTimeSegment(index + 1, &next));
                if (newStart >= next && std::fabs(next - newStart) < kMinTimeSegmentSpacing) {
                    showMessage("Cannot add a new time segment between " + CStr(selected) +
                                " and " + CStr(next) +
                                " because the minimum time difference between time segments is " +
                                CStr(kMinTimeSegmentSpacing));
                    return;
                }
            }
            if (!control_.IQvlTskDeviceSetpointUI_IsConsistent())
                return;
            control_.WriteAllUItoDD();
        } else if (times.rowCount() > 0) {
            newStart = timeOfRow(times.rowCount() - 1) + kNewTimeSegmentOffset;
        }
        int32_t inserted = -1;
        vbCheck(sp.InsertTimeSegment(newStart, &inserted));
        // The new segment's row, in the driver's order of start times.
        CreateTimeSegTable();
        appendStartTimes(required(times.dataSource()));
        protectFirstTimeRow();
        if (inserted >= 0 && inserted < times.rowCount()) {
            times.setActiveRow(inserted);
            times.clickRow(inserted);
        }
        vbCheck(sp.PutCurrentTimeSegment(inserted));
        s.g_CurrentTimeSegment = inserted;
        UpdateScanUIFromDD(inserted);
        control_.UpdateAllUI();
    } catch (const VbError& error) {
        trace.TR_PRINT(errorText("AddTimeSegment", error));
        showMessage(InstrumentTypeString(s) + " UI Error - " + error.description());
    }
}

void AcqPages::DeleteTimeSegment() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "DeleteTimeSegment");
    EditorThreadState& s = control_.shared();
    try {
        GridModel& times = timeGrid();
        if (!times.dataSource()) {
            showMessage(kNoTimeTable);
            return;
        }
        times.performAction(kGridActionExitEditMode);
        IQvlMSSetpoints& sp = required(s.g_QvlMSSetpoints);
        const int row = times.activeRow();
        const int32_t index = startTimeIndex(sp, timeOfRow(row));
        if (index == 0) {
            showMessage("Cannot delete the first time segment with start time = 0 min.");
            return;
        }
        vbCheck(times.dataSource()->deleteAt(row));
        times.refresh();
        if (HRESULT hr = sp.DeleteTimeSegment(index); FAILED(hr)) {
            // The row left before the driver refused: show the method as it is.
            const VbError refused = vbErrorFromCall(hr);
            try {
                UpdateTimeAndScanSegmentTables();
            } catch (const VbError& error) {
                trace.TR_PRINT(errorText("DeleteTimeSegment", error));
            }
            throw refused;
        }
        int32_t current = 0;
        vbCheck(sp.GetCurrentTimeSegment(&current));
        if (current > times.rowCount() - 1) {
            showMessage("Invalid time segment index from device driver: " +
                        std::to_string(current));
            return;
        }
        selectRowAt(times, current);
        vbCheck(sp.GetCurrentTimeSegment(&s.g_CurrentTimeSegment));
        UpdateScanUIFromDD(s.g_CurrentTimeSegment);
        control_.UpdateAllUI();
    } catch (const VbError& error) {
        trace.TR_PRINT(errorText("DeleteTimeSegment", error));
        showMessage(InstrumentTypeString(s) + " UI Error - " + error.description());
    }
}

// ---- experiments

void AcqPages::AddScanSegment(bool) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "AddScanSegment");
    EditorThreadState& s = control_.shared();
    try {
        GridModel& scans = scanGrid();
        GridModel& times = timeGrid();
        if (!scans.dataSource() || !times.dataSource()) {
            showMessage(kNoScanTable);
            return;
        }
        IQvlMSSetpoints& sp = required(s.g_QvlMSSetpoints);
        int32_t maximum = 0;
        vbCheck(sp.NumberOfMaxExperiments(&maximum));
        const int32_t rows = scans.rowCount();
        if (rows >= maximum) {
            showMessage("Cannot add experiment because it is not allowed to have more than " +
                        std::to_string(maximum) + " experiments per time segment.");
            return;
        }
        const CheckBox& fast = control_.form.get<CheckBox>(ctl::chkFastPolarity);
        if (fast.enabled() && fast.checked() && rows >= 2) {
            showMessage("Cannot add experiment because it is not allowed to have more than two "
                        "experiments per time segment in fast polarity switching mode.");
            return;
        }
        const int32_t segment = startTimeIndex(sp, timeOfRow(times.activeRow()));
        if (segment != s.g_CurrentTimeSegment) {
            times.clickRow(times.activeRow());
            s.g_CurrentTimeSegment = segment;
        }
        if (!control_.IQvlTskDeviceSetpointUI_IsConsistent())
            return;
        control_.WriteAllUItoDD();
        vbCheck(sp.AppendScanSegment(segment));
        Recordset& table = required(scans.dataSource());
        if (scans.rowCount() == 0)
            throw VbError(3021,
                          "Either BOF or EOF is True, or the current record has been deleted.");
        const VbResult<int32_t> last =
            CLng(scans.cellValue(scans.rowCount() - 1, scans.columnIndex(kExptColumn)));
        if (!last)
            throw last.error();
        vbCheck(table.addNew());
        vbCheck(table.setValue(kExptColumn, Variant(last.value() + 1)));
        vbCheck(table.update());
        scans.setActiveRow(scans.rowCount() - 1);
        int32_t count = 0;
        vbCheck(sp.NumberOfScanSegments(segment, &count));
        s.g_CurrentScanSegment = count - 1;
        if (scans.rowCount() != count) {
            showMessage("Total scan count in scan list doesn't match the device driver." +
                        std::to_string(scans.rowCount()) + ", " + std::to_string(count));
            return;
        }
        if (scans.activeRow() >= 0)
            scans.clickRow(scans.activeRow());
        control_.UpdateAllUI();
    } catch (const VbError& error) {
        trace.TR_PRINT(errorText("AddScanSegment", error));
        showMessage(InstrumentTypeString(s) + " UI Error - " + error.description());
    }
}

void AcqPages::DeleteScanSegment() {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "DeleteScanSegment");
    EditorThreadState& s = control_.shared();
    try {
        GridModel& scans = scanGrid();
        GridModel& times = timeGrid();
        if (!scans.dataSource() || !times.dataSource()) {
            showMessage(kNoScanTable);
            return;
        }
        IQvlMSSetpoints& sp = required(s.g_QvlMSSetpoints);
        const int32_t rows = scans.rowCount();
        const int32_t segment = startTimeIndex(sp, timeOfRow(times.activeRow()));
        if (segment != s.g_CurrentTimeSegment) {
            times.clickRow(times.activeRow());
            s.g_CurrentTimeSegment = segment;
        }
        int32_t count = 0;
        vbCheck(sp.NumberOfScanSegments(segment, &count));
        if (rows != count) {
            showMessage("Total experiment count in list doesn't match the device driver.");
            return;
        }
        if (rows <= 1) {
            showMessage("Must have at least one experiment for a time segment.");
            return;
        }
        const int row = scans.activeRow();
        if (row != rows - 1) {
            showMessage(
                "Cannot delete the middle experiment, please delete the experiment from the end.");
            return;
        }
        vbCheck(sp.RemoveScanSegment(segment));
        s.g_CurrentScanSegment = count - 2;
        vbCheck(required(scans.dataSource()).deleteAt(row));
        scans.setActiveRow(row - 1);
        // Selecting the new last row is no edit of the method: the flags stay.
        const bool applyDirty = s.g_bApplyDirty, saveDirty = s.g_bSaveDirty;
        if (scans.activeRow() >= 0)
            scans.clickRow(scans.activeRow());
        s.g_bApplyDirty = applyDirty;
        s.g_bSaveDirty = saveDirty;
        control_.UpdateAllUI();
    } catch (const VbError& error) {
        trace.TR_PRINT(errorText("DeleteScanSegment", error));
        showMessage("Failed to delete the experiment" + error.description());
    }
}

// ---- context menus

namespace {

template <class Body>
void menuCommand(UserControl1& control, const char* name, Body body) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, name);
    try {
        body();
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(control.shared()), error));
        showMessage("UI Error - " + error.description());
    }
}

} // namespace

void AcqPages::mnuAddTimeSeg_Click() {
    menuCommand(control_, "mnuAddTimeSeg_Click", [&] {
        GridModel& times = timeGrid();
        times.performAction(kGridActionExitEditMode);
        bool inserting = false;
        control_.AddTimeSegment(inserting);
        // Ready for the operator to type the new start time.
        if (const int row = times.activeRow(); row >= 0)
            times.activateCell(row, times.columnIndex(grid::kTimeColumn));
        times.setFocus();
        times.beginEdit();
        markChanged();
    });
}

void AcqPages::mnuDeleteTimeSeg_Click() {
    menuCommand(control_, "mnuDeleteTimeSeg_Click", [&] {
        GridModel& times = timeGrid();
        times.performAction(kGridActionExitEditMode);
        if (times.rowCount() == 1) {
            showMessage("Can not delete the last time segment.");
        } else {
            control_.DeleteTimeSegment();
        }
        markChanged();
    });
}

void AcqPages::mnuAddScanSeg_Click() {
    menuCommand(control_, "mnuAddScanSeg_Click", [&] {
        scanGrid().performAction(kGridActionExitEditMode);
        const int type = control_.form.getOptionGroup(ctl::grpExperiment).selectedIndex();
        if (type == 1 || type == 2) {
            showMessage("Can not add experiment because we only allow one experiment per time "
                        "segment in auto MSMS and targeted MSMS mode.");
            return;
        }
        bool inserting = false;
        control_.AddScanSegment(inserting);
        scanGrid().setFocus();
        markChanged();
    });
}

void AcqPages::mnuDeleteScanSeg_Click() {
    menuCommand(control_, "mnuDeleteScanSeg_Click", [&] {
        scanGrid().performAction(kGridActionExitEditMode);
        control_.DeleteScanSegment();
    });
}

// ---- start times

bool AcqPages::IsModifiedTimeSegValueValid(int32_t timeIndex, double newTime) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "IsModifiedTimeSegValueValid");
    bool valid = true;
    try {
        IQvlMSSetpoints& sp = required(control_.shared().g_QvlMSSetpoints);
        int32_t count = 0;
        vbCheck(sp.NumberOfTimeSegments(&count));
        for (int32_t ts = 0; ts < count; ++ts) {
            if (ts == timeIndex)
                continue;
            double start = 0.0;
            vbCheck(sp.GetStartTimeSegment(ts, &start));
            if (std::fabs(newTime - start) < kMinTimeSegmentSpacing) {
                valid = false;
                break;
            }
        }
    } catch (const VbError& error) {
        trace.TR_PRINT(errorText("IsModifiedTimeSegValueValid", error));
        showMessage("Error in IsModifiedTimeSegValueValid - " + error.description());
    }
    return valid;
}

// Messages go to the grid timer: this runs inside the grid's own event.
void AcqPages::SSUltraGrid_TimeSegments_BeforeCellUpdate(CellUpdateArgs& args) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "SSUltraGrid_TimeSegments_BeforeCellUpdate");
    EditorThreadState& s = control_.shared();
    GridModel& times = timeGrid();
    const int column = times.columnIndex(grid::kTimeColumn);
    if (args.cell.column != column)
        return;
    try {
        IQvlMSSetpoints& sp = required(s.g_QvlMSSetpoints);
        const int32_t index = startTimeIndex(sp, timeOfRow(args.cell.row));
        if (index == 0) {
            control_.m_strGridErrorMessage =
                "Can not modify the first time segment's start time, it should always be 0.";
            times.setCellValue(times.firstRow(), column, Variant(0.0));
            args.cancel = true;
            return;
        }
        const std::string& text = args.text;
        const bool numeric = !text.empty() && IsNumeric(text);
        const double start = numeric ? CDbl(std::string_view(text)).valueOr(0.0) : 0.0;
        if (!numeric || start <= 0.0 || !IsModifiedTimeSegValueValid(index, start)) {
            control_.m_strGridErrorMessage = "Invalid input for time segment table: " + text;
            args.cancel = true;
            if (times.activeRow() >= 0)
                times.clickRow(times.activeRow());
            return;
        }
        FlagScope editing(m_bEditingStartTime);
        vbCheck(sp.PutStartTimeSegment(index, start));
        // A start time carried past a neighbour makes the moved segment current.
        vbCheck(sp.GetCurrentTimeSegment(&s.g_CurrentTimeSegment));
        startTimeStored_ = true;
        UpdateScanUIFromDD(s.g_CurrentTimeSegment);
        control_.UpdateAllUI();
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in SSUltraGrid_TimeSegments_BeforeCellUpdate - Error = " +
                       std::to_string(error.number()) + " Desc = " + error.description());
        // Unless the driver took the new start time, the cell keeps the old one.
        if (!startTimeStored_)
            args.cancel = true;
    }
}

void AcqPages::SSUltraGrid_TimeSegments_AfterCellUpdate(const GridCell&) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "SSUltraGrid_TimeSegments_AfterCellUpdate");
    try {
        markChanged();
        if (std::exchange(startTimeStored_, false)) {
            FlagScope editing(m_bEditingStartTime);
            UpdateTimeAndScanSegmentTables();
        }
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in SSUltraGrid_TimeSegments_AfterCellUpdate - Error = " +
                       std::to_string(error.number()) + " Desc = " + error.description());
    }
}

// ---- experiment type

void AcqPages::optExperiments_Click(int index) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "optExperiments_Click");
    EditorThreadState& s = control_.shared();
    try {
        constexpr int kTabOfOption[] = {1, 3, 2};
        if (index < 0 || index > 2)
            return;
        control_.form.get<TabStrip>(ctl::tabMode).selectTab(kTabOfOption[index]);
        if (index != 0) {
            int32_t count = 0;
            vbCheck(required(s.g_QvlMSSetpoints).NumberOfScanSegments(s.g_CurrentTimeSegment, &count));
            if (count > 1) {
                showMessage(std::string("Cannot set ") +
                            (index == 1 ? "Targeted MS/MS" : "Auto MS/MS") +
                            " mode because the current time segment has more than one "
                            "experiment.");
                control_.form.getOptionGroup(ctl::grpExperiment).select(0);
                return;
            }
        }
        CalculateCycleTime();
        markChanged();
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
        showMessage("UI Error - " + error.description());
    }
}
