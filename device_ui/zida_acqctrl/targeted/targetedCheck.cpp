// The targeted MS/MS page's checks: the whole page in the order of its
// tabs (the first failing tab comes to the front), and every row of the
// targeted list. Both paint what they judge.
#include "targeted/targetedPage.h"

#include <optional>
#include <utility>

#include "autoMsms/autoMsmsPage.h"
#include "methodAccess/inputValidation.h"
#include "methodAccess/pageAccess.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"

using pages::kPageTraceLevel;

namespace {

// The list's number cells and their parameters, in the order they are checked.
struct ListCellCheck {
    const char* column;
    const char* parameter;
    enum Kind { Real, RealOrEmpty, Whole, Energy } kind;
};
constexpr ListCellCheck kListCellChecks[] = {
    {"Prec. m/z", "TargetMass", ListCellCheck::Real},
    {"Z", "TargetCharge", ListCellCheck::Whole},
    {"Ret. Time (min)", "TargetRetTime", ListCellCheck::Real},
    {"Delta Ret. Time (min)", "TargetDeltaRetTime", ListCellCheck::RealOrEmpty},
    {"Collision Energy", "TargetCollEng", ListCellCheck::Energy},
};

// A box's m/z as the scan arithmetic takes it: -1 for no number.
double massOf(const TextBox& box) {
    return pages::numericText(box.text()) ? CDbl(box.text()).valueOr(-1.0) : -1.0;
}

} // namespace

bool TargetedPage::AcqTargetedTab_IsValid() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "AcqTargetedTab_IsValid");
    EditorThreadState& s = state();
    int32_t tab = kTargetedSpectralTab;
    try {
        const bool valid = [&] {
            if (!pages_.CalcForScanRateScanRangeAndNumTransients(ScanKind_TargetSurvey,
                                                                 kScanBoxTargetRate) ||
                !pages_.CalcForScanRateScanRangeAndNumTransients(ScanKind_TargetMSMS,
                                                                 kScanBoxTargetRate))
                return false;
            ValidateDDEDoubleParamTextBox(s, index("TargetMSFreq"), box(targetCtl::txtMaxTimeMS1));
            tab = kTargetedEnergyTab;
            if (!pages_.ValidateFixedCEs(false) || !pages_.ValidateCEZTable(false))
                return false;
            // The table mode needs a table: the writer would keep the method's old mode.
            if (form().getOptionGroup(targetCtl::grpTargetOptCE2).option(CEMode_Table).value() &&
                grid(grid::TargetCE2).rowCount() == 0) {
                showPrompt(InstrumentTypeString(s) + kTargetCETableEmpty, "", PromptButtons::Ok);
                return false;
            }
            if (!pages_.ValidateCESlopeOffsets(false))
                return false;
            tab = kTargetedListTab;
            ValidateDDELongParamTextBox(s, index("TargetDefZ"), box(targetCtl::txtTargetDefZ));
            TextBox& deltaRT = box(targetCtl::txtTargetedDefDeltaRT);
            const bool deltaValid =
                DDEInputDoubleAllowEmpty_IsValid(s, index("TargetDefDeltaRT"), deltaRT.text());
            pages::paint(deltaRT, deltaValid);
            return deltaValid && pages_.ValidateTargetedList();
        }();
        if (valid)
            return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("AcqTargetedTab_IsValid", error));
    }
    trace.TR_PRINT(kTargetedPageInvalid);
    form().get<TabStrip>(targetCtl::tabTargeted).selectTab(tab);
    if (!form().get<OptionButton>(ctl::optTargeted).value())
        showPrompt(kTargetedPageInvalid, "", PromptButtons::Ok);
    return false;
}

bool TargetedPage::ValidateTargetedList() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "ValidateTargetedList");
    try {
        EditorThreadState& s = state();
        GridModel& list = grid(grid::TargetMSMS);
        list.performAction(kGridActionExitEditMode);
        bool allValid = true;
        const int widthColumn = list.columnIndex("Iso. Width");
        const int timeColumn = list.columnIndex("Acquisition Time (ms/spec)");
        // The acquisition time limits are the same for every row: they are
        // asked of the driver once, when the first row comes to its time.
        std::optional<std::pair<double, double>> timeLimits;
        for (int row = list.firstRow(); row >= 0; row = list.nextRow(row)) {
            // Every cell is judged and painted, also after an invalid one.
            const std::string width = list.cellText(row, widthColumn);
            bool widthValid = false;
            for (const char* text : kIsolationWidthTexts)
                widthValid = widthValid || width == text;
            ColorCellForValidity(list, row, widthColumn, widthValid);
            allValid = allValid && widthValid;
            for (const ListCellCheck& check : kListCellChecks) {
                const int column = list.columnIndex(check.column);
                const int32_t parameter = index(check.parameter);
                const bool valid =
                    check.kind == ListCellCheck::Whole
                        ? ValidateDDELongCell(s, list, row, column, parameter)
                    : check.kind == ListCellCheck::Energy
                        ? ValidateDDECollisionEnergyCell(s, list, row, column, parameter)
                        : ValidateDDEDoubleCell(s, list, row, column, parameter,
                                                check.kind == ListCellCheck::RealOrEmpty);
                allValid = allValid && valid;
            }

            if (!timeLimits) {
                double minRate = 0.0, maxRate = 0.0, minTime = 0.0, maxTime = 0.0;
                pages_.GetMSMSScanRateAndTimeLimits(
                    minRate, maxRate, minTime, maxTime,
                    massOf(box(msmsAcquireBox(kScanBoxTargetMin))),
                    massOf(box(msmsAcquireBox(kScanBoxTargetMax))), false);
                timeLimits.emplace(minTime, maxTime);
            }
            const auto [minTime, maxTime] = *timeLimits;
            const std::string time = list.cellText(row, timeColumn);
            bool timeValid = true;
            if (time.empty()) {
                timeValid = true;
            } else if (!IsNumeric(time)) {
                trace.TR_PRINT("Invalid - AcqTime not a number, exit");
                timeValid = false;
            } else if (const double ms = CDbl(time).valueOr(0.0); ms == 0.0) {
                trace.TR_PRINT("Invalid - AcqTime 0 input, exit");
                timeValid = false;
            } else if (ms > maxTime || ms < minTime) {
                trace.TR_PRINT("Invalid - Acq Time >max or <min, exit");
                timeValid = false;
            }
            ColorCellForValidity(list, row, timeColumn, timeValid);
            allValid = allValid && timeValid;
        }
        return allValid;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("ValidateTargetedList", error));
        throw;
    }
}
