// The collision-energy settings of both MS/MS pages: the set-up of the six
// grids (fixed energies, CE table, slope/offset formula for each page), the
// selection of a page's CE mode, and the grids' update, change and error
// events (their keys and table menu are the shell's).
#include <vector>

#include "autoMsms/autoMsmsPage.h"
#include "methodAccess/capabilities.h"
#include "methodAccess/inputValidation.h"
#include "prompt.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorErrors.h"
#include "trace.h"

namespace {

// One page's mode options and its three grids, in mode order.
struct CEPage {
    const char* options;
    const char* grids[3];
};
constexpr CEPage kAutoCEPage{autoCtl::grpOptCE2,
                             {grid::AutoFixedCEs, grid::CE2, grid::AutoSlopeOffsets}};
constexpr CEPage kTargetCEPage{autoCtl::grpTargetOptCE2,
                               {grid::TargetFixedCEs, grid::TargetCE2, grid::TargetSlopeOffsets}};

constexpr const char* kCETableCaption = "Collision Energy Table";
constexpr const char* kFormulaCaption = "(Slope) * (m/z) / 100 + Offset";
constexpr const char* kChargeStateList[] = {"All", "1", "2", "3", ">3", "Unk"};

// The CE grids' invalid-input messages.
struct CEGridEvents {
    const char* grid;
    bool autoPage;
    CEMode mode;
    const char* message;
};
constexpr CEGridEvents kCEGrids[] = {
    {grid::AutoFixedCEs, true, CEMode_Fixed,
     "Invalid input for AutoMSMS Fixed Collision Energy table."},
    {grid::TargetFixedCEs, false, CEMode_Fixed,
     "Invalid input for Targeted Fixed Collision Energy table."},
    {grid::CE2, true, CEMode_Table, "Invalid input for Auto Collision Energy table."},
    {grid::TargetCE2, false, CEMode_Table, "Invalid input for Targeted Collision Energy table."},
    {grid::AutoSlopeOffsets, true, CEMode_Formula,
     "Invalid input for AutoMSMS Collision Energy slope/offset table."},
    {grid::TargetSlopeOffsets, false, CEMode_Formula,
     "Invalid input for Targeted Collision Energy slope/offset table."},
};

} // namespace

// ---- set-up

void AutoMsmsPage::setUpGrid(const char* routine, const std::function<void()>& body) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, routine);
    try {
        body();
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(state()), error));
        throw;
    }
}

void AutoMsmsPage::InitializeSSUltraGrid1_SlopeOffsets(const std::string& name) {
    setUpGrid("InitializeSSUltraGrid1_SlopeOffsets", [&] {
        GridModel& formula = form().get<GridModel>(name);
        ValueList charges;
        for (const char* charge : kChargeStateList)
            charges.add(Variant(charge), charge);
        formula.setDataSource(control_.GetRecordSet(TableKind_AutoSlopeOffset));
        formula.setCaption(kFormulaCaption);
        formula.setValueList(formula.columnIndex("Charge"), std::move(charges));
    });
}

void AutoMsmsPage::InitializeSSUltraGrid1_AutoFixedCEs() {
    setUpGrid("InitializeSSUltraGrid1_AutoFixedCEs", [&] {
        grid(grid::AutoFixedCEs).setDataSource(control_.GetRecordSet(TableKind_AutoFixedCE));
        grid(grid::AutoFixedCEs).setCaption(grid::AutoFixedCEs);
    });
}

void AutoMsmsPage::InitializeSSUltraGrid1_TargetFixedCEs() {
    setUpGrid("InitializeSSUltraGrid1_TargetFixedCEs", [&] {
        grid(grid::TargetFixedCEs).setDataSource(control_.GetRecordSet(TableKind_TargetFixedCE));
        grid(grid::TargetFixedCEs).setCaption(grid::TargetFixedCEs);
    });
}

void AutoMsmsPage::InitializeSSUltraGrid1_CE2() {
    setUpGrid("InitializeSSUltraGrid1_CE2", [&] {
        grid(grid::CE2).setDataSource(control_.GetRecordSet(TableKind_AutoCE));
        grid(grid::CE2).setCaption(kCETableCaption);
    });
}

void AutoMsmsPage::InitializeSSUltraGrid1_TargetCE2() {
    setUpGrid("InitializeSSUltraGrid1_TargetCE2", [&] {
        grid(grid::TargetCE2).setDataSource(control_.GetRecordSet(TableKind_AutoCE));
        grid(grid::TargetCE2).setCaption(kCETableCaption);
    });
}

// ---- the CE mode

void AutoMsmsPage::selectCEMode(bool autoPage, int16_t index) {
    const CEPage& page = autoPage ? kAutoCEPage : kTargetCEPage;
    for (const char* name : page.grids) {
        grid(name).setEnabled(false);
        grid(name).setVisible(false);
    }
    if (index >= CEMode_Fixed && index <= CEMode_Formula) {
        GridModel& chosen = grid(page.grids[index]);
        chosen.setVisible(true);
        chosen.setEnabled(true);
        // Setting the option runs the Click handler again with the same index.
        form().getOptionGroup(page.options).option(index).setValue(true);
    }
    markDirty();
    if (autoPage)
        pages_.UpdateAutoCEPlot();
    else
        pages_.UpdateTargetCEPlot();
}

void AutoMsmsPage::OptCE2_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "optCE2_Click");
    try {
        selectCEMode(true, index);
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("VAVODE", error));
        showPrompt("UI Error - " + error.description(), "", PromptButtons::Ok);
    }
}

void AutoMsmsPage::TargetOptCE2_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "TargetOptCE2_Click");
    selectCEMode(false, index);
}

// ---- grid events

void AutoMsmsPage::connectGridError(const char* name, std::string message) {
    grid(name).DataError.connect([this, name, message](DataErrorArgs& args) {
        TraceObj trace;
        trace.TR_ENTRY(kPageTraceLevel, std::string(name) + "_Error");
        args.showDialog = false;
        control_.m_strGridErrorMessage = message;
    });
}

void AutoMsmsPage::connectCEGrid(const char* name, bool autoPage) {
    const CEGridEvents* events = nullptr;
    for (const CEGridEvents& e : kCEGrids)
        if (std::string_view(e.grid) == name)
            events = &e;
    if (!events)
        return;
    GridModel& table = grid(name);
    table.CellChange.connect([this](const GridCell&) { markDirty(); });
    table.AfterCellUpdate.connect([this, events, autoPage, &table](const GridCell&) {
        const std::string handler = std::string(events->grid) + "_AfterCellUpdate";
        TraceObj trace;
        trace.TR_ENTRY(kPageTraceLevel, handler);
        try {
            table.performAction(kGridActionExitEditMode);
            markDirty();
            // The checks paint the cells and show their own messages; the
            // edit stays either way.
            switch (events->mode) {
            case CEMode_Fixed:
                pages_.ValidateFixedCEs(autoPage);
                break;
            case CEMode_Table:
                pages_.ValidateCEZTable(autoPage); // redraws the table chart itself
                return;
            case CEMode_Formula:
                pages_.ValidateCESlopeOffsets(autoPage);
                break;
            }
            if (autoPage)
                pages_.UpdateAutoCEPlot();
            else
                pages_.UpdateTargetCEPlot();
        } catch (const VbError& error) {
            trace.TR_PRINT(errorInText(handler, error));
        }
    });
    connectGridError(name, events->message);
}

void AutoMsmsPage::connectListGrids() {
    for (const CEGridEvents& e : kCEGrids)
        connectCEGrid(e.grid, e.autoPage);
    GridModel& preferred = grid(grid::AutoMSMS);
    preferred.BeforeCellActivate.connect(
        [this](CellActivateArgs& args) { SSUltraGrid1_AutoMSMS_BeforeCellActivate(args); });
    preferred.AfterCellUpdate.connect(
        [this](const GridCell& cell) { SSUltraGrid1_AutoMSMS_AfterCellUpdate(cell); });
    preferred.CellListSelect.connect(
        [this](const GridCell& cell) { SSUltraGrid1_AutoMSMS_CellListSelect(cell); });
    preferred.CellChange.connect([this](const GridCell&) { markDirty(); });
    connectGridError(grid::AutoMSMS, kPreferredListInvalidInput);

    GridModel& ranges = grid(grid::InExMassList);
    ranges.AfterCellUpdate.connect(
        [this](const GridCell&) { SSUltraGrid_InExMassList_AfterCellUpdate(); });
    ranges.CellChange.connect([this](const GridCell&) { markDirty(); });
    connectGridError(grid::InExMassList, kStaticListInvalidInput);

    grid(grid::DEParams).CellChange.connect([this](const GridCell&) { markDirty(); });
}
