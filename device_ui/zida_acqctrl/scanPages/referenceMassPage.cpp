// The Ref Mass tab: the reference-mass correction's setpoints, the list of
// reference masses of the current polarity in its grid (filled from the
// method's array as numbers, never through text, so that no number format
// can change an m/z), the enabling by run state, right and the Enable box,
// the page and grid checks and "Apply Now" of the calibrant bottle.
#include <cmath>

#include "methodAccess/inputValidation.h"
#include "methodAccess/pageAccess.h"
#include "scanPages/scanSourceControls.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"

namespace {

using namespace pages;

constexpr int32_t kRefMassTab = 4;
constexpr int kExitEditMode = 44;
constexpr const char* kOnField = "On";
constexpr const char* kMassField = "M/Z";

TextBox& refMassBox(Form& form, int index) {
    return form.get<TextBox>(controlArrayName(ctl::txtRefMass, index));
}

// The setpoint behind each box of the page.
const char* refMassParameter(int index) {
    switch (index) {
    case 2:
        return "ScansToAvg";
    case 3:
        return "PeakDetWin";
    case 4:
        return "PeakDetThrsld";
    default:
        return "RefNeb";
    }
}

void commitEdit(GridModel& grid) {
    if (grid.isEditing())
        grid.performAction(kExitEditMode);
}

// The list's row count and its two bounds, when it is a two-dimensional
// array of exactly two columns.
struct ListShape {
    int32_t firstRow = 0, lastRow = -1, firstColumn = 0;
};
std::optional<ListShape> shapeOf(const SafeArray& list) {
    if (list.dims() != 2)
        return std::nullopt;
    ListShape shape;
    int32_t lastColumn = 0;
    list.lowerBound(1, &shape.firstRow);
    list.upperBound(1, &shape.lastRow);
    list.lowerBound(2, &shape.firstColumn);
    list.upperBound(2, &lastColumn);
    if (lastColumn - shape.firstColumn + 1 != 2)
        return std::nullopt;
    return shape;
}

} // namespace

void AcqPages::InitializeSSUltraGrid_ReferenceMass() {
    pageRoutine(state(), "InitializeSSUltraGrid_ReferenceMass", [&](const TraceObj&) {
        connectScanAndSourceEvents();
        GridModel& masses = form().get<GridModel>(grid::ReferenceMass);
        masses.setDataSource(control_.GetRecordSet(TableKind_ReferenceMass));
        masses.setCaption("Reference Masses Table");
    });
}

void AcqPages::UpdateUIRefMass() {
    pageRoutine(state(), "UpdateUIRefMass", [&](const TraceObj&) {
        EditorThreadState& s = state();
        form().get<CheckBox>(ctl::chkRefMassEnable)
            .setValue(checkValueOf(must(CInt(current(s, "RefMasses")))));
        form().get<CheckBox>(ctl::chkRefMassBottleA)
            .setValue(checkValueOf(must(CInt(current(s, "CDS")))));
        refMassBox(form(), 5).setText(must(CStr(current(s, "RefNeb"))));
        refMassBox(form(), 2).setText("1");
        refMassBox(form(), 3).setText(must(CStr(current(s, "PeakDetWin"))));
        refMassBox(form(), 4).setText(must(CStr(current(s, "PeakDetThrsld"))));
        UpdateRefMassTable(must(CInt(current(s, "Polarity"))) != 0 ? 1 : 0);
        EnableRefMassControls();
    });
}

void AcqPages::UpdateRefMassTable(int32_t negative) {
    pageRoutine(state(), "UpdateRefMassTable", [&](const TraceObj&) {
        Variant list;
        vbCheck(required(state().g_QvlMSCalibrations).GetReferenceMasses(negative, &list));
        GridModel& grid = form().get<GridModel>(grid::ReferenceMass);
        const std::shared_ptr<Recordset> table = control_.GetRecordSet(TableKind_ReferenceMass);
        grid.setDataSource(table);
        if (list.isEmpty())
            return;
        const SafeArray* array = (list.vt() & VT_ARRAY) ? list.parray() : nullptr;
        const std::optional<ListShape> shape = array ? shapeOf(*array) : std::nullopt;
        if (!shape) {
            showPrompt("Invalid number of columns in Reference Mass table in Ref Mass tab.", "",
                       PromptButtons::Ok);
            return;
        }
        for (int32_t row = shape->firstRow; row <= shape->lastRow; ++row) {
            Variant flag, mass;
            const int32_t flagAt[] = {row, shape->firstColumn};
            const int32_t massAt[] = {row, shape->firstColumn + 1};
            vbCheck(array->getElement(flagAt, flag));
            vbCheck(array->getElement(massAt, mass));
            vbCheck(table->addNew());
            vbCheck(table->setValue(kOnField, Variant::fromBool(must(CDbl(flag)) != 0.0)));
            vbCheck(table->setValue(kMassField, Variant(must(CDbl(mass)))));
            vbCheck(table->update());
        }
    });
}

void AcqPages::WriteRefMass() {
    pageRoutine(state(), "WriteRefMass", [&](const TraceObj&) {
        EditorThreadState& s = state();
        const auto checkValue = [&](const char* name) {
            return Variant(static_cast<int16_t>(form().get<CheckBox>(name).value()));
        };
        const auto putNumber = [&](int index) {
            const std::string text = refMassBox(form(), index).text();
            if (numericText(text))
                put(s, refMassParameter(index), Variant(must(CDbl(text))));
        };
        put(s, "RefMasses", checkValue(ctl::chkRefMassEnable));
        put(s, "CDS", checkValue(ctl::chkRefMassBottleA));
        putNumber(5);
        put(s, "ScansToAvg", Variant(1.0));
        putNumber(3);
        putNumber(4);

        GridModel& grid = form().get<GridModel>(grid::ReferenceMass);
        commitEdit(grid);
        const int32_t list = must(CInt(current(s, "Polarity"))) != 0 ? 1 : 0;
        IQvlMSCalibrations& calibrations = required(s.g_QvlMSCalibrations);
        const int rows = grid.rowCount();
        if (rows == 0) {
            vbCheck(calibrations.PutReferenceMasses(list, Variant()));
            return;
        }
        const int on = grid.columnIndex(kOnField);
        const int mass = grid.columnIndex(kMassField);
        SafeArray masses(VT_R8, {{static_cast<uint32_t>(rows), 1}, {2, 0}});
        for (int row = grid.firstRow(), r = 1; row >= 0; row = grid.nextRow(row), ++r) {
            const int32_t flagAt[] = {r, 0};
            const int32_t massAt[] = {r, 1};
            const double flag = std::fabs(must(CDbl(grid.cellValue(row, on))));
            vbCheck(masses.putElement(flagAt, Variant(flag)));
            vbCheck(masses.putElement(massAt, Variant(must(CDbl(grid.cellValue(row, mass))))));
        }
        vbCheck(calibrations.PutReferenceMasses(list, Variant(std::move(masses))));
    });
}

void AcqPages::EnableRefMassControls() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "EnableRefMassControls");
    const bool editable = !control_.m_bRunning && control_.bCanEditMethod;
    const bool enabled = form().get<CheckBox>(ctl::chkRefMassEnable).checked();
    for (const char* name : {ctl::chkRefMassEnable, ctl::chkRefMassBottleA, ctl::cmdApplyBottleA})
        form().get<Control>(name).setEnabled(editable);
    refMassBox(form(), 5).setEnabled(enabled);
    refMassBox(form(), 3).setEnabled(editable && enabled);
    refMassBox(form(), 4).setEnabled(editable && enabled);
    form().get<GridModel>(grid::ReferenceMass).setEnabled(editable && enabled);
    refMassBox(form(), 2).setEnabled(false);
}

bool AcqPages::ValidateReferenceMassTable() {
    return pageRoutine(state(), "ValidateReferenceMassTable", [&](const TraceObj&) {
        EditorThreadState& s = state();
        GridModel& grid = form().get<GridModel>(grid::ReferenceMass);
        commitEdit(grid);
        const int column = grid.columnIndex(kMassField);
        IQvlMSSetpoints& setpoints = required(s.g_QvlMSSetpoints);
        bool valid = true;
        for (int row = grid.firstRow(); row >= 0; row = grid.nextRow(row)) {
            double low = 0.0, high = 0.0;
            vbCheck(setpoints.SetpointMin(pages::setpointIndex(s, "MassDAC"), &low));
            vbCheck(setpoints.SetpointMax(pages::setpointIndex(s, "MaxRangeTOF"), &high));
            const std::string text = grid.cellText(row, column);
            bool rowValid = numericText(text);
            if (rowValid) {
                const double value = must(CDbl(text));
                rowValid = value >= low && value <= high;
            }
            ColorCellForValidity(grid, row, column, rowValid);
            valid = valid && rowValid;
        }
        return valid;
    });
}

bool AcqPages::RefMassTab_IsValid() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "RefMassTab_IsValid");
    try {
        EditorThreadState& s = state();
        for (int index : {5, 2, 3, 4})
            ValidateParamTextBox(s, pages::setpointIndex(s, refMassParameter(index)),
                                 refMassBox(form(), index));
        if (ValidateReferenceMassTable())
            return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("RefMassTab_IsValid", error));
    }
    form().get<TabStrip>(ctl::tabMain).selectTab(kRefMassTab);
    return false;
}

void AcqPages::chkRefMass_Click() {
    pages::markChanged(state());
    EnableRefMassControls();
}

void AcqPages::cmdApplyBottleASetpoint_Click() {
    IMSControl* driver = state().g_QvlMSCtl.get();
    if (!driver)
        return;
    const bool bottleA = form().get<CheckBox>(ctl::chkRefMassBottleA).checked();
    driver->put_CalibrateSolution(bottleA ? Calibrate_A : Calibrate_None);
}

void AcqPages::txtRefMass_Change(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "txtRefMass_Change");
    EditorThreadState& s = state();
    pages::markChanged(s);
    try {
        ValidateParamTextBox(s, pages::setpointIndex(s, refMassParameter(index)),
                             refMassBox(form(), index));
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("txtRefMass_Change", error));
    }
}
