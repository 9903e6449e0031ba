// What the autotune pages offer the shell: the switch of the controls that
// a running tune locks (its least: the context-switch permission), the
// currently tuned mass range, and the rest as the least the shell relies
// on; the autotune pages give them their full behaviour.
#include "zida_tunecntrl.h"

#include "tuneCalls.h"

#include "trace.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {
constexpr size_t kLastRecordElement = 8;
constexpr size_t kMassRangeField = 2;
// Eight empty records; no record written last.
constexpr const char* kEmptyTuneHistory = "||#||#||#||#||#||#||#||#-1";

// The parts between the separators (one empty part for an empty text).
std::vector<std::string> splitText(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}
} // namespace

void zida_tunecntrl::EnableTuneUI(bool bEnable) {
    TraceObj trace;
    trace.TR_ENTRY(4, "EnableTuneUI");
    m_bOKToSwitchContext = bEnable;
}

void zida_tunecntrl::EnableAutotuneButtonsForInstrumentState() {
    traced(9, "EnableAutotuneButtonsForInstrumentState");
}

// Full TOF autotunes and the quadrupole tunes only where the instrument
// mode allows them and compliance does not lock them; "Check Tune" and
// "Quick Tune" stay in every mode, and one of them is selected when the
// others are not allowed.
void zida_tunecntrl::EnableAutotuneTypesForInstrumentMode(bool bAllowed) {
    traced(9, "EnableAutotuneTypesForInstrumentMode");
    constexpr int32_t eTunePolaritySwitch = 162;
    const bool locked = m_bComplianceModeActive;
    OptionGroup& types = form.getOptionGroup("optTOFTuneType");
    setEnabledUnlessLocked(types.option(4), bAllowed && !locked);
    setEnabledUnlessLocked(types.option(2), bAllowed && !locked);
    Bstr gainAlgorithm;
    tuneCheck(required(m_TunePrefs).GetTunePreference(Bstr("DetectorGainTuneAlg"), false,
                                                       &gainAlgorithm));
    if (gainAlgorithm.str() != "2")
        setEnabledUnlessLocked(types.option(3), bAllowed && !locked);
    const bool quad = !m_bAutotuneInProgress && !locked &&
                      must(CDbl(readSetpoint(eTunePolaritySwitch))) == 0.0 && bAllowed;
    setEnabledUnlessLocked(form.get<Control>("cmdAutotune(8)"), quad);
    setEnabledUnlessLocked(form.get<Control>("cmdAutotune(6)"), quad);
    if (!bAllowed && !types.option(0).value() && !types.option(1).value())
        types.select(0);
}

void zida_tunecntrl::chkEnableAutotuneForAllInstrumentModes_Click() {
    traced(9, "chkEnableAutotuneForAllInstrumentModes_Click");
}

// The bottle the calibrant delivery system is to use, unless the panel is
// initialising, "Disable CDS" is checked, bottle B is asked for with the
// source of code 1, or the driver has it already: the LC flow goes to waste
// first. The abundance adjustment that bottle B may need is the calibration
// page's.
void zida_tunecntrl::SetCDSState(int16_t bottle, bool) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetCDSState");
    try {
        if (!m_bUIInitialized) {
            trace.TR_PRINT("TuneUI is initializing; not going to change CDS state");
            return;
        }
        if (form.get<CheckBox>("chkIgnoreCalibB").value() == CheckValue::Checked)
            return;
        if (bottle == Calibrate_B && GetSelectedIonSource() == 1)
            return;
        ComPtr<IMSControl> control;
        tuneCheck(required(m_Globals).get_IControl(control.put()));
        ::ACQ_CalibrateSolution current = Calibrate_None;
        tuneCheck(required(control).get_CalibrateSolution(&current));
        if (current == bottle)
            return;
        form.getOptionGroup("optDivertValveValue").select(0);
        tuneCheck(control->put_CalibrateSolution(static_cast<::ACQ_CalibrateSolution>(bottle)));
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in SetCDSState(): " + error.description());
        throw;
    }
}

bool zida_tunecntrl::WaitForZidaToBeReady() {
    traced(4, "WaitForZidaToBeReady");
    return true;
}

// The tune history: eight records joined by "#" and, as element 8, the
// index of the last one written; a record's fields are joined by "|", its
// third the tuned mass range. "Info" and "None" stand for a history with
// nothing tuned yet.
void zida_tunecntrl::ShowCurrentlyTunedMassRange(const std::string& tuneHistory) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ShowCurrentlyTunedMassRange");
    const std::string history =
        tuneHistory == "Info" || tuneHistory == "None" ? kEmptyTuneHistory : tuneHistory;
    const std::vector<std::string> records = splitText(history, '#');
    if (records.size() <= kLastRecordElement)
        throw VbError(9, "Subscript out of range");
    const int16_t last = must(CInt(records[kLastRecordElement]));
    // TOF records only: the quadrupole's keep the caption.
    if (last != 0 && last != 1 && last != 4 && last != 5)
        return;
    const std::vector<std::string> fields = splitText(records[static_cast<size_t>(last)], '|');
    if (fields.size() <= kMassRangeField)
        throw VbError(9, "Subscript out of range");
    form.get<Label>("lblCurrentlyTuneMassRange").setCaption(fields[kMassRangeField] + " m/z");
}

void zida_tunecntrl::RestorePreAutotuneInstrumentState() {
    traced(4, "RestorePreAutotuneInstrumentState");
}

void zida_tunecntrl::cmdAutotune_Click(int16_t) {
    traced(1, "cmdAutotune_Click");
}
