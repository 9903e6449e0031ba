// The abort channel (see AbortHelper.h).
#include "shell/AbortHelper.h"

#include "trace.h"
#include "tuneErrors.h"
#include "tuneKeys.h"

namespace {

const std::string kAbortFlag(TunePreferenceKeys::AbortFlag);

} // namespace

AbortHelper::AbortHelper() : prefs_(makeComObject<clsTunePrefsXML>()) {
    ostrabel::modStartup();
}

bool AbortHelper::userHasClickedAbort() {
    TraceObj trace;
    trace.TR_ENTRY(9, "UserHasClickedAbort");
    try {
        // Exact text: "", " 0", "00" and "No" all count as a pending request.
        if (prefs_->getTunePreference(kAbortFlag, true) != "0") {
            trace.TR_PRINT("Process Aborted by XML flag");
            return true;
        }
        trace.TR_PRINT("Abort value is set to 0");
        return false;
    } catch (const VbError& e) {
        trace.TR_PRINT("Error[" + std::to_string(e.number()) + "]: " + e.description());
        throw;
    }
}

HRESULT AbortHelper::UserHasClickedAbort(bool* aborted) {
    if (!aborted)
        return E_POINTER;
    return vbCall([&] { *aborted = userHasClickedAbort(); });
}

HRESULT AbortHelper::Reset() {
    return vbCall([&] { prefs_->writeTunePreference(kAbortFlag, "0"); });
}

HRESULT AbortHelper::TriggerAbort(Variant* result) {
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(9, "TriggerAbort");
        prefs_->writeTunePreference(kAbortFlag, "1");
        if (result)
            result->clear();
    });
}
