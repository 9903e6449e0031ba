// The targeted MS/MS page's list grid and controls: the list's set-up and
// events, the default-value boxes and list, the "Max Time between MS1
// Spectra" check box, and the key relays to the host. The grid's keys and
// table menu are the shell's (tableMenu.cpp).
#include "targeted/targetedPage.h"

#include "autoMsms/autoMsmsPage.h"
#include "methodAccess/inputValidation.h"
#include "methodAccess/pageAccess.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"

using pages::kPageTraceLevel;

// ---- the page's frame

EditorThreadState& TargetedPage::state() {
    return control_.shared();
}
Form& TargetedPage::form() {
    return control_.form;
}
GridModel& TargetedPage::grid(const char* name) {
    return control_.form.get<GridModel>(name);
}
TextBox& TargetedPage::box(const char* name) {
    return control_.form.get<TextBox>(name);
}
void TargetedPage::markDirty() {
    pages::markChanged(state());
}
int32_t TargetedPage::index(const char* parameter) {
    return pages::setpointIndex(state(), parameter);
}
Variant TargetedPage::dde(const char* parameter) {
    return pages::currentDDE(state(), parameter);
}
void TargetedPage::putDDEAt(int32_t at, const Variant& value) {
    EditorThreadState& s = state();
    vbCheck(required(s.g_QvlMSDDESetpoint).put_DDEValues(s.g_CurrentTimeSegment, at, value));
}
void TargetedPage::putDDE(const char* parameter, const Variant& value) {
    putDDEAt(index(parameter), value);
}

// ---- the list grid

void TargetedPage::InitializeSSUltraGrid1_TargetMSMS() {
    pages::pageRoutine(state(), "InitializeSSUltraGrid1_TargetMSMS", [&](const TraceObj&) {
        GridModel& list = grid(grid::TargetMSMS);
        list.setDataSource(control_.GetRecordSet(TableKind_Targeted));
        list.setCaption(kTargetedListCaption);
        // The cell shows a label for its list value 1..3 (code + 1).
        ValueList widths;
        int32_t value = 1;
        for (const char* text : kIsolationWidthTexts)
            widths.add(Variant(value++), text);
        list.setValueList(list.columnIndex("Iso. Width"), std::move(widths));
        connectEvents();
    });
}

void TargetedPage::connectEvents() {
    if (connected_)
        return;
    connected_ = true;
    GridModel& list = grid(grid::TargetMSMS);
    list.AfterCellUpdate.connect([this](const GridCell&) {
        SSUltraGrid1_TargetMSMS_AfterCellUpdate();
    });
    list.CellChange.connect([this](const GridCell&) { markDirty(); });
    list.CellListSelect.connect(
        [this](const GridCell&) { SSUltraGrid1_TargetMSMS_CellListSelect(); });
    list.DataError.connect([this](DataErrorArgs& args) {
        TraceObj trace;
        trace.TR_ENTRY(kPageTraceLevel, "SSUltraGrid1_TargetMSMS_Error");
        args.showDialog = false;
        control_.m_strGridErrorMessage = kTargetedListInvalidInput;
    });
    box(targetCtl::txtTargetDefZ).Change.connect([this] { txtTargetDefZ_Change(); });
    box(targetCtl::txtTargetedDefDeltaRT).Change.connect([this] {
        txtTargetedDefDeltaRT_Change();
    });
    for (const char* name : {targetCtl::txtTargetDefZ, targetCtl::txtTargetedDefDeltaRT}) {
        const std::string handler = std::string(name) + "_KeyPress";
        box(name).KeyPress.connect([this, handler](int16_t& key) {
            pages::keyHandler(handler.c_str(), [&] {
                for (const auto& relay : control_.OnKeyPress)
                    relay(key);
            });
        });
    }
    ComboBox& width = form().get<ComboBox>(targetCtl::comboTargetDefIsoWidth);
    width.Change.connect([this] { comboTargetDefIsoWidth_Change("comboTargetDefIsoWidth_Change"); });
    width.Click.connect([this] { comboTargetDefIsoWidth_Change("comboTargetDefIsoWidth_Click"); });
    form().get<CheckBox>(targetCtl::EnableIRMScan).Click.connect([this] { EnableIRMScan_Click(); });
}

void TargetedPage::SSUltraGrid1_TargetMSMS_AfterCellUpdate() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "SSUltraGrid1_TargetMSMS_AfterCellUpdate");
    try {
        grid(grid::TargetMSMS).performAction(kGridActionExitEditMode);
        pages_.ValidateTargetedList();
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("SSUltraGrid1_TargetMSMS_AfterCellUpdate", error));
    }
}

void TargetedPage::SSUltraGrid1_TargetMSMS_CellListSelect() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "SSUltraGrid1_TargetMSMS_CellListSelect");
    grid(grid::TargetMSMS).performAction(kGridActionExitEditMode); // the item goes into the cell
    markDirty();
}

// ---- default values and the check box

void TargetedPage::txtTargetDefZ_Change() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "txtTargetDefZ_Change");
    DDELongTextBoxChanged_Handler(state(), index("TargetDefZ"), box(targetCtl::txtTargetDefZ));
}

void TargetedPage::txtTargetedDefDeltaRT_Change() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "txtTargetedDefDeltaRT_Change");
    markDirty();
    TextBox& deltaRT = box(targetCtl::txtTargetedDefDeltaRT);
    trace.TR_PRINT("txtTargetedDefDeltaRT = " + deltaRT.text());
    // A check that cannot ask the driver (none bound) ends here: the box
    // keeps its colour.
    try {
        const int32_t at = index("TargetDefDeltaRT");
        const bool valid = DDEInputDoubleAllowEmpty_IsValid(state(), at, deltaRT.text());
        trace.TR_PRINT("index = " + std::to_string(at));
        trace.TR_PRINT(std::string("bIsValid = ") + (valid ? "True" : "False"));
        pages::paint(deltaRT, valid);
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("txtTargetedDefDeltaRT_Change", error));
    }
}

void TargetedPage::comboTargetDefIsoWidth_Change(const char* handler) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, handler);
    markDirty();
}

void TargetedPage::EnableIRMScan_Click() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "EnableIRMScan_Click");
    box(targetCtl::txtMaxTimeMS1)
        .setEnabled(form().get<CheckBox>(targetCtl::EnableIRMScan).checked());
    markDirty();
}
