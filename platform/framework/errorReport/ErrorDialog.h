// The framework's error dialog component: one report operation by which a
// component puts a status or error message in front of the operator's
// logbook. Here each report becomes one trace record of the module
// "ErrorDialog" (its six arguments in order), so a host's trace shows it.
// Stateless and free-threaded.
#pragma once

#include <cstdint>

#include "bstr.h"
#include "comObject.h"
#include "unknown.h"

struct IErrorDialog : IDispatch {
    static constexpr IID iid = makeGuid("{C72F9D83-C99F-11D6-BD56-001083026436}");
    virtual HRESULT ReportError(int32_t category, const Bstr& message, int32_t severity,
                                int32_t code, int32_t context, const Bstr& origin) = 0;
};

inline constexpr CLSID CLSID_ErrorDialog = makeGuid("{21D47BB2-BB48-4599-9A5A-5D753505B1B8}");

class CErrorDialog : public ComObjectRoot, public IErrorDialog {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IErrorDialog>, ComInterface<IDispatch, IErrorDialog>>;
    HRESULT ReportError(int32_t category, const Bstr& message, int32_t severity, int32_t code,
                        int32_t context, const Bstr& origin) override;
};
