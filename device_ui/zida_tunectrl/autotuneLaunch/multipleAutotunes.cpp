// The TOF pane's sequence of autotunes: the chosen tune type run once for
// each chosen polarity, positive before negative and fixed polarity before
// fast polarity switching, each run an ordinary launch of that tune's
// button; the checks before a sequence, the calibrant pause between runs,
// the high-resolution check tune after it, the engineering repeat passes,
// the calibration the launch runs before a tune, the sources offered when a
// source may not be autotuned, and the autotune buttons by instrument state.
//
// On the user-interface thread; the waits are the launch's and the ready
// wait's, both pumping the queue.
#include <cmath>

#include "Vemmacor.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "tuneTime.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;

namespace {

constexpr const char* kMultiCrLf = "\r\n";
constexpr int32_t kErrorLine = 0;
constexpr int32_t kProgressLine = 2;
constexpr int32_t kPromptLine = 4;
constexpr const char* kMultiErrorTitle = "MultiAutotune Error";

// The tune types of the TOF pane, as the option buttons index them.
enum TofTuneType : int16_t {
    kCheckTune = 0,
    kQuickTune = 1,
    kStandardTune = 2,
    kSetDetectorGain = 3,
    kInitialTune = 4,
};

// The MCP and PMT amplifier setpoints.
constexpr int32_t kMCP = 68;
constexpr int32_t kPMT = 75;

// The fast-polarity-switching selector's positions.
constexpr int kFpsEnabled = 0;
constexpr int kFpsDisabled = 1;
// The mass-range selector's high mass range.
constexpr int kHighMassRange = 2;

std::string failureText(const VbError& error) {
    return std::string("Error while running multiple autotunes.") + kMultiCrLf + "Error[" +
           std::to_string(error.number()) + "]: " + error.description();
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

void zida_tunecntrl::connectMultipleAutotuneHandlers() {
    if (auto* start = form.findAs<CommandButton>("cmdStartTOFAutotunes"))
        start->Click.connect([this] { cmdStartTOFAutotunes_Click(); });
    for (int16_t index = 0; index <= 1; ++index)
        if (auto* repeat = form.findAs<CommandButton>("cmdRepeatTOFandQuadAutotunes(" +
                                                      std::to_string(index) + ")"))
            repeat->Click.connect([this, index] { cmdRepeatTOFandQuadAutotunes_Click(index); });
}

std::string zida_tunecntrl::tunePreferenceText(const char* name, bool reload) {
    Bstr value;
    tuneCheck(required(m_TunePrefs).GetTunePreference(Bstr(name), reload, &value));
    return value.str();
}

void zida_tunecntrl::launchOneAutotune(int16_t index) {
    if (m_launchNeeds.launchAutotune)
        m_launchNeeds.launchAutotune(index);
    else
        cmdAutotune_Click(index);
}

void zida_tunecntrl::cmdStartTOFAutotunes_Click() {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdStartTOFAutotunes_Click");
    try {
        m_bAutotuneInProgress = true;
        StorePreAutotuneInstrumentState("MultiAutotune");
        raiseErrorIfTriggered("cmdStartAutotune_Click");
        if (!TOFAutotuneSelectionIsValid()) {
            m_bAutotuneInProgress = false;
            return;
        }
        form.get<TextBox>("txtAutotuneStatus").setText("");
        if (!AskUserIfInstrumentStateIsAsIntended()) {
            m_bAutotuneInProgress = false;
            return;
        }
        m_bErrorPosted = false;
        m_bMultiAutotuneInProgress = true;
        EnableTuneUIFramesAndTabs(false, false);
        std::optional<VbError> failure;
        if (MultiAutotuneVeneer(failure)) {
            GenerateHiResCheckTuneReportForCorvanePerformanceTracking();
            RestorePreAutotuneInstrumentState("MultiAutotune", false);
            EnableTuneUIFramesAndTabs(true, false);
            EnsureProperPostAutotuneCalibrantSelection(true);
        } else {
            ignoringVbErrors([&] { RestorePreAutotuneInstrumentState("MultiAutotune", false); });
            ignoringVbErrors([&] { EnableTuneUIFramesAndTabs(true, false); });
            ignoringVbErrors([&] { EnsureProperPostAutotuneCalibrantSelection(true); });
            // The sequence flag is still set: the status window and the log only.
            PostStatusMessage(failureText(failure ? *failure : VbError(-1, "")), kErrorLine,
                              kMultiErrorTitle);
        }
        m_bMultiAutotuneInProgress = false;
        UpdateAllSetpoints(-999);
        m_bAutotuneInProgress = false;
    } catch (const VbError& error) {
        trace.TR_PRINT("Error[" + std::to_string(error.number()) +
                       "] in cmdStartTOFAutotunes_Click(): " + error.description());
        m_bMultiAutotuneInProgress = false;
        m_bAutotuneInProgress = false;
        m_bOKToSwitchContext = true;
        ignoringVbErrors([&] {
            if (Control* abort = form.find("cmdTOFTuneAbort"))
                abort->setVisible(false);
        });
        ignoringVbErrors([&] { RestorePreAutotuneInstrumentState("MultiAutotune", false); });
        ignoringVbErrors(
            [&] { PostStatusMessage(failureText(error), kErrorLine, kMultiErrorTitle); });
    }
}

int16_t zida_tunecntrl::selectedTOFTuneType() {
    OptionGroup& types = form.getOptionGroup("optTOFTuneType");
    for (int16_t index = kCheckTune; index <= kInitialTune; ++index)
        if (types.option(index).value())
            return index;
    return -1;
}

bool zida_tunecntrl::TOFAutotuneSelectionIsValid() {
    TraceObj trace;
    trace.TR_ENTRY(4, "TOFAutotuneSelectionIsValid");
    const int16_t type = selectedTOFTuneType();
    const bool positive = form.get<CheckBox>("chkTOFTunePolarity(0)").checked();
    const bool negative = form.get<CheckBox>("chkTOFTunePolarity(1)").checked();
    const CheckBox& fps = form.get<CheckBox>("chkTOFTunePolarity(2)");
    Bstr instrumentType;
    tuneCheck(required(m_Globals).InstrumentTypeString(&instrumentType));
    const std::string title = instrumentType.str() + " Tune";
    auto box = [&](const std::string& text) {
        showPrompt(text, title, PromptButtons::Ok, PromptIcon::None);
    };
    const bool allSources = form.get<CheckBox>("chkEnableAutotuneForAllSources").checked();
    if (!allSources &&
        (type == kSetDetectorGain || type == kStandardTune || type == kInitialTune) &&
        !IsAnAutotunableSourceOnTheInstrument()) {
        PostStatusMessage("Autotuning with a " + form.get<ComboBox>("SelectSourceType").text() +
                              " is not supported." + kMultiCrLf + "Please use a " +
                              GetListOfAutotunableSources() + " source." + kMultiCrLf +
                              "You can enable Autotuning with an unsupported source in the "
                              "Autotune tab.",
                          kPromptLine, "");
        return false;
    }
    if (type != kSetDetectorGain) {
        const bool none =
            fps.enabled() ? !positive && !negative && !fps.checked() : !positive && !negative;
        if (none) {
            box("Please select at least one polarity.");
            return false;
        }
    }
    if (type == kSetDetectorGain && tunePreferenceText("Enable1700mzTune", false) != "Yes" &&
        must(CInt(readSetpoint(sp::eenumLenOfTrans))) == 0) {
        box(std::string("Detector Gain cannot be run in Low Mass Range mode.") + kMultiCrLf +
            "Please switch to Standard Mass Range mode to run Set Detector Gain.");
        return false;
    }
    const bool positiveOnlyGain =
        tunePreferenceText("SDG_RunOnlyInPositiveAutotune", false) == "Yes";
    if (type == kSetDetectorGain && must(CInt(readSetpoint(sp::eTunePolarity))) == 1 &&
        positiveOnlyGain)
        box(std::string("Detector Gain requires positive Calibration Mix.") + kMultiCrLf +
            "If you need to install positive Calibration Mix, please do so now and press OK.");
    // The amplifier element the detector gain tune would switch.
    bool longTube = false;
    tuneCheck(m_Globals->ThisIsA160cmFlightTube(&longTube));
    int32_t element = kPMT;
    if (longTube) {
        element = must(CLng(tunePreferenceText("ElementToUseToKillIonBeamForSDG", true)));
    } else {
        double toggle = 0.0;
        tuneCheck(required(m_TuneParams)
                      .GetAutotuneLimitValue(Bstr("gainParams"), Bstr("AmpComponentToToggle"),
                                             false, &toggle));
        if (toggle == 1.0)
            element = kMCP;
    }
    const bool gainTuningType = (type == kInitialTune && !fps.checked()) || type == kStandardTune;
    if (gainTuningType && positiveOnlyGain && negative && !positive) {
        ComPtr<IQvlMSSetpoints> setpoints;
        tuneCheck(m_Globals->get_ISetpoints(setpoints.put()));
        Variant fallback;
        tuneCheck(required(setpoints).SetpointDefaultValue(element, &fallback));
        if (must(CDbl(readSetpoint(element))) == must(CDbl(fallback)))
            box(std::string("Detector Gain is not run in Negative Autotunes.") + kMultiCrLf +
                "To tune the detector, run a Positive Initial Autotune or a Set Detector Gain.");
    }
    return true;
}

bool zida_tunecntrl::MultiAutotuneVeneer(std::optional<VbError>& failure) {
    TraceObj trace;
    trace.TR_ENTRY(4, "MultiAutotuneVeneer");
    try {
        if (tunePreferenceText("TriggerError_MultiAutotuneVeneer", true) == "Yes") {
            trace.TR_PRINT("Raising error based on XML flag");
            raiseErrorIfTriggered("MultiAutotuneVeneer");
        }
        if (!WaitForZidaToBeReady(true))
            throw VbError(1, "");
        bool previousRan = false;
        m_bInstrumentStateEventsEnabled = false;

        const int16_t type = selectedTOFTuneType();
        const bool positive = form.get<CheckBox>("chkTOFTunePolarity(0)").checked();
        const bool negative = form.get<CheckBox>("chkTOFTunePolarity(1)").checked();
        const bool fps = form.get<CheckBox>("chkTOFTunePolarity(2)").checked();

        auto post = [&](const std::string& line) { PostStatusMessage(line, kProgressLine, ""); };
        auto pause = [&] { IfRequestedGiveUserOpportunityToSwapCalibrant(previousRan); };
        auto fpsStart = [&] {
            const bool before = must(CBool(readSetpoint(sp::eTunePolaritySwitch)));
            SetFastPolaritySwitchingSelection(true);
            DuringAutotuneEquilibrateForRunningFastPolaritySwitchingIfNeeded(before);
        };
        auto copyToFpsBanks = [&] {
            ComPtr<IQvlMSGeneral> general;
            tuneCheck(required(m_Globals).get_IGeneral(general.put()));
            // What the copy does is the configuration's business; its
            // answer changes nothing here.
            (void)required(general).CopyTuneValuesToFPSBanks();
        };
        auto waitForReady = [&] {
            if (!WaitForZidaToBeReady(true))
                throw VbError(1, "");
        };
        // One run: its running line, the steps, the tune, its completed line.
        auto run = [&](const std::string& what, auto&& steps, int16_t index) {
            post("Running " + what);
            steps();
            launchOneAutotune(index);
            post("Completed " + what);
            previousRan = true;
        };
        auto fixed = [&](int16_t polarity, bool withPause) {
            return [&, polarity, withPause] {
                SetFastPolaritySwitchingSelection(false);
                SetTunePolarityAndWait(polarity);
                if (withPause)
                    pause();
            };
        };
        auto switching = [&](int16_t polarity) {
            return [&, polarity] {
                SetTunePolarityAndWait(polarity);
                pause();
            };
        };

        switch (type) {
        case kCheckTune:
        case kQuickTune: {
            const std::string name = type == kCheckTune ? "Check Tune" : "Quick Tune";
            const int16_t index = type == kCheckTune ? 3 : 2;
            if (positive)
                run("TOF " + name + " in Positive Polarity", fixed(0, false), index);
            if (negative)
                run("TOF " + name + " in Negative Polarity", fixed(1, true), index);
            if (fps) {
                fpsStart();
                run("TOF " + name + " in Fast Polarity Switching Positive Polarity", switching(0),
                    index);
                run("TOF " + name + " in Fast Polarity Switching Negative Polarity", switching(1),
                    index);
            }
            break;
        }
        case kStandardTune: {
            if (positive)
                run("TOF Standard Tune in Positive Polarity", fixed(0, false), 1);
            if (negative)
                run("TOF Standard Tune in Negative Polarity", fixed(1, true), 1);
            if (fps) {
                fpsStart();
                copyToFpsBanks();
                const std::string polarities = tunePreferenceText("FPS_PolaritiesToTune", false);
                auto settled = [&](int16_t polarity) {
                    return [&, polarity] {
                        SetTunePolarityAndWait(polarity);
                        tunePumpingPause(500);
                        waitForReady();
                        pause();
                    };
                };
                if (polarities != "Neg")
                    run("TOF Standard Fast Polarity Switching Tune in Positive Polarity",
                        settled(0), 10);
                if (polarities != "Pos")
                    run("TOF Fast Polarity Switching Tune in Negative Polarity", settled(1), 10);
            }
            break;
        }
        case kSetDetectorGain: {
            post("Running TOF Set Detector Gain");
            SetFastPolaritySwitchingSelection(false);
            auto gain = [&](int16_t polarity) {
                SetTunePolarityAndWait(polarity);
                launchOneAutotune(4);
                post(polarity == 0 ? "Completed TOF Set Detector Gain in Positive Mode"
                                   : "Completed TOF Set Detector Gain in Negative Mode");
                previousRan = true;
            };
            if (tunePreferenceText("SDG_RunOnlyInPositiveAutotune", false) == "Yes") {
                gain(0);
            } else {
                if (positive)
                    gain(0);
                if (negative)
                    gain(1);
            }
            break;
        }
        case kInitialTune: {
            if (fps) {
                // All four, whatever the polarity boxes say.
                run("TOF Initial Tune in Positive Polarity", fixed(0, false), 5);
                run("TOF Initial Tune in Negative Polarity", fixed(1, true), 5);
                fpsStart();
                copyToFpsBanks();
                run("TOF Fast Polarity Switching Tune in Positive Polarity", switching(0), 10);
                run("TOF Fast Polarity Switching Tune in Negative Polarity", switching(1), 10);
            } else {
                if (positive)
                    run("TOF Initial Tune in Positive Polarity", fixed(0, false), 5);
                if (negative)
                    run("TOF Initial Tune in Negative Polarity", fixed(1, true), 5);
            }
            break;
        }
        default:
            break;
        }
        m_bInstrumentStateEventsEnabled = true;
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT("MultiAutotuneVeneer errorHandler");
        m_bOKToSwitchContext = true;
        failure = error;
        return false;
    }
}

void zida_tunecntrl::IfRequestedGiveUserOpportunityToSwapCalibrant(bool bPreviousTuneRan) {
    TraceObj trace;
    trace.TR_ENTRY(4, "IfRequestedGiveUserOpportunityToSwapCalibrant");
    if (!bPreviousTuneRan || !form.get<CheckBox>("chkPauseForCalibrantSwap").checked())
        return;
    bool vrq = false;
    tuneCheck(required(m_Globals).ShouldEnableVortalineTechnology(&vrq));
    if (must(CInt(readSetpoint(sp::eTunePolarity))) == 1 && vrq)
        return;
    ComPtr<IMSControl> control;
    tuneCheck(m_Globals->get_IControl(control.put()));
    ::ACQ_CalibrateSolution bottle = Calibrate_None;
    tuneCheck(required(control).get_CalibrateSolution(&bottle));
    tuneCheck(control->put_CalibrateSolution(Calibrate_None));
    showPrompt(std::string("The previous autotune has completed.  The next autotune is about to "
                           "start.") +
                   kMultiCrLf +
                   "If you need to change your calibrant solution, please do so now and press "
                   "'OK'.",
               "", PromptButtons::Ok, PromptIcon::None);
    tuneCheck(control->put_CalibrateSolution(bottle));
}

void zida_tunecntrl::SetFastPolaritySwitchingSelection(bool bEnable) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetFastPolaritySwitchingSelection");
    const bool saved = m_bInstrumentStateEventsEnabled;
    m_bInstrumentStateEventsEnabled = false;
    ComboBox& selector = form.get<ComboBox>("cmbInstrumentStateValue(3)");
    const int target = bEnable ? kFpsEnabled : kFpsDisabled;
    if (selector.listIndex() == target) {
        m_bInstrumentStateEventsEnabled = saved;
        return;
    }
    try {
        selector.setListIndex(target);
        WriteInstrumentStateToDriver();
    } catch (const VbError&) {
        m_bInstrumentStateEventsEnabled = saved;
        throw;
    }
    m_bInstrumentStateEventsEnabled = saved;
}

void zida_tunecntrl::SetTunePolarityAndWait(int16_t polarity) {
    TraceObj trace;
    trace.TR_ENTRY(4, "SetTunePolarityAndWait");
    writeSetpoint(sp::eTunePolarity, Variant(polarity));
    if (!WaitForZidaToBeReady(true))
        throw VbError(1, "");
}

void zida_tunecntrl::GenerateHiResCheckTuneReportForCorvanePerformanceTracking() {
    TraceObj trace;
    trace.TR_ENTRY(4, "GenerateHiResCheckTuneReportForCorvanePerformanceTracking");
    try {
        if (tunePreferenceText("GenerateHiResCheckTuneAfter2GHzTune", true) != "Yes")
            return;
        auto waitForReady = [&] {
            if (!WaitForZidaToBeReady(true))
                throw VbError(1, "");
        };
        trace.TR_PRINT("Generating TOF Check Tune in HiRes");
        waitForReady();
        trace.TR_PRINT("Switching GainChannelSelect to 0");
        writeSetpoint(sp::eGainChannelSelect, Variant(int16_t{0}));
        waitForReady();
        trace.TR_PRINT("Setting BinWidth");
        writeSetpoint(sp::eBinWidth, Variant(int16_t{3}));
        tunePumpingPause(1000);
        trace.TR_PRINT("Setting PeakPicking on");
        writeSetpoint(sp::ePeakPicking, Variant::fromBool(true));
        tunePumpingPause(1000);
        waitForReady();
        PostStatusMessage("Running TOF Check Tune in Positive Polarity in HiRes", kProgressLine,
                          "");
        SetFastPolaritySwitchingSelection(false);
        writeSetpoint(sp::eTunePolarity, Variant(int16_t{0}));
        launchOneAutotune(3);
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in GenerateHiResCheckTuneReportForCorvanePerformanceTracking(): " +
                       error.description());
    }
}

void zida_tunecntrl::cmdRepeatTOFandQuadAutotunes_Click(int16_t Index) {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdRepeatTOFandQuadAutotunes_Click");
    TextBox& count = form.get<TextBox>("txtNumberRepeatAutotunes");
    if (!IsNumeric(count.text()) || must(CDbl(count.text())) < 0) {
        showPrompt("Please enter value non-negative number.", "", PromptButtons::Ok,
                   PromptIcon::None);
        return;
    }
    // The box is read again at each pass: a number typed during the passes
    // limits them; a text that is no number any more ends them.
    auto limit = [&] { return must(CLng(count.text())); };
    try {
        int32_t pass = limit() == 0 ? -1 : 0;
        while (pass < limit()) {
            StorePreAutotuneInstrumentState("MultiAutotune");
            form.get<TextBox>("txtAutotuneStatus").setText("");
            m_bErrorPosted = false;
            m_bMultiAutotuneInProgress = true;
            ComPtr<IMSControl> control;
            tuneCheck(required(m_Globals).get_IControl(control.put()));
            ::ACQ_CalibrateSolution bottle = Calibrate_None;
            tuneCheck(required(control).get_CalibrateSolution(&bottle));
            EnableTuneUIFramesAndTabs(false, false);
            std::optional<VbError> failure;
            const bool ran = MultiAutotuneVeneer(failure);
            m_bMultiAutotuneInProgress = false;
            if (ran) {
                GenerateHiResCheckTuneReportForCorvanePerformanceTracking();
                if (Index == 1) {
                    PostStatusMessage("Running Quad Initial Tune in Positive Polarity",
                                      kProgressLine, "");
                    SetFastPolaritySwitchingSelection(false);
                    SetTunePolarityAndWait(0);
                    launchOneAutotune(8);
                    PostStatusMessage("Running Quad Initial Tune in Negative Polarity",
                                      kProgressLine, "");
                    SetTunePolarityAndWait(1);
                    launchOneAutotune(8);
                }
                SetCDSState(static_cast<int16_t>(bottle), true);
                RestorePreAutotuneInstrumentState("MultiAutotune", false);
                EnableTuneUIFramesAndTabs(true, false);
                EnsureProperPostAutotuneCalibrantSelection(false);
            } else {
                ignoringVbErrors([&] { SetCDSState(static_cast<int16_t>(bottle), true); });
                ignoringVbErrors(
                    [&] { RestorePreAutotuneInstrumentState("MultiAutotune", false); });
                ignoringVbErrors([&] { EnableTuneUIFramesAndTabs(true, false); });
                ignoringVbErrors([&] { EnsureProperPostAutotuneCalibrantSelection(false); });
                ignoringVbErrors([&] {
                    PostStatusMessage(failureText(failure ? *failure : VbError(-1, "")), kErrorLine,
                                      kMultiErrorTitle);
                });
            }
            ignoringVbErrors([&] { UpdateAllSetpoints(-999); });
            if (limit() > 0)
                ++pass;
        }
    } catch (const VbError& error) {
        trace.TR_PRINT("Error[" + std::to_string(error.number()) +
                       "] in cmdRepeatTOFandQuadAutotunes_Click(): " + error.description());
        m_bMultiAutotuneInProgress = false;
        ignoringVbErrors(
            [&] { PostStatusMessage(failureText(error), kErrorLine, kMultiErrorTitle); });
    }
}

void zida_tunecntrl::CalibrateIfNeededBeforeAutotune(int16_t tuneIndex) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CalibrateIfNeededBeforeAutotune");
    if (tuneIndex == 3)
        return;
    try {
        const bool okToFail = tuneIndex == 5;
        const std::vector<double> masses = defaultMassListOfTuneSource();
        std::vector<double> times;
        const ComPtr<IQvlTskMTCalc> result =
            callCalibrator(3, masses, times, true, false, kCalibratorValueNotGiven, okToFail);
        if (!result && !okToFail)
            rethrowCalibratorError();
    } catch (const VbError& error) {
        m_bOKToSwitchContext = true;
        trace.TR_PRINT("Error[" + std::to_string(error.number()) + "]: " + error.description() +
                       " in CalibrateIfNeededBeforeAutotune()");
        throw;
    }
}

std::string zida_tunecntrl::GetListOfAutotunableSources() {
    TraceObj trace;
    trace.TR_ENTRY(9, "GetListOfAutotunableSources");
    try {
        Bstr model;
        tuneCheck(required(m_Globals).GetInstrumentModelString(&model));
        std::string list = "Dual ESI";
        if (startsWith(model.str(), "R4807"))
            list += " or Dual VRQ ESI";
        else if (startsWith(model.str(), "R4803") || model.str() == "R4704A")
            list += ", VRQ ESI, or Dual VRQ ESI";
        return list;
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in GetListOfAutotunableSources(): " + error.description());
        throw;
    }
}

void zida_tunecntrl::EnableAutotuneButtonsForInstrumentState() {
    TraceObj trace;
    trace.TR_ENTRY(9, "EnableAutotuneButtonsForInstrumentState");
    const ComboBox* fpsSelector = form.findAs<ComboBox>("cmbInstrumentStateValue(3)");
    const bool fpsOff = fpsSelector && fpsSelector->listIndex() == kFpsDisabled;
    if (Control* check = form.find("cmdAutotune(7)"))
        setEnabledUnlessLocked(*check, fpsOff && !m_bAutotuneInProgress);
    const bool allowQuad =
        fpsOff && IsAnAutotunableSourceOnTheInstrument() && !m_bComplianceModeActive;
    for (const char* name : {"cmdAutotune(6)", "cmdAutotune(8)"})
        if (Control* quad = form.find(name))
            setEnabledUnlessLocked(*quad, allowQuad && !m_bAutotuneInProgress);
    if (!allowQuad)
        return;
    const ComboBox* range = form.findAs<ComboBox>("cmbInstrumentStateValue(2)");
    const bool allowFullTOF =
        form.get<CheckBox>("chkEnableAutotuneForAllInstrumentModes").checked() ||
        (must(CInt(readSetpoint(sp::eGainChannelSelect))) == 3 &&
         must(CInt(readSetpoint(sp::eBinWidth))) == 2 &&
         !(range && range->listIndex() == kHighMassRange));
    EnableAutotuneTypesForInstrumentMode(allowFullTOF);
}
