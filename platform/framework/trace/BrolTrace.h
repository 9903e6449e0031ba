// The automation trace object "brolutils.trace.1" of the tuning side and the
// editors: one per deliverable (per thread that runs it), named with
// mnameOfModule, asked for mtraceFlag, then handed entries, exits and texts
// of the deliverable's procedures. It writes through the trace library
// under its module name, so the same filter and sink apply. Free-threaded.
#pragma once

#include <cstdint>
#include <mutex>

#include "bstr.h"
#include "comObject.h"
#include "comVariant.h"
#include "unknown.h"

struct IBrolTrace : IDispatch {
    static constexpr IID iid = makeGuid("{9B2D9BC1-6E61-4EFB-BEDB-96C83AA3CE10}");
    virtual HRESULT put_mnameOfModule(const Bstr& name) = 0;
    virtual HRESULT get_mnameOfModule(Bstr* name) = 0;
    // VARIANT_TRUE when the filter traces this module at some level.
    virtual HRESULT get_mtraceFlag(VARIANT_BOOL* on) = 0;
    virtual HRESULT Entry(int32_t level, const Bstr& procedure) = 0;
    virtual HRESULT Exit(int32_t level, const Bstr& procedure) = 0;
    virtual HRESULT TracePrint(int32_t level, const Bstr& procedure, const Bstr& text) = 0;
};

inline constexpr CLSID CLSID_BrolTrace = makeGuid("{156863FE-3BD5-40BB-A1B1-6DEEBCBBCF2F}");
inline constexpr const char* kBrolTraceProgId = "brolutils.trace.1";
inline constexpr const char* kBrolTraceVersionIndependentProgId = "brolutils.trace";

class CBrolTrace : public ComObjectRoot, public IBrolTrace {
  public:
    using Interfaces = ComInterfaces<ComInterface<IBrolTrace>, ComInterface<IDispatch, IBrolTrace>>;

    CBrolTrace();
    HRESULT put_mnameOfModule(const Bstr& name) override;
    HRESULT get_mnameOfModule(Bstr* name) override;
    HRESULT get_mtraceFlag(VARIANT_BOOL* on) override;
    HRESULT Entry(int32_t level, const Bstr& procedure) override;
    HRESULT Exit(int32_t level, const Bstr& procedure) override;
    HRESULT TracePrint(int32_t level, const Bstr& procedure, const Bstr& text) override;

  private:
    const int32_t moduleId_;
    std::mutex mutex_; // guards name_
    Bstr name_;
};
