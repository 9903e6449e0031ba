// The full autotune's starting point: every ion-optics voltage from the
// funnel to the detector at the driver's default with the polarity's sign
// (the RF amplitudes, the funnel, the nozzle and the quadrupole AMU with the
// default's own sign), the source from the tune library's starting values,
// then the detector. Which setpoints are written follows the instrument
// family, flight tube, compressor, model and polarity. Nothing is saved and
// nothing is put back: the later stages start from these values.
#include "fullAutotune/autotuneStages.h"
#include "trace.h"

using namespace kestrune;

namespace {

constexpr int32_t kFunnelDC = 187;
constexpr int32_t kFunnelLPRFVoltage = 191;
constexpr int32_t kSheathGasFlow = 167;
constexpr int32_t kSheathGasTemp = 169;
constexpr int32_t kNozzleVoltage = 171;
constexpr int32_t kSkimmer = 102;
constexpr int32_t kOctDC3 = 53;
constexpr int32_t kQuadDC = 82;
constexpr int32_t kCellEntrance = 86;
constexpr int32_t kHexdV = 85;
constexpr int32_t kCellExitIndex = 84;
constexpr int32_t kDualGainRatio = 153;
constexpr int32_t kHighGainT0Offset = 151;
constexpr double kTinyTofOctDC1 = 35.0;
constexpr double kPmtStart = 750.0;
constexpr double kWeirdDvHex3DCShift = 0.3;

// The slits, slicer, pulser and mirrors, in the order they are written.
constexpr int32_t kSlitsAndMirrors[] = {58, 59, 193, 192, 194, 60, 63, 64, 65, 62, 61, 66, 67};

} // namespace

void CTuningAlgorithms::FullAutotune_InitializeAllSetpoints() {
    TraceObj trace;
    trace.TR_ENTRY(1, "FullAutotune_InitializeAllSetpoints");
    try {
        const ComPtr<IQvlMSSetpoints> setpoints = setpointsOf(m_TOFGlobals);
        const double a = polaritySign(setpoints, m_TuneGlobals);
        const std::string polarityWord = a > 0.0 ? "pos" : "neg";
        const auto write = [&](int32_t index, double value) {
            setSetpointByIdx(m_TuneGlobals, index, value);
        };
        const auto toDefault = [&](int32_t index) { write(index, setpointDefault(setpoints, index)); };
        const auto toSignedDefault = [&](int32_t index) {
            write(index, a * setpointDefault(setpoints, index));
        };
        const bool qtof = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsAQTOF);
        const bool tof = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsATOF);
        const bool tiny = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsATinyTOF);
        const bool longTube = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisIsA160cmFlightTube);
        const bool compressor = instrumentFact(m_TOFGlobals, &_clsTOFGlobals::ThisInstrumentHasAnIBC);

        for (int32_t index = kFunnelDC; index <= kFunnelLPRFVoltage; ++index)
            toDefault(index);
        double fragmentor = 0.0;
        vbCheck(required(m_TuneGlobals).GetDefaultFragmentorValue(&fragmentor));
        write(kTuneFragmentorIndex, fragmentor);
        // Read from the file as it is now: a change since the last load counts.
        Bstr skipSource;
        vbCheck(required(m_TunePrefsXML)
                    .GetTunePreference(Bstr("SkipSourceSetpointInitialization"), true,
                                       &skipSource));
        if (skipSource.str() != "Yes") {
            int32_t capillary = 0;
            vbCheck(m_TuneGlobals->GetSourceSpecificVCapSetpointIndex(&capillary));
            double start = 0.0;
            vbCheck(m_TuneGlobals->GetAutotuneSetpointInitValue(Bstr("VCap"), &start));
            write(capillary, start);
            toDefault(kNozzleVoltage);
            double gas = 0.0;
            vbCheck(m_TuneGlobals->GetDefaultSheathGasTempValue(&gas));
            write(kSheathGasTemp, gas);
            vbCheck(m_TuneGlobals->GetDefaultSheathGasPressureValue(&gas));
            write(kSheathGasFlow, gas);
        }
        toSignedDefault(kSkimmer);
        toDefault(kTuneOct1RFIndex);
        if (tiny)
            write(kOctDC1, a * kTinyTofOctDC1);
        else
            toSignedDefault(kOctDC1);
        for (const int32_t index : {kLens1, kLens2, kQuadDC, kOctDC3})
            toSignedDefault(index);
        toDefault(kQuadAMU);
        for (const int32_t index : {kCellEntrance, kHexDC, kHexRF, kHexdV})
            toSignedDefault(index);
        if (compressor) {
            toSignedDefault(kHex2DCIndex);
            toDefault(kHex2RFIndex);
            toSignedDefault(kHex2dVIndex);
            const bool weirdDv = preferenceIsYes(m_TunePrefsXML, "EnableWeirddVSolution_4807") &&
                                 instrumentModel(m_TOFGlobals) == "R4807A";
            const double hex3 = setpointDefault(setpoints, kHex3DCIndex);
            write(kHex3DCIndex, a * (weirdDv ? hex3 - kWeirdDvHex3DCShift : hex3));
            toSignedDefault(kExtractorDCIndex);
        } else {
            toSignedDefault(kCellExitIndex);
        }
        if (!tiny)
            toSignedDefault(kOctDC2Index);
        toSignedDefault(kIonFocus);
        if (!longTube) {
            toSignedDefault(kQDC1Index);
            toSignedDefault(kQDC2);
        }
        for (const int32_t index : kSlitsAndMirrors)
            toSignedDefault(index);

        reportStatus(AUTOTUNE_STATUS::INIT_DET_START, "Initializing Detector Setpoints");
        if (a > 0.0) {
            double mcp = 0.0;
            const std::string tube = longTube ? "_160cm" : "";
            if (qtof && longTube)
                mcp = setpointDefault(setpoints, kMcpIndex);
            else if (qtof)
                mcp = limitValue(m_TuneParamsXML, "gainParams", "ZIDA_" + polarityWord + "_MCP");
            else if (tof)
                mcp = limitValue(m_TuneParamsXML, "gainParams",
                                 "TOF_" + polarityWord + "_MCP" + tube);
            write(kMcpIndex, mcp);
        }
        if (!longTube && setpointDouble(setpoints, m_TuneGlobals, kTunePolarity) == 0.0) {
            writeSetpoint(m_TuneGlobals, kPmtIndex, kPmtStart, true);
            toDefault(kPreAmpOffset);
        }
        toDefault(kDualGainRatio);
        toDefault(kHighGainT0Offset);
        waitTuneSeconds(m_TuneGlobals, 3.5);
        raiseIfUserAborted();
        reportStatus(AUTOTUNE_STATUS::INIT_DET_END);
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        throw;
    }
}
