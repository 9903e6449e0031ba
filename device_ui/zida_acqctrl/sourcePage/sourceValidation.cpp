// The source page's checks: each box against its parameter's limits as it
// changes (txtSource_Change), the cross-checks of the sheath gas, the drying
// gas and the gas temperature (SpecialSourceParamsValidation), the sheath
// gas temperature table (GetSheathGasTempLimit, public on the control) and
// the page check of the host's consistency question (SourceTab_IsValid).
// The colour of a box is its only mark. UI thread only.
#include <algorithm>
#include <cmath>

#include "methodAccess/inputValidation.h"
#include "prompt.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "sourcePage/sourcePage.h"

using namespace srcpage;

namespace {

constexpr int32_t kSourceTab = 2;

// Highest sheath gas temperature (C) above each flow threshold (l/min).
struct SheathStep {
    double flowAbove;
    double highestTemp;
};
constexpr SheathStep kSheathSteps[] = {{7.49, 400}, {6.49, 350}, {5.49, 300},
                                       {4.49, 250}, {3.49, 200}, {2.01, 150}};
constexpr double kSheathLowestFlowTemp = 125;

// Gas temperature against drying gas flow with the ion funnel: the curve,
// and for the sources without their own the cap and the lowest flow.
constexpr double kFunnelCurveNumerator = 3879.3;
constexpr double kFunnelCurveOffset = 29.4;
constexpr double kFunnelTempCap = 300;
constexpr double kFunnelLowestFlow = 11;
// Drying gas without the ion funnel.
constexpr double kGCAPCIDryingGasMax = 6;
constexpr double kDravelleDryingGasMin = 1.5;

bool uncappedFunnelSource(int32_t source) {
    return source == InstrumentIonSource_Dravelle || source == InstrumentIonSource_nanoESI ||
           source == InstrumentIonSource_GCAPCI;
}

bool vrqSource(int32_t source) {
    return source == InstrumentIonSource_XESI || source == InstrumentIonSource_DualVRQ;
}

} // namespace

double AcqPages::GetSheathGasTempLimit(double sheathGasFlow) {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "GetSheathGasTempLimit");
    for (const SheathStep& step : kSheathSteps)
        if (sheathGasFlow > step.flowAbove)
            return step.highestTemp;
    return kSheathLowestFlowTemp;
}

bool AcqPages::SpecialSourceParamsValidation(int16_t row, int32_t source, const std::string& text) {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "SpecialSourceParamsValidation");
    try {
        if (text.empty() || !IsNumeric(text))
            return false;
        if ((row == kRowSheathGasTemp || row == kRowSheathGasFlow) && vrqSource(source)) {
            const double temperature = boxValue(kRowSheathGasTemp);
            const double flow = boxValue(kRowSheathGasFlow);
            const bool valid = !(temperature > GetSheathGasTempLimit(flow));
            paintSourceRow(kRowSheathGasTemp, valid);
            paintSourceRow(kRowSheathGasFlow, valid);
            if (!valid)
                return false;
        }
        const double value = must(CDbl(std::string_view(text)));
        if (!control().m_bIonFunnelOption) {
            if (row == kRowDryingGas) {
                if (source == InstrumentIonSource_GCAPCI &&
                    (value < 0 || value > kGCAPCIDryingGasMax))
                    return false;
                if (source == InstrumentIonSource_Dravelle && value < kDravelleDryingGasMin)
                    return false;
            }
            return true;
        }
        if (row != kRowGasTemp && row != kRowDryingGas)
            return true;
        const double temperature = boxValue(kRowGasTemp);
        const double flow = boxValue(kRowDryingGas);
        // A flow of 0 has no highest temperature: the check fails.
        if (flow == 0)
            throw VbError::fromNumber(kVbErrorDivisionByZero);
        double highest = kFunnelCurveNumerator / flow + kFunnelCurveOffset;
        double lowestFlow = 0;
        if (!uncappedFunnelSource(source)) {
            highest = std::min(highest, kFunnelTempCap);
            lowestFlow = kFunnelLowestFlow;
        }
        const bool valid = !(temperature > highest) && !(flow < lowestFlow);
        paintSourceRow(kRowGasTemp, valid);
        paintSourceRow(kRowDryingGas, valid);
        return valid;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("SpecialSourceParamsValidation", error));
        return false;
    }
}

void AcqPages::validateBoxAt(int row, int32_t index) {
    ValidateParamTextBox(control().shared(), index, sourceBox(row));
}

void AcqPages::txtSource_Change(int16_t row) {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "txtSource_Change");
    try {
        markChanged();
        const int32_t source = GetSelectedIonSource();
        int32_t slot = -1;
        switch (row) {
        case kRowGasTemp: slot = kSlotGasTemp; break;
        case kRowVaporizer:
            if (source == InstrumentIonSource_Multimode)
                slot = kSlotVaporizer;
            else if (source == InstrumentIonSource_APCI || source == InstrumentIonSource_APPI)
                slot = kSlotVaporAPCI;
            break;
        case kRowDryingGas: slot = kSlotDryingGas; break;
        case kRowNebulizer: slot = kSlotNebPres; break;
        case kRowCapillary: break; // the selected source's own parameter
        case kRowCorona: slot = coronaSlot(); break;
        case kRowFragmentor: slot = kSlotFragment; break;
        case kRowSkimmer: slot = kSlotSkim1; break;
        case kRowOctRFV: slot = kSlotOctPeak; break;
        case kRowChargingVoltage: slot = kSlotChargingVolt; break;
        case kRowSheathGasTemp: slot = kSlotSheathGasTemp; break;
        case kRowSheathGasFlow: slot = kSlotSheathGasFlow; break;
        case kRowNozzleVoltage: slot = kSlotNozzleVoltage; break;
        case kRowCollisionEnergy: slot = kSlotCollEnergy; break;
        default: return;
        }
        // The vaporizer row of a source without a vaporizer is hidden and
        // nothing reads it: it is not checked.
        if (row != kRowCapillary && slot < 0) {
            paintSourceRow(row, true);
            return;
        }
        const int32_t index = row == kRowCapillary ? capillaryIndex() : setpointIndex(slot);
        const std::string text = sourceBox(row).text();
        const bool valid = InputDouble_IsValid(control().shared(), index, text) &&
                           SpecialSourceParamsValidation(row, source, text);
        paintSourceRow(row, valid);
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("txtSource_Change", error));
        showPrompt("UI Error - " + error.description(), "", PromptButtons::Ok);
    }
}

void AcqPages::txtSource_KeyPress(int16_t, int16_t& key) {
    try {
        for (const auto& handler : control().OnKeyPress)
            handler(key);
    } catch (const VbError& error) {
        TraceObj trace;
        trace.TR_ENTRY(pages::kPageTraceLevel, "txtSource_KeyPress");
        trace.TR_PRINT(errorInText("txtSource_KeyPress", error));
        showPrompt("Error in txtSource_KeyPress - " + error.description(), "", PromptButtons::Ok);
    }
}

bool AcqPages::SourceTab_IsValid() {
    TraceObj trace;
    trace.TR_ENTRY(pages::kPageTraceLevel, "SourceTab_IsValid");
    TabStrip& tabs = control().form.get<TabStrip>(ctl::tabMain);
    const auto fail = [&] {
        tabs.selectTab(kSourceTab);
        return false;
    };
    try {
        validateBox(kRowGasTemp, kSlotGasTemp);
        validateBox(kRowDryingGas, kSlotDryingGas);
        validateBox(kRowSkimmer, kSlotSkim1);
        validateBox(kRowFragmentor, kSlotFragment);
        validateBox(kRowCollisionEnergy, kSlotCollEnergy);
        if (std::fabs(boxValue(kRowFragmentor) - boxValue(kRowSkimmer)) >
            kFragmentorSkimmerSpan) {
            paintSourceRow(kRowFragmentor, false);
            return fail();
        }
        paintSourceRow(kRowFragmentor, true);
        validateBox(kRowOctRFV, kSlotOctPeak);
        const int32_t source = GetSelectedIonSource();
        validateBoxAt(kRowCapillary, capillaryIndex());
        switch (source) {
        case InstrumentIonSource_Unknown:
        case InstrumentIonSource_ESI:
        case InstrumentIonSource_DualESI:
            validateBox(kRowNebulizer, kSlotNebPres);
            break;
        case InstrumentIonSource_Multimode: {
            validateBox(kRowNebulizer, kSlotNebPres);
            ComboBox& modes = control().form.get<ComboBox>(comboMMSources);
            const std::string mode = modes.text();
            if (mode == "ESI") {
                validateBox(kRowChargingVoltage, kSlotChargingVolt);
                validateBox(kRowVaporizer, kSlotVaporizer);
            } else if (mode == "APCI") {
                validateBox(kRowVaporizer, kSlotVaporizer);
                validateBox(kRowCorona, coronaSlot());
            } else if (mode == "Mixed") {
                validateBox(kRowVaporizer, kSlotVaporizer);
                validateBox(kRowCorona, coronaSlot());
                validateBox(kRowChargingVoltage, kSlotChargingVolt);
            } else {
                showPrompt("Invalid sub mode for multimode source: " + mode, "",
                           PromptButtons::Ok);
                modes.setText("ESI");
            }
            break;
        }
        case InstrumentIonSource_APCI:
            validateBox(kRowVaporizer, kSlotVaporAPCI);
            validateBox(kRowNebulizer, kSlotNebPres);
            validateBox(kRowCorona, coronaSlot());
            break;
        case InstrumentIonSource_APPI:
            validateBox(kRowVaporizer, kSlotVaporAPCI);
            validateBox(kRowNebulizer, kSlotNebPres);
            break;
        case InstrumentIonSource_XESI:
        case InstrumentIonSource_DualVRQ:
            validateBox(kRowNozzleVoltage, kSlotNozzleVoltage);
            validateBox(kRowSheathGasTemp, kSlotSheathGasTemp);
            validateBox(kRowSheathGasFlow, kSlotSheathGasFlow);
            validateBox(kRowNebulizer, kSlotNebPres);
            break;
        case InstrumentIonSource_GCAPCI:
            validateBox(kRowCorona, coronaSlot());
            break;
        default:
            break;
        }
        if (!SpecialSourceParamsValidation(kRowGasTemp, source, sourceBox(kRowGasTemp).text())) {
            paintSourceRow(kRowGasTemp, false);
            return fail();
        }
        paintSourceRow(kRowGasTemp, true);
        if (!SpecialSourceParamsValidation(kRowDryingGas, source,
                                           sourceBox(kRowDryingGas).text())) {
            paintSourceRow(kRowDryingGas, false);
            return fail();
        }
        paintSourceRow(kRowDryingGas, true);
        return true;
    } catch (const VbError& error) {
        trace.TR_PRINT(errorInText("SourceTab_IsValid", error));
        return fail();
    }
}
