// The auto MS/MS page's precursor lists: the preferred/exclude list (its
// value lists, the greying and locking of the cells an excluded row does not
// use, the check of every cell) and the static exclusion range list (the
// range check), with their grid events.
#include "autoMsms/autoMsmsPage.h"
#include "autoMsms/tableArrays.h"
#include "methodAccess/capabilities.h"
#include "methodAccess/inputValidation.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorErrors.h"
#include "trace.h"

namespace {

constexpr const char* kPreferredCaption = "Auto MS/MS Preferred/Exclude Table";
constexpr const char* kStaticCaption = "Static Exclusion Range Table";
// The cells an excluded row does not use.
constexpr const char* kExcludedRowCells[] = {"Z", "Iso. Width", "Collision Energy"};
constexpr int16_t kExcludeCode = 1;
constexpr int16_t kPreferredCode = 0;
// The number cells of a preferred/exclude row, in the order they are checked.
struct PreferredCellCheck {
    const char* column;
    const char* parameter;
    enum Kind { Real, RealOrEmpty, Whole, Energy } kind;
};
constexpr PreferredCellCheck kPreferredCellChecks[] = {
    {"Prec. m/z", "PrecMass", PreferredCellCheck::Real},
    {"Delta m/z (ppm)", "PrecDeltaMass", PreferredCellCheck::Real},
    {"Z", "AutoMS2Charge", PreferredCellCheck::Whole},
    {"Ret. Time (min)", "AutoMS2RetTime", PreferredCellCheck::Real},
    {"Delta Ret. Time (min)", "AutoMS2DeltaRetTime", PreferredCellCheck::RealOrEmpty},
    {"Collision Energy", "AutoCollEng", PreferredCellCheck::Energy},
};
// The narrowest exclusion range, m/z.
constexpr double kMinimumExclusionSpan = 0.5;

// A list routine's error as it is traced: the instrument type, the routine,
// the number and the description.
std::string routineErrorText(EditorThreadState& state, const char* routine, const VbError& error) {
    return InstrumentTypeString(state) + "UI Error - in " + routine +
           " - Error = " + std::to_string(error.number()) + " Desc = " + error.description();
}

template <size_t N>
ValueList listOf(const char* const (&texts)[N]) {
    ValueList list;
    int32_t value = 1;
    for (const char* text : texts)
        list.add(Variant(value++), text);
    return list;
}

template <size_t N>
bool oneOf(const std::string& text, const char* const (&texts)[N]) {
    for (const char* t : texts)
        if (text == t)
            return true;
    return false;
}

} // namespace

// ---- preferred/exclude list

void AutoMsmsPage::InitializeSSUltraGrid1_AutoMSMS() {
    setUpGrid("InitializeSSUltraGrid1_AutoMSMS", [&] {
        GridModel& list = grid(grid::AutoMSMS);
        list.setDataSource(control_.GetRecordSet(TableKind_AutoPreferred));
        list.setCaption(kPreferredCaption);
        list.setValueList(list.columnIndex("Iso. Width"), listOf(kIsolationWidthTexts));
        list.setValueList(list.columnIndex("Prec. Type"), listOf(kPrecursorTypeTexts));
    });
}

void AutoMsmsPage::DisableAutoTableExcludeFields() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "DisableAutoTableExcludeFields");
    try {
        GridModel& list = grid(grid::AutoMSMS);
        const int type = list.columnIndex("Prec. Type");
        for (int row = list.firstRow(); row >= 0; row = list.nextRow(row)) {
            const int16_t code = precursorTypeCode(list.cellValue(row, type));
            if (code != kExcludeCode && code != kPreferredCode)
                continue; // a row of no known type keeps its colours
            const OleColor colour = code == kExcludeCode ? kColorButtonFace : kColorWindow;
            for (const char* cell : kExcludedRowCells)
                list.setCellBackColor(row, list.columnIndex(cell), colour);
        }
    } catch (const VbError& error) {
        trace.TR_PRINT(routineErrorText(state(), "DisableAutoTableExcludeFields", error));
        throw;
    }
}

bool AutoMsmsPage::ValidatePreferredList() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "ValidatePreferredList");
    try {
        GridModel& list = grid(grid::AutoMSMS);
        list.performAction(kGridActionExitEditMode);
        DisableAutoTableExcludeFields();
        EditorThreadState& s = state();
        const auto column = [&](const char* name) { return list.columnIndex(name); };
        bool allValid = true;
        for (int row = list.firstRow(); row >= 0; row = list.nextRow(row)) {
            // Every cell is checked and painted, also after an invalid one;
            // the greyed cells of an excluded row too.
            const int type = column("Prec. Type");
            const bool typeValid = oneOf(list.cellText(row, type), kPrecursorTypeTexts);
            ColorCellForValidity(list, row, type, typeValid);
            const int width = column("Iso. Width");
            const bool widthValid = oneOf(list.cellText(row, width), kIsolationWidthTexts);
            ColorCellForValidity(list, row, width, widthValid);
            allValid = allValid && typeValid && widthValid;
            for (const PreferredCellCheck& check : kPreferredCellChecks) {
                const int32_t parameter = pages::setpointIndex(s, check.parameter);
                const int cell = column(check.column);
                const bool valid =
                    check.kind == PreferredCellCheck::Whole
                        ? ValidateDDELongCell(s, list, row, cell, parameter)
                    : check.kind == PreferredCellCheck::Energy
                        ? ValidateDDECollisionEnergyCell(s, list, row, cell, parameter)
                        : ValidateDDEDoubleCell(s, list, row, cell, parameter,
                                                check.kind == PreferredCellCheck::RealOrEmpty);
                allValid = allValid && valid;
            }
        }
        return allValid;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("ValidatePreferredList", error));
        throw;
    }
}

void AutoMsmsPage::SSUltraGrid1_AutoMSMS_BeforeCellActivate(CellActivateArgs& args) {
    // A greyed cell is not used by its row and cannot be entered.
    if (grid(grid::AutoMSMS).cellBackColor(args.cell.row, args.cell.column) == kColorButtonFace)
        args.cancel = true;
}

void AutoMsmsPage::SSUltraGrid1_AutoMSMS_AfterCellUpdate(const GridCell& cell) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "SSUltraGrid1_AutoMSMS_AfterCellUpdate");
    try {
        GridModel& list = grid(grid::AutoMSMS);
        list.performAction(kGridActionExitEditMode);
        markDirty();
        if (cell.column == list.columnIndex("Prec. Type"))
            DisableAutoTableExcludeFields();
        ValidatePreferredList();
    } catch (const VbError& error) {
        trace.TR_PRINT(routineErrorText(state(), "SSUltraGrid1_AutoMSMS_AfterCellUpdate", error));
    }
}

void AutoMsmsPage::SSUltraGrid1_AutoMSMS_CellListSelect(const GridCell& cell) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "SSUltraGrid1_AutoMSMS_CellListSelect");
    try {
        GridModel& list = grid(grid::AutoMSMS);
        list.performAction(kGridActionExitEditMode); // the picked item goes into the cell
        if (cell.column == list.columnIndex("Prec. Type")) {
            trace.TR_PRINT("Select the auto preferred/exclude type cell");
            if (cell.row >= 0)
                DisableAutoTableExcludeFields();
        }
        markDirty();
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("SSUltraGrid1_AutoMSMS_CellListSelect", error));
    }
}

// ---- static exclusion list

void AutoMsmsPage::InitializeSSUltraGrid_InExMassList() {
    setUpGrid("InitializeSSUltraGrid_InExMassList", [&] {
        GridModel& ranges = grid(grid::InExMassList);
        ranges.setDataSource(control_.GetRecordSet(TableKind_StaticExclusion));
        ranges.setCaption(kStaticCaption);
    });
}

bool AutoMsmsPage::ValidateStaticExclusionList() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "ValidateStaticExclusionList");
    try {
        GridModel& ranges = grid(grid::InExMassList);
        ranges.performAction(kGridActionExitEditMode);
        EditorThreadState& s = state();
        const int startColumn = ranges.columnIndex("Start m/z");
        const int endColumn = ranges.columnIndex("End m/z");
        bool allValid = true;
        for (int row = ranges.firstRow(); row >= 0; row = ranges.nextRow(row)) {
            const bool startValid = ValidateDDEDoubleCell(
                s, ranges, row, startColumn, pages::setpointIndex(s, "ExclusionMinMass"), false);
            const bool endValid = ValidateDDEDoubleCell(
                s, ranges, row, endColumn, pages::setpointIndex(s, "ExclusionMaxMass"), false);
            if (!startValid || !endValid)
                allValid = false;
            // Without a start of its own the row has no span to test.
            if (!startValid)
                continue;
            const double start = CDbl(ranges.cellText(row, startColumn)).value();
            const double end = endValid ? CDbl(ranges.cellText(row, endColumn)).value() : -1.0;
            if (start + kMinimumExclusionSpan > end) {
                ColorCellForValidity(ranges, row, endColumn, false);
                trace.TR_PRINT("Invalid, exit");
                allValid = false;
            } else {
                ColorCellForValidity(ranges, row, endColumn, true);
            }
        }
        return allValid;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("ValidateStaticExclusionList", error));
        throw;
    }
}

void AutoMsmsPage::SSUltraGrid_InExMassList_AfterCellUpdate() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "SSUltraGrid_InExMassList_AfterCellUpdate");
    try {
        grid(grid::InExMassList).performAction(kGridActionExitEditMode);
        markDirty();
        ValidateStaticExclusionList();
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("SSUltraGrid_InExMassList_AfterCellUpdate", error));
    }
}
