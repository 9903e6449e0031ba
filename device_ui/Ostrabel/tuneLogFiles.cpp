// TuneGlobals: the tune log, the tune error log, the setpoint log and the
// status report.
#include "TuneGlobals.h"

HRESULT TuneGlobals::ReportStatusToLogbook(const Bstr&, bool, bool) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::WriteLineToTuneErrorLogFile(const Bstr&) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::ReleaseTuneLogFile() {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::WriteLineToTuneLogFile(const Bstr&) {
    return E_NOTIMPL;
}

HRESULT TuneGlobals::WriteLineToSetpointLogFile(const Bstr&) {
    return E_NOTIMPL;
}
