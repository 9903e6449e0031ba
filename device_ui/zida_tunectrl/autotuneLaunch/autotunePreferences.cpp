// The autotune preference boxes: each writes its keys of the tune
// preferences file at the click, so that the autotune server, the
// calibration runs and the reports read them when they need them; the TOF
// pane's polarity boxes kept consistent with the tune type.
//
// A box set from code while m_bUIInitialized is clear (the start-up loading
// of the boxes, a restore after a tune) writes nothing: the preference box
// handlers return at once then. The polarity handlers have no such guard.
#include <utility>
#include <vector>

#include "colours.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;

namespace {

constexpr const char* kPreferenceCrLf = "\r\n";
constexpr int kPolarityBoxFps = 2;
constexpr int kTuneTypeSetDetectorGain = 3;
constexpr int kTuneTypeInitial = 4;

const char* preferenceYesNo(bool yes) {
    return yes ? "Yes" : "No";
}

} // namespace

void zida_tunecntrl::connectAutotunePreferenceHandlers() {
    // The launch's switch to bottle B adjusts the abundances through the
    // window of this page.
    m_launchNeeds.autoAdjustAbundances = [this] { return AutoAdjustAbundances(); };
    const std::pair<const char*, void (zida_tunecntrl::*)()> boxes[] = {
        {"chkHideAutotuneUI", &zida_tunecntrl::chkHideAutotuneUI_Click},
        {"chkAdjustAbundancesEnable", &zida_tunecntrl::chkAdjustAbundancesEnable_Click},
        {"chkDisableAbImmuneCalibration", &zida_tunecntrl::chkDisableAbImmuneCalibration_Click},
        {"chkCalibrateBeforeCheckTOFTune", &zida_tunecntrl::chkCalibrateBeforeCheckTOFTune_Click},
        {"chkEnableAutotuneForAllInstrumentModes",
         &zida_tunecntrl::chkEnableAutotuneForAllInstrumentModes_Click},
        {"chkEnableAutotuneForAllSources", &zida_tunecntrl::chkEnableAutotuneForAllSources_Click},
        {"chkPauseForCalibrantSwap", &zida_tunecntrl::chkPauseForCalibrantSwap_Click},
    };
    for (const auto& [name, handler] : boxes)
        if (CheckBox* box = form.findAs<CheckBox>(name))
            box->Click.connect([this, handler] { (this->*handler)(); });
    for (int16_t index = 0; index <= kPolarityBoxFps; ++index)
        if (CheckBox* box =
                form.findAs<CheckBox>("chkTOFTunePolarity(" + std::to_string(index) + ")"))
            box->Click.connect([this, index] { chkTOFTunePolarity_Click(index); });
    if (CheckBox* box = form.findAs<CheckBox>("ChkOverrideLengthOfTransients"))
        box->Click.connect([this] { ChkOverrideLengthOfTransients_Click(); });
    form.getOptionGroup("optTOFTuneType").Click.connect([this](int index) {
        optTOFTuneType_Click(static_cast<int16_t>(index));
    });
}

void zida_tunecntrl::writePreferenceBoxKeys(
    const char* handler,
    const std::function<std::vector<std::pair<std::string, std::string>>(bool checked)>& keys,
    const std::function<void(bool checked)>& before, const char* errorTitle) {
    TraceObj trace;
    trace.TR_ENTRY(9, handler);
    if (!m_bUIInitialized)
        return;
    // The box is the handler's name without "_Click".
    const std::string procedure(handler);
    try {
        const bool checked =
            form.get<CheckBox>(procedure.substr(0, procedure.size() - 6)).checked();
        if (before)
            before(checked);
        for (const auto& [key, value] : keys(checked))
            tuneCheck(required(m_TunePrefs).WriteTunePreference(Bstr(key), Bstr(value)));
    } catch (const VbError& error) {
        if (!errorTitle) {
            reportHandlerError(procedure, error);
            return;
        }
        // The abundance box reports under its own title and lets nothing
        // of the report itself escape.
        try {
            const std::string line = "error[" + std::to_string(error.number()) + "] in " +
                                     procedure + "(): " + error.description();
            if (m_TuneLibFunctions)
                m_TuneLibFunctions->WriteLineToTuneErrorLogFile(Bstr(line));
            showPrompt(line, errorTitle, PromptButtons::Ok, PromptIcon::Warning);
        } catch (...) {
        }
    }
}

void zida_tunecntrl::chkHideAutotuneUI_Click() {
    writePreferenceBoxKeys("chkHideAutotuneUI_Click", [](bool hide) {
        return std::vector<std::pair<std::string, std::string>>{
            {"ShowSpectralFeedInAutotune", preferenceYesNo(!hide)},
            {"AutotuneUI_CollapseToMinimalInterface", preferenceYesNo(hide)},
            {"AutotuneUI_HideRampUI", preferenceYesNo(hide)},
            {"newAutotuneStatus_WriteAutotuneStatusToTuneUIStatusWindow", preferenceYesNo(hide)},
            {"newAutotuneStatus_OnlyWriteStringsToTuneUIStatusWindow", preferenceYesNo(hide)}};
    });
}

void zida_tunecntrl::chkAdjustAbundancesEnable_Click() {
    writePreferenceBoxKeys(
        "chkAdjustAbundancesEnable_Click",
        [this](bool checked) {
            bool vrq = false;
            tuneCheck(required(m_Globals).ShouldEnableVortalineTechnology(&vrq));
            return std::vector<std::pair<std::string, std::string>>{
                {vrq ? "AAAEnable_WithVRQ" : "AAAEnable_WithoutVRQ", preferenceYesNo(checked)}};
        },
        [](bool checked) {
            if (checked)
                showPrompt(std::string("Dilution of tune mix is required for best performance.") +
                               kPreferenceCrLf + "Please see help file for dilution instructions.",
                           "Warning", PromptButtons::Ok);
        },
        "Tune UI Error");
}

void zida_tunecntrl::chkDisableAbImmuneCalibration_Click() {
    writePreferenceBoxKeys(
        "chkDisableAbImmuneCalibration_Click",
        [this](bool checked) {
            Bstr key;
            tuneCheck(required(m_Globals).GetQuickCalibOnlyXMLFlagName(&key));
            return std::vector<std::pair<std::string, std::string>>{
                {key.str(), preferenceYesNo(checked)}};
        },
        [](bool checked) {
            if (checked)
                showPrompt(std::string("With this option selected, you may see small reductions "
                                       "in mass accuracy, in cases of large calibrant ion "
                                       "abundances.") +
                               kPreferenceCrLf + "Please see help file for more information.",
                           "Warning", PromptButtons::Ok);
        });
}

void zida_tunecntrl::chkCalibrateBeforeCheckTOFTune_Click() {
    writePreferenceBoxKeys(
        "chkCalibrateBeforeCheckTOFTune_Click",
        [](bool checked) {
            return std::vector<std::pair<std::string, std::string>>{
                {"CalibrateWhenDoingACheckTOFTune", preferenceYesNo(checked)}};
        },
        [](bool checked) {
            if (!checked)
                showPrompt(
                    std::string("Calibration is required periodically to maintain mass accuracy.") +
                        kPreferenceCrLf +
                        "Disabling this features allows you to track mass accuracy drift.",
                    "Calibration", PromptButtons::Ok, PromptIcon::Warning);
        });
}

void zida_tunecntrl::chkEnableAutotuneForAllInstrumentModes_Click() {
    writePreferenceBoxKeys("chkEnableAutotuneForAllInstrumentModes_Click", [this](bool checked) {
        // The types follow a cleared box only at the next refresh of the
        // autotune buttons; a checked one opens them at once.
        tuneCheck(required(m_TunePrefs)
                      .WriteTunePreference(Bstr("EnableAutotuneForAllInstrumentModes"),
                                           Bstr(preferenceYesNo(checked))));
        if (checked)
            EnableAutotuneTypesForInstrumentMode(true);
        return std::vector<std::pair<std::string, std::string>>{};
    });
}

void zida_tunecntrl::chkEnableAutotuneForAllSources_Click() {
    writePreferenceBoxKeys("chkEnableAutotuneForAllSources_Click", [](bool checked) {
        return std::vector<std::pair<std::string, std::string>>{
            {"EnableAutotuneForAllSources", preferenceYesNo(checked)}};
    });
}

void zida_tunecntrl::chkPauseForCalibrantSwap_Click() {
    writePreferenceBoxKeys("chkPauseForCalibrantSwap_Click", [this](bool checked) {
        bool vrq = false;
        if (TuneSourceIsAVortalineESI())
            tuneCheck(required(m_Globals).ShouldEnableVortalineTechnology(&vrq));
        return std::vector<std::pair<std::string, std::string>>{
            {vrq ? "PauseBetweenAutotunes_WithVRQ" : "PauseBetweenAutotunes_WithoutVRQ",
             preferenceYesNo(checked)}};
    });
}

void zida_tunecntrl::chkTOFTunePolarity_Click(int16_t Index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "chkTOFTunePolarity_Click");
    try {
        if (Index != kPolarityBoxFps ||
            !form.getOptionGroup("optTOFTuneType").option(kTuneTypeInitial).value())
            return;
        CheckBox& positive = form.get<CheckBox>("chkTOFTunePolarity(0)");
        CheckBox& negative = form.get<CheckBox>("chkTOFTunePolarity(1)");
        if (form.get<CheckBox>("chkTOFTunePolarity(2)").checked()) {
            positive.setChecked(true);
            negative.setChecked(true);
            positive.setEnabled(false);
            negative.setEnabled(false);
        } else {
            positive.setEnabled(true);
            negative.setEnabled(true);
        }
    } catch (const VbError& error) {
        reportHandlerError("chkTOFTunePolarity_Click", error);
    }
}

void zida_tunecntrl::optTOFTuneType_Click(int16_t Index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "optTOFTuneType_Click");
    try {
        CheckBox& positive = form.get<CheckBox>("chkTOFTunePolarity(0)");
        CheckBox& negative = form.get<CheckBox>("chkTOFTunePolarity(1)");
        CheckBox& fps = form.get<CheckBox>("chkTOFTunePolarity(2)");
        if (Index == kTuneTypeSetDetectorGain) {
            fps.setEnabled(false);
            return;
        }
        positive.setEnabled(true);
        negative.setEnabled(true);
        fps.setEnabled(true);
        if (Index == kTuneTypeInitial && fps.checked()) {
            positive.setEnabled(false);
            negative.setEnabled(false);
        }
    } catch (const VbError& error) {
        reportHandlerError("optTOFTuneType_Click", error);
    }
}

void zida_tunecntrl::ChkOverrideLengthOfTransients_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "ChkOverrideLengthOfTransients_Click");
    try {
        TextBox& length = form.get<TextBox>("txtAdvancedMS2Value(1)");
        const bool override = form.get<CheckBox>("ChkOverrideLengthOfTransients").checked();
        length.setLocked(!override);
        length.setBackColor(override ? kColorWindow : kColorButtonFace);
    } catch (const VbError& error) {
        reportHandlerError("ChkOverrideLengthOfTransients_Click", error);
    }
}
