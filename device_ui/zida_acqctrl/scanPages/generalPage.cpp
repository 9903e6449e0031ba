// The General page: polarity, fast polarity switching, data storage with its
// thresholds, the LC stream and "do not wait for setpoints"; it also carries
// the ion source and the experiment type into the method. The option
// captions come from the driver's unit texts ("n=caption" items); the
// status labels keep their fixed texts. "Apply Now" switches the LC stream
// of the instrument at once, outside the method.
#include "methodAccess/inputValidation.h"
#include "methodAccess/pageAccess.h"
#include "scanPages/scanSourceControls.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"

namespace {

using namespace pages;

constexpr int32_t kVbErrorNoSuchControl = 340;
constexpr const char* kFastPolarityOff =
    "Fast Polarity Switching mode is OFF.\r\n\r\nPlease remember to delete unnecessary "
    "experiments in each time segment.";

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

VbError subscriptOutOfRange() {
    return VbError(kVbErrorSubscriptOutOfRange, "Subscript out of range");
}

OptionButton& optionOf(OptionGroup& group, int16_t index) {
    if (index < 0 || index >= group.count())
        throw VbError(kVbErrorNoSuchControl,
                      "Control array element '" + std::to_string(index) + "' doesn't exist");
    return group.option(index);
}

// Item `item` of a unit text: its number names the option, its text after
// "=" becomes that option's caption. Too few items, or an item without "=",
// is error 9.
void captionFromUnitItem(OptionGroup& group, const std::vector<std::string>& items, size_t item) {
    if (item >= items.size())
        throw subscriptOutOfRange();
    const std::vector<std::string> parts = split(items[item], '=');
    if (parts.size() < 2)
        throw subscriptOutOfRange();
    const int16_t index = must(CInt(must(CDbl(parts[0]))));
    optionOf(group, index).setCaption(parts[1]);
}

void selectByValue(OptionGroup& group, const Variant& value) {
    optionOf(group, must(CInt(value))).setValue(true);
}

} // namespace

void AcqPages::InitUIGeneralLabels() {
    pageRoutine(state(), "InitUIGeneralLabels", [&](const TraceObj& trace) {
        EditorThreadState& s = state();
        const std::vector<std::string> polarity = split(units(s, "Polarity"), ',');
        OptionGroup& polarities = form().getOptionGroup(ctl::grpPolarity);
        captionFromUnitItem(polarities, polarity, 0);
        captionFromUnitItem(polarities, polarity, 1);
        const std::vector<std::string> storage = split(units(s, "StorageMode"), ',');
        for (size_t item = 0; item < 4; ++item)
            captionFromUnitItem(form().getOptionGroup(ctl::grpStorage), storage, item);
        const std::vector<std::string> divert = split(units(s, "DivertValve"), ',');
        captionFromUnitItem(form().getOptionGroup(ctl::grpLCStream), divert, 1);
        captionFromUnitItem(form().getOptionGroup(ctl::grpLCStream), divert, 0);

        const double source = must(CDbl(current(s, "SprayChamType")));
        trace.TR_PRINT("current spraychamber type = " + CStr(source));
        InitIonSourceNames();
        SetIonSource(must(CLng(source)));

        ComboBox& models = form().get<ComboBox>(ctl::lstIsotopeModel);
        for (const char* model : {"Peptides", "Common Organic Molecules", "Unbiased"})
            models.addItem(model);
    });
}

void AcqPages::UpdateUIGeneral() {
    pageRoutine(state(), "UpdateUIGeneral", [&](const TraceObj& trace) {
        EditorThreadState& s = state();
        trace.TR_PRINT("current time and scan segment indexes: " +
                       std::to_string(s.g_CurrentTimeSegment) + ", " +
                       std::to_string(s.g_CurrentScanSegment));
        const double source = must(CDbl(current(s, "SprayChamType")));
        trace.TR_PRINT("current spraychamber type = " + CStr(source));
        SetIonSource(must(CLng(source)));

        selectByValue(form().getOptionGroup(ctl::grpPolarity), current(s, "Polarity"));
        if (control_.m_bPolarityScanOption) {
            const bool fast = must(CBool(current(s, "FastPolarityEnabled")));
            form().get<CheckBox>(ctl::chkFastPolarity).setChecked(fast);
            for (const char* option : {ctl::optPositive, ctl::optNegative})
                form().get<OptionButton>(option).setEnabled(!fast);
            if (ThisIsAQTOF(s)) {
                if (fast)
                    form().get<OptionButton>(ctl::optMS).setValue(true);
                for (const char* option : {ctl::optTargeted, ctl::optAuto})
                    form().get<OptionButton>(option).setEnabled(!fast);
            }
        }
        selectByValue(form().getOptionGroup(ctl::grpStorage), current(s, "StorageMode"));
        // The MS/MS column first, as the form loads it.
        for (const size_t threshold : {2, 3, 0, 1}) {
            const ctl::ThresholdBox& t = ctl::kThresholdBoxes[threshold];
            form().get<TextBox>(t.box).setText(must(CStr(current(s, t.parameter))));
        }
        selectByValue(form().getOptionGroup(ctl::grpLCStream), current(s, "DivertValve"));
        form().get<CheckBox>(ctl::chkNoTemp).setValue(checkValueOf(must(CInt(current(s, "NoTemp")))));
        selectByValue(form().getOptionGroup(ctl::grpExperiment), current(s, "MSMSMode"));
    });
}

void AcqPages::WriteGeneralSetPoints() {
    pageRoutine(state(), "WriteGeneralSetPoints", [&](const TraceObj& trace) {
        EditorThreadState& s = state();
        const bool fastChecked = form().get<CheckBox>(ctl::chkFastPolarity).checked();
        if (control_.m_bPolarityScanOption) {
            const bool before = must(CBool(current(s, "FastPolarityEnabled")));
            put(s, "FastPolarityEnabled", Variant::fromBool(fastChecked));
            if (fastChecked != before) {
                trace.TR_PRINT("FPS was toggled; updating Time and Scan Segment Tables");
                UpdateTimeAndScanSegmentTables(false);
            }
        }
        put(s, "SprayChamType", Variant(static_cast<int16_t>(GetSelectedIonSource())));

        const int16_t polarity = form().get<OptionButton>(ctl::optPositive).value() ? 0 : 1;
        const int experiments = form().get<GridModel>(grid::ScanSegments).rowCount();
        if (!fastChecked || experiments == 2)
            put(s, "Polarity", Variant(polarity));

        OptionGroup& storage = form().getOptionGroup(ctl::grpStorage);
        int16_t mode = 3;
        for (int16_t option = 0; option < 3; ++option) {
            if (storage.option(option).value()) {
                mode = option;
                break;
            }
        }
        put(s, "StorageMode", Variant(mode));

        for (const ctl::ThresholdBox& t : ctl::kThresholdBoxes) {
            const std::string text = form().get<TextBox>(t.box).text();
            if (numericText(text))
                put(s, t.parameter, Variant(must(CDbl(text))));
        }
        const bool waste = form().get<OptionButton>(ctl::optWaste).value();
        put(s, "DivertValve",
            Variant(static_cast<int16_t>(waste ? DivertValveID_Waste : DivertValveID_MS)));
        put(s, "NoTemp",
            Variant(static_cast<int16_t>(form().get<CheckBox>(ctl::chkNoTemp).value())));
        const int16_t experiment = form().get<OptionButton>(ctl::optMS).value()         ? 0
                                   : form().get<OptionButton>(ctl::optTargeted).value() ? 1
                                                                                        : 2;
        put(s, "MSMSMode", Variant(experiment));
    });
}

bool AcqPages::GeneralTab_IsValid() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "GeneralTab_IsValid");
    EditorThreadState& s = state();
    TabStrip& tabs = form().get<TabStrip>(ctl::tabMain);
    try {
        CheckBox& fast = form().get<CheckBox>(ctl::chkFastPolarity);
        fast.setBackColor(form().get<CheckBox>(ctl::chkNoTemp).backColor());
        const bool tune = must(CBool(current(s, "FastPolarityTuneEnabled")));
        if (fast.checked() != tune) {
            fast.setBackColor(kColorInvalid);
            tabs.selectTab(kGeneralTab);
            return false;
        }
        for (const ctl::ThresholdBox& t : ctl::kThresholdBoxes)
            ValidateParamTextBox(s, pages::setpointIndex(s, t.parameter), form().get<TextBox>(t.box));
        trace.TR_PRINT("Valid, exit");
        return true;
    } catch (const VbError& error) {
        tabs.selectTab(kGeneralTab);
        trace.TR_PRINT(errorInText("GeneralTab_IsValid", error));
        return false;
    }
}

void AcqPages::chkFastPolaritySwitching_Click() {
    pageHandler(state(), "chkFastPolaritySwitching_Click", [&](const TraceObj&) {
        EditorThreadState& s = state();
        CheckBox& fast = form().get<CheckBox>(ctl::chkFastPolarity);
        const bool tune = must(CBool(current(s, "FastPolarityTuneEnabled")));
        fast.setBackColor(form().get<CheckBox>(ctl::chkNoTemp).backColor());
        const bool checked = fast.checked();
        if (!checked && must(CBool(current(s, "FastPolarityEnabled"))))
            showPrompt(kFastPolarityOff, "Warning", PromptButtons::Ok, PromptIcon::Information);
        for (const char* option : {ctl::optPositive, ctl::optNegative})
            form().get<OptionButton>(option).setEnabled(!checked);
        if (ThisIsAQTOF(s)) {
            OptionButton& targeted = form().get<OptionButton>(ctl::optTargeted);
            OptionButton& automatic = form().get<OptionButton>(ctl::optAuto);
            if (checked && (targeted.value() || automatic.value()))
                form().get<OptionButton>(ctl::optMS).setValue(true);
            targeted.setEnabled(!checked);
            automatic.setEnabled(!checked);
        }
        EnableScanSegMenuItems(!checked);
        if (checked != tune)
            fast.setBackColor(kColorInvalid);
        pages::markChanged(s);
    });
}

void AcqPages::optIonPolarity_Click(int16_t index) {
    pageHandler(state(), "optIonPolarity_Click", [&](const TraceObj&) {
        EditorThreadState& s = state();
        if (index != 0 && index != 1) {
            showPrompt("The ion polarity is not known with index = " + std::to_string(index), "",
                       PromptButtons::Ok);
            return;
        }
        const bool positive = index == 0;
        form().get<Label>(ctl::lblIonPolarity).setCaption(positive ? "Positive" : "Negative");
        Control& corona = form().get<Control>(controlArrayName(ctl::kSourceCaption, 5));
        if (corona.visible())
            corona.setCaption(label(s, positive ? "CoronaPositive" : "CoronaNegative"));
        UpdateRefMassTable(index);
        pages::markChanged(s);
    });
}

void AcqPages::optDataStorage_Click(int16_t index) {
    static constexpr const char* kStatus[] = {"None", "Profile", "Centroid", "Both"};
    if (index >= 0 && index < 4)
        form().get<Label>(ctl::lblDataStorage).setCaption(kStatus[index]);
    pages::markChanged(state());
}

void AcqPages::optLCStream_Click(int16_t index) {
    form().get<Label>(ctl::lblLCStream).setCaption(index == 0 ? "Waste" : "MS");
    pages::markChanged(state());
}

void AcqPages::ChkNoTemp_Click() {
    pages::markChanged(state());
}

void AcqPages::cmdApplyDivertValveSetpoint_Click() {
    TraceObj trace;
    trace.TR_ENTRY(kPageTraceLevel, "cmdApplyDivertValveSetpoint_Click");
    EditorThreadState& s = state();
    try {
        IMSControl& driver = required(s.g_QvlMSCtl);
        if (form().get<OptionButton>(ctl::optToMS).value()) {
            MSCalibrateSolution solution = Calibrate_None;
            vbCheck(driver.get_CalibrateSolution(&solution));
            if (solution == Calibrate_B)
                vbCheck(driver.put_CalibrateSolution(Calibrate_None));
            trace.TR_PRINT("about to set LCStreamToMS = True");
            vbCheck(driver.put_LCStreamToMS(-1));
        } else if (form().get<OptionButton>(ctl::optWaste).value()) {
            trace.TR_PRINT("about to set LCStreamToMS = False");
            trace.TR_PRINT("g_CurrentTimeSegment, g_CurrentScanSegment = " +
                           std::to_string(s.g_CurrentTimeSegment) + ", " +
                           std::to_string(s.g_CurrentScanSegment));
            vbCheck(driver.put_LCStreamToMS(0));
        } else {
            trace.TR_PRINT("Invalid Divert Valve state requested");
        }
    } catch (const VbError&) {
        // Apply Now ends quietly when the driver refuses.
    }
}
