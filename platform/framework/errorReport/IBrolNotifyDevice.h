// The framework's outgoing interface for a component's reports: each call
// carries the IDispatch of a filled error report (IBrolErrorReport).
#pragma once

#include "unknown.h"

struct IBrolNotifyDevice : IUnknown {
    static constexpr IID iid = makeGuid("{55706A44-35A1-11D3-8FC6-0010A4F2A1F1}");
    virtual HRESULT OnError(IDispatch* report) = 0;
    virtual HRESULT OnEvent(IDispatch* report) = 0;
};
