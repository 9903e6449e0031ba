// The full autotune's first column: from the initial setpoints to a spectrum
// the later stages can work with. The default calibration, the baseline
// zeroed with the preamplifier offset, the Corvane platform's starting ramps
// when the abundance is low, a wide mid-mirror ramp on the middle calibrant
// with the quadrupole AMU held at 200, a rough calibration, the quadrupole
// AMU (Q-TOF) or an octopole DC (TOF), a second calibration and the check
// that the largest calibrant shows. Nothing is put back on an error.
#include <cmath>

#include "Vemmacor.h"
#include "fullAutotune/autotuneStages.h"
#include "trace.h"

using namespace kestrune;
using namespace PeakFeatureToOptimizeEnum;

namespace {

constexpr int32_t k4GhzOption = 4; // MSOptionsEnum::MSOption_4GHz
constexpr double kR4807StartingMcp = 820.0;
constexpr double kQuadAmuDuringMirrorRamp = 200.0;
constexpr double kPresenceWindow = 250.0;
constexpr double kCorvaneAbundanceWindow = 10.0;
constexpr const char* kProcedure = "EnsureAutotuneHasAnAcceptableSpectrumToWorkWith";

bool supports4Ghz(const ComPtr<_clsTOFGlobals>& globals) {
    Variant name;
    vbCheck(required(globals).get_MSOptionDecoder(k4GhzOption, &name));
    const VbResult<std::string> text = CStr(name);
    if (!text)
        throw text.error();
    bool supported = false;
    vbCheck(globals->CurrentConfigurationSupportsThisMSOption(Bstr(text.value()), &supported));
    return supported;
}

int32_t upperBound(const Variant& masses) {
    const SafeArray* a = masses.parray();
    if (!a || a->dims() != 1)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    const SafeArrayBound b = a->bounds()[0];
    return b.lowerBound + static_cast<int32_t>(b.elements) - 1;
}

int32_t lowerBound(const Variant& masses) {
    const SafeArray* a = masses.parray();
    if (!a || a->dims() != 1)
        throw VbError::fromNumber(kVbErrorTypeMismatch);
    return a->bounds()[0].lowerBound;
}

} // namespace

void CTuningAlgorithms::EnsureAutotuneHasAnAcceptableSpectrumToWorkWith(
    Variant& vAutotuneMasses, double& zeroBaselineOffset) {
    TraceObj trace;
    trace.TR_ENTRY(8, kProcedure);
    try {
        triggerErrorIfRequested(kProcedure);
        const double largest = largestMassOf(m_TuneGlobals, vAutotuneMasses);
        Variant largestList = doubleArray({largest});
        Variant middleList = doubleArray({middleMassOf(vAutotuneMasses)});
        const std::vector<double> all = doublesOf(vAutotuneMasses);
        const double lastMass = element9(all, all.empty() ? 0 : all.size() - 1);
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const double s = polaritySign(setpoints, m_TuneGlobals);
        const bool longTube = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsA160cmFlightTube);
        const bool r4807 = isR4807Model(m_TOFGlobals);

        SetDefaultCoef();

        reportStatus(AUTOTUNE_STATUS::SET_BASE_START, "Setting Baseline");
        trace.TR_PRINT("set baseline offset to 0");
        double start = 0.0;
        double stop = 0.0;
        vbCheck(required(m_TuneGlobals).GetPreAmpOffsetRampStart(false, &start));
        vbCheck(m_TuneGlobals->GetPreAmpOffsetRampStop(false, &stop));
        if (supports4Ghz(m_TOFGlobals) && !longTube) {
            double step = 0.0;
            vbCheck(m_TuneGlobals->GetPreAmpOffsetRampStep(&step));
            SetDetGain_FindBaselineRampStartAndStop(
                lastMass, limitValue(m_TuneParamsXML, "gainParams", "mass_window"), baseLine,
                start, stop, static_cast<float>(4.0 * step), false);
        }
        zeroBaselineOffset = find_0_offset(Variant(start), Variant(stop), 0.0);
        if (!(zeroBaselineOffset >= 0.0))
            throw VbError(AUTOTUNE_STATUS::ERROR_BaselineBelowZero, "");
        waitTuneSeconds(m_TuneGlobals, 3.5);
        raiseIfUserAborted();
        reportStatus(AUTOTUNE_STATUS::SET_BASE_END);

        m_CorvaneTOFEnergyShift = 0.0;
        double massWindow = 100.0;
        EnsureCorvaneAbundanceIsMaximizedForAGoodStart(vAutotuneMasses, massWindow);

        if (r4807)
            writeSetpoint(m_TuneGlobals, kMcpIndex, kR4807StartingMcp, true);
        const double savedQuadAmu = setpointByIdx(m_TuneGlobals, kQuadAMU);
        writeSetpoint(m_TuneGlobals, kQuadAMU, kQuadAmuDuringMirrorRamp, true);
        if (preferenceIsYes(m_TunePrefsXML, "MultiBladeSlit_Enable")) {
            const double v = setpointByIdx(m_TuneGlobals, kSlitRight);
            Ramp_Parameter(kSlitRight, middleList, Height, 10.0, static_cast<float>(v - 2.0),
                           static_cast<float>(v + 2.0), 0.2f, 1, 0, 0, false);
        }
        const std::string mirrorType =
            preference(m_TunePrefsXML, "InitialAbundanceBoost_MidMirrorRampType_ResxHeight");
        trace.TR_PRINT("InitialAbundanceBoost_MidMirrorRampType_ResxHeight = \"" + mirrorType +
                       "\"");
        int32_t mirrorFeature = Resolution;
        if (mirrorType == "Yes") {
            trace.TR_PRINT("Setting VM1 ramp type to ResxHeight");
            mirrorFeature = ResxHeight;
        } else {
            trace.TR_PRINT("Setting VM1 ramp type to Resolution");
        }

        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_MIDMIRROR3_START);
        const double mirrorFrom = longTube ? -1720.0 * s : -1360.0 * s;
        const double mirrorTo = longTube ? -1620.0 * s : -1405.0 * s;
        Ramp_Parameter(kMidMirror, middleList, mirrorFeature, 100.0, static_cast<float>(mirrorFrom),
                       static_cast<float>(mirrorTo), 5.0f, 3500, 1, 0, true);
        writeSetpoint(m_TuneGlobals, kQuadAMU, savedQuadAmu, true);
        reportStatus(AUTOTUNE_STATUS::OPTIMIZE_MIDMIRROR3_END);

        {
            ComPtr<_TofCalibrator> calibrator;
            calibrateMassAxis(calibrator, 3, vAutotuneMasses, true);
        }

        if (instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsAQTOF)) {
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_QUAD_AMU_START);
            if (preferenceIsYes(m_TunePrefsXML, "Skip1stColumnQuadAMURampsAndUsePlugValue")) {
                writeSetpoint(m_TuneGlobals, kQuadAMU,
                              preferenceNumber(m_TunePrefsXML, "Skip1stColumnQuadAMURamps_PlugValue"),
                              true);
            } else {
                OptimizeQuadAMU(vAutotuneMasses);
                const int32_t added = preferenceLong(
                    m_TunePrefsXML, "InitTOFTune_AddThisValueToQuadAMUChosenIn1stColumn");
                if (added > 0)
                    writeSetpoint(m_TuneGlobals, kQuadAMU,
                                  setpointByIdx(m_TuneGlobals, kQuadAMU) + added, true);
            }
            reportStatus(AUTOTUNE_STATUS::OPTIMIZE_QUAD_AMU_END);
        } else if (instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsATOF)) {
            reportStatus(AUTOTUNE_STATUS::RAMP_OCTDC2_START);
            const double v = setpointByIdx(m_TuneGlobals, kOctDC1);
            const bool tiny = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsATinyTOF);
            Ramp_Parameter(tiny ? kOctDC1 : kOctDC2Index, largestList, Height, 100.0,
                           static_cast<float>(v - 2.0 * s), static_cast<float>(v + s), 0.5f, 1, 1,
                           0, true);
            reportStatus(AUTOTUNE_STATUS::RAMP_OCTDC2_END);
        }
        reportStatus(AUTOTUNE_STATUS::CHK_ABUND2_START);
        reportStatus(AUTOTUNE_STATUS::CHK_ABUND2_END);

        reportStatus(AUTOTUNE_STATUS::AXIS_CAL1_START, "Calibrating Mass Axis");
        trace.TR_PRINT("calibrate axis from defaults");
        {
            ComPtr<_TofCalibrator> calibrator;
            calibrateMassAxis(calibrator, 4, vAutotuneMasses, true);
        }
        reportStatus(AUTOTUNE_STATUS::AXIS_CAL1_END);

        double mass = largest;
        if (!ThisMassIsPresentAtAcceptableAbundance(mass, kPresenceWindow)) {
            // The spectrum, not the user, is at fault: the calibrant's own error.
            const std::string text =
                "Failed to find mass " + num(largest) + ".  Cannot continue Autotune.";
            trace.TR_PRINT(text);
            throw VbError(AUTOTUNE_STATUS::ERROR_InvalidSpectrumDuringAutotune, text);
        }
        vbCheck(required(m_SpectrumParser).VerifyInstrumentIsShowingValidCalibrantSpectrum());
        if (r4807)
            writeSetpoint(m_TuneGlobals, kMcpIndex, setpointDefault(setpoints, kMcpIndex), false);
    } catch (const VbError& e) {
        const std::string line = "Error[" + num(e.number()) + "] in " + kProcedure + ": " +
                                 e.description();
        trace.TR_PRINT(line);
        try {
            writeAutotuneLog(line);
        } catch (const VbError& failed) {
            trace.TR_PRINT(errorLine(failed));
        }
        throw VbError(e.number(), e.description(), e.source(), e.helpFile(), e.helpContext());
    }
}

void CTuningAlgorithms::EnsureCorvaneAbundanceIsMaximizedForAGoodStart(
    Variant& varCalibrantMasses, double& massWindow) {
    TraceObj trace;
    trace.TR_ENTRY(8, "EnsureCorvaneAbundanceIsMaximizedForAGoodStart");
    if (!instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsAnCorvaneInstrument))
        return;
    const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
    const double s = polaritySign(setpoints, m_TuneGlobals);
    trace.TR_PRINT("1");
    const double middle = middleMassOf(varCalibrantMasses);
    Variant middleList = doubleArray({middle});

    const bool longTube = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsA160cmFlightTube);
    const double stepBase = longTube ? 0.2 : 0.1;
    const double rangeBase = 0.5;
    double rangeMultiplier = 1.0;
    double stepMultiplier = 1.0;
    if (preferenceIsYes(m_TunePrefsXML, "NewSlit_EnableTopSlitRangeMultiplier")) {
        rangeMultiplier = preferenceNumber(m_TunePrefsXML, "NewSlit_TopSlitRangeMultiplier") / 2.0;
        stepMultiplier = preferenceNumber(m_TunePrefsXML, "NewSlit_TopSlitStepMultiplier");
    }
    const auto topSlitRamp = [&] {
        const double v = setpointByIdx(m_TuneGlobals, kSlitLeft);
        const double r = rangeMultiplier * rangeBase;
        Ramp_Parameter(kSlitLeft, middleList, Height, massWindow, static_cast<float>(v - r),
                       static_cast<float>(v + r), static_cast<float>(stepMultiplier * stepBase),
                       2000, 0, 0, true);
    };
    const bool slitAlways = preferenceIsYes(m_TunePrefsXML, "EnableSlitRampInFirstColumnAlways");
    if (slitAlways)
        topSlitRamp();
    if (preference(m_TunePrefsXML, "DoSpecialCorvaneStartingRamps") == "No")
        return;
    const double abundance =
        peakAttribute(PeakCalculationtype::abund, middle, kCorvaneAbundanceWindow);
    const double threshold = preferenceNumber(
        m_TunePrefsXML, "DoSpecialCorvaneStartingRamps_RequiredAbundanceToSkipExtraRamps");
    if (threshold < abundance) {
        trace.TR_PRINT("We have plenty of abundance; skipping extra starting ramps");
        return;
    }
    trace.TR_PRINT("3");
    trace.TR_PRINT("UBound(varCalibrantMasses), LBound(varCalibrantMasses) = " +
                   num(upperBound(varCalibrantMasses)) + ", " +
                   num(lowerBound(varCalibrantMasses)));
    trace.TR_PRINT("3.2");
    trace.TR_PRINT("varCalibrantMasses (Round(((UBound(varCalibrantMasses) - "
                   "LBound(varCalibrantMasses)) / 2), 0)) = " +
                   num(middle));
    trace.TR_PRINT("3.3");
    if (preferenceIsYes(m_TunePrefsXML, "DoSpecialCorvaneStartingRamps_DoTopSlitRamp") &&
        !slitAlways) {
        topSlitRamp();
        trace.TR_PRINT("3.5");
    }
    if (preferenceIsYes(m_TunePrefsXML, "DoSpecialCorvaneStartingRamps_DoTOFEnergyRamp")) {
        RampGroupParameter(middleList, "TOF Energy Offset", Height, massWindow, -3.0f, 3.0f, 1.0f,
                           2000, 1, 0);
        const double first = element9(xValues(element9(m_OptimumPointList, 0)), 0);
        double fragmentor = 0.0;
        vbCheck(required(m_TuneGlobals).GetDefaultFragmentorValue(&fragmentor));
        m_CorvaneTOFEnergyShift = std::fabs(first) - std::fabs(fragmentor);
        trace.TR_PRINT("3.5");
    }
    if (preferenceIsYes(m_TunePrefsXML, "DoSpecialCorvaneStartingRamps_DoIonFocusRamp")) {
        Ramp_Parameter(kIonFocus, middleList, Height, massWindow, 0.0f,
                       static_cast<float>(-300.0 * s), 10.0f, 2000, 0, 0, true);
        trace.TR_PRINT("3.6");
    }
    if (preferenceIsYes(m_TunePrefsXML, "DoSpecialCorvaneStartingRamps_DoExtractorRamp")) {
        Ramp_Parameter(kExtractorDCIndex, middleList, Height, massWindow, static_cast<float>(s),
                       static_cast<float>(12.0 * s), 1.0f, 2000, 0, 0, true);
        trace.TR_PRINT("4");
    }
}
