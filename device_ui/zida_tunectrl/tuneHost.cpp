// The host's switch into and out of the "Tune" context, as far as the shell
// needs it: the deferred initialisation at the first switch into Tune, the
// spectrum display's wake-up state, and the refusal to leave while a tune
// process runs.
#include "zida_tunecntrl.h"

#include "trace.h"

namespace {
std::string contextName(IQvlTskContextInfo* context) {
    Bstr name;
    if (context)
        vbCheck(context->get_Name(&name));
    return name.str();
}
} // namespace

HRESULT zida_tunecntrl::IsReadyToSwitch(IQvlTskContextInfo*, VARIANT_BOOL* ready, Bstr*) {
    if (!ready)
        return E_POINTER;
    *ready = m_bOKToSwitchContext ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT zida_tunecntrl::SetContext(IQvlTskContextInfo* context) {
    return vbCall([&] {
        TraceObj trace;
        trace.TR_ENTRY(1, "IQvlTskContext_SetContext");
        if (contextName(context) != "Tune") {
            m_bInTuneContext = false;
            return;
        }
        if (!m_bUIInitialized)
            resumeNext([&] { InitializeTuneUI(); });
        m_bInTuneContext = true;
        if (m_SpecCtlResizeState == 0)
            m_SpecCtlResizeState = 1;
    });
}

HRESULT zida_tunecntrl::PreSetContext(IQvlTskContextInfo*) {
    return S_OK;
}
