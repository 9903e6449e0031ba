// calibrateTOFMassAxis, the calibrator's one member for its clients: one
// calibration of the TOF mass axis of the tune polarity (seed, measure, fit,
// test, retry once, defaults), written to the driver and logged; a failure
// restores the saved setpoints, is reported by evtNewStatus and returns no
// object, never an error. Also its private procedures: the seed, the
// plausibility test, the defaults and the small-molecule setpoints.
// Caller's thread.
#include <cmath>
#include <cstdio>

#include "TofCalibrator.h"
#include "aicSupport.h"
#include "calibrantMeasurements.h"
#include "modTraceUtils.h"
#include "trace.h"
#include "tuneErrors.h"
#include "tuneTime.h"

namespace {

constexpr double kDualGainMassWindow = 10.0;
constexpr int32_t kIonFunnelOption = 13;
constexpr double kMaxFurtherTerm = 1.0;

std::string trueFalse(bool value) {
    return value ? "True" : "False";
}

// The AIC log header's date and time.
std::string dateTimeText() {
    const TuneLocalTime t = tuneLocalTime();
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                  t.minute, t.second);
    return text;
}

} // namespace

HRESULT TofCalibrator::calibrateTOFMassAxis(int16_t* nAvgSpectra, const Variant& varExpectedMasses,
                                            Variant* varAveragedMeasuredTimes,
                                            bool* bSuppressAbImmuneCalib, bool* bOKtoFail,
                                            bool* bThisIsAManualCalibration,
                                            double* dTradWeighting, double* dPeakFindTimeWindow,
                                            IQvlTskMTCalc** result) {
    (void)bOKtoFail; // a failure is handled alike whatever it says
    if (!nAvgSpectra || !result)
        return E_POINTER;
    *result = nullptr;
    Variant averaged;
    double window = dPeakFindTimeWindow ? *dPeakFindTimeWindow : -1.0;
    ComPtr<IQvlTskMTCalc> calibration = calibrateTofMassAxis(
        *nAvgSpectra, varExpectedMasses, averaged,
        bSuppressAbImmuneCalib ? *bSuppressAbImmuneCalib : false,
        bThisIsAManualCalibration ? *bThisIsAManualCalibration : false,
        dTradWeighting ? *dTradWeighting : -1.0, window);
    if (varAveragedMeasuredTimes)
        *varAveragedMeasuredTimes = std::move(averaged);
    if (dPeakFindTimeWindow)
        *dPeakFindTimeWindow = window;
    *result = calibration.detach();
    return S_OK;
}

ComPtr<IQvlTskMTCalc> TofCalibrator::calibrateTofMassAxis(int16_t& nAvgSpectra,
                                                          const Variant& varExpectedMasses,
                                                          Variant& varAveragedMeasuredTimes,
                                                          bool bSuppressAbImmuneCalib,
                                                          bool bThisIsAManualCalibration,
                                                          double dTradWeighting,
                                                          double& dPeakFindTimeWindow) {
    TraceObj trace;
    trace.TR_ENTRY(4, "calibrateTOFMassAxis");
    ComPtr<IQvlTskMTCalc> calculator;
    m_bThisIsAManualCalibration = bThisIsAManualCalibration;
    try {
        StorePreAutotuneInstrumentState();
        m_varCalibrantMasses = doublesOf(arrayIn(varExpectedMasses));
        if (tunePreference("SkipTOFCalibrationDuringAutotunes", true) == "Yes") {
            trace.TR_PRINT("1");
            if (!bThisIsAManualCalibration) {
                trace.TR_PRINT("2");
                return nullptr;
            }
        }
        trace.TR_PRINT("0.4");
        Bstr quickFlagName;
        vbCheck(globals_->GetQuickCalibOnlyXMLFlagName(&quickFlagName));
        const std::string quickOnly = tunePreference(quickFlagName.str(), true);
        const std::string alwaysRun = tunePreference("AIC_AlwaysRunOnly", true);
        const bool below =
            spectrumParser_->abundancesAreBelowDualGainThreshold(varExpectedMasses, kDualGainMassWindow);
        bool bEnableAbImmuneCalib =
            alwaysRun == "Yes" || (quickOnly == "No" && !bSuppressAbImmuneCalib && !below);
        trace.TR_PRINT("bEnableAbImmuneCalib[" + trueFalse(bEnableAbImmuneCalib) + "]");
        trace.TR_PRINT("0.5");
        EnsureProperInstrumentStateForCalibration(!bEnableAbImmuneCalib);
        if (bEnableAbImmuneCalib) {
            m_lAICSetpointToUse =
                aic::wholeNumber(tuneParameter("Calibration", "AIC_SetpointToUse", false));
            if (tunePreference("AICLoggingEnabled", true) == kAICLoggingCode) {
                const std::string first = "===AIC " + dateTimeText() + "===\r\nGainChannel = " +
                                          aic::checked(CStr(setpointValue(SetpointIndexes::eGainChannelSelect)));
                ComPtr<ITextStream> stream;
                vbCheck(logFileFunctions_->CreateNewLogFile(Bstr("AIC"), Bstr(first), ForAppending,
                                                            Bstr("TXT"), &stream));
                m_AICLogFile = stream;
            }
        }
        if (tuneGlobals_->userHasClickedAbort())
            throw aic::userAborted();
        resolvePeakFindWindow(dPeakFindTimeWindow, trace);
        ApplySmallMoleculeCalibSetpoints();

        const bool traditionalWeighting = dTradWeighting == 0.0 || dTradWeighting == 1.0;
        for (bool retried = false;; retried = true) {
            ApplyLikelyAAt0Coefficients(m_varCalibrantMasses);
            calculator = tuneGlobals_->getCurrentCalibrationObjFromDD();
            if (!calculator)
                calculator = makeComObject<CQvlTskMTCalc>();
            TraceDumpCoefficients(*calculator);
            double binWidth = 0.0;
            vbCheck(calculator->GetBinWidth(&binWidth));
            trace.TR_PRINT("pLocalCopyOfCurrentMTCalcObjFromDD.BinWidth = " + CStr(binWidth));
            const std::vector<double> masses = m_varCalibrantMasses;

            MassTimeParameters info{};
            vbCheck(calculator->GetCalibrationParameters(&info));
            info.PolyTermPowerUseFlag =
                traditionalWeighting
                    ? aic::wholeNumber(tuneParameter("Calibration", "UseThisPowerFlag", true))
                    : 0;
            info.BinWidth = globals_->binWidthInSeconds() * 1e9;
            info.Polarity = aic::checked(CLng(setpointValue(SetpointIndexes::eTunePolarity)));
            vbCheck(calculator->PutCalibrationParameters(info));
            trace.TR_PRINT("calInfo.PolyTermPowerUseFlag = " +
                           std::to_string(info.PolyTermPowerUseFlag));

            trace.TR_PRINT("1.1");
            if (tuneGlobals_->userHasClickedAbort())
                throw aic::userAborted();
            trace.TR_PRINT("1.2");
            if (tunePreference("TriggerError_caliblib_calibrateTOFMassAxis", true) == "Yes")
                throw VbError(-666, "Debug Error Raised");
            trace.TR_PRINT("1.3");
            if (tunePreference("UseCalibrationAlgInMTObj", false) != "Yes")
                trace.TR_PRINT(
                    "ERROR:  the option to run the old calibration wrapper has been disabled.");
            trace.TR_PRINT("1.4");

            const size_t n = masses.size();
            if (nAvgSpectra < 1)
                throw VbError::fromNumber(9);
            m_varRawMeasuredTimesForCalibration.assign(static_cast<size_t>(nAvgSpectra),
                                                       std::vector<double>(n, 0.0));
            trace.TR_PRINT("1.5");
            const std::vector<double> times = getAveragedTimesForCalibration(
                varExpectedMasses, nAvgSpectra, bEnableAbImmuneCalib, dPeakFindTimeWindow);
            varAveragedMeasuredTimes = Variant(doubleVector(times));
            for (size_t k = 0; k < times.size(); ++k)
                trace.TR_PRINT("AveragedMeasuredCalibrantTime[" + std::to_string(k) +
                               "]: " + CStr(times[k]));
            trace.TR_PRINT("1.6");
            const SafeArray timeArray = doubleVector(times);
            const SafeArray massArray = doubleVector(masses);
            trace.TR_PRINT("1.7");
            TraceDumpCoefficients(*calculator);
            trace.TR_PRINT("Calling Calibrate()");
            vbCheck(calculator->Calibrate(&timeArray, &massArray));
            trace.TR_PRINT("Back from Calibrate()");
            TraceDumpCoefficients(*calculator);
            trace.TR_PRINT("1.8");

            if (VerifyCalibCoefficients(*calculator)) {
                trace.TR_PRINT("Calibrate() returned good looking coefficients.");
                break;
            }
            if (!retried) {
                trace.TR_PRINT("Calibrate() returned bad coefficients.  Re-attempting calibration");
                continue;
            }
            trace.TR_PRINT("Calibrate() returned bad coefficients twice.  Reporting error...");
            trace.TR_PRINT("Loading default calib coefficients because alg seems to have chosen "
                           "really bad ones.");
            LoadDefaultCalibCoefficients();
            throw VbError(AUTOTUNE_STATUS::Autotune_unexpected_error,
                          "Calibration failed: bad coefficients returned.");
        }

        trace.TR_PRINT("1.9");
        tuneGlobals_->writeThisCalibrationObjToDD(calculator.get());
        if (tunePreference("UseCalibrationAlgInMTObj", false) == "Yes") {
            averageCalibratedMasses(*calculator);
            if (traditionalWeighting) {
                MassTimeParameters info{};
                vbCheck(calculator->GetCalibrationParameters(&info));
                info.PolyTermPowerUseFlag = 0;
                vbCheck(calculator->PutCalibrationParameters(info));
            }
            WriteCalibrationLoggingInfo(*calculator);
        }
        trace.TR_PRINT("8");
        trace.TR_PRINT("9");
        if (bEnableAbImmuneCalib) {
            trace.TR_PRINT("10");
            if (tunePreference("AICLoggingEnabled", true) == kAICLoggingCode && m_AICLogFile) {
                vbCheck(m_AICLogFile->Close());
                m_AICLogFile.reset();
            }
            tuneGlobals_->releaseTuneLogFile();
        }
        trace.TR_PRINT("11");
        RestoreSmallMoleculeCalibSetpoints();
        RestorePreAutotuneInstrumentState();
        return calculator;
    } catch (const VbError& e) {
        failCalibration(trace, e);
        return nullptr;
    } catch (const std::bad_alloc&) {
        failCalibration(trace, VbError(7, "Out of memory"));
        return nullptr;
    }
}

void TofCalibrator::failCalibration(const TraceObj& trace, const VbError& e) {
    // From here an error in a step is ignored and the next step runs.
    trace.TR_PRINT(aic::errorLine(e, "calibrateTOFMassAxis"));
    const auto tryStep = [](auto&& step) {
        try {
            step();
        } catch (const VbError&) {
        } catch (const std::bad_alloc&) {
        }
    };
    tryStep([&] { RestoreSmallMoleculeCalibSetpoints(); });
    tryStep([&] { RestorePreAutotuneInstrumentState(); });
    tryStep([&] {
        const ComPtr<IQvlTskMTCalc> current = tuneGlobals_->getCurrentCalibrationObjFromDD();
        if (current && !VerifyCalibCoefficients(*current)) {
            TraceDumpCoefficients(*current);
            trace.TR_PRINT("Loading default calib coefficients because alg seems to have chosen "
                           "really bad ones.");
            LoadDefaultCalibCoefficients();
        }
    });
    raiseEvtNewStatus(e.number(), e.description());
}

void TofCalibrator::averageCalibratedMasses(IQvlTskMTCalc& calculator) {
    // The mean of the masses the new calibration gives the raw times, over
    // the measurements in which the calibrant had a peak.
    for (size_t j = 0; j < m_PeakAttribsOfCalibMassesAtTargetVoltages.size(); ++j) {
        CalibrantPeakAttribs& c = m_PeakAttribsOfCalibMassesAtTargetVoltages[j];
        double sum = 0.0;
        int32_t kept = 0;
        for (size_t i = 0; i < m_varRawMeasuredTimesForCalibration.size(); ++i) {
            const std::vector<double>& row = m_varRawMeasuredTimesForCalibration[i];
            if (j >= row.size() || i >= c.MeasuredPeaks.size() ||
                !measurementFoundAPeak(c.MeasuredPeaks[i]))
                continue;
            double mz = 0.0;
            vbCheck(calculator.ConvertTimeToMass(row[j], &mz));
            sum += mz;
            ++kept;
        }
        c.AveragedPeaks[enumPeakInfoUnits::amu].pkCenter = kept > 0 ? sum / kept : 0.0;
    }
}

bool TofCalibrator::VerifyCalibCoefficients(IQvlTskMTCalc& calculator) {
    if (tunePreference("Calibration_VerifyCalibCoefficients", true) == "No")
        return true;
    MassTimeCoefficients c{};
    vbCheck(calculator.GetCoefficients(&c));
    const double t0s =
        aic::checked(CDbl(tunePreference("Calibration_t0ToUseToStartLookingforA_usec", true)));
    const double p0 = tuneParameter("Calibration", "Targett0PercentError", true);
    const double aDefault = tuneGlobals_->getDefaultCalibCoefANsec();
    const bool switching =
        aic::checked(CBool(setpointValue(SetpointIndexes::eTunePolaritySwitch)));
    const double pA = tuneParameter(
        "Calibration", switching ? "TargetAPercentError_FPS" : "TargetAPercentError", false);
    const double a = c.values[0];
    const double b = c.values[1];
    if (!(std::fabs(a - aDefault) < pA * aDefault))
        return false;
    if (!(t0s * (1.0 - p0) * 1000.0 < b && b < t0s * (1.0 + p0) * 1000.0))
        return false;
    for (size_t k = 2; k < c.values.size(); ++k)
        if (!(std::fabs(c.values[k]) < kMaxFurtherTerm))
            return false;
    return true;
}

void TofCalibrator::ApplyLikelyAAt0Coefficients(std::vector<double> masses) {
    TraceObj trace;
    trace.TR_ENTRY(9, "ApplyLikelyAAt0Coefficients");
    try {
        double likelyA = 0.0;
        double t0 = 0.0;
        if (CalculateLikelyAAndt0Values(likelyA, t0, masses, m_bThisIsAManualCalibration)) {
            settleLikelyAAndt0OnSearchPeaks(likelyA, t0, masses);
            tuneGlobals_->setNewCalibrationWithTheseAAndt0ValuesUsec(likelyA, t0);
        } else {
            // A search that gave up on an abort reports the abort.
            if (tuneGlobals_->userHasClickedAbort())
                throw aic::userAborted();
            throw VbError(AUTOTUNE_STATUS::ERROR_MassAxisCalibrationFailed_NoLikelyAFound,
                          "Failed to find a Likely A and t0 value", "calibrateTOFMassAxis");
        }
        if (tuneGlobals_->userHasClickedAbort())
            throw aic::userAborted();
    } catch (const VbError& e) {
        trace.TR_PRINT(aic::errorLine(e, "ApplyLikelyAAt0Coefficients"));
        throw;
    }
}

void TofCalibrator::LoadDefaultCalibCoefficients() {
    TraceObj trace;
    trace.TR_ENTRY(4, "LoadDefaultCalibCoefficients");
    ComPtr<IQvlTskMTCalc> defaults = tuneGlobals_->getDefaultMTObjNsec();
    if (!defaults)
        defaults = makeComObject<CQvlTskMTCalc>();
    tuneGlobals_->writeThisCalibrationObjToDD(defaults.get());
}

bool TofCalibrator::calibrateOnIonFunnel() {
    return globals_->currentConfigurationSupportsThisMSOption(
        globals_->msOptionDecoder(kIonFunnelOption));
}

void TofCalibrator::ApplySmallMoleculeCalibSetpoints() {
    if (tunePreference("Enable1700mzTune", false) != "Yes")
        return;
    const auto value = [&](int32_t index) { return aic::checked(CDbl(setpointValue(index))); };
    m_dStoredFunnelHPRFVoltage = value(SetpointIndexes::eFunnelHPRFVoltage);
    m_dStoredFunnelLPRFVoltage = value(SetpointIndexes::eFunnelLPRFVoltage);
    m_dStoredHexdV = value(SetpointIndexes::eHexdV);
    m_dStoredFragmentor = value(SetpointIndexes::eTuneFragmentor);
    m_bSmallMoleculeSetpointsSaved = true;
    const std::string sfx = tuneGlobals_->getPolarity3LetterAbbreviation();
    const auto put = [&](int32_t index, const std::string& name) {
        putSetpointValue(index, Variant(tuneParameter("Calibration", name + sfx, false)));
    };
    if (calibrateOnIonFunnel()) {
        put(SetpointIndexes::eFunnelHPRFVoltage, "SmallMoleculeCalib_HPRF_");
        put(SetpointIndexes::eFunnelLPRFVoltage, "SmallMoleculeCalib_LPRF_");
    } else {
        put(SetpointIndexes::eTuneFragmentor, "SmallMoleculeCalib_Fragmentor_");
    }
    put(SetpointIndexes::eHexdV, "SmallMoleculeCalib_CCdV_");
}

void TofCalibrator::RestoreSmallMoleculeCalibSetpoints() {
    // Only what was saved is put back.
    if (!m_bSmallMoleculeSetpointsSaved || tunePreference("Enable1700mzTune", false) != "Yes")
        return;
    if (calibrateOnIonFunnel()) {
        putSetpointValue(SetpointIndexes::eFunnelHPRFVoltage, Variant(m_dStoredFunnelHPRFVoltage));
        putSetpointValue(SetpointIndexes::eFunnelLPRFVoltage, Variant(m_dStoredFunnelLPRFVoltage));
    } else {
        putSetpointValue(SetpointIndexes::eTuneFragmentor, Variant(m_dStoredFragmentor));
    }
    putSetpointValue(SetpointIndexes::eHexdV, Variant(m_dStoredHexdV));
    m_bSmallMoleculeSetpointsSaved = false;
}
