// The source page's setpoints: showing the method's values in the boxes of
// the selected ion source (UpdateUISourceSetPoints) and writing the boxes
// back in their fixed order (WriteSourceSetPoints), with the helpers that
// the source page's other routines share. Both address the method at the
// editor's current time segment and experiment. UI thread only.
#include <cmath>

#include "methodAccess/inputValidation.h"
#include "prompt.h"
#include "shell/AcqPages.h"
#include "shell/UserControl1.h"
#include "sourcePage/sourcePage.h"

using namespace srcpage;

namespace {

const char* const kMultimodeNames[] = {"ESI", "APCI", "Mixed"};

} // namespace

// ---- helpers of the source page

TextBox& AcqPages::sourceBox(int row) {
    return control().form.get<TextBox>(txtSource(row));
}

int32_t AcqPages::setpointIndex(int32_t slot) {
    return control().shared().ParmIntNameArray.at(slot);
}


// The box's text as a number; an empty or non-numeric text is a type mismatch.
double AcqPages::boxValue(int row) {
    return must(CDbl(std::string_view(sourceBox(row).text())));
}

void AcqPages::writeBox(int row, int32_t slot) {
    putSetpoint(slot, Variant(boxValue(row)));
}

// A typed value closer to the method's than the parameter's resolution keeps
// the method's value (the box shows it again); the box is then written.
void AcqPages::writeKeepingMethodValueAt(int row, int32_t index) {
    const double typed = boxValue(row);
    double resolution = 0.0;
    vbCheck(required(control().shared().g_QvlMSSetpoints).SetpointResolution(index, &resolution));
    const double stored = must(CDbl(setpointValueAt(index)));
    if (std::fabs(typed - stored) < resolution) {
        sourceBox(row).setText(CStr(stored));
        putSetpointAt(index, Variant(stored));
        return;
    }
    putSetpointAt(index, Variant(typed));
}

bool AcqPages::positivePolarity() {
    const OptionButton* positive = control().form.findAs<OptionButton>(ctl::optPositive);
    return positive && positive->value();
}

int32_t AcqPages::coronaSlot() {
    return positivePolarity() ? kSlotCoronaPositive : kSlotCoronaNegative;
}

void AcqPages::writeCorona() {
    writeBox(kRowCorona, coronaSlot());
}

void AcqPages::showSetpointAt(int row, int32_t index) {
    sourceBox(row).setText(must(CStr(setpointValueAt(index))));
}

void AcqPages::showCorona(bool withCaption) {
    showSetpoint(kRowCorona, coronaSlot());
    if (withCaption)
        SetCoronaLabel();
}

// ---- showing

void AcqPages::UpdateUISourceSetPoints() {
    EditorThreadState& s = control().shared();
    pages::pageRoutine(s, "UpdateUISourceSetPoints", [&](const TraceObj&) {
        showSetpoint(kRowGasTemp, kSlotGasTemp);
        showSetpoint(kRowDryingGas, kSlotDryingGas);
        showSetpoint(kRowFragmentor, kSlotFragment);
        showSetpoint(kRowSkimmer, kSlotSkim1);
        showSetpoint(kRowOctRFV, kSlotOctPeak);
        showSetpoint(kRowCollisionEnergy, kSlotCollEnergy);
        const int32_t source = GetSelectedIonSource();
        showSetpointAt(kRowCapillary, capillaryIndex());
        switch (source) {
        case InstrumentIonSource_Unknown:
        case InstrumentIonSource_DualESI:
            showSetpoint(kRowNebulizer, kSlotNebPres);
            break;
        case InstrumentIonSource_ESI:
        case InstrumentIonSource_XESI:
        case InstrumentIonSource_DualVRQ:
            showSetpoint(kRowNebulizer, kSlotNebPres);
            showSetpoint(kRowNozzleVoltage, kSlotNozzleVoltage);
            showSetpoint(kRowSheathGasTemp, kSlotSheathGasTemp);
            showSetpoint(kRowSheathGasFlow, kSlotSheathGasFlow);
            break;
        case InstrumentIonSource_APCI:
            showSetpoint(kRowVaporizer, kSlotVaporAPCI);
            showSetpoint(kRowNebulizer, kSlotNebPres);
            showCorona(true);
            break;
        case InstrumentIonSource_GCAPCI:
            showCorona(true);
            break;
        case InstrumentIonSource_APPI:
            showSetpoint(kRowVaporizer, kSlotVaporAPCI);
            showSetpoint(kRowNebulizer, kSlotNebPres);
            control()
                .form.get<CheckBox>(chkAPPIUVLamp)
                .setChecked(must(CInt(setpointValue(kSlotAPPIUV))) == 1);
            break;
        case InstrumentIonSource_Multimode: {
            showSetpoint(kRowNebulizer, kSlotNebPres);
            const int16_t mode = must(CInt(setpointValue(kSlotMultimodeSource)));
            ComboBox& modes = control().form.get<ComboBox>(comboMMSources);
            if (mode < 0 || mode > 2) {
                showPrompt("Invalid input in from " + InstrumentTypeString(s) +
                               " device driver for Multimode Source type, its enum value = " +
                               std::to_string(mode),
                           "", PromptButtons::Ok);
                modes.setText("ESI");
                break;
            }
            modes.setText(kMultimodeNames[mode]);
            showSetpoint(kRowVaporizer, kSlotVaporizer);
            if (mode == 1)
                showCorona(true);
            else if (mode == 2)
                showCorona(false);
            if (mode != 1)
                showSetpoint(kRowChargingVoltage, kSlotChargingVolt);
            break;
        }
        default:
            break;
        }
    });
}

// ---- writing

void AcqPages::WriteSourceSetPoints() {
    EditorThreadState& s = control().shared();
    pages::pageRoutine(s, "WriteSourceSetPoints", [&](const TraceObj& trace) {
        const auto wholeNumber = [&](int row) {
            // A text that is no whole 32-bit number is refused like any unconvertible box.
            const int32_t value = TextToLong(sourceBox(row).text());
            if (value == kTextToLongInvalid)
                throw VbError::fromNumber(kVbErrorTypeMismatch);
            return Variant(value);
        };
        writeKeepingMethodValue(kRowGasTemp, kSlotGasTemp);
        trace.TR_PRINT("GasTemp(" + std::to_string(setpointIndex(kSlotGasTemp)) + ") ts=" +
                       std::to_string(s.g_CurrentTimeSegment) +
                       " ss=" + std::to_string(s.g_CurrentScanSegment) + " = " +
                       sourceBox(kRowGasTemp).text());
        sourceBox(kRowDryingGas).setBackColor(kColorWindow);
        writeBox(kRowDryingGas, kSlotDryingGas);
        sourceBox(kRowSkimmer).setBackColor(kColorWindow);
        writeBox(kRowSkimmer, kSlotSkim1);

        // In positive polarity a fragmentor too far above the skimmer is not
        // written; the rest of the page is, and the write then fails, so
        // that the save does not report success for a method without it.
        const double skimmer = boxValue(kRowSkimmer);
        bool fragmentorRefused = false;
        if (!positivePolarity() || boxValue(kRowFragmentor) <= skimmer + kFragmentorSkimmerSpan) {
            sourceBox(kRowFragmentor).setBackColor(kColorWindow);
            writeBox(kRowFragmentor, kSlotFragment);
        } else {
            fragmentorRefused = true;
        }
        writeBox(kRowOctRFV, kSlotOctPeak);
        writeBox(kRowCollisionEnergy, kSlotCollEnergy);

        const int32_t source = GetSelectedIonSource();
        writeKeepingMethodValueAt(kRowCapillary, capillaryIndex());
        switch (source) {
        case InstrumentIonSource_Unknown:
        case InstrumentIonSource_ESI:
        case InstrumentIonSource_DualESI:
            writeBox(kRowNebulizer, kSlotNebPres);
            break;
        case InstrumentIonSource_Dravelle:
        case InstrumentIonSource_nanoESI:
        case InstrumentIonSource_MALDI:
        case InstrumentIonSource_DualnanoESI:
            break;
        case InstrumentIonSource_Multimode: {
            writeBox(kRowNebulizer, kSlotNebPres);
            ComboBox& modes = control().form.get<ComboBox>(comboMMSources);
            const std::string mode = modes.text();
            int16_t code = 0;
            if (mode == "ESI") {
                trace.TR_PRINT("ESI");
                writeBox(kRowVaporizer, kSlotVaporizer);
                putSetpoint(kSlotChargingVolt, wholeNumber(kRowChargingVoltage));
            } else if (mode == "APCI") {
                trace.TR_PRINT("APCI");
                code = 1;
                writeKeepingMethodValue(kRowVaporizer, kSlotVaporizer);
                writeCorona();
            } else if (mode == "Mixed") {
                trace.TR_PRINT("Mixed");
                code = 2;
                writeBox(kRowVaporizer, kSlotVaporizer);
                writeCorona();
                putSetpoint(kSlotChargingVolt, wholeNumber(kRowChargingVoltage));
            } else {
                modes.setBackColor(kColorInvalid);
                showPrompt("Invalid input in for Multimode Source:", "", PromptButtons::Ok);
            }
            putSetpoint(kSlotMultimodeSource, Variant(code));
            break;
        }
        case InstrumentIonSource_APCI:
            writeKeepingMethodValue(kRowVaporizer, kSlotVaporAPCI);
            writeBox(kRowNebulizer, kSlotNebPres);
            writeCorona();
            break;
        case InstrumentIonSource_APPI:
            writeKeepingMethodValue(kRowVaporizer, kSlotVaporAPCI);
            writeBox(kRowNebulizer, kSlotNebPres);
            putSetpoint(kSlotAPPIUV,
                        Variant(static_cast<int16_t>(
                            control().form.get<CheckBox>(chkAPPIUVLamp).value())));
            break;
        case InstrumentIonSource_XESI:
        case InstrumentIonSource_DualVRQ:
            writeBox(kRowSheathGasTemp, kSlotSheathGasTemp);
            writeBox(kRowSheathGasFlow, kSlotSheathGasFlow);
            putSetpoint(kSlotNozzleVoltage, wholeNumber(kRowNozzleVoltage));
            writeBox(kRowNebulizer, kSlotNebPres);
            break;
        case InstrumentIonSource_GCAPCI:
            writeCorona();
            break;
        default:
            showPrompt("Unknown ion source." + std::to_string(source), "", PromptButtons::Ok);
            break;
        }
        if (fragmentorRefused)
            throw VbError(kVbErrorInvalidParameter,
                          "WriteSourceSetPoints: Fragment " + sourceBox(kRowFragmentor).text() +
                              " is more than 365 above Skim1 " + sourceBox(kRowSkimmer).text() +
                              " and was not written");
    });
}
