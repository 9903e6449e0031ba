// The tune user interface's initialisation, as far as the shell and the
// notification buffer need it: the member state it sets, the buffer
// connected to the dispatcher, the calibrant mass list, the whole-panel
// refresh; the rest of the panel's set-up joins it page by page.
#include "zida_tunecntrl.h"

#include "classRegistry.h"
#include "trace.h"

void zida_tunecntrl::InitializeTuneUI() {
    TraceObj trace;
    trace.TR_ENTRY(1, "InitializeTuneUI");
    m_bUIInitialized = false;
    m_bInTuneContext = false;
    m_SpecCtlResizeState = 0;
    m_bMultiAutotuneInProgress = false;
    m_bAutotuneDone = true;
    m_bCalibrationInProgress = false;
    m_bShowExtendedCoefficients = false;
    m_bQuadCalibrationWarningShown = false;
    m_SourceInitializedPolarities = "Both";
    m_CurrentMainTabKey = 0;
    m_CurrentSubTabKey = 0;
    m_TOFEnergyOffsetApplied = 0.0;
    m_LastMTConverterField = 0;
    m_bOKToSwitchContext = true;

    resumeNext([&] { vbCheck(createInstance(CLSID_CalMassList, m_CalMassList)); });
    resumeNext([&] {
        releaseDDNotifier();
        m_DDNotifier = std::make_shared<frmDDNotificationTimer>();
        dispatch_ = m_DDNotifier->DeviceDriverNotificationOfChange.connect(
            [this](int32_t cookie, std::string location, std::string format, Variant value) {
                m_DDNotifier_DeviceDriverNotificationOfChange(cookie, location, format, value);
            });
        m_bConnectedToDD = true;
    });
    resumeNext([&] {
        ComboBox& switching = form.get<ComboBox>("cmbInstrumentStateValue(3)");
        switching.clear();
        switching.addItem("Enabled");
        switching.addItem("Disabled");
    });
    m_bInstrumentStateUIReady = true;
    // The fields as the driver holds them.
    resumeNext([&] { UpdateAllUI(); });
    m_bUIInitialized = true;
}
