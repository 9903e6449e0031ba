// The common area beside the tabs: the "Stop Time" frame (stop mode and
// stop time, loaded when the host reads a method and written when it saves
// one), the check of the selected ion source against the installed spray
// chamber and of the stop time (CommonArea_IsValid), and the connection of the source page's and
// stop-time controls to their reactions. UI thread only.
#include "methodAccess/inputValidation.h"
#include "prompt.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "sourcePage/sourcePage.h"

using namespace srcpage;

namespace {

// The sources an unidentified spray chamber (-1) accepts.
bool acceptedWithoutIdentity(int32_t source) {
    switch (source) {
    case InstrumentIonSource_ESI:
    case InstrumentIonSource_Dravelle:
    case InstrumentIonSource_nanoESI:
    case InstrumentIonSource_MALDI:
    case InstrumentIonSource_DualESI:
    case InstrumentIonSource_DualnanoESI:
        return true;
    default:
        return false;
    }
}

} // namespace

void AcqPages::UpdateCommonArea() {
    EditorThreadState& s = control().shared();
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "UpdateCommonArea");
    try {
        const int16_t mode = must(CInt(setpointValue(kSlotStopMode)));
        OptionGroup& modes = control().form.getOptionGroup(grpStopMode);
        if (mode < 0 || mode >= modes.count())
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        modes.select(mode);
        control().form.get<TextBox>(txtStopTime).setText(must(CStr(setpointValue(kSlotStopTime))));
        control()
            .form.get<TextBox>(txtTuneFile)
            .setText(must(CStr(setpointValue(kSlotTuneFileName))));
    } catch (const VbError& error) {
        trace.TR_PRINT(uiErrorText(InstrumentTypeString(s), error));
    }
}

void AcqPages::WriteCommonArea() {
    EditorThreadState& s = control().shared();
    pages::pageRoutine(s, "WriteCommonArea", [&](const TraceObj&) {
        const bool stopTime = control().form.get<OptionButton>(optStopTime).value();
        putSetpoint(kSlotStopMode, Variant(static_cast<int16_t>(stopTime ? 0 : 1)));
        // Only a stop time within its limits: under "No Limit/As Pump" the
        // disabled box may hold anything, and the method keeps its own then.
        const std::string text = control().form.get<TextBox>(txtStopTime).text();
        if (InputDouble_IsValid(s, setpointIndex(kSlotStopTime), text))
            putSetpoint(kSlotStopTime, Variant(must(CDbl(std::string_view(text)))));
    });
}

void AcqPages::StopMode_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "StopMode_Click");
    control().form.get<TextBox>(txtStopTime).setEnabled(index == 0);
    markChanged();
}

void AcqPages::txtCommonArea_Change(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "txtCommonArea_Change");
    if (index != kStopTimeBox)
        return;
    // Every edit marks the method changed, a text that is no stop time too:
    // the box shows what the saved method does not hold, and the save's
    // check then names it.
    TextBoxChanged_Handler(control().shared(), setpointIndex(kSlotStopTime),
                           control().form.get<TextBox>(txtStopTime), false);
    markChanged();
}

void AcqPages::txtCommonArea_KeyPress(int16_t, int16_t& key) {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "txtCommonArea_KeyPress");
    try {
        for (const auto& handler : control().OnKeyPress)
            handler(key);
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in txtCommonArea_KeyPress - " + std::to_string(error.number()) +
                       " - " + error.description());
        showPrompt("Error in txtCommonArea_KeyPress - " + error.description(), "",
                   PromptButtons::Ok);
    }
}

bool AcqPages::CommonArea_IsValid() {
    EditorThreadState& s = control().shared();
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "CommonArea_IsValid");
    try {
        // With "Stop Time" chosen, the run stops at the number in the box: a
        // box that holds none within the limits blocks the save (the write
        // would skip it and keep the old stop time without a word).
        TextBox& stopTime = control().form.get<TextBox>(txtStopTime);
        TextBoxChanged_Handler(s, setpointIndex(kSlotStopTime), stopTime, false);
        const bool stopTimeValid = !control().form.get<OptionButton>(optStopTime).value() ||
                                   InputDouble_IsValid(s, setpointIndex(kSlotStopTime),
                                                       stopTime.text());
        const int32_t source = GetSelectedIonSource();
        Variant installedValue;
        vbCheck(required(s.g_QvlMSActuals)
                    .ActualValue(s.ActualIntNameArray.at(kActualSprayChamType), &installedValue));
        const double installed = must(CDbl(installedValue));
        bool valid = false;
        if (control().m_bOfflineMethodEditor)
            valid = source != InstrumentIonSource_Unknown;
        else if (installed == -1.0)
            valid = acceptedWithoutIdentity(source);
        else
            valid = installed == static_cast<double>(source);
        pages::paint(control().form.get<ComboBox>(ctl::comboIonSource), valid);
        return valid && stopTimeValid;
    } catch (const VbError& error) {
        trace.TR_PRINT("Error in CommonArea_IsValid - " + std::to_string(error.number()) + " - " +
                       error.description());
        return false;
    }
}

void AcqPages::connectSourcePage() {
    Form& form = control().form;
    for (int row : kBoxRows) {
        TextBox& box = form.get<TextBox>(txtSource(row));
        const auto r = static_cast<int16_t>(row);
        sourcePageConnections_.emplace_back(box.Change.connect([this, r] { txtSource_Change(r); }));
        sourcePageConnections_.emplace_back(
            box.KeyPress.connect([this, r](int16_t& key) { txtSource_KeyPress(r, key); }));
    }
    sourcePageConnections_.emplace_back(form.getOptionGroup(grpStopMode).Click.connect(
        [this](int index) { StopMode_Click(static_cast<int16_t>(index)); }));
    TextBox& stopTime = form.get<TextBox>(txtStopTime);
    sourcePageConnections_.emplace_back(
        stopTime.Change.connect([this] { txtCommonArea_Change(kStopTimeBox); }));
    sourcePageConnections_.emplace_back(stopTime.KeyPress.connect(
        [this](int16_t& key) { txtCommonArea_KeyPress(kStopTimeBox, key); }));
}
