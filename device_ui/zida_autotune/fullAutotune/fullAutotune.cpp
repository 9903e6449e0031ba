// The full autotune: from the stored defaults to a tuned and calibrated
// instrument, as a chain of stages (initial setpoints and first column,
// source optics, resolution, calibrations with the quadrupole AMU between
// them on a Q-TOF, the detector gain, the abundance reduction and the last
// calibration); four preferences switch whole stages off. The one value
// this sequence itself saves is the preamplifier offset in negative
// polarity, put back before the detector gain and on any error. The
// stages' shared helpers (autotuneStages.h) are here too.
#include <cmath>
#include <optional>

#include "Vemmacor.h"
#include "fullAutotune/autotuneStages.h"
#include "trace.h"

namespace kestrune {

bool instrumentFact(const ComPtr<_clsTOFGlobals>& globals, HRESULT (_clsTOFGlobals::*ask)(bool*)) {
    bool answer = false;
    vbCheck((required(globals).*ask)(&answer));
    return answer;
}

std::string instrumentModel(const ComPtr<_clsTOFGlobals>& globals) {
    Bstr model;
    vbCheck(required(globals).GetInstrumentModelString(&model));
    return model.str();
}

bool isR4807Model(const ComPtr<_clsTOFGlobals>& globals) {
    return instrumentModel(globals).compare(0, 5, "R4807") == 0;
}

double setpointDefault(const ComPtr<IQvlMSSetpoints>& setpoints, int32_t index) {
    Variant value;
    vbCheck(required(setpoints).SetpointDefaultValue(index, &value));
    const VbResult<double> v = CDbl(value);
    if (!v)
        throw v.error();
    return v.value();
}

double preferenceNumber(const ComPtr<_clsTunePrefsXML>& prefs, const std::string& name) {
    const VbResult<double> value = CDbl(std::string_view(preference(prefs, name)));
    if (!value)
        throw value.error();
    return value.value();
}

int32_t preferenceLong(const ComPtr<_clsTunePrefsXML>& prefs, const std::string& name) {
    const VbResult<int32_t> value = CLng(std::string_view(preference(prefs, name)));
    if (!value)
        throw value.error();
    return value.value();
}

double largestMassOf(const ComPtr<_TuneGlobals>& tune, Variant& masses) {
    Variant largest;
    vbCheck(required(tune).LargestMassInMassList(masses, &largest));
    const VbResult<double> mass = CDbl(largest);
    if (!mass)
        throw mass.error();
    return mass.value();
}

double middleMassOf(const Variant& masses) {
    const SafeArray* a = masses.parray();
    if (!a || a->dims() != 1)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    const SafeArrayBound b = a->bounds()[0];
    const int32_t upper = b.lowerBound + static_cast<int32_t>(b.elements) - 1;
    const auto index = static_cast<int32_t>(roundHalfEven((upper - b.lowerBound) / 2.0));
    if (index < b.lowerBound || index > upper)
        throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
    Variant element;
    vbCheck(a->getElement(std::span<const int32_t>(&index, 1), element));
    const VbResult<double> mass = CDbl(element);
    if (!mass)
        throw mass.error();
    return mass.value();
}

} // namespace kestrune

using namespace kestrune;

namespace {

constexpr const char* kFullTuneCalibratingText = "Calibrating Mass Axis";

} // namespace

void CTuningAlgorithms::runFullAutotune(Variant& vAutotuneMasses) {
    TraceObj trace;
    trace.TR_ENTRY(4, "runFullAutotune");
    std::optional<double> savedPreAmpOffset;
    const auto restorePreAmpOffset = [&] {
        writeSetpoint(m_TuneGlobals, kPreAmpOffset, *savedPreAmpOffset, false);
        trace.TR_PRINT("Restoring original Preamp values: " + num(*savedPreAmpOffset));
    };
    try {
        triggerErrorIfRequested("runFullAutotune");
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const bool negative = setpointDouble(setpoints, m_TuneGlobals, kTunePolarity) != 0.0;
        if (negative)
            savedPreAmpOffset = setpointByIdx(m_TuneGlobals, kPreAmpOffset);
        Variant largestList = doubleArray({largestMassOf(m_TuneGlobals, vAutotuneMasses)});
        double zeroBaselineOffset = 0.0;

        if (!preferenceIsYes(m_TunePrefsXML, "SkipInitialAutotuneFirstColumn")) {
            reportStatus(AUTOTUNE_STATUS::FULL_AUTOTUNE_INIT_SETPOINTS_FROM_XML_START,
                         "Initiailizing Parameters");
            reportStatus(AUTOTUNE_STATUS::FULL_AUTOTUNE_INIT_SETPOINTS_FROM_XML_END);
            FullAutotune_InitializeAllSetpoints();
            raiseIfUserAborted();
            EnsureAutotuneHasAnAcceptableSpectrumToWorkWith(vAutotuneMasses, zeroBaselineOffset);
        } else {
            m_CorvaneTOFEnergyShift = 0.0;
        }

        if (!preferenceIsYes(m_TunePrefsXML, "SkipInitialAutotuneOptimizeOptics")) {
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_SOURCE_START);
            trace.TR_PRINT("optimize source optics");
            vbCheck(required(m_SpectrumParser).VerifyInstrumentIsShowingValidCalibrantSpectrum());
            optimize_source_optics(largestList);
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_SOURCE_END);
            reportStatus(AUTOTUNE_STATUS::CHK_ABUND3_START);
            reportStatus(AUTOTUNE_STATUS::CHK_ABUND3_END);
        }

        if (!preferenceIsYes(m_TunePrefsXML, "SkipInitialAutotuneOptimizeResolution")) {
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_RESOLUTION_START, "Tuning Resolution");
            trace.TR_PRINT("optimize resolution");
            const bool qtof = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsAQTOF);
            double accFocusPercent =
                limitValue(m_TuneParamsXML, "resolutionParams",
                           qtof ? "ZIDA_accFoc_percentage" : "TOF_accFoc_percentage");
            double slicerPercent =
                limitValue(m_TuneParamsXML, "resolutionParams", "Slicer_percentage");
            // Kept as the tune has always read it: the 160 cm tube reads the
            // plain key, every other tube the one named after the 160 cm tube.
            const bool longTube =
                instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsA160cmFlightTube);
            double accFocusStep =
                limitValue(m_TuneParamsXML, "resolutionParams",
                           longTube ? "accFoc_step" : "accFoc_stepFor160cmFlightTube");
            vbCheck(required(m_SpectrumParser).VerifyInstrumentIsShowingValidCalibrantSpectrum());
            optimize_resolution(largestList, zeroBaselineOffset, accFocusPercent, accFocusStep,
                                slicerPercent);
            waitTuneSeconds(m_TuneGlobals, 3.5);
            raiseIfUserAborted();
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_RESOLUTION_END);
        }

        {
            ComPtr<_TofCalibrator> calibrator;
            calibrateMassAxis(calibrator, 2, vAutotuneMasses, true);
        }
        reportStatus(AUTOTUNE_STATUS::CHK_ABUND4_START);
        reportStatus(AUTOTUNE_STATUS::CHK_ABUND4_END);
        reportStatus(AUTOTUNE_STATUS::AXIS_CAL2_START, kFullTuneCalibratingText);
        trace.TR_PRINT("calibrate mass axis");
        {
            ComPtr<_TofCalibrator> calibrator;
            calibrateMassAxis(calibrator, 2, vAutotuneMasses, true);
        }
        reportStatus(AUTOTUNE_STATUS::AXIS_CAL2_END);

        if (instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsAQTOF)) {
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_QUAD_AMU2_START);
            OptimizeQuadAMU(vAutotuneMasses);
            trace.TR_PRINT("calibrate mass axis");
            {
                ComPtr<_TofCalibrator> calibrator;
                calibrateMassAxis(calibrator, 3, vAutotuneMasses, true);
            }
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_QUAD_AMU2_END);
        }

        if (savedPreAmpOffset)
            restorePreAmpOffset();

        if (!preferenceIsYes(m_TunePrefsXML, "SkipInitialAutotuneSDG"))
            SetDetectorGain(vAutotuneMasses, 0);

        reportStatus(AUTOTUNE_STATUS::AXIS_CAL3_START, kFullTuneCalibratingText);
        waitTuneSeconds(m_TuneGlobals, 30.0);
        raiseIfUserAborted();
        if (limitValue(m_TuneParamsXML, "Calibration", "AbundanceReductionTechnology_LessArt") ==
            1.0)
            ToggleAbundanceReductionTechnologyIfNecessary(vAutotuneMasses);
        trace.TR_PRINT("calibrate mass axis");
        {
            ComPtr<_TofCalibrator> calibrator;
            calibrateMassAxis(calibrator, 10, vAutotuneMasses,
                              preferenceIsYes(m_TunePrefsXML, "CalibrateWhenDoingACheckTOFTune"));
        }
        reportStatus(AUTOTUNE_STATUS::AXIS_CAL3_END);
    } catch (const VbError& e) {
        if (savedPreAmpOffset) {
            try {
                restorePreAmpOffset();
            } catch (const VbError&) {
            }
        }
        const std::string line = procedureErrorLine("runFullAutotune", e);
        trace.TR_PRINT(line);
        try {
            writeAutotuneLog(line);
        } catch (const VbError&) {
        }
        throw VbError(e.number(), e.description(), e.source());
    }
}
