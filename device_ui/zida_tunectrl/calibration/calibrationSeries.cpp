// The abundance-immune calibration series of the engineering controls
// ("Repeat AbImmune Calibs"): as many repetitions as the repeat box says,
// each of five calibrations with the calibration library's abundance-immune
// point collection, each after its own set of abundance scalars in the tune
// parameters. The instrument is prepared once a repetition (default rate,
// settling pause, calibrant bottle B, readiness); the fifth calibration is
// written into the driver and shown. No report, no acceptance. A failure
// ends the whole series with the repetition's saved calibration and gain
// channel back and no calibrant bottle. On the user-interface thread; the
// pause and the calibrator pump its messages, so "Abort..." acts meanwhile.
#include <optional>
#include <string>
#include <vector>

#include "Vemmacor.h"
#include "modTraceUtils.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"
#include "vbcompat.h"
#include "zida_tunecntrl.h"

using namespace tunecalls;
namespace sp = SetpointIndexes;

namespace {

constexpr int kCalibrationsPerRepetition = 5;
constexpr int kScaledCalibrants = 9;
constexpr double kFirstCalibrantScalar = 0.57;
constexpr int16_t kSeriesNoBottle = 0;
constexpr int16_t kSeriesRateBox = 6;
constexpr const char* kSeriesProcedure = "cmdAcquireAbImmuneCalib";

// The scalar of calibrants 1 to 9 before calibration j (1 to 5) of a
// repetition: the first divisor of 5, 4, 3, 2 that divides j decides.
double seriesScalarOf(int j) {
    if (j % 5 == 0)
        return 1.43;
    if (j % 4 == 0)
        return 1.14;
    if (j % 3 == 0)
        return 0.86;
    if (j % 2 == 0)
        return 0.57;
    return 0.29;
}

// The host's context switch refused while it lives, as it was after.
class ContextSwitchBlock {
  public:
    explicit ContextSwitchBlock(bool& allowed) : allowed_(allowed), was_(allowed) {
        allowed_ = false;
    }
    ~ContextSwitchBlock() { allowed_ = was_; }
    ContextSwitchBlock(const ContextSwitchBlock&) = delete;
    ContextSwitchBlock& operator=(const ContextSwitchBlock&) = delete;

  private:
    bool& allowed_;
    bool was_;
};

} // namespace

void zida_tunecntrl::connectCalibrationSeriesHandlers() {
    if (CommandButton* button = form.findAs<CommandButton>("cmdAcquireAbImmuneCalib"))
        button->Click.connect([this] { cmdAcquireAbImmuneCalib_Click(); });
}

void zida_tunecntrl::cmdAcquireAbImmuneCalib_Click() {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdAcquireAbImmuneCalib_Click");
    // The frames stay enabled while a series runs and its waits pump the
    // queue: a second click then, or one while the calibration run is under
    // way, would start a calibration inside the running one.
    if (m_bCalibrationInProgress) {
        trace.TR_PRINT("A calibration is in progress; the series is not started");
        return;
    }
    // Nor may the host leave Tune under the series.
    const ContextSwitchBlock block(m_bOKToSwitchContext);

    ComPtr<IQvlTskMTCalc> saved; // the latest repetition's calibration at its start
    std::optional<int16_t> savedGain;
    std::optional<double> savedRate;
    const auto cleanUp = [&] {
        ignoringErrors([&] { HideCalibrationInProgress(); });
        ignoringErrors([&] { form.get<Control>("cmdCalCoef(5)").setVisible(false); });
        m_bCalibrationInProgress = false;
        ignoringErrors([&] { form.get<Control>("cmdCalCoef(0)").setEnabled(true); });
        if (savedRate)
            ignoringErrors([&] {
                form.get<TextBox>("txtAdvancedMS2Value(6)").setText(CStr(*savedRate));
                bool cancel = false;
                txtAdvancedMS2Value_Validate(kSeriesRateBox, cancel);
                WriteNumTransientsToDD();
            });
    };
    const auto aborted = [&] {
        bool clicked = false;
        tuneCheck(required(m_TuneLibFunctions).UserHasClickedAbort(&clicked));
        return clicked;
    };
    try {
        if (!calibrationInputsAreValid())
            return;
        TextBox& countBox = form.get<TextBox>("txtNumberRepeatAutotunes");
        if (!IsNumeric(countBox.text()) || must(CDbl(countBox.text())) < 0) {
            showPrompt("Please enter value non-negative number.", "", PromptButtons::Ok,
                       PromptIcon::None);
            return;
        }
        // The box is read again before every repetition.
        for (int32_t i = 0; i < must(CLng(countBox.text()));) {
            // An Abort left from an earlier operation would end the series
            // at its first check, silently, with the bottle switched off.
            if (i == 0)
                tuneCheck(required(m_AbortHelper).Reset());
            m_bCalibrationInProgress = true;
            form.get<Control>("cmdCalCoef(5)").setVisible(true);
            form.get<Control>("cmdCalCoef(0)").setEnabled(false);
            savedRate = must(CDbl(form.get<TextBox>("txtAdvancedMS2Value(6)").text()));
            SetDefaultScanRate();

            Bstr pauseText;
            tuneCheck(required(m_TunePrefs)
                          .GetTunePreference(Bstr("Calibrate_PauseAfterSetAcqRate_sec"), true,
                                             &pauseText));
            const int16_t pauseSeconds = must(CInt(pauseText.str()));
            for (int16_t second = 1; second <= pauseSeconds; ++second) {
                tunePause(kCalibrationPauseSliceMs);
                tunePumpMessageQueue();
                if (aborted())
                    throw VbError(kCalibrationUserAborted, "User aborted");
            }
            ShowCalibrationInProgress();

            const int16_t spectra =
                must(CInt(form.get<TextBox>(calCoefBoxName(kCalibrationSpectraBox)).text()));
            ComPtr<IQvlTskMTCalc> current;
            tuneCheck(required(m_TuneLibFunctions).GetCurrentCalibrationObjFromDD(current.put()));
            saved = current;
            int32_t count = 0;
            std::vector<double> masses;
            if (!IsMassListValidFor(kTofCalibrationPurpose, count, masses))
                throw VbError(-1, "MassList is invalid", "calibrateTOFMassAxis");
            savedGain = must(CInt(readSetpoint(sp::eGainChannelSelect)));
            if (aborted())
                throw VbError(kCalibrationUserAborted, "User aborted");

            if (!form.get<CheckBox>("chkIgnoreCalibB").checked())
                selectBottleBForCalibration();
            CheckAbundanceAndWarnIfOverSaturationLimit();

            Bstr quickName, quick;
            tuneCheck(required(m_Globals).GetQuickCalibOnlyXMLFlagName(&quickName));
            tuneCheck(required(m_TunePrefs).GetTunePreference(quickName, true, &quick));
            ComPtr<IQvlTskMTCalc> calibration;
            for (int j = 1; j <= kCalibrationsPerRepetition; ++j) {
                _clsTuneParamsXML& parameters = required(m_TuneParams);
                tuneCheck(parameters.WriteTuneParamValue(
                    Bstr("Calibration"), Bstr("AIC_ScalarForMass0"),
                    Bstr(CStr(kFirstCalibrantScalar)), Bstr("AutotuneParameters")));
                for (int calibrant = 1; calibrant <= kScaledCalibrants; ++calibrant)
                    tuneCheck(parameters.WriteTuneParamValue(
                        Bstr("Calibration"), Bstr("AIC_ScalarForMass" + std::to_string(calibrant)),
                        Bstr(CStr(seriesScalarOf(j))), Bstr("AutotuneParameters")));
                if (aborted())
                    throw VbError(kCalibrationUserAborted, "User aborted");
                raiseErrorIfTriggered(kSeriesProcedure);
                std::vector<double> times;
                // The library's own peak window: the page's box is only checked.
                calibration = callCalibrator(spectra, masses, times, quick.str() == "Yes", true,
                                             kCalibratorValueNotGiven);
                if (!calibration)
                    rethrowCalibratorError();
            }
            ++i;
            TraceDumpCoefficients(*calibration);
            tuneCheck(m_TuneLibFunctions->WriteThisCalibrationObjToDD(calibration.get()));
            UpdateCalibrationCoefficientsWithTheseCoefficients(calibration.get());
            cleanUp();
            writeSetpoint(sp::eGainChannelSelect, Variant(*savedGain));
        }
    } catch (const VbError& error) {
        const int32_t number = error.number();
        const std::string description = error.description();
        cleanUp();
        const auto putSavedBack = [&] {
            if (saved)
                ignoringErrors([&] {
                    tuneCheck(
                        required(m_TuneLibFunctions).WriteThisCalibrationObjToDD(saved.get()));
                });
        };
        putSavedBack();
        if (saved)
            ignoringErrors(
                [&] { UpdateCalibrationCoefficientsWithTheseCoefficients(saved.get()); });
        if (savedGain)
            ignoringErrors([&] { writeSetpoint(sp::eGainChannelSelect, Variant(*savedGain)); });
        ignoringErrors([&] { SetCDSState(kSeriesNoBottle, true); });
        if (number == kCalibrationUserAborted)
            return;
        showPrompt(calibrationErrorText(number, description), "", PromptButtons::Ok);
        putSavedBack();
        ignoringErrors([&] { UpdateCalibrationCoefficients(); });
        trace.TR_PRINT("Error[" + std::to_string(number) + "]: " + description);
    } catch (const std::out_of_range& missing) {
        cleanUp();
        reportHandlerError("cmdAcquireAbImmuneCalib_Click", VbError(9, missing.what()));
    }
}
