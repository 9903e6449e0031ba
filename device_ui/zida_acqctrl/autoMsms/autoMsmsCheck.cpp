// The auto MS/MS page's check before the method is accepted: its groups in
// the order of the sub-tabs, each painting what it checks; the first group
// that fails (by a false answer or a raised error) shows its sub-tab and
// ends the check. "Use Table" with an empty CE table fails the CE group, as
// the writer cannot store that mode. Runs on the editor's user-interface
// thread.
#include "autoMsms/autoMsmsPage.h"
#include "methodAccess/capabilities.h"
#include "methodAccess/inputValidation.h"
#include "prompt.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorErrors.h"

namespace {

constexpr const char* kInvalidAutoTab = "Invalid input for Acquisition tab Auto MS/MS mode.";

enum AutoSubTab : int16_t {
    SubTab_Spectral = 1,
    SubTab_CollisionEnergy = 2,
    SubTab_PrecursorSelection1 = 3,
    SubTab_PrecursorSelection2 = 4,
    SubTab_PreferredExclude = 5,
};

} // namespace

bool AutoMsmsPage::AcqAutoTab_IsValid() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "AcqAutoTab_IsValid");
    EditorThreadState& s = state();
    Form& f = form();
    int16_t tab = SubTab_Spectral;
    const auto box = [&](const char* name) -> TextBox& { return f.get<TextBox>(name); };
    // The shared box checks raise at the first invalid box.
    const auto whole = [&](const char* name, const char* parameter) {
        ValidateDDELongParamTextBox(s, ddeIndex(parameter), box(name));
    };
    const auto real = [&](const char* name, const char* parameter) {
        ValidateDDEDoubleParamTextBox(s, ddeIndex(parameter), box(name));
    };
    const auto passed = [&]() -> bool {
        if (!pages_.CalcForScanRateScanRangeAndNumTransients(ScanKind_AutoSurvey, kScanBoxRate) ||
            !pages_.CalcForScanRateScanRangeAndNumTransients(ScanKind_AutoMSMS, kScanBoxRate))
            return false;

        tab = SubTab_CollisionEnergy;
        if (!pages_.ValidateFixedCEs(true) || !pages_.ValidateCEZTable(true) ||
            !pages_.ValidateCESlopeOffsets(true))
            return false;
        // The writer cannot store "Use Table" without a table: the mode would stay as it was.
        const int mode = f.getOptionGroup(autoCtl::grpOptCE2).selectedIndex();
        const auto& table = grid(grid::CE2).dataSource();
        if (mode == CEMode_Table && (!table || table->recordCount() == 0)) {
            showPrompt(InstrumentTypeString(s) + kEmptyCETable, "", PromptButtons::Ok);
            return false;
        }

        tab = SubTab_PrecursorSelection1;
        whole(autoCtl::txtMaxPrecursors, "numAbuns");
        whole(autoCtl::txtExcludedAfter, "ExcludedAfter");
        real(autoCtl::txtReleasedAfter, "ReleaseAfter");
        real(autoCtl::txtActiveDelay, "AutoActiveDelay");
        real(autoCtl::txtPrecursorAbsThreshold, "CenThrshldAbsIon");
        real(autoCtl::txtPrecursorRelThreshold, "CenThrshldRelIon");
        if (!ValidateStaticExclusionList())
            return false;

        tab = SubTab_PrecursorSelection2;
        whole(autoCtl::txtTargetMS2TIC, "TargetMS2TIC"); // also while disabled
        real(autoCtl::txtPurityStringency, "PurityStringency");
        real(autoCtl::txtPurityCutoff, "PurityCutoff");

        tab = SubTab_PreferredExclude;
        TextBox& deltaRT = box(autoCtl::txtAutoDefDeltaRT);
        const bool deltaRTValid =
            DDEInputDoubleAllowEmpty_IsValid(s, ddeIndex("AutoDefDeltaRT"), deltaRT.text());
        pages::paint(deltaRT, deltaRTValid);
        if (!deltaRTValid)
            return false;
        real(autoCtl::txtAutoDefDeltaMass, "AutoDefDeltaMass");
        return ValidatePreferredList();
    };

    bool valid = false;
    try {
        valid = passed();
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
        valid = false;
    }
    if (valid)
        return true;
    f.get<TabStrip>(autoCtl::tabAuto).selectTab(tab);
    trace.TR_PRINT(kInvalidAutoTab);
    if (!f.get<OptionButton>(ctl::optAuto).value())
        showPrompt(kInvalidAutoTab, "", PromptButtons::Ok);
    return false;
}
