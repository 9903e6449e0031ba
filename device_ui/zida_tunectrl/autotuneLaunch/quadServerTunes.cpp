// The quadrupole tunes the panel asks of the autotune server: the Quad AMU
// optimisation and the Lens 2 RF or DC tune, each started on a server
// object, waited for in the event loop until its final status (no time
// limit of its own: only the server ends the wait) and judged by that
// status; and the Lens 2 results written to the driver's Lens 2 setpoints.
#include "zida_tunecntrl.h"

#include "QuadTune.h"
#include "shell/tuneCalls.h"

#include "prompt.h"
#include "quadTuneSupport.h"
#include "safeArray.h"
#include "trace.h"
#include "vbcompat.h"

using namespace tunecalls;

namespace {

namespace sp = SetpointIndexes;

constexpr int32_t kServerOptimizeQuadAMU = 11; // AUTO_OPTIMIZE_QUADAMU
constexpr int32_t kServerOptimizeLens2 = 10;   // AUTO_OPTIMIZE_LENS2RF

} // namespace

void zida_tunecntrl::ensureAutotuneServer(bool& made) {
    made = false;
    if (m_objAutotune)
        return;
    m_objAutotune = created<_IAutotune>(CLSID_IAutotune);
    connectAutotuneStatus();
    made = true;
}

bool zida_tunecntrl::OptimizeQuadAMU() {
    TraceObj trace;
    trace.TR_ENTRY(4, "OptimizeQuadAMU");
    bool made = false;
    const std::string title = instrumentType() + " Quad Tune";
    try {
        if (!WaitForZidaToBeReady(true))
            return false;
        m_bOKToSwitchContext = false;
        EnableTuneUIFramesAndTabs(false, false);
        bool result = true;
        if (!EnsureProperPreAutotuneCalibrantSelection()) {
            // Nothing ran: the quadrupole tune must not count it as done.
            PostStatusLine("QuadAMU not run: calibrant bottle B could not be selected.");
            result = false;
        } else {
            PostStatusLine("Optimizing QuadAMU ...");
            m_bAutotuneDone = false;
            ensureAutotuneServer(made);
            int32_t type = kServerOptimizeQuadAMU;
            bool showUI = false;
            tuneCheck(required(m_objAutotune)
                          .StartAutotune(&type, &showUI, Variant(SafeArray::vector(VT_R8, 0))));
            pumpMessagesUntil(m_bAutotuneDone);
            if (made) {
                trace.TR_PRINT("m_bAutotuneDone = True");
                trace.TR_PRINT("Setting m_objAutotune = Nothing");
                releaseAutotune();
                made = false;
            }
            const int32_t code = m_AutotuneStatus;
            const std::string& message = m_AutotuneStatusMessage;
            if (code == 0) {
                // The result is the driver's, not a ramp step the box still shows.
                showDriverQuadAMU();
                const std::string amu = form.get<TextBox>("txtMS1Value(1)").text();
                PostStatusLine("Quad AMU Result: " + amu + " amu" + kQuadLineBreak);
                trace.TR_PRINT("QuadAMU TTI value set to " + amu + " amu");
                ValidateAndStoreQuadAMUInput();
            } else if (code == 1) {
                PostStatusLine("QuadAMU Optimization aborted by user");
                result = false;
            } else {
                const std::string line = (code == -1 ? "Unexpected Autotune Error[" : "Error[") +
                                         std::to_string(code) + "]: " + message;
                PostStatusLine(line);
                showPrompt(line, title, PromptButtons::Ok, PromptIcon::Warning);
                result = false;
            }
        }
        EnableTuneUIFramesAndTabs(true, false);
        m_bOKToSwitchContext = true;
        return result;
    } catch (const VbError& error) {
        showPrompt("Optimize QuadAMU Error: " + error.description(), title, PromptButtons::Ok,
                   PromptIcon::Warning);
        if (made)
            releaseAutotune();
        try {
            EnableTuneUIFramesAndTabs(true, false);
        } catch (const VbError&) {
        }
        trace.TR_PRINT(error.description() + "\t" + std::to_string(error.number()));
        m_bOKToSwitchContext = true;
        return false;
    }
}

void zida_tunecntrl::cmdOptimizeQuadAMU_Click() {
    TraceObj trace;
    trace.TR_ENTRY(1, "cmdOptimizeQuadAMU_Click");
    try {
        OptimizeQuadAMU();
    } catch (const VbError& error) {
        reportHandlerError("cmdOptimizeQuadAMU_Click", error);
    }
}

bool zida_tunecntrl::runLens2Autotune(typeLens2TuneResult& result, bool bLens2RF) {
    TraceObj trace;
    trace.TR_ENTRY(4, "runLens2Autotune()");
    try {
        Bstr massListType;
        tuneCheck(required(m_TuneLibFunctions)
                      .GetMassListTypeFromSourceTypeString(
                          Bstr(form.get<ComboBox>("SelectSourceType").text()), &massListType));
        std::string polarity = GetPolarityStr();
        clsQuadTuneParamsXML file;
        if (!file.GetQuadLens2RFParams(massListType.str(), polarity, m_Lens2RFParams)) {
            showPrompt("Quad tune initialization failed", "Quad Tune", PromptButtons::Ok,
                       PromptIcon::Warning);
            return false;
        }
        if (CheckBox* select = form.findAs<CheckBox>("chkLens2RFSelect")) {
            const bool was = m_bUIInitialized;
            m_bUIInitialized = false;
            select->setChecked(bLens2RF);
            m_bUIInitialized = was;
        }
        m_bAutotuneDone = false;
        releaseAutotune();
        m_objAutotune = created<_IAutotune>(CLSID_IAutotune);
        connectAutotuneStatus();
        bool sent = false;
        bool rf = bLens2RF;
        tuneCheck(m_objAutotune->SetLens2Info(&m_Lens2RFParams, &result, &rf, &sent));
        if (!sent) {
            releaseAutotune();
            showPrompt("Error: unable to send data to Autotune component", "", PromptButtons::Ok,
                       PromptIcon::None);
            return false;
        }
        trace.TR_PRINT("Starting Autotune - Lens2RF");
        int32_t type = kServerOptimizeLens2;
        bool showUI = false;
        tuneCheck(m_objAutotune->StartAutotune(&type, &showUI, Variant()));
        pumpMessagesUntil(m_bAutotuneDone);
        trace.TR_PRINT("m_bAutotuneDone = True");
        if (m_AutotuneStatus == 0) {
            bool fetched = false;
            tuneCheck(required(m_objAutotune).GetLens2Results(&result, &fetched));
        }
        releaseAutotune();
        const int32_t code = m_AutotuneStatus;
        if (code == 0)
            return true;
        if (code == 1)
            showPrompt("Lens2RF Autotune aborted by user.", "", PromptButtons::Ok,
                       PromptIcon::None);
        else
            showPrompt((code == -1 ? "Unexpected Autotune Error[" : "Error[") +
                           std::to_string(code) + "]: " + m_AutotuneStatusMessage,
                       "", PromptButtons::Ok, PromptIcon::None);
        return false;
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) + "]: " + error.description());
        releaseAutotune();
        return false;
    }
}

void zida_tunecntrl::WriteLens2RFSetpointsToDrive(const typeLens2TuneResult& result,
                                                  bool bLens2RF) {
    TraceObj trace;
    trace.TR_ENTRY(4, "WriteLens2RFSetpointsToDrive()");
    try {
        if (bLens2RF) {
            trace.TR_PRINT("Lens2RF Results:");
            trace.TR_PRINT("Lens2RF Phase=" + CStr(result.lens2RFPhase));
        } else {
            trace.TR_PRINT("Lens2DC Results:");
        }
        const std::vector<double>& values = bLens2RF ? result.lens2RFValues : result.lens2DCValues;
        for (size_t i = 0; i < result.masses.size(); ++i) {
            if (i >= values.size())
                throw VbError(9, "Subscript out of range");
            trace.TR_PRINT("Mass: " + Format(result.masses[i], "#.0") + " : " +
                           Format(values[i], "#.0") + " V");
        }
        if (bLens2RF) {
            writeSetpoint(sp::eLens2RFPhase, Variant(result.lens2RFPhase));
            writeSetpoint(sp::eLens2RFMassTable, quadDoubleArray(result.masses));
            writeSetpoint(sp::eLens2RFVoltTable, quadDoubleArray(result.lens2RFValues));
            writeSetpoint(sp::eLens2RFV, Variant(0.0));
        } else {
            writeSetpoint(sp::eLens2DCMassTable, quadDoubleArray(result.masses));
            writeSetpoint(sp::eLens2DCVoltTable, quadDoubleArray(result.lens2DCValues));
        }
        writeSwitchSetpoint(sp::eLens2RFEnable, 1.0);
    } catch (const VbError& error) {
        trace.TR_PRINT("error[" + std::to_string(error.number()) + "] setting Lens2RF setpoints" +
                       error.description());
    }
}
