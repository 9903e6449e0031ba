// The Instrument State tab's options that write to the driver at once: the
// ion polarity (which reloads the calibrant masses, writes the polarity and
// refreshes the whole panel) and the quadrupole's MS1 mode (spectrum display,
// frames, Quad AMU and setpoint 69). Both report their errors as handlers do.
#include "zida_tunecntrl.h"

#include "tuneCalls.h"
#include "tuneTime.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {
constexpr int32_t kMS1ModeSetpoint = 69;
constexpr int32_t kQuadAMUSetpoint = 83;
constexpr int32_t kIonPolaritySetpoint = 119;
constexpr int16_t kTotalIon = 0;
constexpr int16_t kProfile = 2;
constexpr uint32_t kPolaritySettleMs = 2;
constexpr const char* kTOFEnergyOffset = "TOF Energy Offset";
} // namespace

void zida_tunecntrl::optIonPolarity_Click(int16_t) {
    TraceObj trace;
    trace.TR_ENTRY(9, "optIonPolarity_Click");
    try {
        if (!m_bUIInitialized)
            return;
        OptionGroup& polarity = form.getOptionGroup("optIonPolarity");
        if (m_CalMassList) {
            Bstr massListType;
            tuneCheck(required(m_TuneLibFunctions)
                          .GetMassListTypeFromSourceTypeString(
                              Bstr(form.get<ComboBox>("SelectSourceType").text()), &massListType));
            LoadMassList(massListType.str(), GetPolarityStr());
            InitProfileMassListCombos();
        }
        ComPtr<IQvlMSSetpoints> setpoints;
        tuneCheck(required(m_Globals).get_ISetpoints(setpoints.put()));
        if (!setpoints)
            return;
        // Selecting "Total Ion" runs its own click when it changes the selection.
        form.getOptionGroup("optMS1Mode").select(kTotalIon);
        const int16_t value = polarity.option(0).value() ? 0 : 1;
        const bool changed = must(CInt(readSetpoint(kIonPolaritySetpoint))) != value;
        const std::string text = std::to_string(value);
        trace.TR_PRINT("Setting TunePolarity SP to " + text);
        logSetpointLine("Writing Polarity[" + std::to_string(kIonPolaritySetpoint) + "]; new value[" +
                        text + "]");
        writeSetpoint(kIonPolaritySetpoint, Variant(value));
        if (changed && m_SourceInitializedPolarities == "One") {
            m_SourceInitializedPolarities = "Both";
            tuneCheck(InitializeSourceParameterAndCellGasSetpointValues());
        }
        tunePause(kPolaritySettleMs);
        UpdateQuadDACSetpointsInGUI();
        UpdateAllUI();
        // The Ramp frame follows the parameter it shows.
        const std::string ramped = form.get<Label>("lblRampParamName").caption();
        if (ramped != kTOFEnergyOffset) {
            int32_t index = -1;
            ComPtr<IQvlMSSetpoints> named;
            tuneCheck(m_Globals->get_ISetpoints(named.put()));
            tuneCheck(required(named).SetpointIndex(Bstr(ramped), &index));
            UpdateGUIRampParameterValues(index);
        } else {
            txtTOFEnergyOffSet_MouseDown(0, 0, 1.0f, 1.0f);
        }
        if (polarity.option(1).value())
            ValidateAllSetpointFields();
    } catch (const VbError& error) {
        reportHandlerError("optIonPolarity_Click", error);
    }
}

void zida_tunecntrl::optMS1Mode_Click(int16_t index) {
    TraceObj trace;
    trace.TR_ENTRY(9, "optMS1Mode_Click");
    try {
        const std::string kept = index == kTotalIon ? m_TotalIonQuadAMU : m_IsolationQuadAMU;
        const bool profile = index == kProfile;
        SetTuneSpectrumDisplayMode(profile ? MULTI_DISP : SINGLE_DISP_WITH_INFO);
        for (const char* name :
             {"frmProfile", "cmdProfile", "cmdCalibratePeakWidth", "cmdCalibrateMassAxis"})
            form.get<Control>(name).setVisible(profile);
        form.get<Control>("frmRamp").setVisible(!profile);
        if (!kept.empty() && !m_bInDDNotificationHandler) {
            TextBox& quadAMU = form.get<TextBox>("txtMS1Value(1)");
            quadAMU.setText(kept);
            writeSetpoint(kQuadAMUSetpoint, Variant(must(CDbl(quadAMU.text()))));
        }
        writeSetpoint(kMS1ModeSetpoint, Variant(index == kTotalIon ? 0.0 : 1.0));
    } catch (const VbError& error) {
        reportHandlerError("optMS1Mode_Click", error);
    }
}
