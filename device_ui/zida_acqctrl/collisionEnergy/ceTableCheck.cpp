// The check of an MS/MS page's CE table: every cell of every row (M/Z
// against the MassDAC setpoint, the energies against the page's CE
// parameter, none empty), then the table chart's fit, whose slopes and
// offsets must lie within their parameters' limits.
#include "autoMsms/tableArrays.h"
#include "collisionEnergy/ceTransfer.h"
#include "methodAccess/inputValidation.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"

bool AcqPages::ValidateCEZTable(bool autoPage) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "ValidateCEZTable");
    try {
        const CEPageParameters& p = ceParameters(autoPage);
        EditorThreadState& s = state();
        GridModel& table = form().get<GridModel>(p.tableGrid);
        table.performAction(kGridActionExitEditMode);
        const int32_t massIndex = GetMassDACIndex();
        const int32_t energyIndex = pages::setpointIndex(s, p.tableEnergy);
        const int mz = table.columnIndex(kCETableColumns[0]);
        bool valid = true;
        for (int row = table.firstRow(); row >= 0; row = table.nextRow(row)) {
            const bool mzValid = InputDouble_IsValid(s, massIndex, table.cellText(row, mz));
            ColorCellForValidity(table, row, mz, mzValid);
            if (!mzValid)
                valid = false;
            for (size_t c = 1; c < std::size(kCETableColumns); ++c)
                if (!ValidateDDEDoubleCell(s, table, row, table.columnIndex(kCETableColumns[c]),
                                           energyIndex, false))
                    valid = false;
        }
        const bool fits = PlotCETable(autoPage);
        // The table is checked (and its lines stored) in every mode; the
        // chart goes back to what the page's own mode draws.
        if (!ceModeSelected(form(), autoPage, CEMode_Table)) {
            if (autoPage)
                UpdateAutoCEPlot();
            else
                UpdateTargetCEPlot();
        }
        if (!fits) {
            showPrompt("One Slope or Offset is out of range, please correct the errors in "
                       "Collision Energy Table.",
                       "", PromptButtons::Ok);
            return false;
        }
        return valid;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("ValidateCEZTable", error));
        throw;
    }
}
