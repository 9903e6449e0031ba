// The TOF mass calibration run of the calibration page: the selected
// calibrant masses, the instrument prepared (default acquisition rate, a
// settling pause, calibrant bottle B, readiness, the abundance adjustment),
// the calibrant peak check, the calibration library's calibrator called on
// this thread with its status event, and the report, whose refusal (or any
// failure) puts the driver's previous calibration back. Also the pattern
// calibrator, the default acquisition rate, the panel-wide progress bar and
// the "Calibrating..." animation. On the user-interface thread; the waits
// sleep a second at a time and pump the thread's messages, so the abort
// button and the timers act meanwhile.
#include <cmath>
#include <limits>

#include "QuadTune.h"
#include "Vemmacor.h"
#include "calibration/frmCalibrationReport.h"
#include "modTraceUtils.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"
#include "uiServices.h"
#include "usedCalibrants.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

#include "connectionPoint.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;

namespace {

constexpr int16_t kRunPeakWindowBox = 8;
constexpr int32_t kNoIonsFound = -2147220972; // 0x80040214
constexpr int16_t kBottleB = 2;
constexpr int32_t kTwoGigahertz = 2;
constexpr int32_t kDualGainDisabled = 0;
constexpr int32_t kHighGain = 1;
constexpr int16_t kPatternSpectra = 10;
constexpr double kUsPerNs = 1.0 / 1000.0;
constexpr int kTimeDecimals = 10;
constexpr int kProgressTickMs = 1000;
constexpr double kMinutesPerCalibrant = 1.8;
constexpr double kProgressStartFraction = 2.0 / 100.0;
constexpr double kCalibratingBarHigh = 7.0;
constexpr double kCalibratingBarLow = 1.0;
constexpr double kCalibratingBarMax = 8.0;
constexpr double kDualGainThresholdWindow = 10.0;

// The calibrator's one event, handed to the panel; `reported` tells the
// caller whether any event came during its call.
class CalibratorStatusSink : public ComObjectRoot, public __TofCalibrator {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<__TofCalibrator>, ComInterface<IDispatch, __TofCalibrator>>;
    explicit CalibratorStatusSink(zida_tunecntrl& panel) : panel_(panel) {}
    HRESULT evtNewStatus(int32_t* lStatus, Bstr* strMessage) override {
        reported = true;
        panel_.m_CalibratorObj_evtNewStatus(lStatus ? *lStatus : 0,
                                            strMessage ? strMessage->str() : std::string());
        return S_OK;
    }
    bool reported = false;

  private:
    zida_tunecntrl& panel_;
};

} // namespace

// ---- the calibrator -------------------------------------------------------

ComPtr<IQvlTskMTCalc> zida_tunecntrl::callCalibrator(int16_t spectra,
                                                     const std::vector<double>& masses,
                                                     std::vector<double>& times,
                                                     bool suppressAbImmune, bool manual,
                                                     double peakWindow, bool okToFail) {
    ComPtr<_TofCalibrator> calibrator = created<_TofCalibrator>(CLSID_TofCalibrator);
    m_CalibratorObj = ComPtr<IUnknown>(static_cast<IUnknown*>(calibrator.get()));
    const ComPtr<CalibratorStatusSink> sink = makeComObject<CalibratorStatusSink>(*this);
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    uint32_t cookie = 0;
    HRESULT hr = calibrator.queryInterface(container);
    if (SUCCEEDED(hr))
        hr = container->FindConnectionPoint(__TofCalibrator::iid, point.put());
    if (SUCCEEDED(hr))
        hr = point->Advise(static_cast<__TofCalibrator*>(sink.get()), &cookie);
    if (FAILED(hr)) {
        m_CalibratorObj = nullptr;
        vbCheck(hr);
    }
    double weighting = kCalibratorValueNotGiven;
    Variant averaged;
    ComPtr<IQvlTskMTCalc> result;
    hr =
        calibrator->calibrateTOFMassAxis(&spectra, realArray(masses), &averaged, &suppressAbImmune,
                                         &okToFail, &manual, &weighting, &peakWindow, result.put());
    point->Unadvise(cookie);
    m_CalibratorObj = nullptr;
    m_bCalibratorReported = sink->reported;
    vbCheck(hr);
    times = realsOfArray(averaged);
    return result;
}

void zida_tunecntrl::rethrowCalibratorError() {
    TraceObj trace;
    trace.TR_PRINT("re-throwing calibObj's error");
    // A calibrator that skipped the calibration tells nothing; the last
    // stored status would be an earlier run's (or none at all).
    if (!m_bCalibratorReported)
        throw VbError(-1, "Calibration skipped or failed without a status.", "Calibrator Obj");
    throw VbError(m_CalibratorStatus, m_CalibratorMessage, "Calibrator Obj");
}

void zida_tunecntrl::m_CalibratorObj_evtNewStatus(int32_t lStatus, const std::string& strMessage) {
    TraceObj trace;
    trace.TR_ENTRY(4, "m_CalibratorObj_evtNewStatus");
    m_CalibratorStatus = lStatus;
    m_CalibratorMessage = strMessage;
}

std::vector<double> zida_tunecntrl::defaultMassListOfTuneSource() {
    Bstr source, listType, polarity;
    tuneCheck(required(m_Globals).GetFullSourceTypeStringFromEnum(
        must(CLng(readSetpoint(sp::eTuneSprayChamType))), &source));
    tuneCheck(required(m_TuneLibFunctions).GetMassListTypeFromSourceTypeString(source, &listType));
    tuneCheck(m_TuneLibFunctions->GetPolarityStr(&polarity));
    SafeArray list(VT_R8, {{0, 0}});
    tuneCheck(m_TuneLibFunctions->GetDefaultMassList(listType, polarity, &list));
    const auto values = list.data<double>();
    // The masses the list marks unused are left out, as the tunes leave them.
    return usedDefaultCalibrants({values.begin(), values.end()}, listType.str(), polarity.str());
}

// ---- the run --------------------------------------------------------------

void zida_tunecntrl::RunManualCalibration() {
    TraceObj trace;
    trace.TR_ENTRY(1, "RunManualCalibration");
    ComPtr<IQvlTskMTCalc> saved;
    bool savedTaken = false;
    std::optional<double> savedRate;
    std::optional<int16_t> savedGain;
    const auto cleanUp = [&] {
        ignoringErrors([&] { EnableTuneUIFramesAndTabs(true, false); });
        ignoringErrors([&] { HideCalibrationInProgress(); });
        ignoringErrors([&] { form.get<Control>("cmdTOFTuneAbort").setVisible(false); });
        m_bCalibrationInProgress = false;
        ignoringErrors([&] { form.get<Control>("cmdCalCoef(0)").setEnabled(true); });
        // The operator's rate, once it was kept: a run that failed before
        // never put the default in its place.
        if (savedRate)
            ignoringErrors([&] {
                form.get<TextBox>("txtAdvancedMS2Value(6)").setText(CStr(*savedRate));
                WriteNumTransientsToDD();
            });
        ignoringErrors([&] { StopCalibrationProgressBar(); });
    };
    const auto aborted = [&](bool library) {
        bool clicked = false;
        if (library)
            tuneCheck(required(m_TuneLibFunctions).UserHasClickedAbort(&clicked));
        else
            tuneCheck(required(m_AbortHelper).UserHasClickedAbort(&clicked));
        return clicked;
    };
    const auto restoreGain = [&] {
        if (!savedGain)
            return;
        trace.TR_PRINT("restoring GainChannelSelect to [" + std::to_string(*savedGain) + "]");
        writeSetpoint(sp::eGainChannelSelect, Variant(*savedGain));
    };
    try {
        TextBox& window = form.get<TextBox>(calCoefBoxName(kRunPeakWindowBox));
        TextBox& spectraBox = form.get<TextBox>(calCoefBoxName(kCalibrationSpectraBox));
        // The window is kept once it is valid, even when the spectra box
        // then refuses the run.
        const bool valid = calibrationInputsAreValid([&] {
            tuneCheck(required(m_TuneParams)
                          .WriteTuneParamValue(Bstr("Calibration"),
                                               Bstr("PeakDetectionWindowAsPercentTime"),
                                               Bstr(window.text()), Bstr("ManualTuneParameters")));
        });
        if (!valid)
            return;

        m_bCalibrationAccepted = false;
        m_bCalibrationInProgress = true;
        tuneCheck(required(m_TuneLibFunctions).GetCurrentCalibrationObjFromDD(saved.put()));
        savedTaken = true;
        tuneCheck(required(m_AbortHelper).Reset());

        if (form.get<CheckBox>("chkAbImmuneTargetAbEnable").checked()) {
            const double target = must(CDbl(form.get<TextBox>("txtAbImmuneTargetAb").text()));
            const double delta = must(CDbl(form.get<TextBox>("txtAbImmuneDeltaAb").text()));
            tuneCheck(m_TuneParams->WriteTuneParamValue(
                Bstr("Calibration"), Bstr("AIC_TargetMinAb"), Bstr(CStr(target - delta)),
                Bstr("AutotuneParameters")));
            tuneCheck(m_TuneParams->WriteTuneParamValue(
                Bstr("Calibration"), Bstr("AIC_TargetMaxAb"), Bstr(CStr(target + delta)),
                Bstr("AutotuneParameters")));
        }

        form.get<Control>("cmdTOFTuneAbort").setVisible(true);
        ShowCalibrationInProgress();
        savedRate = must(CDbl(form.get<TextBox>("txtAdvancedMS2Value(6)").text()));

        int32_t count = 0;
        std::vector<double> masses;
        if (!IsMassListValidFor(kTofCalibrationPurpose, count, masses))
            throw VbError(-1, "MassList is invalid", "calibrateTOFMassAxis");
        if (!CustomMassListIsOkWithUser(masses)) {
            cleanUp();
            return;
        }

        StartCalibrationProgressBar(-1);
        EnableTuneUIFramesAndTabs(false, true);
        SetDefaultScanRate();

        Bstr pauseText;
        tuneCheck(
            required(m_TunePrefs)
                .GetTunePreference(Bstr("Calibrate_PauseAfterSetAcqRate_sec"), true, &pauseText));
        const int16_t pauseSeconds = must(CInt(pauseText.str()));
        for (int16_t second = 1; second <= pauseSeconds; ++second) {
            trace.TR_PRINT("Pausing after SeqAcqRate; Time: " +
                           tuneGeneralDateTime(tuneLocalTime()));
            tunePause(kCalibrationPauseSliceMs);
            tunePumpMessageQueue();
            if (aborted(true))
                throw VbError(kCalibrationUserAborted, "User aborted");
        }

        const int16_t spectra = must(CInt(spectraBox.text()));
        const double peakWindow = must(CDbl(window.text()));
        const bool adjust = form.get<CheckBox>("chkAdjustAbundancesEnable").checked();
        if (adjust) {
            trace.TR_PRINT("saving GainChannelSelect and setting to HighGain");
            savedGain = must(CInt(readSetpoint(sp::eGainChannelSelect)));
        }
        if (aborted(false))
            throw VbError(kCalibrationUserAborted, "User aborted");

        if (!form.get<CheckBox>("chkIgnoreCalibB").checked()) {
            selectBottleBForCalibration();
            double lessArt = 0.0;
            if (adjust) {
                tuneCheck(required(m_TuneParams)
                              .GetAutotuneLimitValue(Bstr("Calibration"),
                                                     Bstr("AbundanceReductionTechnology_LessArt"),
                                                     false, &lessArt));
            }
            if (adjust && lessArt == 0.0) {
                if (must(CLng(readSetpoint(sp::eBinWidth))) == kTwoGigahertz &&
                    must(CLng(readSetpoint(sp::eGainChannelSelect))) != kDualGainDisabled) {
                    writeSetpoint(sp::eGainChannelSelect, Variant(static_cast<int16_t>(kHighGain)));
                    UpdateUIAndUIStateVariablesForInstrumentState(sp::eGainChannelSelect,
                                                                  kHighGain);
                }
                const bool adjusted =
                    !m_launchNeeds.autoAdjustAbundances || m_launchNeeds.autoAdjustAbundances();
                if (!adjusted) {
                    trace.TR_PRINT("AutoAdjustAbundances() has returned false; throwing exception");
                    throw VbError(kCalibrationUserAborted, "User Cancelled");
                }
            }
        }
        if (aborted(true))
            throw VbError(kCalibrationUserAborted, "User aborted");

        try {
            CheckAbundanceAndWarnIfOverSaturationLimit();
        } catch (const VbError&) {
            trace.TR_PRINT("Got an error while checking peak ab relative to Stauration Limit; "
                           "retrying with default calib coeffs");
            ignoringErrors([&] { LoadDefaultCalibCoefficients(); });
            try {
                CheckAbundanceAndWarnIfOverSaturationLimit();
            } catch (const VbError&) {
                ignoringErrors([&] {
                    tuneCheck(m_TuneLibFunctions->WriteThisCalibrationObjToDD(saved.get()));
                });
            }
        }

        trace.TR_PRINT("PeakFindTimeWindowAsPercent = " + CStr(peakWindow));
        Bstr quickName, quick;
        tuneCheck(required(m_Globals).GetQuickCalibOnlyXMLFlagName(&quickName));
        tuneCheck(required(m_TunePrefs).GetTunePreference(quickName, true, &quick));
        std::vector<double> times;
        const ComPtr<IQvlTskMTCalc> calibration =
            callCalibrator(spectra, masses, times, quick.str() == "Yes", true, peakWindow);
        if (!calibration)
            rethrowCalibratorError();

        TraceDumpCoefficients(*calibration);
        UpdateCalibrationCoefficientsWithTheseCoefficients(calibration.get());
        if (adjust) {
            restoreGain();
            savedGain.reset();
        }
        cleanUp();

        MassTimeParameters settings{};
        tuneCheck(calibration->GetCalibrationParameters(&settings));
        const auto settingsValue = static_cast<int16_t>(settings.PolyTermPowerUseFlag);
        TraceDumpCoefficients(*calibration);
        times.resize(masses.size(), 0.0);
        bool anyFound = false;
        for (size_t i = 0; i < masses.size(); ++i) {
            times[i] = must(Round(times[i] * kUsPerNs, kTimeDecimals));
            TraceDumpOneMassTimePair(static_cast<int16_t>(i), Variant(masses[i]),
                                     Variant(times[i]));
            anyFound = anyFound || times[i] > 0.0;
        }
        // A report over no calibrant at all has nothing to show: the run
        // fails, and the previous calibration goes back.
        if (!anyFound)
            throw VbError(-1, "No calibrant peaks were found.", "RunManualCalibration");

        m_bCalibrationAccepted = calibrationPlot("Calibration", masses, times, true, settingsValue,
                                                 false, calibration.get());
        if (!m_bCalibrationAccepted) {
            tuneCheck(m_TuneLibFunctions->WriteThisCalibrationObjToDD(saved.get()));
            UpdateCalibrationCoefficientsWithTheseCoefficients(saved.get());
        }
    } catch (const VbError& error) {
        const int32_t number = error.number();
        const std::string description = error.description();
        cleanUp();
        // A failed run leaves the gain channel as a completed one does.
        ignoringErrors(restoreGain);
        if (savedTaken) {
            ignoringErrors([&] {
                tuneCheck(required(m_TuneLibFunctions).WriteThisCalibrationObjToDD(saved.get()));
                UpdateCalibrationCoefficientsWithTheseCoefficients(saved.get());
            });
        }
        if (number == kCalibrationUserAborted)
            return;
        showPrompt(calibrationErrorText(number, description), "", PromptButtons::Ok);
        ignoringErrors([&] { UpdateCalibrationCoefficients(); });
        trace.TR_PRINT("Error[" + std::to_string(number) + "]: " + description);
    } catch (const std::out_of_range& missing) {
        cleanUp();
        reportHandlerError("RunManualCalibration", VbError(9, missing.what()));
    }
}

std::string calibrationErrorText(int32_t number, const std::string& description) {
    std::string text = "There was an error running Calibration.";
    if (number == kNoIonsFound)
        return text + "\r\nError[" + std::to_string(number) + "]: " + description +
               "\r\nThis error frequently indicates no ions found in the spectral data."
               "\r\nVerify that the instrument has not run out of calibrant solution.";
    if (number != 0)
        text += "\r\nError[" + std::to_string(number) + "]";
    if (!description.empty())
        text += ": " + description;
    return text;
}

void zida_tunecntrl::selectBottleBForCalibration() {
    ComPtr<IMSControl> control;
    tuneCheck(required(m_Globals).get_IControl(control.put()));
    ::ACQ_CalibrateSolution bottle = Calibrate_None;
    tuneCheck(required(control).get_CalibrateSolution(&bottle));
    if (bottle != kBottleB)
        SetCDSState(kBottleB, true);
    if (!WaitForZidaToBeReady(true))
        throw VbError(kCalibrationUserAborted, "User Cancelled");
}

bool zida_tunecntrl::calibrationInputsAreValid(const std::function<void()>& windowAccepted) {
    bool cancel = false;
    txtCalCoef_Validate(kRunPeakWindowBox, cancel);
    if (cancel) {
        showPrompt("Invalid input for Peak detection window %T in TOF Mass Calibration tab, "
                   "input = " +
                       form.get<TextBox>(calCoefBoxName(kRunPeakWindowBox)).text(),
                   "", PromptButtons::Ok);
        return false;
    }
    if (windowAccepted)
        windowAccepted();
    txtCalCoef_Validate(kCalibrationSpectraBox, cancel);
    if (cancel) {
        showPrompt("Invalid input for Number of spectra to average in TOF Mass Calibration "
                   "tab, input = " +
                       form.get<TextBox>(calCoefBoxName(kCalibrationSpectraBox)).text(),
                   "", PromptButtons::Ok);
        return false;
    }
    return true;
}

bool zida_tunecntrl::CustomMassListIsOkWithUser(const std::vector<double>& masses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "CustomMassListIsOkWithUser");
    try {
        if (!form.get<CheckBox>("chkWarnNonDefaultMassList").checked())
            return true;
        const std::vector<double> defaults = defaultMassListOfTuneSource();
        bool differ = defaults.size() != masses.size();
        for (size_t i = 0; !differ && i < defaults.size(); ++i)
            differ = masses[i] != defaults[i];
        if (!differ)
            return true;
        return showPrompt("The masses currently selected in the Mass List are different than the "
                          "default masses.\r\nClick OK to continue calibration will the selected "
                          "masses (rather than the default masses).",
                          "Calibration Mass List", PromptButtons::OkCancel,
                          PromptIcon::Warning) != PromptAnswer::Cancel;
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in CustomMassListIsOkWithUser(): " + error.description());
        throw;
    }
}

// ---- the pattern calibrator ------------------------------------------------

void zida_tunecntrl::cmdRunNewCalibration_Click() {
    TraceObj trace;
    trace.TR_ENTRY(4, "cmdRunNewCalibration_Click");
    try {
        std::vector<double> times;
        const ComPtr<IQvlTskMTCalc> calibration =
            callCalibrator(kPatternSpectra, defaultMassListOfTuneSource(), times, false, false,
                           kCalibratorValueNotGiven);
        if (!calibration)
            rethrowCalibratorError();
    } catch (const VbError& error) {
        if (error.number() == kCalibrationUserAborted)
            return;
        showPrompt("err.number[" + std::to_string(error.number()) + "], err.Description[" +
                       error.description() + "]",
                   "", PromptButtons::Ok);
    }
}

void zida_tunecntrl::cmdFindCalibrantPeaks_Click() {}

// ---- the instrument around a calibration -----------------------------------

void zida_tunecntrl::CheckAbundanceAndWarnIfOverSaturationLimit() {
    TraceObj trace;
    trace.TR_ENTRY(4, "CheckAbundanceAndWarnIfOverSaturationLimit");
    try {
        if (must(CBool(readSetpoint(sp::eTunePolaritySwitch))))
            return;
        bool below = false;
        tuneCheck(required(m_SpectrumParser)
                      .AbundancesAreBelowDualGainThreshold(realArray(defaultMassListOfTuneSource()),
                                                           kDualGainThresholdWindow, &below));
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in CheckAbundanceAndWarnIfOverSaturationLimit(): " + error.description());
        throw;
    }
}

void zida_tunecntrl::InitCalibration() {
    TraceObj trace;
    trace.TR_ENTRY(4, "InitCalibration");
    try {
        ComPtr<IQvlTskMTCalc> current;
        tuneCheck(required(m_TuneLibFunctions).GetCurrentCalibrationObjFromDD(current.put()));
        TraceDumpCoefficients(required(current));
        const ComPtr<_clsTuneParamsXML> parameters =
            created<_clsTuneParamsXML>(CLSID_clsTuneParamsXML);
        double averages = 0.0;
        double window = 0.0;
        tuneCheck(parameters->GetManualTuneValue(
            Bstr("Calibration"), Bstr("DefaultNumberOfAverages"), false, &averages));
        form.get<TextBox>(calCoefBoxName(kCalibrationSpectraBox)).setText(CStr(averages));
        tuneCheck(parameters->GetManualTuneValue(
            Bstr("Calibration"), Bstr("PeakDetectionWindowAsPercentTime"), false, &window));
        form.get<TextBox>(calCoefBoxName(kRunPeakWindowBox)).setText(CStr(window));
    } catch (const VbError& error) {
        trace.TR_PRINT(error.description() + "\t" + std::to_string(error.number()));
    }
}

// ---- the progress bars ------------------------------------------------------

void zida_tunecntrl::StartCalibrationProgressBar(int32_t minutes) {
    TraceObj trace;
    trace.TR_ENTRY(4, "StartCalibrationProgressBar");
    if (minutes == -1) {
        int32_t count = 0;
        std::vector<double> masses;
        IsMassListValidFor(kTofCalibrationPurpose, count, masses);
        minutes = static_cast<int32_t>(roundHalfEven(kMinutesPerCalibrant * count));
    }
    const int64_t seconds = int64_t{minutes} * 60;
    if (seconds > std::numeric_limits<int32_t>::max() ||
        seconds < std::numeric_limits<int32_t>::min())
        throw VbError(6, "Overflow");
    ProgressBar& bar = form.get<ProgressBar>("CalibProgressBar");
    bar.setVisible(true);
    bar.setMin(0.0);
    bar.setMax(static_cast<double>(seconds));
    bar.setValue(static_cast<double>(seconds) / 100.0 * (kProgressStartFraction * 100.0));
    CalibProgressTimer->setInterval(kProgressTickMs);
    CalibProgressTimer->setEnabled(true);
}

void zida_tunecntrl::StopCalibrationProgressBar() {
    TraceObj trace;
    trace.TR_ENTRY(4, "StopCalibrationProgressBar");
    CalibProgressTimer->setInterval(0);
    CalibProgressTimer->setEnabled(false);
    form.get<ProgressBar>("CalibProgressBar").setVisible(false);
}

void zida_tunecntrl::CalibProgressTimer_Timer() {
    ProgressBar& bar = form.get<ProgressBar>("CalibProgressBar");
    const double step = CalibProgressTimer->interval() / 1000.0;
    if (!(bar.max() > bar.value() + step))
        StopCalibrationProgressBar();
    // A stopped bar has no interval: it stays where it is.
    bar.setValue(bar.value() + CalibProgressTimer->interval() / 1000.0);
}

void zida_tunecntrl::CalibrationVisualProgressTimer_Timer() {
    ProgressBar& bar = form.get<ProgressBar>("progbarCalibrationShortTerm");
    if (bar.value() >= kCalibratingBarHigh)
        m_bVisualProgressRising = false;
    if (bar.value() <= kCalibratingBarLow)
        m_bVisualProgressRising = true;
    bar.setValue(bar.value() + (m_bVisualProgressRising ? 1.0 : -1.0));
}

void zida_tunecntrl::connectCalibrationHandlers() {
    for (int16_t index = 0; index <= 5; ++index)
        form.get<CommandButton>("cmdCalCoef(" + std::to_string(index) + ")")
            .Click.connect([this, index] { cmdCalCoef_Click(index); });
    form.get<CommandButton>("cmdCalStdExt").Click.connect([this] { cmdCalStdExt_Click(); });
    form.get<CommandButton>("cmdMTConvert").Click.connect([this] { cmdMTConvert_Click(); });
    for (int16_t index = 0; index <= 11; ++index) {
        TextBox& box = form.get<TextBox>(calCoefBoxName(index));
        box.KeyPress.connect([this, index](int16_t& key) { txtCalCoef_KeyPress(index, key); });
        box.KeyUp.connect([this, index](const KeyEventArgs& key) {
            txtCalCoef_KeyUp(index, static_cast<int16_t>(key.keyCode));
        });
        box.Validate.connect([this, index](bool& cancel) { txtCalCoef_Validate(index, cancel); });
    }
    for (int16_t index = 0; index <= 6; ++index)
        form.get<CommandButton>("cmdCalMassList(" + std::to_string(index) + ")")
            .Click.connect([this, index] { cmdCalMassList_Click(index); });
    form.get<TextBox>("txtCalMassList").KeyUp.connect([this](const KeyEventArgs& key) {
        txtCalMassList_KeyUp(static_cast<int16_t>(key.keyCode));
    });
    GridModel& grid = calMassListGrid();
    grid.AfterCellUpdate.connect(
        [this](const GridCell&) { SSUltraGrid1_CalMassList_AfterCellUpdate(); });
    // The edit of a cell ended, stored or not.
    grid.Changed.connect([this, &grid](const GridChange& change) {
        if (change.kind == GridChange::EditStateChanged && !grid.isEditing())
            SSUltraGrid1_CalMassList_AfterExitEditMode();
    });
    grid.KeyDown.connect([this](KeyEventArgs& key) {
        SSUltraGrid1_CalMassList_KeyDown(static_cast<int16_t>(key.keyCode));
    });
    form.get<CheckBox>("chkWarnNonDefaultMassList").Click.connect([this] {
        chkWarnNonDefaultMassList_Click();
    });
    form.get<CommandButton>("cmdRunNewCalibration").Click.connect([this] {
        cmdRunNewCalibration_Click();
    });
    form.get<CommandButton>("cmdFindCalibrantPeaks").Click.connect([this] {
        cmdFindCalibrantPeaks_Click();
    });
    form.get<ProgressBar>("progbarCalibrationShortTerm").setMax(kCalibratingBarMax);
    CalibProgressTimer = createTimer();
    CalibProgressTimer->Tick.connect([this] { CalibProgressTimer_Timer(); });
    CalibrationVisualProgressTimer = createTimer();
    CalibrationVisualProgressTimer->Tick.connect(
        [this] { CalibrationVisualProgressTimer_Timer(); });
}
