// The engineering tools of the R && D tab and the two engineering buttons on
// other tabs: the switch that drops and re-creates the notification buffer,
// the acquisition-rate adjustment for profiling, the slicer dialog, the
// firmware's direct abundance searches, the low-mass calibration restore,
// the detector gain measurement with its log, the direct instrument
// connection and the quadrupole AMU abundance series. The outside libraries
// (direct firmware access, pulse-height measurement) are bound at the first
// call that needs them; a missing library or entry is that call's error.
// The handlers' errors go to the handlers' report, except where a tool has
// its own (the firmware search's box, the gain tool's empty box).
#include "zida_tunecntrl.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "SystemInfo.h"
#include "engineering/frmIndexedSlicer.h"
#include "hollisarBinding.h"
#include "prompt.h"
#include "quistrelBinding.h"
#include "shell/tuneCalls.h"
#include "trace.h"
#include "tuneMessageQueue.h"
#include "tuneTime.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

namespace fs = std::filesystem;

constexpr int32_t eng_eHexdV = 85;
constexpr int32_t eng_eTuneFragmentor = 101;
constexpr int32_t eng_eFunnelHPRFVoltage = 190;
constexpr int32_t eng_eFunnelLPRFVoltage = 191;
constexpr int32_t eng_eQuadAMU = 83;
constexpr int32_t eng_kIonFunnelOption = 13;
constexpr int32_t eng_kMassListForCalibration = 0;
constexpr int32_t eng_kFileNotFound = 53;
constexpr int32_t eng_kNoEntryPoint = 453;
constexpr uint32_t eng_kAfterGainMs = 1000;
constexpr const char* eng_kPulseDataLog = "PulseDataLog.txt";
constexpr const char* eng_kGainDataLog = "GainDataLog.txt";

// The transients search of the rate adjustment.
constexpr double eng_kRateTargetAbundance = 20000.0;
constexpr double eng_kRateMassWindow = 0.5;
constexpr double eng_kRateMinTransients = 0.0;
constexpr double eng_kRateMaxTransients = 10000.0;
constexpr double eng_kRateResolution = 50.0;

// The quadrupole AMU series.
constexpr double eng_kAicMasses[] = {118.0,  322.0,  622.0,  922.0,  1222.0,
                                     1522.0, 1822.0, 2122.0, 2422.0, 2722.0};
constexpr double eng_kAicTargetAbundance = 300000.0;
constexpr double eng_kAicMassWindow = 0.2;
constexpr double eng_kAicMinAmu = 20.0;
constexpr double eng_kAicMaxAmu = 150.0;
constexpr double eng_kAicResolution = 0.1;

// The firmware's abundance searches: the windows in ns, each search
// starting from the one before.
struct eng_FirmwareSearch {
    float startNs;
    float endNs;
};
constexpr eng_FirmwareSearch eng_kFirmwareSearches[] = {{32470.0f, 32480.0f},
                                                        {52950.0f, 52980.0f},
                                                        {73200.0f, 73230.0f},
                                                        {88900.0f, 88930.0f},
                                                        {102190.0f, 102220.0f}};
constexpr float eng_kFirmwareFirstStart = 20.0f;

// A whole number in the type the setpoint holds: the driver takes a value
// of the setpoint's own type only (the transients are unsigned there).
Variant eng_inTypeOf(const Variant& held, int32_t value) {
    switch (held.vt()) {
    case VT_R4:
    case VT_R8:
        return Variant::fromReal(held.vt(), value);
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_UI8:
    case VT_UINT:
        return Variant::fromUInt(held.vt(), static_cast<uint64_t>(std::max(value, 0)));
    case VT_I1:
    case VT_I2:
    case VT_I8:
    case VT_INT:
        return Variant::fromInt(held.vt(), value);
    default:
        return Variant(value);
    }
}

VbError eng_libraryError(const std::string& why, const char* library) {
    return VbError(why.find("lacks") != std::string::npos ? eng_kNoEntryPoint : eng_kFileNotFound,
                   std::string("The ") + library + " library cannot be used: " + why, library);
}

} // namespace

void zida_tunecntrl::connectEngineeringTools() {
    const auto click = [this](const char* name, void (zida_tunecntrl::*handler)()) {
        form.get<CommandButton>(name).Click.connect([this, handler] { (this->*handler)(); });
    };
    form.get<CheckBox>("chkToggleConnectiontoDD").Click.connect([this] {
        chkToggleConnectiontoDD_Click();
    });
    click("cmdAdjAcqRateForProfiling", &zida_tunecntrl::cmdAdjAcqRateForProfiling_Click);
    click("cmdAutoIndexSlicer", &zida_tunecntrl::cmdAutoIndexSlicer_Click);
    click("cmdBinarySearchViaFW", &zida_tunecntrl::cmdBinarySearchViaFW_Click);
    click("cmdDisableLowMassCalib", &zida_tunecntrl::cmdDisableLowMassCalib_Click);
    click("cmdEnableLowMassCalib", &zida_tunecntrl::cmdEnableLowMassCalib_Click);
    click("cmdMeasureGain", &zida_tunecntrl::cmdMeasureGain_Click);
    click("cmdOpenInstrConnection", &zida_tunecntrl::cmdOpenInstrConnection_Click);
    click("cmdCloseInstrConnection", &zida_tunecntrl::cmdCloseInstrConnection_Click);
    click("cmdRunAICSearch", &zida_tunecntrl::cmdRunAICSearch_Click);
    click("cmdLoadQuistrel", &zida_tunecntrl::cmdLoadQuistrel_Click);
    click("cmdUnloadQuistrel", &zida_tunecntrl::cmdUnloadQuistrel_Click);
    // The tools' initial texts.
    for (const auto& [name, text] :
         {std::pair{"txtPeakTimeInNS", "92305"}, std::pair{"txtNumScansToTake", "100"},
          std::pair{"txtAvgPulseHeight", "18.68"}, std::pair{"txtNumberRepeatAutotunes", "1"},
          std::pair{"txtAbImmuneTargetAb", "350000"}, std::pair{"txtAbImmuneDeltaAb", "20000"}})
        form.get<TextBox>(name).setText(text);
    m_engineeringNeeds.calibrationMasses = [this]() -> std::optional<std::vector<double>> {
        int32_t count = 0;
        std::vector<double> masses;
        if (!IsMassListValidFor(eng_kMassListForCalibration, count, masses))
            return std::nullopt;
        return masses;
    };
    m_engineeringNeeds.instrumentReady = [this] { return WaitForZidaToBeReady(true); };
}

// ---- the notification buffer and its switch

void zida_tunecntrl::connectDDNotifier() {
    releaseDDNotifier();
    m_bConnectedToDD = true;
    m_DDNotifier = std::make_shared<frmDDNotificationTimer>();
    dispatch_ = m_DDNotifier->DeviceDriverNotificationOfChange.connect(
        [this](int32_t cookie, std::string location, std::string format, Variant value) {
            m_DDNotifier_DeviceDriverNotificationOfChange(cookie, location, format, value);
        });
}

void zida_tunecntrl::chkToggleConnectiontoDD_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "chkToggleConnectiontoDD_Click");
    try {
        if (form.get<CheckBox>("chkToggleConnectiontoDD").checked()) {
            connectDDNotifier();
        } else {
            // Nothing goes to the driver: the panel stops listening.
            m_bConnectedToDD = false;
            dispatch_ = ScopedConnection();
            releaseDDNotifier();
        }
    } catch (const VbError& error) {
        reportHandlerError("chkToggleConnectiontoDD_Click", error);
    }
}

// ---- the acquisition rate for profiling

double zida_tunecntrl::searchAbundanceDown(int32_t setpoint, double mz, double target, double dmz,
                                           double minimum, double maximum, double resolution) {
    double value = 0.0;
    tuneCheck(required(m_SpectrumParser)
                  .BinaryAdjustAbundanceDownUsingThisSetpoint(setpoint, mz, target, dmz,
                                                              Variant::fromBool(true), minimum,
                                                              maximum, resolution, &value));
    return value;
}

void zida_tunecntrl::cmdAdjAcqRateForProfiling_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdAdjAcqRateForProfiling_Click");
    try {
        const auto transientsSetpoint = [this] {
            int32_t index = 0;
            tuneCheck(required(m_TuneLibFunctions).GetNumTransTuneSPForCurrentSamplingRate(&index));
            return index;
        };
        const Variant held = readSetpoint(transientsSetpoint());
        const Variant kept = eng_inTypeOf(held, must(CLng(held)));
        const std::optional<std::vector<double>> masses = m_engineeringNeeds.calibrationMasses();
        if (!masses || masses->empty())
            return; // the check has told the user; nothing changed
        const auto search = [&](double mz) {
            return must(CLng(Variant(searchAbundanceDown(
                transientsSetpoint(), mz, eng_kRateTargetAbundance, eng_kRateMassWindow,
                eng_kRateMinTransients, eng_kRateMaxTransients, eng_kRateResolution))));
        };
        // The stored transients go back whatever the searches did.
        try {
            const int32_t high = search(masses->back());
            const int32_t low = search(masses->front());
            showPrompt("NumTRansForAdjustedHighMass = " + std::to_string(high) +
                           "; NumTRansForAdjustedLowMass = " + std::to_string(low),
                       "", PromptButtons::Ok);
        } catch (const VbError&) {
            writeSetpoint(transientsSetpoint(), kept);
            throw;
        }
        writeSetpoint(transientsSetpoint(), kept);
    } catch (const VbError& error) {
        reportHandlerError("cmdAdjAcqRateForProfiling_Click", error);
    }
}

// ---- the slicer dialog

void zida_tunecntrl::cmdAutoIndexSlicer_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdAutoIndexSlicer_Click");
    try {
        frmIndexedSlicer dialog([this](const std::string& procedure, const VbError& error) {
            reportHandlerError(procedure, error);
        });
        dialog.show();
    } catch (const VbError&) {
        // The dialog's loading failed: nothing is shown.
    }
}

// ---- the direct firmware library

const QuistrelFunctions& zida_tunecntrl::quistrelFunctions() {
    if (!m_Quistrel)
        m_Quistrel = std::make_shared<QuistrelBinding>(quistrelLibraryName());
    std::string why;
    const QuistrelFunctions* functions = m_Quistrel->functions(&why);
    if (!functions)
        throw eng_libraryError(why, "Quistrel");
    return *functions;
}

void zida_tunecntrl::cmdBinarySearchViaFW_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdBinarySearchViaFW_Click");
    try {
        double speedUp = 0.0;
        tuneCheck(required(m_TuneParams)
                      .GetAutotuneLimitValue(Bstr("Calibration"), Bstr("AIC_SearchSpeedUpFactor"),
                                             false, &speedUp));
        const QuistrelFunctions& functions = quistrelFunctions();
        if (!functions.BinarySearchForTargetAb)
            throw VbError(eng_kNoEntryPoint, "The Quistrel library lacks BinarySearchForTargetAb",
                          "Quistrel");
        std::string results;
        float start = eng_kFirmwareFirstStart;
        for (const eng_FirmwareSearch& window : eng_kFirmwareSearches) {
            start = functions.BinarySearchForTargetAb(22, 250000.0f, 400000.0f,
                                                      static_cast<float>(speedUp), 0.1f, start,
                                                      160.0f, 1, window.startNs, window.endNs);
            results += (results.empty() ? "" : ", ") + CStr(static_cast<double>(start));
        }
        showPrompt("Resultant SPValues = [" + results + "]", "", PromptButtons::Ok);
    } catch (const VbError& error) {
        const std::string line = "error[" + std::to_string(error.number()) +
                                 "] in cmdBinarySearchViaFW_Click(): " + error.description();
        trace.TR_PRINT(line);
        showPrompt(line, "", PromptButtons::Ok);
    }
}

void zida_tunecntrl::cmdOpenInstrConnection_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdOpenInstrConnection_Click");
    try {
        const auto ret = static_cast<int16_t>(quistrelFunctions().OpenInstrumentConnection());
        showPrompt("ret = " + std::to_string(ret), "", PromptButtons::Ok);
    } catch (const VbError& error) {
        reportHandlerError("cmdOpenInstrConnection_Click", error);
    }
}

void zida_tunecntrl::cmdCloseInstrConnection_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdCloseInstrConnection_Click");
    try {
        const auto ret = static_cast<int16_t>(quistrelFunctions().CloseInstrumentConnection());
        showPrompt("ret = " + std::to_string(ret), "", PromptButtons::Ok);
    } catch (const VbError& error) {
        reportHandlerError("cmdCloseInstrConnection_Click", error);
    }
}

// The library buttons have no action.
void zida_tunecntrl::cmdLoadQuistrel_Click() {}
void zida_tunecntrl::cmdUnloadQuistrel_Click() {}

// ---- the low-mass calibration restore

void zida_tunecntrl::cmdEnableLowMassCalib_Click() {
    traced(9, "cmdEnableLowMassCalib_Click");
    try {
        EnableLowMassCalib();
    } catch (const VbError& error) {
        reportHandlerError("cmdEnableLowMassCalib_Click", error);
    }
}

void zida_tunecntrl::cmdDisableLowMassCalib_Click() {
    traced(9, "cmdDisableLowMassCalib_Click");
    try {
        DisableLowMassCalib();
    } catch (const VbError& error) {
        reportHandlerError("cmdDisableLowMassCalib_Click", error);
    }
}

void zida_tunecntrl::DisableLowMassCalib() {
    TraceObj trace;
    trace.TR_ENTRY(9, "DisableLowMassCalib");
    // Nothing saves the restore values: writing their 0.0 would switch the
    // funnel's RF, the fragmentor and the hexapole dV off.
    if (!m_bLowMassCalibValuesSaved) {
        trace.TR_PRINT("no saved values to restore");
        return;
    }
    Variant option;
    tuneCheck(required(m_Globals).get_MSOptionDecoder(eng_kIonFunnelOption, &option));
    bool funnel = false;
    tuneCheck(
        m_Globals->CurrentConfigurationSupportsThisMSOption(Bstr(must(CStr(option))), &funnel));
    if (funnel) {
        writeSetpoint(eng_eFunnelHPRFVoltage, Variant(m_SavedFunnelHPRFVoltage));
        writeSetpoint(eng_eFunnelLPRFVoltage, Variant(m_SavedFunnelLPRFVoltage));
    } else {
        writeSetpoint(eng_eTuneFragmentor, Variant(m_SavedTuneFragmentor));
    }
    writeSetpoint(eng_eHexdV, Variant(m_SavedHexdV));
}

// ---- the detector gain measurement

MeasureTOFDetectorGainFunction zida_tunecntrl::gainMeasurement() {
    if (!m_Hollisar)
        m_Hollisar = std::make_shared<HollisarBinding>(hollisarLibraryName());
    std::string why;
    const MeasureTOFDetectorGainFunction measure = m_Hollisar->measure(&why);
    if (!measure)
        throw eng_libraryError(why, "Hollisar");
    return measure;
}

void zida_tunecntrl::cmdMeasureGain_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdMeasureGain_Click");
    CommandButton& button = form.get<CommandButton>("cmdMeasureGain");
    TextBox& gain = form.get<TextBox>("txtAvgPulseHeight");
    button.setEnabled(false);
    gain.setText("---");
    try {
        std::string desktop;
        vbCheck(systemInfoItem(kSystemInfoDesktopFolder, &desktop));
        const fs::path pulseLog = fs::path(desktop) / eng_kPulseDataLog;
        std::error_code ignored;
        fs::remove(pulseLog, ignored);
        tunePumpMessageQueue();
        trace.TR_PRINT("1");
        tunePumpMessageQueue();
        const int32_t peak = must(CLng(form.get<TextBox>("txtPeakTimeInNS").text()));
        const int32_t scans = must(CLng(form.get<TextBox>("txtNumScansToTake").text()));
        const double measured = gainMeasurement()(peak, scans);
        gain.setText(CStr(measured));
        button.setEnabled(true);
        tunePause(eng_kAfterGainMs);
        trace.TR_PRINT("2");
        if (fs::exists(pulseLog, ignored)) {
            std::string tuneFolder;
            vbCheck(systemInfoItem(kSystemInfoTuneFolder, &tuneFolder));
            const fs::path logs = fs::path(tuneFolder) / "Logfiles";
            fs::create_directories(logs, ignored);
            const fs::path kept = logs / eng_kGainDataLog;
            fs::remove(kept, ignored);
            std::error_code moved;
            fs::rename(pulseLog, kept, moved);
            if (moved) { // another file system: copy, then remove
                fs::copy_file(pulseLog, kept, moved);
                if (moved)
                    throw VbError(75, "Path/File access error: " + kept.string() + ": " +
                                          moved.message());
                fs::remove(pulseLog, ignored);
            }
        }
    } catch (const VbError& error) {
        button.setEnabled(true);
        gain.setText("");
        trace.TR_PRINT("error[" + std::to_string(error.number()) +
                       "] in cmdMeasureGain_Click(): " + error.description());
    }
}

// ---- the quadrupole AMU abundance series

void zida_tunecntrl::cmdRunAICSearch_Click() {
    TraceObj trace;
    trace.TR_ENTRY(9, "cmdRunAICSearch_Click");
    try {
        const size_t count = std::size(eng_kAicMasses);
        for (size_t i = 0; i < count; ++i) {
            searchAbundanceDown(eng_eQuadAMU, eng_kAicMasses[i], eng_kAicTargetAbundance,
                                eng_kAicMassWindow, eng_kAicMinAmu, eng_kAicMaxAmu,
                                eng_kAicResolution);
            if (i + 1 == count)
                break;
            if (!m_engineeringNeeds.instrumentReady() || !m_engineeringNeeds.instrumentReady())
                break; // not ready: the series ends here
        }
    } catch (const VbError& error) {
        reportHandlerError("cmdRunAICSearch_Click", error);
    }
}
