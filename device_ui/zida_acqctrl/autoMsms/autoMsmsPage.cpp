// The auto MS/MS page's controls: its form controls, the change handlers of
// its boxes (and of both MS/MS pages' scan boxes), the charge-state lists
// and their buttons, the check boxes and lists that only mark the method
// changed, and the key relays to the host.
#include "autoMsms/autoMsmsPage.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "methodAccess/capabilities.h"
#include "methodAccess/inputValidation.h"
#include "methodAccess/slotTable.h"
#include "prompt.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "shell/editorErrors.h"
#include "trace.h"

namespace {

// txtSurveyScan and txtMSMSAcquire by index.
constexpr const char* kSurveyScanBoxes[kScanBoxCount] = {
    "txtAutoSurveyMin",          "txtAutoSurveyMax",    "txtAutoSurveyRate",
    "txtAutoSurveyTransients",   "txtAutoSurveyTime",   nullptr,
    "txtTargetSurveyMin",        "txtTargetSurveyMax",  "txtTargetSurveyRate",
    "txtTargetSurveyTransients", "txtTargetMaxTimeMS1", "txtTargetSurveyTime"};
constexpr const char* kMsmsAcquireBoxes[kScanBoxCount] = {"txtAutoMSMSMin",
                                                          "txtAutoMSMSMax",
                                                          "txtAutoMSMSRate",
                                                          "txtAutoMSMSTransients",
                                                          "txtAutoMSMSTime",
                                                          nullptr,
                                                          "txtTargetMSMSMin",
                                                          "txtTargetMSMSMax",
                                                          "txtTargetMSMSRate",
                                                          "txtTargetMSMSTransients",
                                                          nullptr,
                                                          "txtTargetMSMSTime"};
constexpr int16_t kAutoTransientsBox = 3;
constexpr int16_t kTargetTransientsBox = 9;
constexpr int16_t kLastAutoBox = 4;
constexpr int16_t kFirstTargetBox = 6;

// The txtPrecSelect boxes and their parameters.
constexpr int16_t kMaxPrecursorsBox = 2;
constexpr int16_t kExcludedAfterBox = 3;
constexpr int16_t kReleasedAfterBox = 4;
constexpr int16_t kActiveDelayBox = 8;
constexpr int16_t kPrecSelectBoxes[] = {kMaxPrecursorsBox, kExcludedAfterBox, kReleasedAfterBox,
                                        kActiveDelayBox};
constexpr int32_t kDelayTimeDigits = 3;

std::string precSelectName(int16_t index) {
    return "txtPrecSelect(" + std::to_string(index) + ")";
}
std::string deltaName(int16_t index) {
    return "txtAutoDefDeltaRT(" + std::to_string(index) + ")";
}
std::string chargeButtonName(int16_t index) {
    return std::string(autoCtl::grpPreferredChargeState) + "(" + std::to_string(index) + ")";
}

std::vector<std::string> itemsOf(const ListBox& list) {
    std::vector<std::string> items;
    for (const ListItem& item : list.items())
        items.push_back(item.text);
    return items;
}
void refill(ListBox& list, const std::vector<std::string>& items) {
    list.clear();
    for (const std::string& item : items)
        list.addItem(item);
}

} // namespace

const char* surveyScanBox(int16_t index) {
    return index >= 0 && index < kScanBoxCount ? kSurveyScanBoxes[index] : nullptr;
}
const char* msmsAcquireBox(int16_t index) {
    return index >= 0 && index < kScanBoxCount ? kMsmsAcquireBoxes[index] : nullptr;
}

// ---- the page's frame

EditorThreadState& AutoMsmsPage::state() {
    return control_.shared();
}
Form& AutoMsmsPage::form() {
    return control_.form;
}
GridModel& AutoMsmsPage::grid(const char* name) {
    return control_.form.get<GridModel>(name);
}
void AutoMsmsPage::markDirty() {
    pages::markChanged(state());
}
int32_t AutoMsmsPage::ddeIndex(const char* parameter) {
    return pages::setpointIndex(state(), parameter);
}

void AutoMsmsPage::addControls(Form& f) {
    for (int16_t index : kPrecSelectBoxes)
        f.add<TextBox>(precSelectName(index)).setVisible(index != kActiveDelayBox);
    f.add<Label>(ctl::lblDelayTime).setVisible(false);
    for (const char* box :
         {autoCtl::txtPrecursorAbsThreshold, autoCtl::txtPrecursorRelThreshold,
          autoCtl::txtPurityStringency, autoCtl::txtPurityCutoff, autoCtl::txtTargetMS2TIC})
        f.add<TextBox>(box);
    f.add<CheckBox>(autoCtl::chkAutoMSMSActiveExclusion, "Enabled");
    f.add<ListBox>(autoCtl::PVListBox1);
    f.add<ListBox>(autoCtl::PVListBox2);
    const char* captions[] = {">>", "<<", "Reset", "Up", "Down"};
    for (int16_t b = 0; b < static_cast<int16_t>(std::size(captions)); ++b)
        f.add<CommandButton>(chargeButtonName(b), captions[b]);
    f.addOptionGroup(
        autoCtl::grpSortChargeOrAbund,
        {"Sort Precursors by Charge State then Abundance", "Sort Precursors by Abundance only"});
    f.add<CheckBox>(autoCtl::chkVaryScanSpeed, "Scan speed varied based on precursor abundance");
    f.add<CheckBox>(autoCtl::chkUseMS2AccLimit, "Use MS/MS accumulation time limit");
    f.add<CheckBox>(autoCtl::chkUseDynPrecursorRejection,
                    "Reject precursors that cannot reach target TIC within time limit");
    if (!f.find(autoCtl::ComboIsotopeModel))
        f.add<ComboBox>(autoCtl::ComboIsotopeModel);
    f.add<CheckBox>(autoCtl::chkActiveExclusionOfIsolationRanges,
                    "Active exclusion of medium and wide isolation range")
        .setVisible(false);
    f.add<CheckBox>(autoCtl::chkPreferredOnly, "Use Preferred ion list only");
    const std::vector<std::string> modes = {"Use Fixed Collision Energies", "Use Table",
                                            "Use Formula"};
    f.addOptionGroup(autoCtl::grpOptCE2, modes);
    f.addOptionGroup(autoCtl::grpTargetOptCE2, modes);
}

void AutoMsmsPage::connectEvents() {
    Form& f = form();
    for (int16_t i = 0; i < kScanBoxCount; ++i) {
        if (const char* box = surveyScanBox(i)) {
            TextBox& model = f.get<TextBox>(box);
            model.Change.connect([this, i] { txtSurveyScan_Change(i); });
            model.KeyPress.connect(
                [this](int16_t& key) { relayKeyPress("txtSurveyScan", key, true); });
        }
        if (const char* box = msmsAcquireBox(i)) {
            TextBox& model = f.get<TextBox>(box);
            model.Change.connect([this, i] { txtMSMSAcquire_Change(i); });
            model.KeyPress.connect(
                [this](int16_t& key) { relayKeyPress("txtMSMSAcquire", key, true); });
        }
    }
    for (int16_t i : kPrecSelectBoxes) {
        TextBox& box = f.get<TextBox>(precSelectName(i));
        box.Change.connect([this, i] { txtPrecSelect_Change(i); });
        box.KeyPress.connect([this](int16_t& key) { relayKeyPress("txtPrecSelect", key, true); });
    }
    for (int16_t i = 0; i < 2; ++i) {
        TextBox& box = f.get<TextBox>(deltaName(i));
        box.Change.connect([this, i] { txtAutoDefDeltaRT_Change(i); });
        box.KeyPress.connect(
            [this](int16_t& key) { relayKeyPress("txtAutoDefDeltaRT", key, true); });
    }
    // The checked boxes: a real number, or a whole number for the target TIC.
    const struct {
        const char* box;
        const char* parameter;
        bool wholeNumber;
        bool keyByReference;
    } checked[] = {
        {autoCtl::txtPrecursorAbsThreshold, "CenThrshldAbsIon", false, true},
        {autoCtl::txtPrecursorRelThreshold, "CenThrshldRelIon", false, true},
        {autoCtl::txtPurityStringency, "PurityStringency", false, false},
        {autoCtl::txtPurityCutoff, "PurityCutoff", false, false},
        {autoCtl::txtTargetMS2TIC, "TargetMS2TIC", true, false},
    };
    for (const auto& c : checked) {
        TextBox& box = f.get<TextBox>(c.box);
        box.Change.connect([this, c, &box] {
            TraceObj trace;
            trace.TR_ENTRY(kPageTraceLevel, std::string(c.box) + "_Change");
            if (c.wholeNumber)
                DDELongTextBoxChanged_Handler(state(), ddeIndex(c.parameter), box);
            else
                DDEDoubleTextBoxChanged_Handler(state(), ddeIndex(c.parameter), box);
        });
        box.KeyPress.connect(
            [this, c](int16_t& key) { relayKeyPress(c.box, key, c.keyByReference); });
    }
    for (const char* list : {autoCtl::PVListBox1, autoCtl::PVListBox2})
        f.get<ListBox>(list).KeyPress.connect(
            [this, list](int16_t& key) { relayKeyPress(list, key, true); });
    for (int16_t b = ChargeState_Activate; b <= ChargeState_Down; ++b)
        f.get<CommandButton>(chargeButtonName(b)).Click.connect([this, b] {
            cmdPreferredChargeState_Click(b);
        });
    f.get<CheckBox>(autoCtl::chkAutoMSMSActiveExclusion).Click.connect([this] {
        TraceObj trace;
        trace.TR_ENTRY(kPageTraceLevel, "chkAutoMSMSActiveExclusion_Click");
        markDirty();
    });
    for (const char* box : {autoCtl::chkActiveExclusionOfIsolationRanges, autoCtl::chkPreferredOnly,
                            autoCtl::chkUseMS2AccLimit, autoCtl::chkUseDynPrecursorRejection})
        f.get<CheckBox>(box).Click.connect([this] { markDirty(); });
    f.get<CheckBox>(autoCtl::chkVaryScanSpeed).Click.connect([this] { chkVaryScanSpeed_Click(); });
    f.getOptionGroup(autoCtl::grpSortChargeOrAbund).Click.connect([this](int) {
        OptSortChargeOrAbund_Click();
    });
    ComboBox& isolation = f.get<ComboBox>(autoCtl::Combo2);
    isolation.Change.connect([this] { markDirty(); });
    isolation.Click.connect([this] { markDirty(); });
    f.get<ComboBox>(autoCtl::ComboIsotopeModel).Click.connect([this] { markDirty(); });

    f.getOptionGroup(autoCtl::grpOptCE2).Click.connect([this](int index) {
        OptCE2_Click(static_cast<int16_t>(index));
    });
    f.getOptionGroup(autoCtl::grpTargetOptCE2).Click.connect([this](int index) {
        TargetOptCE2_Click(static_cast<int16_t>(index));
    });
    connectListGrids();
}

// ---- charge-state lists

void AutoMsmsPage::ResetChargeStateLists() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "ResetChargeStateLists");
    form().get<ListBox>(autoCtl::PVListBox2).clear();
    refill(form().get<ListBox>(autoCtl::PVListBox1),
           std::vector<std::string>(std::begin(kChargeStates), std::end(kChargeStates)));
}

void AutoMsmsPage::cmdPreferredChargeState_Click(int16_t button) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "cmdPreferredChargeState_Click");
    ListBox& inactive = form().get<ListBox>(autoCtl::PVListBox1);
    ListBox& active = form().get<ListBox>(autoCtl::PVListBox2);
    try {
        switch (button) {
        case ChargeState_Activate:
            if (const int chosen = inactive.listIndex(); chosen >= 0) {
                const std::string item = inactive.list(chosen);
                inactive.removeItem(chosen);
                active.addItem(item);
            }
            break;
        case ChargeState_Deactivate:
            if (const int chosen = active.listIndex(); chosen >= 0) {
                std::vector<std::string> items = itemsOf(inactive);
                items.push_back(active.list(chosen));
                active.removeItem(chosen);
                // The moved text is carried along the list and takes the
                // place of the first text greater than it (by character
                // codes), which is carried on in its turn.
                std::string carried = items.back();
                for (size_t p = 0; p + 1 < items.size(); ++p)
                    if (items[p] > carried)
                        std::swap(items[p], carried);
                items.back() = carried;
                refill(inactive, items);
            }
            break;
        case ChargeState_Reset:
            ResetChargeStateLists();
            break;
        case ChargeState_Up:
        case ChargeState_Down: {
            if (active.listCount() == 0)
                break;
            int chosen = active.listIndex();
            if (chosen < 0) {
                if (button == ChargeState_Up)
                    break;
                chosen = 0;
            }
            const int other = button == ChargeState_Up ? chosen - 1 : chosen + 1;
            if (other < 0 || other >= active.listCount())
                break;
            std::vector<std::string> items = itemsOf(active);
            std::swap(items[chosen], items[other]);
            refill(active, items);
            active.setListIndex(other);
            break;
        }
        default:
            break;
        }
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(state()), error));
        showPrompt("UI Error - " + error.description(), "", PromptButtons::Ok);
    }
    markDirty();
}

// ---- check boxes and options

void AutoMsmsPage::UpdateVaryScanSpeed() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "UpdateVaryScanSpeed");
    try {
        const bool vary = form().get<CheckBox>(autoCtl::chkVaryScanSpeed).checked();
        for (const char* name : {autoCtl::txtTargetMS2TIC, autoCtl::chkUseMS2AccLimit,
                                 autoCtl::chkUseDynPrecursorRejection})
            form().get<Control>(name).setEnabled(vary);
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(state()), error));
    }
}

void AutoMsmsPage::chkVaryScanSpeed_Click() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "chkVaryScanSpeed_Click");
    UpdateVaryScanSpeed();
    markDirty();
}

void AutoMsmsPage::OptSortChargeOrAbund_Click() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "OptSortChargeOrAbund_Click");
    markDirty();
}

// ---- boxes

void AutoMsmsPage::scanBoxChanged(bool survey, int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, survey ? "txtSurveyScan_Change" : "txtMSMSAcquire_Change");
    try {
        if (survey)
            trace.TR_PRINT("index = " + std::to_string(index));
        // A transients box's own changes and a method being read recompute nothing.
        if (index == kAutoTransientsBox || index == kTargetTransientsBox ||
            control_.m_bReadingMethod)
            return;
        // The box indexes are the rate arithmetic's changed-box indexes.
        if (index >= 0 && index <= kLastAutoBox)
            pages_.CalcForScanRateScanRangeAndNumTransients(
                survey ? ScanKind_AutoSurvey : ScanKind_AutoMSMS, index);
        else if (index >= kFirstTargetBox)
            pages_.CalcForScanRateScanRangeAndNumTransients(
                survey ? ScanKind_TargetSurvey : ScanKind_TargetMSMS, index);
        markDirty();
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(state()), error));
        showPrompt("UI Error - " + error.description(), "", PromptButtons::Ok);
    }
}

void AutoMsmsPage::txtSurveyScan_Change(int16_t index) {
    scanBoxChanged(true, index);
}

void AutoMsmsPage::txtMSMSAcquire_Change(int16_t index) {
    scanBoxChanged(false, index);
}

void AutoMsmsPage::setDelayTime(bool valid) {
    Label& delay = form().get<Label>(ctl::lblDelayTime);
    const Label* cycle = form().findAs<Label>(ctl::CycleTime);
    const std::string& text = form().get<TextBox>(autoCtl::txtActiveDelay).text();
    if (!valid || !cycle || !IsNumeric(cycle->caption()) || !IsNumeric(text) ||
        cycle->caption().empty() || text.empty()) {
        delay.setCaption("");
        return;
    }
    const double seconds = CDbl(cycle->caption()).value() * TextToLong(text);
    const VbResult<double> rounded = Round(seconds, kDelayTimeDigits);
    delay.setCaption(rounded ? CStr(rounded.value()) : "");
}

void AutoMsmsPage::checkedBoxChanged(const char* handler, const std::string& boxName,
                                     const std::string& arrayName, const BoxCheck& check) {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, handler);
    try {
        markDirty(); // whether or not the text is valid
        TextBox& box = form().get<TextBox>(boxName);
        trace.TR_PRINT(arrayName + "(Index) = " + box.text());
        const std::optional<CheckedText> checked = check(box.text());
        if (!checked)
            return;
        trace.TR_PRINT("index = " + std::to_string(checked->parameter));
        trace.TR_PRINT("bIsValid = " + std::string(checked->valid ? "True" : "False"));
        pages::paint(box, checked->valid);
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText(handler, error));
        showPrompt(std::string("Error in ") + handler + " - " + error.description(), "",
                   PromptButtons::Ok);
    }
}

void AutoMsmsPage::txtPrecSelect_Change(int16_t index) {
    checkedBoxChanged("txtPrecSelect_Change", precSelectName(index), "txtPrecSelect",
                      [&](const std::string& text) -> std::optional<CheckedText> {
                          const auto whole = [&](const char* parameter) {
                              const int32_t at = ddeIndex(parameter);
                              return CheckedText{at, DDEInputLong_IsValid(state(), at, text)};
                          };
                          switch (index) {
                          case kMaxPrecursorsBox: {
                              const CheckedText checked = whole("numAbuns");
                              if (checked.valid) // the cycle time counts the precursors per cycle
                                  pages_.CalculateCycleTime();
                              return checked;
                          }
                          case kExcludedAfterBox:
                              return whole("ExcludedAfter");
                          case kReleasedAfterBox: {
                              const int32_t at = ddeIndex("ReleaseAfter");
                              return CheckedText{at, DDEInputDouble_IsValid(state(), at, text)};
                          }
                          case kActiveDelayBox: {
                              const CheckedText checked = whole("AutoActiveDelay");
                              setDelayTime(checked.valid);
                              return checked;
                          }
                          default:
                              return std::nullopt;
                          }
                      });
}

void AutoMsmsPage::txtAutoDefDeltaRT_Change(int16_t index) {
    // The default delta retention time may stay empty; the default delta m/z may not.
    const bool retentionTime = index == 0;
    checkedBoxChanged("txtAutoDefDeltaRT_Change", deltaName(index), "txtAutoDefDeltaRT",
                      [&](const std::string& text) {
                          const int32_t at =
                              ddeIndex(retentionTime ? "AutoDefDeltaRT" : "AutoDefDeltaMass");
                          const bool valid =
                              retentionTime ? DDEInputDoubleAllowEmpty_IsValid(state(), at, text)
                                            : DDEInputDouble_IsValid(state(), at, text);
                          return std::optional<CheckedText>(CheckedText{at, valid});
                      });
}

void AutoMsmsPage::relayKeyPress(const char* box, int16_t& key, bool byReference) {
    const std::string name = std::string(box) + "_KeyPress";
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, name);
    try {
        int16_t copy = key;
        int16_t& relayed = byReference ? key : copy;
        for (const auto& handler : control_.OnKeyPress)
            handler(relayed);
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in " + name + " - " + std::to_string(error.number()) + " - " +
                       error.description());
        showPrompt("Error in " + name + " - " + error.description(), "", PromptButtons::Ok);
    }
}
