// The instrument state around an autotune: the operator's state kept and
// put back (with a mass-axis calibration after a quadrupole tune), the
// setpoints a tune needs, the calibrant bottle before and after, and the
// common end of a launch with the archive copy of "Autotune.tun" and the
// post-autotune hook, a command line started detached and never waited for.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "Vemmacor.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "tuneFiles.h"
#include "tuneTime.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;

namespace {

std::string stateText(const std::string& context, const PreAutotuneInstrumentState& state) {
    return "[" + context + ", " + std::to_string(state.samplingRate) + ", " +
           (state.highResEnabled ? "True" : "False") + ", " +
           std::to_string(state.gainChannelSelect) + "]";
}

// The hook's command line through the shell, in a session of its own with
// its streams on /dev/null. An intermediate child forks the shell and exits
// at once; it is reaped here, and the shell, now a child of init, is reaped
// there: nothing is left to wait for.
int spawnDetached(const std::string& command) {
    const pid_t first = fork();
    if (first < 0)
        return -1;
    if (first == 0) {
        const int devNull = open("/dev/null", O_RDWR);
        if (devNull >= 0) {
            dup2(devNull, 0);
            dup2(devNull, 1);
            dup2(devNull, 2);
            if (devNull > 2)
                close(devNull);
        }
        const pid_t second = fork();
        if (second == 0) {
            setsid();
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        _exit(second < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

void zida_tunecntrl::StorePreAutotuneInstrumentState(const std::string& strContext) {
    TraceObj trace;
    trace.TR_ENTRY(4, "StorePreAutotuneInstrumentState");
    try {
        raiseErrorIfTriggered("StorePreAutotuneInstrumentState");
        PreAutotuneInstrumentState* record = strContext == "Autotune"        ? &m_AutotuneState
                                             : strContext == "MultiAutotune" ? &m_MultiAutotuneState
                                                                             : nullptr;
        if (!record)
            return;
        record->massRange = must(CInt(readSetpoint(sp::eenumLenOfTrans)));
        record->samplingRate = must(CInt(readSetpoint(sp::eBinWidth)));
        record->highResEnabled = must(CBool(readSetpoint(sp::ePeakPicking)));
        record->gainChannelSelect = must(CInt(readSetpoint(sp::eGainChannelSelect)));
        record->stored = true;
        trace.TR_PRINT("Storing Instrument state [strContext, SampleRate, HighResEnabled, "
                       "GainChannelSelect] = " +
                       stateText(strContext, *record));
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in StorePreAutotuneInstrumentState(): " + error.description());
        throw;
    }
}

void zida_tunecntrl::RestorePreAutotuneInstrumentState(const std::string& strContext,
                                                       bool bCalibrate) {
    TraceObj trace;
    trace.TR_ENTRY(4, "RestorePreAutotuneInstrumentState");
    try {
        PreAutotuneInstrumentState* record = nullptr;
        if (strContext == "MultiAutotune") {
            record = &m_MultiAutotuneState;
        } else if (strContext == "Autotune" && m_bMultiAutotuneInProgress) {
            trace.TR_PRINT("This is a MultiAutotune context, but with a parameter that IDs a \"" +
                           strContext + "\" context.");
            record = &m_MultiAutotuneState;
        } else if (strContext == "Autotune") {
            record = &m_AutotuneState;
        }
        if (record && !record->stored) {
            // Nothing was kept: zeros would reach the driver as a state.
            trace.TR_PRINT("No instrument state stored for \"" + strContext +
                           "\"; nothing restored");
            record = nullptr;
        }
        if (record) {
            trace.TR_PRINT("Restoring Instrument state [strContext, SampleRate, HighResEnabled, "
                           "GainChannelSelect] = " +
                           stateText(strContext, *record));
            m_bInstrumentStateEventsEnabled = false;
            if (ComboBox* range = form.findAs<ComboBox>("cmbInstrumentStateValue(2)"))
                range->setListIndex(record->massRange);
            UpdateUIAndUIStateVariablesForInstrumentState(sp::eBinWidth, record->samplingRate);
            UpdateUIAndUIStateVariablesForInstrumentState(sp::ePeakPicking,
                                                          record->highResEnabled ? -1.0 : 0.0);
            UpdateUIAndUIStateVariablesForInstrumentState(sp::eGainChannelSelect,
                                                          record->gainChannelSelect);
            m_bInstrumentStateEventsEnabled = true;
        }
        if (!m_bInDDNotificationHandler)
            WriteInstrumentStateToDriver();
        if (!bCalibrate)
            return;
        // The default calibrants of the tune source, ten spectra, the
        // calibrator's own weighting and peak window.
        const std::vector<double> masses = defaultMassListOfTuneSource();
        Bstr quickName, quick;
        tuneCheck(required(m_Globals).GetQuickCalibOnlyXMLFlagName(&quickName));
        tuneCheck(required(m_TunePrefs).GetTunePreference(quickName, true, &quick));
        std::vector<double> times;
        const ComPtr<IQvlTskMTCalc> result = callCalibrator(10, masses, times, quick.str() == "Yes",
                                                            false, kCalibratorValueNotGiven);
        if (!result)
            rethrowCalibratorError();
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in RestorePreAutotuneInstrumentState(): " + error.description());
        throw;
    }
}

void zida_tunecntrl::InitSetpointEnvironmentRequiredForAutotune(int16_t Index) {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitSetpointEnvironmentRequiredForAutotune");
    const bool isQuadTune = Index == 6 || Index == 7 || Index == 8;
    const bool isCheckTune = Index == 3 || Index == 7;
    const bool initTOFTune = Index == 5;
    const bool isInitialQuadTune = Index == 8;
    auto flag = [](bool b) { return std::string(b ? "True" : "False"); };
    try {
        trace.TR_PRINT("[IsQuadTune, IsCheckTune, InitTOFTune] = [" + flag(isQuadTune) + ", " +
                       flag(isCheckTune) + ", " + flag(initTOFTune) + "]");
        // A write the driver refuses names its setpoint.
        auto put = [&](int32_t index, const Variant& value) {
            try {
                writeSetpoint(index, value);
            } catch (const VbError& refused) {
                throw VbError(refused.number(),
                              refused.description() + " (setpoint " + std::to_string(index) + ")");
            }
        };
        auto preference = [&](const char* name) {
            Bstr value;
            tuneCheck(required(m_TunePrefs).GetTunePreference(Bstr(name), true, &value));
            return value.str();
        };
        ComPtr<IQvlMSSetpoints> setpoints;
        tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
        auto defaultOf = [&](int32_t index) {
            Variant value;
            tuneCheck(required(setpoints).SetpointDefaultValue(index, &value));
            return value;
        };
        auto optionSupported = [&](int32_t option) {
            Variant name;
            tuneCheck(m_Globals->get_MSOptionDecoder(option, &name));
            bool supported = false;
            tuneCheck(m_Globals->CurrentConfigurationSupportsThisMSOption(Bstr(must(CStr(name))),
                                                                          &supported));
            return supported;
        };
        // 1. The multimode source runs mixed.
        if (GetSelectedIonSource() == 4) {
            ComboBox& mmi = form.get<ComboBox>("SelectMMI");
            if (mmi.text() != "MIXED")
                mmi.setListIndex(2);
        }
        // 2.
        traced(4, "ResetEnergyOffets");
        put(sp::eTuneCollisionEnergy, Variant(0.0));
        // 3. The mass-range boxes show the defaults of the current choice.
        const int16_t choice = must(CInt(readSetpoint(sp::eenumLenOfTrans)));
        const std::vector<double> defaultMins = realsOfArray(defaultOf(sp::eTuneMinRangeEx));
        const std::vector<double> defaultMaxs = realsOfArray(defaultOf(sp::eTuneMaxRangeEx));
        auto at = [](const std::vector<double>& values, int16_t i) {
            if (i < 0 || static_cast<size_t>(i) >= values.size())
                throw VbError(9, "Subscript out of range");
            return values[static_cast<size_t>(i)];
        };
        m_bInstrumentStateEventsEnabled = false;
        form.get<TextBox>("txtAdvancedMS2Value(2)").setText(CStr(at(defaultMins, choice)));
        form.get<TextBox>("txtAdvancedMS2Value(3)").setText(CStr(at(defaultMaxs, choice)));
        // 4. Quadrupole tunes.
        if (isQuadTune) {
            if (preference("AllowQuadProfilingAtCurrentSamplingRate") == "No") {
                UpdateUIAndUIStateVariablesForInstrumentState(sp::eBinWidth, 1.0);
                WriteInstrumentStateToDriver();
            }
            trace.TR_PRINT("Ensuring FPS is disabled");
            if (optionSupported(9)) {
                trace.TR_PRINT("Ensuring FPS is disabled");
                put(sp::eTunePolaritySwitch, Variant::fromBool(false));
            }
            trace.TR_PRINT("Ensuring AAA doesn't interfere with abundances");
            double fragmentor = 0.0;
            tuneCheck(required(m_TuneLibFunctions).GetDefaultFragmentorValue(&fragmentor));
            put(sp::eTuneFragmentor, Variant(fragmentor));
        }
        m_bInstrumentStateEventsEnabled = true;
        // 5. The initial TOF tune runs on the default mass range.
        int16_t reset = choice;
        if (initTOFTune && preference("EnableAutotuneForAllInstrumentModes") == "No") {
            reset = must(CInt(defaultOf(sp::eenumLenOfTrans)));
            put(sp::eenumLenOfTrans, Variant(reset));
        }
        // 6. The limits of that choice back to their defaults (of the
        // current choice when the range was not reset).
        const Variant minValue = readSetpoint(sp::eTuneMinRangeEx);
        const Variant maxValue = readSetpoint(sp::eTuneMaxRangeEx);
        std::vector<double> mins = realsOfArray(minValue);
        std::vector<double> maxs = realsOfArray(maxValue);
        if (!mins.empty() && !maxs.empty()) {
            if (reset >= 0 && static_cast<size_t>(reset) < mins.size())
                mins[static_cast<size_t>(reset)] = at(defaultMins, reset);
            if (reset >= 0 && static_cast<size_t>(reset) < maxs.size())
                maxs[static_cast<size_t>(reset)] = at(defaultMaxs, reset);
        }
        // 7. The slicer position of the initial TOF tune.
        if (initTOFTune) {
            double cur = 0.0;
            tuneCheck(
                required(m_TuneLibFunctions).GetMSSetpointValueByIdx(sp::eSlicerPosition, &cur));
            bool high = false;
            tuneCheck(m_TuneLibFunctions->IsSlicerPosHighResolution(&high));
            double ignored = 0.0;
            if (!high) {
                double narrow = 0.0;
                tuneCheck(required(m_TuneParams)
                              .GetManualTuneValue(Bstr("IndexedSlicer"),
                                                  Bstr("MostRecentNarrowPosition"), true, &narrow));
                tuneCheck(m_TuneLibFunctions->SetMSSetpointValueByIdx(sp::eSlicerPosition, narrow,
                                                                      0, 0, false, &ignored));
                cur = narrow;
            }
            ComPtr<IMSControl> control;
            tuneCheck(m_Globals->get_IControl(control.put()));
            Variant runtimes;
            tuneCheck(required(control).get_SlicerRuntime(&runtimes));
            const std::vector<double> hours = realsOfArray(runtimes);
            auto hoursAt = [&](double position) {
                return at(hours, static_cast<int16_t>(2 * must(CInt(position))));
            };
            double limit = 0.0;
            tuneCheck(required(m_TuneParams)
                          .GetAutotuneLimitValue(Bstr("Limits"),
                                                 Bstr("InitTOFTune_MaxRunTimeOnSlicerPos_hrs"),
                                                 false, &limit));
            if (hoursAt(cur) > limit) {
                double clean = 0.0;
                tuneCheck(m_TuneLibFunctions->SeekNextAvailableCleanSlicerPosForTune(&clean));
                if (hoursAt(clean) > limit) {
                    const double position = must(CDbl(defaultOf(sp::eSlicerPosition)));
                    const PromptAnswer answer = showPrompt(
                        "All Slicer Positions have been used more than suggested for use with "
                        "Autotune.\r\nClick OK to proceed with default Slicer Position (" +
                            CStr(position) + ")",
                        "Slicer Position", PromptButtons::OkCancel, PromptIcon::Warning);
                    if (answer == PromptAnswer::Cancel)
                        throw VbError(1, "Autotune cancelled");
                    tuneCheck(m_TuneLibFunctions->SetMSSetpointValueByIdx(
                        sp::eSlicerPosition, position, 0, 0, false, &ignored));
                } else {
                    const PromptAnswer answer = showPrompt(
                        "Initial TOF Tune only needs to run infrequently.\r\nWe suggest you use a "
                        "Slicer Position with minimal usage.\r\nTune the instrument using Slicer "
                        "Position " +
                            CStr(clean) +
                            ", which has had minimal usage?\r\n\r\nClick Yes to tune "
                            "with Slicer Position " +
                            CStr(clean) + ".\r\nClick No to tune with current Slicer Position (" +
                            CStr(cur) + ").\r\nClick Cancel to quit tune.",
                        "Slicer Position", PromptButtons::YesNoCancel, PromptIcon::Information);
                    if (answer == PromptAnswer::Cancel)
                        throw VbError(1, "Autotune cancelled");
                    if (answer == PromptAnswer::Yes)
                        tuneCheck(m_TuneLibFunctions->SetMSSetpointValueByIdx(
                            sp::eSlicerPosition, clean, 0, 0, false, &ignored));
                }
            }
        }
        // 8. Dual or low gain at 2 GHz goes to high gain.
        if (!isCheckTune && optionSupported(4) && must(CDbl(readSetpoint(sp::eBinWidth))) == 2.0 &&
            must(CDbl(readSetpoint(sp::eGainChannelSelect))) != 0.0) {
            put(sp::eGainChannelSelect, Variant(int16_t{1}));
            UpdateUIAndUIStateVariablesForInstrumentState(sp::eGainChannelSelect, 1.0);
        }
        // 9. The limit arrays.
        if (mins.empty() || maxs.empty()) {
            showPrompt("vMinRange or vMaxRange from DD is empty", "", PromptButtons::Ok);
        } else {
            for (size_t i = 0; i < mins.size() && i < maxs.size(); ++i) {
                trace.TR_PRINT("Inside loop, index1 =  " + std::to_string(i));
                trace.TR_PRINT("vMinRange(index1) =  " + CStr(mins[i]));
                trace.TR_PRINT("vMaxRange(index1) =  " + CStr(maxs[i]));
            }
            maxs.resize(mins.size());
            put(sp::eTuneMinRangeEx, realArray(mins));
            put(sp::eTuneMaxRangeEx, realArray(maxs));
        }
        // 10 - 12.
        bool qtof = false;
        tuneCheck(m_Globals->ThisIsAQTOF(&qtof));
        if (qtof && !isQuadTune)
            put(sp::eScint, Variant(0.0));
        if (initTOFTune || isInitialQuadTune) {
            // Boolean setpoints: the driver takes False, not the number 0.
            put(sp::eLens2DCTableEnabled, Variant::fromBool(false));
            put(sp::eLens2RFTableEnabled, Variant::fromBool(false));
        }
        put(sp::eLens2RFV, Variant(0.0));
        // 13, 14.
        SetDefaultScanRate();
        if (initTOFTune)
            tuneCheck(InitializeSourceParameterAndCellGasSetpointValues());
    } catch (const VbError& error) {
        m_bInstrumentStateEventsEnabled = true;
        trace.TR_PRINT("Error[" + std::to_string(error.number()) + "]: " + error.description());
        throw;
    }
}

// The bottle the calibrant delivery system is to use, unless the panel is
// initialising, "Disable CDS" is checked, bottle B is asked for with the
// Dravelle source, or the driver has it already: the LC flow goes to waste
// first; bottle B may need the instrument ready and adjusted abundances.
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
        auto adjusting = [&] {
            const CheckBox* adjust = form.findAs<CheckBox>("chkAdjustAbundancesEnable");
            if (bottle != Calibrate_B || !adjust || !adjust->checked())
                return false;
            double lessArt = 0.0;
            tuneCheck(required(m_TuneParams)
                          .GetAutotuneLimitValue(Bstr("Calibration"),
                                                 Bstr("AbundanceReductionTechnology_LessArt"),
                                                 false, &lessArt));
            return lessArt == 0.0;
        };
        if (adjusting() && !WaitForZidaToBeReady(true))
            throw VbError(1, "User Cancelled");
        form.getOptionGroup("optDivertValveValue").select(0);
        tuneCheck(control->put_CalibrateSolution(static_cast<::ACQ_CalibrateSolution>(bottle)));
        if (adjusting()) {
            if (!WaitForZidaToBeReady(true))
                throw VbError(1, "User Cancelled");
            const CheckBox* adjust = form.findAs<CheckBox>("chkAdjustAbundancesEnable");
            if (adjust && adjust->checked() && m_launchNeeds.autoAdjustAbundances &&
                !m_launchNeeds.autoAdjustAbundances()) {
                trace.TR_PRINT("AutoAdjustAbundances() returned false; throwing exception");
                throw VbError(1, "User Cancelled");
            }
        }
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in SetCDSState(): " + error.description());
        throw;
    }
}

bool zida_tunecntrl::EnsureProperPreAutotuneCalibrantSelection() {
    TraceObj trace;
    trace.TR_ENTRY(4, "EnsureProperPreAutotuneCalibrantSelection");
    bool result = false;
    try {
        ComPtr<IMSControl> control;
        tuneCheck(required(m_Globals).get_IControl(control.put()));
        ::ACQ_CalibrateSolution current = Calibrate_None;
        tuneCheck(required(control).get_CalibrateSolution(&current));
        if (current == Calibrate_B)
            return true;
        if (form.get<CheckBox>("chkIgnoreCalibB").checked())
            return false;
        tuneCheck(control->put_LCStreamToMS(0));
        tuneCheck(control->put_CalibrateSolution(Calibrate_B));
        result = WaitForZidaToBeReady(true);
    } catch (const VbError& error) {
        trace.TR_PRINT(" Error in EnsureProperPreAutotuneCalibrantSelection()");
        try {
            ReportError(error.number(), error.description(), false, true, true);
        } catch (const VbError&) {
        }
    }
    return result;
}

void zida_tunecntrl::EnsureProperPostAutotuneCalibrantSelection(bool bForce) {
    TraceObj trace;
    trace.TR_ENTRY(4, "EnsureProperPostAutotuneCalibrantSelection");
    try {
        if (m_bMultiAutotuneInProgress && !bForce)
            return;
        if (form.get<CheckBox>("chkCDSToNoneAfterAutotune").checked()) {
            if (form.get<CheckBox>("chkIgnoreCalibB").checked())
                return;
            trace.TR_PRINT("Switching CDS to None by user request");
            ComPtr<IMSControl> control;
            tuneCheck(required(m_Globals).get_IControl(control.put()));
            tuneCheck(required(control).put_LCStreamToMS(-1));
            tuneCheck(control->put_CalibrateSolution(Calibrate_None));
        } else {
            trace.TR_PRINT(
                "Calibrant Valve NOT being switched post-Autotune (leaving CalB selected)");
        }
    } catch (const VbError& error) {
        trace.TR_PRINT(" Error in EnsureProperPostAutotuneCalibrantSelection()");
        try {
            ReportError(error.number(), error.description(), false, true, true);
        } catch (const VbError&) {
        }
    }
}

void zida_tunecntrl::PostAutotuneCleanup(int16_t Index, CheckValue savedAdjustAbundances,
                                         bool tuneEnded) {
    TraceObj trace;
    trace.TR_ENTRY(4, "PostAutotuneCleanup");
    const bool quad = Index >= 6 && Index <= 8;
    auto restoreQuadAMU = [&](bool restore) {
        if (m_launchNeeds.restoreQuadAMUInUIAfterAutotune)
            m_launchNeeds.restoreQuadAMUInUIAfterAutotune(restore);
        else
            traced(4, "RestoreQuadAMUInUIAfterAutotune");
    };
    try {
        m_bAutotuneInProgress = false;
        if (Control* abort = form.find("cmdTOFTuneAbort"))
            abort->setVisible(false);
        raiseErrorIfTriggered("PostAutotuneCleanup");
        StopCalibrationProgressBar();
        EnableAutotuneButtonsForInstrumentState();
        if (quad) {
            if (CheckBox* adjust = form.findAs<CheckBox>("chkAdjustAbundancesEnable")) {
                const bool was = m_bUIInitialized;
                m_bUIInitialized = false;
                adjust->setValue(savedAdjustAbundances);
                m_bUIInitialized = was;
            }
            restoreQuadAMU(true);
            traced(4, "UpdateIsoWindowSetpointsFromTuneParams");
        }
        if (Index != 3 && Index != 7 && tuneEnded) {
            const std::string folder = must(tuneFolder());
            const TuneLocalTime now = tuneLocalTime();
            const std::filesystem::path archive =
                tunePath(folder + "\\Logfiles\\Autotun_" + tuneDateText(now) + "_" +
                         tuneTimeText(now) + ".tun");
            std::error_code failed;
            std::filesystem::create_directories(archive.parent_path(), failed);
            std::filesystem::copy_file(tunePath(folder + "\\Autotune.tun"), archive,
                                       std::filesystem::copy_options::overwrite_existing, failed);
            // A tune whose save failed was reported by the save; its missing
            // copy must not leave the panel disabled.
            if (failed)
                trace.TR_PRINT("No archive copy of Autotune.tun: " + failed.message());
        }
        EnsureProperPostAutotuneCalibrantSelection(false);
        trace.TR_PRINT("Setting m_objAutotune = Nothing");
        releaseAutotune();
        CallPostAutotuneHook();
        EnableTuneUIFramesAndTabs(true, false);
        m_bOKToSwitchContext = true;
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) + "]: " + error.description());
        if (Control* abort = form.find("cmdTOFTuneAbort"))
            abort->setVisible(false);
        try {
            StopCalibrationProgressBar();
            EnableAutotuneButtonsForInstrumentState();
        } catch (const VbError&) {
        }
        m_bOKToSwitchContext = true;
        try {
            restoreQuadAMU(quad);
        } catch (const VbError&) {
        }
        throw;
    }
}

void zida_tunecntrl::CallPostAutotuneHook() {
    TraceObj trace;
    trace.TR_ENTRY(4, "CallPostAutotuneHook");
    const VbResult<std::string> folder = tuneFolder();
    if (!folder)
        return;
    const std::string hook = tunePath(folder.value() + "\\PostAutotuneHook.txt");
    std::error_code missing;
    if (!std::filesystem::exists(hook, missing))
        return;
    trace.TR_PRINT("Starting the post-autotune hook program with " + hook);
    std::ifstream file(hook);
    std::string line;
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) {
        trace.TR_PRINT("The hook's first line is empty; nothing started");
        return;
    }
    trace.TR_PRINT("Hook command: " + line);
    const int spawned = spawnDetached(line);
    trace.TR_PRINT("Hook started: " + std::string(spawned == 0 ? "yes" : "no") + " (result " +
                   std::to_string(spawned) + ")");
}
