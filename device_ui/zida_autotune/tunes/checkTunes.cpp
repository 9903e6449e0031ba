// The tunes that start from the instrument's present tune: the standard
// tune (octopole, ion focus, quadrupole DC and bottom slit touched up in
// narrow windows, the mid mirror re-optimised, two calibrations), the quick
// tune and its R4807 variant, the empty max-resolution tune and the fast
// polarity switching tune (the preamplifier offset lowered by 150 while the
// mid mirror is searched in three ramps of decreasing width). Every ramp
// measures the largest mass of the list and leaves its setpoint at the
// optimum; nothing is put back except the preamplifier offset.
#include <optional>

#include "Vemmacor.h"
#include "calibration/autotuneCalibration.h"
#include "classRegistry.h"
#include "ramps/autotuneRamps.h"
#include "trace.h"
#include "tuneMessageQueue.h"

using namespace kestrune;

namespace {

using namespace PeakFeatureToOptimizeEnum;

constexpr int32_t kOctDC2 = 52;
constexpr int32_t kCellExit = 84;
constexpr int32_t kOct2RF = 93;
constexpr int32_t kTuneFragmentor = 101;
constexpr int32_t kTuneOct1RF = 103;
constexpr int32_t kTunePolaritySwitch = 162;
constexpr double kPreAmpOffsetDrop = 150.0;
constexpr double kRampMassWindow = 10.0;
constexpr const char* kCalibratingText = "Calibrating Mass Axis";

bool isR4807(const ComPtr<_clsTOFGlobals>& globals) {
    Bstr model;
    vbCheck(required(globals).GetInstrumentModelString(&model));
    return model.str().compare(0, 5, "R4807") == 0;
}

bool fact(const ComPtr<_clsTOFGlobals>& globals, HRESULT (_clsTOFGlobals::*ask)(bool*)) {
    bool answer = false;
    vbCheck((required(globals).*ask)(&answer));
    return answer;
}

// A one-element list of the largest mass.
Variant rampMassList(const ComPtr<_TuneGlobals>& tune, Variant& masses) {
    Variant largest;
    vbCheck(required(tune).LargestMassInMassList(masses, &largest));
    const VbResult<double> mass = CDbl(largest);
    if (!mass)
        throw mass.error();
    return doubleArray({mass.value()});
}

void setToDefault(const ComPtr<IQvlMSSetpoints>& setpoints, const ComPtr<_TuneGlobals>& tune,
                  int32_t index) {
    Variant value;
    vbCheck(required(setpoints).SetpointDefaultValue(index, &value));
    const VbResult<double> v = CDbl(value);
    if (!v)
        throw v.error();
    setSetpointByIdx(tune, index, v.value());
}

bool lessArtReductionRequested(const ComPtr<_clsTuneParamsXML>& params) {
    return limitValue(params, "Calibration", "AbundanceReductionTechnology_LessArt") == 1.0;
}

void waitSeconds(const ComPtr<_TuneGlobals>& tune, double seconds) {
    vbCheck(required(tune).WaitThisManySeconds(Variant(seconds)));
}

[[noreturn]] void raiseKeptError(const VbError& e) {
    throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
}

} // namespace

void CTuningAlgorithms::calibrateMassAxis(ComPtr<_TofCalibrator>& calibrator, int16_t nAvgSpectra,
                                          Variant& masses, bool suppressAbImmuneCalib) {
    calibrateOverTuneRange(calibrator, m_TuneGlobals, nAvgSpectra, masses, suppressAbImmuneCalib);
}

void CTuningAlgorithms::rampAboutPresentValue(int32_t index, Variant& rampMasses, int32_t feature,
                                              double halfRange, float stepSize,
                                              int32_t settlingTime) {
    const double v = setpointByIdx(m_TuneGlobals, index);
    Ramp_Parameter(index, rampMasses, feature, kRampMassWindow, static_cast<float>(v - halfRange),
                   static_cast<float>(v + halfRange), stepSize, settlingTime, 1, 0, false);
}

void CTuningAlgorithms::runStandardtune(Variant& vAutotuneMasses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "runStandardtune");
    try {
        triggerErrorIfRequested("runStandardtune");
        Variant rampMasses = rampMassList(m_TuneGlobals, vAutotuneMasses);
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const double sign = polaritySign(setpoints, m_TuneGlobals);
        vbCheck(required(m_SpectrumParser).VerifyInstrumentIsShowingValidCalibrantSpectrum());
        reportStatus(AUTOTUNE_STATUS::STD_CHK_ABUND1_START);
        reportStatus(AUTOTUNE_STATUS::STD_CHK_ABUND1_END);

        const bool tiny = fact(m_TOFGlobals, &_clsTOFGlobals::ThisIsATinyTOF);
        const bool longTube = fact(m_TOFGlobals, &_clsTOFGlobals::ThisIsA160cmFlightTube);
        const bool qtof = fact(m_TOFGlobals, &_clsTOFGlobals::ThisIsAQTOF);
        const bool r4807 = isR4807(m_TOFGlobals);
        trace.TR_PRINT("setting Oct2RF voltage");
        setToDefault(setpoints, m_TuneGlobals, kTuneOct1RF);
        if (!longTube && qtof)
            setToDefault(setpoints, m_TuneGlobals, kOct2RF);
        tunePumpMessageQueue();

        reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_SOURCE_START, "Tuning Optics");
        reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_OCTDC2_START);
        if (tiny) {
            trace.TR_PRINT("Getting OctDC1");
            trace.TR_PRINT("Ramping OctDC1");
            rampAboutPresentValue(kOctDC1, rampMasses, Height, 0.4, 0.1f, 1);
            trace.TR_PRINT("Done ramping OctDC1");
        } else if (!longTube) {
            trace.TR_PRINT("Getting OctDC2");
            trace.TR_PRINT("Ramping OctDC2");
            rampAboutPresentValue(kOctDC2, rampMasses, Height, 0.4, 0.1f, 1);
            trace.TR_PRINT("Done ramping OctDC2");
            if (qtof) {
                const double octDC2 = setpointByIdx(m_TuneGlobals, kOctDC2);
                const double cellExit = setpointByIdx(m_TuneGlobals, kCellExit);
                if (std::abs(cellExit) - std::abs(octDC2) < 1.0) {
                    setSetpointByIdx(m_TuneGlobals, kOctDC2, cellExit - sign);
                    trace.TR_PRINT("WARNING: Oct2DC ramped to within a volt of Cell Exit; "
                                   "Potential between Cell Exit and Oct2DC explicitly set to 1");
                }
            }
        }
        reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_OCTDC2_END);

        if (!r4807) {
            reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_IONFOCUS_START);
            trace.TR_PRINT("Getting Ion Focus");
            trace.TR_PRINT("Ramping Ion Focus");
            rampAboutPresentValue(kIonFocus, rampMasses, Height, 50.0, 10.0f, 1);
            trace.TR_PRINT("Done ramping Ion Focus");
            reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_IONFOCUS_END);
        }
        if (!fact(m_TOFGlobals, &_clsTOFGlobals::ThisInstrumentHasAnIBC)) {
            reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_VERTQ_START);
            trace.TR_PRINT("Getting QDC2");
            trace.TR_PRINT("Ramping QDC2");
            rampAboutPresentValue(kQDC2, rampMasses, Height, 0.4, 0.1f, 1);
            trace.TR_PRINT("Done ramping QDC2");
            reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_VERTQ_END);
        }
        reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_BOTSLIT_START);
        trace.TR_PRINT("Getting Bottom Slit");
        trace.TR_PRINT("Ramping Bottom Slit");
        rampAboutPresentValue(kSlitRight, rampMasses, r4807 ? ResxHeight : Height, 0.4,
                              longTube ? 0.05f : 0.1f, 1);
        trace.TR_PRINT("Done ramping Bottom Slit");
        reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_BOTSLIT_END);
        reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_SOURCE_END);
        reportStatus(AUTOTUNE_STATUS::STD_CHK_ABUND2_START);
        reportStatus(AUTOTUNE_STATUS::STD_CHK_ABUND2_END);

        reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_RESOLUTION_START, "Tuning Resolution");
        reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_MIDMIRROR_START);
        trace.TR_PRINT("Getting VM1");
        trace.TR_PRINT("Ramping VM1");
        rampAboutPresentValue(kMidMirror, rampMasses, Resolution, 5.0, 0.5f, 3500);
        trace.TR_PRINT("Done ramping VM1");
        waitSeconds(m_TuneGlobals, 3.5);
        raiseIfUserAborted();
        reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_MIDMIRROR_END);
        reportStatus(AUTOTUNE_STATUS::STD_OPTIMIZE_RESOLUTION_END);

        trace.TR_PRINT("Calibrating TOF with 8 terms; 2 averages");
        reportStatus(AUTOTUNE_STATUS::STD_AXIS_CAL1_START, kCalibratingText);
        {
            ComPtr<_TofCalibrator> calibrator;
            calibrateMassAxis(calibrator, 2, vAutotuneMasses, true);
        }
        trace.TR_PRINT("Done calibrating TOF with 8 terms; 2 averages");
        reportStatus(AUTOTUNE_STATUS::STD_AXIS_CAL1_END);

        reportStatus(AUTOTUNE_STATUS::STD_AXIS_CAL2_START, kCalibratingText);
        waitSeconds(m_TuneGlobals, 30.0);
        raiseIfUserAborted();
        if (lessArtReductionRequested(m_TuneParamsXML))
            ToggleAbundanceReductionTechnologyIfNecessary(vAutotuneMasses);
        trace.TR_PRINT("Calibrating TOF with 8 terms; 10 averages");
        {
            ComPtr<_TofCalibrator> calibrator;
            calibrateMassAxis(calibrator, 10, vAutotuneMasses,
                              preferenceIsYes(m_TunePrefsXML, "CalibrateWhenDoingACheckTOFTune"));
        }
        trace.TR_PRINT("Done calibrating TOF with 8 terms; 10 averages");
        reportStatus(AUTOTUNE_STATUS::STD_AXIS_CAL2_END);
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        try {
            writeAutotuneLog("runStandardAutotune " + errorLine(e));
        } catch (const VbError& failed) {
            trace.TR_PRINT(errorLine(failed));
        }
        raiseKeptError(e);
    }
}

void CTuningAlgorithms::runQuicktune(Variant& vAutotuneMasses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "quick_autotune");
    if (isR4807(m_TOFGlobals)) {
        runQuicktune_4807(vAutotuneMasses);
        return;
    }
    try {
        Variant rampMasses = rampMassList(m_TuneGlobals, vAutotuneMasses);
        triggerErrorIfRequested("runQuicktune");
        vbCheck(required(m_SpectrumParser).VerifyInstrumentIsShowingValidCalibrantSpectrum());
        reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_SOURCE_START, "Tuning Optics");
        const bool longTube = fact(m_TOFGlobals, &_clsTOFGlobals::ThisIsA160cmFlightTube);
        if (!longTube) {
            reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_VERTQ_START);
            trace.TR_PRINT("GetMSSetpointValue: VertQ");
            trace.TR_PRINT("ramp lens: VertQ");
            rampAboutPresentValue(kQDC2, rampMasses, Height, 0.3, 0.1f, 1);
            reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_VERTQ_END);
        }
        raiseIfUserAborted();
        reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_BOTSLIT_START);
        trace.TR_PRINT("GetMSSetpointValue: botslit");
        trace.TR_PRINT("ramp lens: botslit");
        rampAboutPresentValue(kSlitRight, rampMasses, Height, 0.3, longTube ? 0.05f : 0.1f, 1);
        reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_BOTSLIT_END);
        reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_SOURCE_END);
        raiseIfUserAborted();

        reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_RESOLUTION_START, "Tuning Resolution");
        reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_MIDMIRROR_START);
        if (longTube) {
            trace.TR_PRINT("ramp lens: Puller Offset");
            rampAboutPresentValue(kPullerOffset, rampMasses, Resolution, 5.0, 0.5f, 500);
            waitSeconds(m_TuneGlobals, 5.0);
            raiseIfUserAborted();
        }
        trace.TR_PRINT("GetMSSetpointValue: MirrorMid");
        trace.TR_PRINT("ramp lens: MirrorMid");
        rampAboutPresentValue(kMidMirror, rampMasses, Resolution, 4.0, 0.5f, 3500);
        waitSeconds(m_TuneGlobals, 5.0);
        raiseIfUserAborted();
        reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_MIDMIRROR_END);
        reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_RESOLUTION_END);
        quickTuneCalibration(vAutotuneMasses);
    } catch (const VbError& e) {
        quickTuneFailed(e);
    }
}

void CTuningAlgorithms::quickTuneCalibration(Variant& vAutotuneMasses) {
    if (lessArtReductionRequested(m_TuneParamsXML))
        ToggleAbundanceReductionTechnologyIfNecessary(vAutotuneMasses);
    reportStatus(AUTOTUNE_STATUS::QK_AXIS_CAL_START, kCalibratingText);
    ComPtr<_TofCalibrator> calibrator;
    calibrateMassAxis(calibrator, 10, vAutotuneMasses,
                      preferenceIsYes(m_TunePrefsXML, "CalibrateWhenDoingACheckTOFTune"));
    reportStatus(AUTOTUNE_STATUS::QK_AXIS_CAL_END);
}

void CTuningAlgorithms::quickTuneFailed(const VbError& e) {
    TraceObj trace;
    trace.TR_PRINT("runQuickTime " + errorLine(e));
    try {
        writeAutotuneLog("runQuickAutotune " + errorLine(e));
    } catch (const VbError& failed) {
        trace.TR_PRINT(errorLine(failed));
    }
    raiseKeptError(e);
}

void CTuningAlgorithms::runQuicktune_4807(Variant& vAutotuneMasses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "quick_autotune");
    try {
        Variant rampMasses = rampMassList(m_TuneGlobals, vAutotuneMasses);
        triggerErrorIfRequested("runQuicktune");
        vbCheck(required(m_SpectrumParser).VerifyInstrumentIsShowingValidCalibrantSpectrum());
        raiseIfUserAborted();
        const VbResult<bool> switching =
            CBool(setpointValue(setpointsOf(m_TOFGlobals), m_TuneGlobals, kTunePolaritySwitch));
        if (!switching)
            throw switching.error();
        if (!switching.value()) {
            trace.TR_PRINT("ramp lens: Puller Offset");
            rampAboutPresentValue(kPullerOffset, rampMasses, Resolution, 3.0, 0.5f, 500);
            waitSeconds(m_TuneGlobals, 5.0);
            raiseIfUserAborted();
            reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_BOTSLIT_START);
            trace.TR_PRINT("GetMSSetpointValue: botslit");
            rampAboutPresentValue(kSlitRight, rampMasses, ResxHeight, 0.5, 0.1f, 1);
            reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_BOTSLIT_END);
            raiseIfUserAborted();
        }
        reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_MIDMIRROR_START);
        rampAboutPresentValue(kMidMirror, rampMasses, Resolution, 2.0, 0.2f, 3500);
        waitSeconds(m_TuneGlobals, 5.0);
        raiseIfUserAborted();
        reportStatus(AUTOTUNE_STATUS::QK_OPTIMIZE_MIDMIRROR_END);
        quickTuneCalibration(vAutotuneMasses);
    } catch (const VbError& e) {
        quickTuneFailed(e);
    }
}

void CTuningAlgorithms::runMaxResolutionTune(Variant&) {}

void CTuningAlgorithms::runFastPolaritySwitchingAutotune(Variant& vAutotuneMasses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "runFastPolaritySwitchingAutotune");
    std::optional<double> baseline0;
    try {
        triggerErrorIfRequested("runFastPolaritySwitchingAutotune");
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const double sign = polaritySign(setpoints, m_TuneGlobals);
        Variant rampMasses = rampMassList(m_TuneGlobals, vAutotuneMasses);

        bool vortaline = false;
        vbCheck(required(m_TOFGlobals).ShouldEnableVortalineTechnology(&vortaline));
        const double chamber = setpointDouble(setpoints, m_TuneGlobals, kSprayChamberType);
        const bool withVRQ = (chamber == 9.0 || chamber == 11.0) && vortaline;
        if (preferenceIsYes(m_TunePrefsXML,
                            withVRQ ? "AAAEnable_WithVRQ" : "AAAEnable_WithoutVRQ")) {
            double start = 0.0;
            vbCheck(
                required(m_TuneGlobals).GetAutotuneSetpointInitValue(Bstr("FragmentTune"), &start));
            setSetpointByIdx(m_TuneGlobals, kTuneFragmentor, start);
        }

        reportStatus(AUTOTUNE_STATUS::PS_STD_SET_BASE1_START, "Tuning Baseline");
        baseline0 = setpointByIdx(m_TuneGlobals, kPreAmpOffset);
        trace.TR_PRINT("baseline0 = " + num(*baseline0));
        setSetpointByIdx(m_TuneGlobals, kPreAmpOffset, *baseline0 - kPreAmpOffsetDrop);
        reportStatus(AUTOTUNE_STATUS::PS_STD_SET_BASE1_END);

        // One calibrator for the run's four calibrations.
        ComPtr<_TofCalibrator> calibrator;
        reportStatus(AUTOTUNE_STATUS::PS_STD_AXIS_CAL1_START, kCalibratingText);
        calibrateMassAxis(calibrator, 4, vAutotuneMasses, true);
        reportStatus(AUTOTUNE_STATUS::PS_STD_AXIS_CAL1_END);

        reportStatus(AUTOTUNE_STATUS::PS_STD_OPTIMIZE_RESOLUTION1_START, "Tuning Resolution");
        reportStatus(AUTOTUNE_STATUS::PS_STD_OPTIMIZE_MIDMIRROR1_START);
        const double wide = isR4807(m_TOFGlobals) ? 150.0 : 50.0;
        double v = setpointByIdx(m_TuneGlobals, kMidMirror);
        Ramp_Parameter(kMidMirror, rampMasses, Resolution, 50.0,
                       static_cast<float>(v + sign * wide), static_cast<float>(v - sign * 50.0),
                       5.0f, 3500, 1, 0, false);
        calibrateMassAxis(calibrator, 4, vAutotuneMasses, true);
        rampAboutPresentValue(kMidMirror, rampMasses, Resolution, 4.0, 1.0f, 3500);
        waitSeconds(m_TuneGlobals, 3.5);
        raiseIfUserAborted();
        reportStatus(AUTOTUNE_STATUS::PS_STD_OPTIMIZE_MIDMIRROR1_END);
        reportStatus(AUTOTUNE_STATUS::PS_STD_OPTIMIZE_RESOLUTION1_END);

        reportStatus(AUTOTUNE_STATUS::PS_STD_AXIS_CAL2_START, kCalibratingText);
        calibrateMassAxis(calibrator, 4, vAutotuneMasses, true);
        reportStatus(AUTOTUNE_STATUS::PS_STD_AXIS_CAL2_END);

        reportStatus(AUTOTUNE_STATUS::PS_STD_OPTIMIZE_RESOLUTION2_START, "Tuning Resolution");
        reportStatus(AUTOTUNE_STATUS::PS_STD_OPTIMIZE_MIDMIRROR2_START);
        rampAboutPresentValue(kMidMirror, rampMasses, Resolution, 2.0, 0.5f, 3500);
        reportStatus(AUTOTUNE_STATUS::PS_STD_OPTIMIZE_MIDMIRROR2_END);
        reportStatus(AUTOTUNE_STATUS::PS_STD_OPTIMIZE_RESOLUTION2_END);

        reportStatus(AUTOTUNE_STATUS::PS_STD_SET_BASE2_START, "Tuning Baseline");
        setSetpointByIdx(m_TuneGlobals, kPreAmpOffset, *baseline0);
        reportStatus(AUTOTUNE_STATUS::PS_STD_SET_BASE2_END);
        raiseIfUserAborted();

        reportStatus(AUTOTUNE_STATUS::PS_STD_AXIS_CAL3_START, kCalibratingText);
        waitSeconds(m_TuneGlobals, 30.0);
        if (lessArtReductionRequested(m_TuneParamsXML))
            ToggleAbundanceReductionTechnologyIfNecessary(vAutotuneMasses);
        calibrateMassAxis(calibrator, 10, vAutotuneMasses,
                          preferenceIsYes(m_TunePrefsXML, "CalibrateWhenDoingACheckTOFTune"));
        reportStatus(AUTOTUNE_STATUS::PS_STD_AXIS_CAL3_END);
    } catch (const VbError& e) {
        const std::string line = "runFastPolaritySwitchingAutotune " + errorLine(e);
        trace.TR_PRINT(line);
        try {
            writeAutotuneLog(line);
        } catch (const VbError& failed) {
            trace.TR_PRINT(errorLine(failed));
        }
        if (baseline0) {
            try {
                setSetpointByIdx(m_TuneGlobals, kPreAmpOffset, *baseline0);
            } catch (const VbError& failed) {
                trace.TR_PRINT(errorLine(failed));
            }
        }
        raiseKeptError(e);
    }
}
