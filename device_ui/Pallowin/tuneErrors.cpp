// Errors across the tuning side's interfaces (see tuneErrors.h). The error
// info is the calling thread's: a failed call's error is taken by the first
// vbErrorFromCall for the same HRESULT.
#include "tuneErrors.h"

#include <optional>

namespace {

constexpr uint32_t kVbFacility = 0x800A0000u;

struct ErrorInfo {
    HRESULT hr = S_OK;
    VbError error;
};

std::optional<ErrorInfo>& threadErrorInfo() {
    thread_local std::optional<ErrorInfo> info;
    return info;
}

} // namespace

HRESULT vbErrorHresult(int32_t number) {
    if (number > 0 && number <= 0xFFFF)
        return makeHresult(kVbFacility | static_cast<uint32_t>(number));
    return number < 0 ? number : E_FAIL;
}

int32_t vbErrorNumber(HRESULT hr) {
    const uint32_t code = static_cast<uint32_t>(hr);
    if ((code & 0xFFFF0000u) == kVbFacility)
        return static_cast<int32_t>(code & 0xFFFFu);
    return hr;
}

HRESULT raiseVbError(const VbError& error) {
    const HRESULT hr = vbErrorHresult(error.number());
    threadErrorInfo() = ErrorInfo{hr, error};
    return hr;
}

VbError vbErrorFromCall(HRESULT hr) {
    std::optional<ErrorInfo>& info = threadErrorInfo();
    if (info && info->hr == hr) {
        VbError error = std::move(info->error);
        info.reset();
        return error;
    }
    info.reset();
    return VbError(vbErrorNumber(hr), hresultText(hr));
}

VbError reraisePending(const VbError& pending) {
    return pending.number() != 0 ? pending : VbError::fromNumber(kVbErrorInvalidArgument);
}

VbError bareVbError(int32_t number) {
    return VbError::fromNumber(number);
}
