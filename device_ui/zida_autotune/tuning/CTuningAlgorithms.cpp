// The tuning object's construction, its procedures' common steps and the
// procedures this server does not carry yet (see CTuningAlgorithms.h); the
// logs are in autotuneLogs.cpp.
#include "tuning/CTuningAlgorithms.h"

#include <cmath>

#include "classRegistry.h"
#include "server/modStartup.h"
#include "trace.h"
#include "tuning/autotuneSupport.h"

using namespace kestrune;

namespace {

constexpr const char* kAbortText = "User aborted";

} // namespace

CTuningAlgorithms::CTuningAlgorithms(TuningHost& host) : host_(host) {
    kestrune::modStartup();
    TraceObj trace;
    trace.TR_ENTRY(4, "CTuningAlgorithms.Class_Initialize");
    try {
        vbCheck(createInstance(CLSID_clsTOFGlobals, m_TOFGlobals));
        vbCheck(m_TOFGlobals->Init());
        vbCheck(createInstance(CLSID_TuneGlobals, m_TuneGlobals));
        vbCheck(createInstance(CLSID_SpectrumParser, m_SpectrumParser));
        vbCheck(createInstance(CLSID_clsTunePrefsXML, m_TunePrefsXML));
        vbCheck(createInstance(CLSID_clsTuneParamsXML, m_TuneParamsXML));
        vbCheck(createInstance(CLSID_AbortHelper, m_AbortHelper));
        ComPtr<IMSControl> control;
        vbCheck(m_TOFGlobals->get_IControl(control.put()));
        if (!control)
            return; // no driver: the tables stay unallocated
        m_UnadjustedSetpointValues.assign(kSetpointTableSize, 0.0);
        m_AdjustedSetpointValues.assign(kSetpointTableSize, 0.0);
        m_SetpointHasAdjustedValue.assign(kSetpointTableSize, false);
        double aic = 0.0;
        vbCheck(m_TuneParamsXML->GetAutotuneLimitValue(Bstr("Calibration"),
                                                       Bstr("AIC_SetpointToUse"), false, &aic));
        const VbResult<int32_t> index = CLng(aic);
        if (!index)
            throw index.error();
        if (index.value() < 0 || index.value() >= kSetpointTableSize)
            throw VbError::fromNumber(kVbErrorSubscriptOutOfRange);
        ComPtr<IQvlMSSetpoints> setpoints;
        vbCheck(m_TOFGlobals->get_ISetpoints(setpoints.put()));
        const double value = setpointDouble(setpoints, m_TuneGlobals, index.value());
        const size_t at = static_cast<size_t>(index.value());
        m_UnadjustedSetpointValues[at] = value;
        trace.TR_PRINT("AbAdj: Initializing unadjusted setpointvalue[" + num(index.value()) +
                       "] = " + num(value));
        m_AdjustedSetpointValues[at] = value;
        m_SetpointHasAdjustedValue[at] = false;
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
    }
}

CTuningAlgorithms::~CTuningAlgorithms() {
    TraceObj trace;
    trace.TR_ENTRY(4, "CTuningAlgorithms.Class_Terminate");
    releaseRamper();
    try {
        if (m_AutotuneRampDataLogFile)
            CloseAutotuneLogFiles();
        vbCheck(required(m_AutotuneLogFile).Close());
        m_AutotuneLogFile.reset();
    } catch (const VbError& e) {
        trace.TR_PRINT(errorLine(e));
        trace.TR_PRINT("Ignoring error...");
    }
}

void CTuningAlgorithms::reportStatus(int32_t newStatus, const std::string& message) {
    host_.reportStatus(newStatus, message);
}

void CTuningAlgorithms::raiseIfUserAborted() {
    bool aborted = false;
    vbCheck(required(m_AbortHelper).UserHasClickedAbort(&aborted));
    if (aborted)
        throw VbError(AUTOTUNE_STATUS::AUTOTUNE_ABORTED, kAbortText);
}

void CTuningAlgorithms::triggerErrorIfRequested(const std::string& procedure) {
    if (!preferenceIsYes(m_TunePrefsXML, "TriggerErrorinAutotune_" + procedure))
        return;
    const VbResult<int32_t> number =
        CLng(preference(m_TunePrefsXML, "TriggerErrorin_TriggerErrorNumber"));
    if (!number)
        throw number.error();
    throw VbError(number.value(), preference(m_TunePrefsXML, "TriggerErrorin_TriggerErrorString"),
                  "");
}

void CTuningAlgorithms::writeAutotuneLog(const std::string& line) {
    vbCheck(required(m_AutotuneLogFile).WriteLine(Bstr(line)));
}

void CTuningAlgorithms::writeDataLog(const std::string& line) {
    if (m_AutotuneRampDataLogFile)
        vbCheck(m_AutotuneRampDataLogFile->WriteLine(Bstr(line)));
}
