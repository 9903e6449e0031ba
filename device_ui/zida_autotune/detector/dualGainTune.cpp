// The dual-gain channel tune: the low-gain preamplifier offset from a
// baseline ramp of the low-gain channel with the ion beam off, the
// high-gain channel's t0 offset against the low-gain one from a mass-axis
// calibration on each channel (or the expected value), and the channels'
// abundance ratio, which the firmware's merge of the two channels needs.
// The sampling rate and the gain channel are put back and the amplifier is
// on again at the end and after any error.
// A member of CTuningAlgorithms, on the context's thread; its waits pump it.
#include <cmath>
#include <optional>

#include "QvlTskMTCalc.h"
#include "Vemmacor.h"
#include "calibration/autotuneCalibration.h"
#include "detector/detectorGainSupport.h"
#include "ramps/autotuneRamps.h"
#include "trace.h"
#include "tuning/CTuningAlgorithms.h"
#include "tuning/autotuneSupport.h"
#include "tuning/tuneCalibrants.h"

using namespace kestrune;
using namespace SetpointIndexes;

namespace {
// (prefixed: the unity build joins this file with others)

constexpr int16_t dg_kSamplingRate2GHz = 2;
constexpr int16_t dg_kHighGain = 1;
constexpr int16_t dg_kLowGain = 2;
constexpr double dg_kLowGainLevelDivisor = 12.0; // the low-gain level, of the high-gain one
constexpr double dg_kPauseAfterLowGainS = 2.0;
constexpr double dg_kPauseBeforeLastCalibrationS = 2.0;
constexpr double dg_kNoWeighting = -1.0;

std::string dg_quoted(const char* word) {
    return std::string("\"") + word + "\"";
}

} // namespace

void CTuningAlgorithms::calibrateWithWeighting(int16_t nAvgSpectra, Variant& masses,
                                               bool suppressAbImmuneCalib, double tradWeighting) {
    ComPtr<_TofCalibrator> calibrator;
    calibrateOverTuneRange(calibrator, m_TuneGlobals, nAvgSpectra, masses, suppressAbImmuneCalib,
                           tradWeighting);
}

void CTuningAlgorithms::runDualGainParamTune(Variant& SetDetGainMassAsSingleElementArray,
                                             int16_t NumTransients, double&,
                                             double& PulseHeightTarget, double& BaselineCutoff,
                                             Variant&, double&) {
    TraceObj trace;
    trace.TR_ENTRY(4, "runDualGainParamTune");
    writeAutotuneLog("Deciding whether or not to tune Low Gain channel");
    if (preferenceIsYes(m_TunePrefsXML, "SkipSDG_DualGainTune"))
        return;
    trace.TR_PRINT("Tuning Low Gain Channel...");
    const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
    const bool longTube = longFlightTube(m_TOFGlobals);
    const std::string tubeSuffix = longTube ? "_160cm" : "";
    Bstr model;
    vbCheck(required(m_TOFGlobals).GetInstrumentModelString(&model));
    const std::string modelSuffix = model.str().compare(0, 5, "R4807") == 0 ? "_4807" : "";
    const int16_t savedChannel =
        toInteger(setpointDouble(setpoints, m_TuneGlobals, eGainChannelSelect));
    const int16_t savedRate = toInteger(setpointDouble(setpoints, m_TuneGlobals, eBinWidth));
    const auto gainParam = [&](const std::string& key) {
        return limitValue(m_TuneParamsXML, "gainParams", key);
    };
    const auto calibrationParam = [&](const char* key, bool reopen = false) {
        return limitValue(m_TuneParamsXML, "Calibration", key, reopen);
    };
    const auto waitSeconds = [&](double seconds) {
        vbCheck(required(m_TuneGlobals).WaitThisManySeconds(Variant(seconds)));
    };
    const auto selectChannel = [&](int16_t channel) {
        putSetpoint(setpoints, m_TuneGlobals, eGainChannelSelect, Variant(channel));
        reportStatus(kRampInProgressStatus,
                     "Calibrating GainChannel[" +
                         num(setpointDouble(setpoints, m_TuneGlobals, eGainChannelSelect)) + "]");
    };
    const auto t0 = [&] {
        const ComPtr<IQvlTskMTCalc> massTime =
            currentMassTimeObject(m_TOFGlobals, setpoints, m_TuneGlobals);
        MassTimeCoefficients record;
        vbCheck(required(massTime).GetCoefficients(&record));
        return record.values[1];
    };
    // The spectra count and the default calibrant list of the tune source.
    std::optional<int16_t> spectra;
    Variant calibrants;
    const auto calibrationInputs = [&] {
        spectra = toInteger(gainParam("NumSpectraToAvgForGainChannelt0DeltaMeasurement"));
        calibrants = doubleArray(tuneCalibrantList(m_TOFGlobals, setpoints, m_TuneGlobals));
    };
    const auto noFunnel = [&] {
        bool funnel = false;
        vbCheck(required(m_TOFGlobals).ThisInstrumentHasAnIonFunnel(&funnel));
        return !funnel;
    };
    const auto lockedWeighting = [&](const char* channel) {
        if (!preferenceIsYes(m_TunePrefsXML, "DualGainTradWeightingLockEnable", true))
            return dg_kNoWeighting;
        trace.TR_PRINT(std::string("XML Flag says to lock Tradition Weighting for ") + channel +
                       " Gain Channel Calib...");
        return calibrationParam("DualGainTradWeightingLockValue", true);
    };
    try {
        putSetpoint(setpoints, m_TuneGlobals, eBinWidth, Variant(dg_kSamplingRate2GHz));
        putSetpoint(setpoints, m_TuneGlobals, eGainChannelSelect, Variant(dg_kLowGain));

        ToggleAmplifierSystem(true);
        double step = 0.0, start = 0.0, stop = 0.0;
        vbCheck(required(m_TuneGlobals).GetPreAmpOffsetRampStep(&step));
        vbCheck(m_TuneGlobals->GetPreAmpOffsetRampStart(true, &start));
        vbCheck(m_TuneGlobals->GetPreAmpOffsetRampStop(true, &stop));
        BaselineLinearCurveFitData fit;
        SetDetGain_CalibrateBaseline(start, stop, fit,
                                     element9(doublesOf(SetDetGainMassAsSingleElementArray), 0),
                                     NumTransients, static_cast<float>(step));
        ToggleAmplifierSystem(false);
        if (fit.slope == 0.0)
            throw VbError(
                AUTOTUNE_STATUS::ERROR_SetDetGain_BaselineDetermination_SlopeIsZero,
                "Error[" +
                    num(AUTOTUNE_STATUS::ERROR_SetDetGain_BaselineDetermination_SlopeIsZero) +
                    "]: Slope of LGPAO ramp = 0; this usually means the acquisition "
                    "board needs to be replaced.",
                "runDualGainParamTune");

        if (BaselineCutoff == 0.0)
            throw VbError(5, "Invalid procedure call or argument");
        const double LowGainOffset =
            PulseHeightTarget / dg_kLowGainLevelDivisor * std::log(std::fabs(BaselineCutoff));
        const double correction = gainParam("LowGainPreAmpOffsetCorrectionFactor" + tubeSuffix);
        writeAutotuneLog(
            "Int((LowGainOffset - BaselineLinearCurveFitData.intercept) / "
            "BaselineLinearCurveFitData.slope) + m_TuneParamsXML.GetAutotuneLimitValue(" +
            dg_quoted("gainParams") + ", " + dg_quoted("LowGainPreAmpOffsetCorrectionFactor") +
            ") = Int((" + num(LowGainOffset) + " - " + num(fit.intercept) + ") / " +
            num(fit.slope) + ") + " + num(correction));
        const double LowGainPreAmpOffset =
            std::floor((LowGainOffset - fit.intercept) / fit.slope) + correction;
        writeAutotuneLog("After Baseline ramp, LowGainPreAmpOffset = " + num(LowGainPreAmpOffset));
        setTuneSetpoint(m_TuneGlobals, eLowGainPreAmpOffSetValue, LowGainPreAmpOffset, false);

        const double expected = calibrationParam("Expectedt0Offset");
        double finalOffset = expected;
        if (calibrationParam("Expectedt0Offset_PercentError") == 0.0) {
            writeAutotuneLog("flag set to use expected value only; setting to expected value");
        } else {
            putSetpoint(setpoints, m_TuneGlobals, eHighGainT0Offset, Variant(0.0));
            writeAutotuneLog("After setting delta t0 to 0; HighGainT0Offset = " +
                             num(setpointDouble(setpoints, m_TuneGlobals, eHighGainT0Offset)));

            trace.TR_PRINT("Calibrating...");
            selectChannel(dg_kLowGain);
            waitSeconds(dg_kPauseAfterLowGainS);
            calibrationInputs();
            if (preferenceIsYes(m_TunePrefsXML, "DualGainLowGaint0_SuppressAIC", true))
                calibrateWithWeighting(*spectra, calibrants, true, dg_kNoWeighting);
            else
                calibrateWithWeighting(*spectra, calibrants, noFunnel(), lockedWeighting("Low"));
            trace.TR_PRINT("Getting LowGain t0 value...");
            const double LowGaint0 = t0();
            writeAutotuneLog("LowGaint0 = " + num(LowGaint0));

            trace.TR_PRINT("Getting HighGain t0 value...");
            selectChannel(dg_kHighGain);
            const VbResult<int32_t> pause =
                CLng(preference(m_TunePrefsXML, "GainChannelSelect_PauseAfterChanging_sec"));
            if (!pause)
                throw pause.error();
            waitSeconds(pause.value());
            calibrateWithWeighting(*spectra, calibrants, noFunnel(), lockedWeighting("High"));
            const double HighGaint0 = t0();
            writeAutotuneLog("HighGaint0 = " + num(HighGaint0));
            const double Measuredt0Delta = HighGaint0 - LowGaint0;
            writeAutotuneLog("Measuredt0Delta = (HighGaint0 - LowGaint0) = (" + num(HighGaint0) +
                             " - " + num(LowGaint0) + ") = " + num(Measuredt0Delta));

            const double t0OffsetFromXML = gainParam(
                "Deltat0CorrectionOffsetInNS" + (modelSuffix.empty() ? tubeSuffix : modelSuffix));
            const double Finalt0Delta = Measuredt0Delta + t0OffsetFromXML;
            writeAutotuneLog("Calculated Finalt0Delta = Measuredt0Delta + t0OffsetFromXML = " +
                             num(Measuredt0Delta) + " + " + num(t0OffsetFromXML) +
                             ") = " + num(Finalt0Delta));
            const double tolerance =
                calibrationParam("Expectedt0Offset_PercentError") * std::fabs(expected);
            if (std::fabs(expected - Finalt0Delta) > tolerance) {
                writeAutotuneLog("Calculated Finalt0Delta is outside of expected range; setting "
                                 "to expected value");
                finalOffset = expected;
            } else {
                finalOffset = Finalt0Delta;
            }
        }
        putSetpoint(setpoints, m_TuneGlobals, eHighGainT0Offset, Variant(finalOffset));
        writeAutotuneLog("2");
        putSetpoint(setpoints, m_TuneGlobals, eDualGainLowHighAbundanceRatio,
                    Variant(gainParam("GainChannelRatio")));
        writeAutotuneLog("7");
        putSetpoint(setpoints, m_TuneGlobals, eGainChannelSelect, Variant(savedChannel));
        writeAutotuneLog("8");
        putSetpoint(setpoints, m_TuneGlobals, eBinWidth, Variant(savedRate));
        writeAutotuneLog("9");

        waitSeconds(dg_kPauseBeforeLastCalibrationS);
        if (!spectra)
            calibrationInputs();
        calibrateWithWeighting(*spectra, calibrants, true, dg_kNoWeighting);
    } catch (const VbError& e) {
        const auto attempt = [&](auto&& step) {
            try {
                step();
            } catch (const VbError& failed) {
                trace.TR_PRINT(errorLine(failed));
            }
        };
        attempt([&] { writeAutotuneLog("runDualGainParamTune " + errorLine(e)); });
        trace.TR_PRINT(errorLine(e));
        attempt([&] { ToggleAmplifierSystem(false); });
        attempt([&] {
            putSetpoint(setpoints, m_TuneGlobals, eGainChannelSelect, Variant(savedChannel));
        });
        attempt([&] { putSetpoint(setpoints, m_TuneGlobals, eBinWidth, Variant(savedRate)); });
        throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
    }
}
