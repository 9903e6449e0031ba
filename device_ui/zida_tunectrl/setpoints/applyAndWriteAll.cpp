// Apply: the whole panel into the driver in its fixed order (calibrant and
// divert valve, edited coefficients, every setpoint field, then the
// instrument state) with its pauses, and the equilibration countdown that a
// change of mass range or fast polarity switching on needs; the autotune's
// countdown before a fast-polarity-switching tune. Apply reports every error
// of its steps in one warning and skips the rest; what it wrote stays.
#include "zida_tunecntrl.h"

#include "instrumentState/frmWaitForFastPolaritySwitching.h"
#include "prompt.h"
#include "shell/tuneCalls.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {
constexpr int32_t kApplyMassRangeSetpoint = 128;
constexpr int32_t kApplyFastPolaritySetpoint = 162;
constexpr int16_t kEnterKey = 13;
constexpr uint32_t kApplyPauseMs = 300;
constexpr const char* kMassRangeChangeMinutes = "20.0";
constexpr const char* kFastPolarityOnMinutes = "30.0";

ComPtr<IMSControl> controlOf(zida_tunecntrl& panel) {
    ComPtr<IMSControl> control;
    tuneCheck(required(panel.m_Globals).get_IControl(control.put()));
    required(control);
    return control;
}

// Pending user-interface messages, a pause that delivers none, and the
// messages again.
void pumpPausePump() {
    tunePumpMessageQueue();
    tunePause(kApplyPauseMs);
    tunePumpMessageQueue();
}
} // namespace

void zida_tunecntrl::cmdApply_Click() {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdApply_Click");
    try {
        if (!m_bConnectedToDD)
            return;
        ComPtr<IBrolDataAccess> cda;
        tuneCheck(required(m_Globals).get_ICDA(cda.put()));
        if (!cda) {
            trace.TR_PRINT("Error: m_Globals.ICDA is nothing");
            showPrompt("Error: unable to apply setpoints (m_Globals.ICDA is nothing)", "",
                       PromptButtons::Ok);
            return;
        }
        trace.TR_PRINT("Before getting FPS and MassRange setpoints");
        const bool bWasFPS = must(CBool(readSetpoint(kApplyFastPolaritySetpoint)));
        const int16_t oldMassRange = must(CInt(readSetpoint(kApplyMassRangeSetpoint)));
        trace.TR_PRINT("After getting FPS and MassRange setpoints");
        ApplyTOFEnergyOffsetEntry(kEnterKey, 0, false);
        WriteAllUItoDD();
        pumpPausePump();
        WriteInstrumentStateToDriver();
        pumpPausePump();
        UpdateProfileStepSize();
        ValidateAndStoreQuadAMUInput();
        OnApplyEquilibrateForRunningFastPolaritySwitchingIfNeeded(bWasFPS, oldMassRange);
    } catch (const VbError& error) {
        reportHandlerError("cmdApply_Click", error);
    } catch (const std::bad_alloc&) {
        reportHandlerError("cmdApply_Click", VbError(7, "Out of memory"));
    }
}

void zida_tunecntrl::WriteAllUItoDD() {
    TraceObj trace;
    trace.TR_ENTRY(1, "WriteAllUItoDD");
    WriteMSControlState();
    WriteAAndToCoefficientsIfChanged();
    WriteAllSetpoints();
}

void zida_tunecntrl::WriteMSControlState() {
    TraceObj trace;
    trace.TR_ENTRY(1, "WriteMSControlState");
    const ComPtr<IMSControl> control = controlOf(*this);
    ::ACQ_CalibrateSolution solution = Calibrate_None;
    tuneCheck(control->get_CalibrateSolution(&solution));
    trace.TR_PRINT("Calibrant selection = " + std::to_string(static_cast<int32_t>(solution)));
    OptionGroup& bottles = form.getOptionGroup("optCalibSelection");
    if (bottles.option(1).value())
        tuneCheck(control->put_CalibrateSolution(Calibrate_A));
    else if (bottles.option(2).value())
        tuneCheck(control->put_CalibrateSolution(Calibrate_B));
    else if (bottles.option(0).value())
        tuneCheck(control->put_CalibrateSolution(Calibrate_None));
    else
        trace.TR_PRINT("Bad CDS state value from GUI update");

    int32_t stream = 0;
    tuneCheck(control->get_LCStreamToMS(&stream));
    trace.TR_PRINT("DivertValve selection = " + std::to_string(stream));
    OptionGroup& valve = form.getOptionGroup("optDivertValveValue");
    if (valve.option(1).value()) {
        trace.TR_PRINT("about to set divertValve position to MS");
        tuneCheck(control->put_LCStreamToMS(-1));
    } else if (valve.option(0).value()) {
        trace.TR_PRINT("about to set divertValve position to Waste");
        tuneCheck(control->put_LCStreamToMS(0));
    } else {
        trace.TR_PRINT("Bad Divert Valve value from GUI update");
    }
}

void zida_tunecntrl::OnApplyEquilibrateForRunningFastPolaritySwitchingIfNeeded(
    bool bWasFPS, int16_t oldMassRange) {
    TraceObj trace;
    trace.TR_ENTRY(9, "OnApplyEquilibrateForRunningFastPolaritySwitchingIfNeeded");
    const int shownRange = form.get<ComboBox>("cmbInstrumentStateValue(2)").listIndex();
    // A box that shows no entry left the driver's mass range as it was.
    const int massRangeNow = shownRange < 0 ? oldMassRange : shownRange;
    const bool fpsNewlyOn =
        form.get<ComboBox>("cmbInstrumentStateValue(3)").listIndex() == 0 && !bWasFPS;
    if (massRangeNow == oldMassRange && !fpsNewlyOn)
        return;
    tuneCheck(controlOf(*this)->put_CalibrateSolution(Calibrate_None));
    frmWaitForFastPolaritySwitching::instance().runCountdown(fpsNewlyOn ? kFastPolarityOnMinutes
                                                                        : kMassRangeChangeMinutes);
}

void zida_tunecntrl::DuringAutotuneEquilibrateForRunningFastPolaritySwitchingIfNeeded(
    bool bWasFPS) {
    TraceObj trace;
    trace.TR_ENTRY(9, "DuringAutotuneEquilibrateForRunningFastPolaritySwitchingIfNeeded");
    if (bWasFPS || !must(CBool(readSetpoint(kApplyFastPolaritySetpoint))))
        return;
    const ComPtr<IMSControl> control = controlOf(*this);
    ::ACQ_CalibrateSolution bottle = Calibrate_None;
    tuneCheck(control->get_CalibrateSolution(&bottle));
    tuneCheck(control->put_CalibrateSolution(Calibrate_None));
    frmWaitForFastPolaritySwitching::instance().runCountdown(kFastPolarityOnMinutes);
    tuneCheck(control->put_CalibrateSolution(bottle));
}
