// The error report (see BrolErrorReport.h).
#include "BrolErrorReport.h"

HRESULT CBrolErrorReport::Fill(const Bstr& message, int32_t severity, const Bstr& component,
                               const Bstr& origin, int32_t kind, int32_t reserved1,
                               int32_t reserved2, int32_t reserved3, int32_t reserved4,
                               int32_t sourceCode, int32_t reservedLast) {
    if (severity != kReportSeverityError && severity != kReportSeverityInformation)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    fields_ = {message,    severity,    component,
               origin,     kind,        {reserved1, reserved2, reserved3, reserved4},
               sourceCode, reservedLast};
    return S_OK;
}

HRESULT CBrolErrorReport::GetFields(ErrorReportFields* fields) {
    if (!fields)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *fields = fields_;
    return S_OK;
}
