// The automation trace object (see BrolTrace.h).
#include "BrolTrace.h"

#include "traceLibrary.h"

CBrolTrace::CBrolTrace() : moduleId_(traceCreateModule()) {}

HRESULT CBrolTrace::put_mnameOfModule(const Bstr& name) {
    {
        std::lock_guard lock(mutex_);
        name_ = name;
    }
    return traceNameModule(moduleId_, name.str()) ? S_OK : E_FAIL;
}

HRESULT CBrolTrace::get_mnameOfModule(Bstr* name) {
    if (!name)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *name = name_;
    return S_OK;
}

HRESULT CBrolTrace::get_mtraceFlag(VARIANT_BOOL* on) {
    if (!on)
        return E_POINTER;
    *on = traceModuleOn(moduleId_) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT CBrolTrace::Entry(int32_t level, const Bstr& procedure) {
    traceWrite(moduleId_, level, procedure.str(), TraceEvent::Entry);
    return S_OK;
}

HRESULT CBrolTrace::Exit(int32_t level, const Bstr& procedure) {
    traceWrite(moduleId_, level, procedure.str(), TraceEvent::Exit);
    return S_OK;
}

HRESULT CBrolTrace::TracePrint(int32_t level, const Bstr& procedure, const Bstr& text) {
    traceWrite(moduleId_, level, procedure.str(), TraceEvent::Print, text.str());
    return S_OK;
}
