// The control's handler of the driver's change notifications (the current
// time segment moved, a method parameter changed, a source actual was read
// back) and the time-segment grid's selection handlers that the handler
// drives. A "CurrentTimeSegment" notification may arrive nested inside the
// editor's own call that passes the segment to the driver: the flag
// m_bDDNotificationInProgress keeps the grid from writing the pages back
// while the handler moves the selection.
#include "methodAccess/slotTable.h"
#include "prompt.h"
#include "shell/UserControl1.h"
#include "shell/UserControl1Procedure.h"

namespace {

constexpr int16_t kXesiSourceCode = 9; // stored as 0 (ESI)
constexpr const char* kViewContextSetpoint = "ViewContext";

bool numericValue(const Variant& value) {
    return !value.isEmpty() && value.vt() != VT_NULL && IsNumeric(value);
}

} // namespace

bool UserControl1::timeCellInvalid(int32_t row) const {
    const GridModel& segments = form.get<GridModel>(grid::TimeSegments);
    const int column = segments.columnIndex(grid::kTimeColumn);
    return column >= 0 && segments.cellBackColor(row, column) == kColorInvalid;
}

// The grid raises both handlers when its selection changes (a click on a row
// makes it the active row first, so the handlers see the row being chosen).
void UserControl1::SSUltraGrid_TimeSegments_BeforeSelectChange(bool& cancel) {
    if (pages_->TimeSegmentsBeforeSelectChange(cancel))
        return;
    const int32_t active = form.get<GridModel>(grid::TimeSegments).activeRow();
    if (m_bTerminating || m_bReadingMethod || active < 0 || timeCellInvalid(active) ||
        active == state_->g_CurrentTimeSegment || segmentEditRunning() ||
        m_bDDNotificationInProgress)
        return;
    if (IQvlTskDeviceSetpointUI_IsConsistent())
        WriteAllUItoDD();
    else
        cancel = true;
}

void UserControl1::SSUltraGrid_TimeSegments_AfterSelectChange() {
    if (pages_->TimeSegmentsAfterSelectChange())
        return;
    const int32_t segment = form.get<GridModel>(grid::TimeSegments).activeRow();
    EditorThreadState& s = *state_;
    if (m_bTerminating || m_bReadingMethod || segment < 0 || timeCellInvalid(segment) ||
        segmentEditRunning())
        return;
    if (segment < 0 || segment == s.g_CurrentTimeSegment)
        return;
    s.g_CurrentTimeSegment = segment;
    vbCheck(required(s.g_QvlMSSetpoints).PutCurrentTimeSegment(segment));
    pages_->UpdateScanUIFromDD(segment);
    UpdateAllUI();
}

void UserControl1::handleCurrentTimeSegment(const Variant& value) {
    m_bDDNotificationInProgress = true;
    if (!numericValue(value))
        return;
    const VbResult<int32_t> index = CLng(value);
    if (!index)
        throw index.error();
    const int32_t segment = index.value();
    if (segment == state_->g_CurrentTimeSegment || segmentEditRunning())
        return;
    GridModel& segments = form.get<GridModel>(grid::TimeSegments);
    if (segments.activeRow() >= 0)
        segments.setRowSelected(segments.activeRow(), false);
    const int32_t records = segments.rowCount();
    if (segment < 0 || segment > records - 1) {
        showPrompt("The time segment index from device driver is not valid: " +
                       std::to_string(segment),
                   "", PromptButtons::Ok);
        return;
    }
    int32_t row = segments.firstRow();
    for (int32_t position = 0; position != segment && segments.nextRow(row) >= 0; ++position)
        row = segments.nextRow(row);
    segments.clickRow(row);
}

void UserControl1::handleParameterChange(const std::string& rest, const Variant& value) {
    EditorThreadState& s = *state_;
    std::string index = rest.substr(0, rest.find(')'));
    index = index.substr(0, index.find(','));
    if (rest.empty() || !IsNumeric(index)) {
        s.g_bSaveDirty = true;
        return;
    }
    const VbResult<int32_t> parameter = CLng(std::string_view(index));
    if (!parameter)
        throw parameter.error();
    Bstr name;
    vbCheck(required(s.g_QvlMSSetpoints).SetpointName(parameter.value(), &name));
    // The driver keeps the view it shows (acquisition or tune) in the
    // method: a switch of the context is no edit of the method.
    if (name.str() == kViewContextSetpoint)
        return;
    s.g_bSaveDirty = true;
    if (name.str() == "enumLenOfTrans" || name.str() == "numPts") {
        m_bInstrumentStateChanged = true;
    } else if (name.str() == "SprayChamType") {
        m_bIonSourceChanged = true;
        if (numericValue(value)) {
            const VbResult<int16_t> source = CInt(value);
            if (!source)
                throw source.error();
            m_enumIonSourceType = source.value() == kXesiSourceCode ? int16_t{0} : source.value();
        }
    }
}

void UserControl1::handleActualChange(const std::string& rest, const Variant& value) {
    const std::string index = rest.substr(0, rest.find(')'));
    const double actual = IsNumeric(index) ? CDbl(std::string_view(index)).valueOr(0.0) : 0.0;
    if (numericValue(value))
        pages_->UpdateUISourceActuals(actual, CDbl(value).valueOr(0.0));
}

void UserControl1::m_DDNotifier_DeviceDriverNotificationOfChange(const std::string& location,
                                                                 const Variant& value) {
    TraceObj trace;
    trace.TR_ENTRY(kEditorTraceLevel, "m_DDNotifier_DeviceDriverNotificationOfChange");
    try {
        if (location == "CurrentTimeSegment") {
            handleCurrentTimeSegment(value);
        } else if (location == "REG[CONFIGURATION].OBJ[1].NDR[COMPONENTSN]" || location.empty()) {
        } else if (const size_t open = location.find('('); open != std::string::npos) {
            const std::string head = location.substr(0, open);
            const std::string rest = location.substr(open + 1);
            if (head == "ParameterValueFromIndex")
                handleParameterChange(rest, value);
            else if (head == "NonscanActualsValueFromIndex" && !rest.empty())
                handleActualChange(rest, value);
        }
    } catch (const VbError& error) {
        m_bDDNotificationInProgress = false;
        trace.TR_PRINT(error.description() + " " + std::to_string(error.number()));
        showPrompt("UI Error -" + error.description(), "", PromptButtons::Ok);
        return;
    }
    m_bDDNotificationInProgress = false;
    trace.TR_PRINT("Finished handling Notify");
}
