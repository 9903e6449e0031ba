// The framework's error report: the object that a component fills for each
// message it reports and hands to its host's IBrolNotifyDevice sinks
// (OnError for errors, OnEvent for information). Filled once with message,
// severity (32 error, 64 information), component and origin texts, five
// further numbers of the framework's layout, and the source code of the
// report; read back by the sinks. Free-threaded; a mutex guards the fields.
#pragma once

#include <cstdint>
#include <mutex>

#include "bstr.h"
#include "comObject.h"
#include "unknown.h"

inline constexpr int32_t kReportSeverityError = 32;
inline constexpr int32_t kReportSeverityInformation = 64;

struct ErrorReportFields {
    Bstr message;
    int32_t severity = 0;
    Bstr component;
    Bstr origin;
    int32_t kind = 0;         // the driver fills 2
    int32_t reserved[4] = {}; // filled 0
    int32_t sourceCode = 0;   // 56601 general, 56617 run-time check, 56618 fault, ...
    int32_t reservedLast = 0; // filled 0
};

struct IBrolErrorReport : IDispatch {
    static constexpr IID iid = makeGuid("{E8A38750-C6BF-11D2-8E11-080009DCABA2}");
    // The report's fields, in the order the framework lays them out.
    virtual HRESULT Fill(const Bstr& message, int32_t severity, const Bstr& component,
                         const Bstr& origin, int32_t kind, int32_t reserved1, int32_t reserved2,
                         int32_t reserved3, int32_t reserved4, int32_t sourceCode,
                         int32_t reservedLast) = 0;
    virtual HRESULT GetFields(ErrorReportFields* fields) = 0;
};

inline constexpr CLSID CLSID_BrolErrorReport = makeGuid("{F21D7814-EAAA-11D1-8DCE-080009DCABA2}");

class CBrolErrorReport : public ComObjectRoot, public IBrolErrorReport {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolErrorReport>, ComInterface<IDispatch, IBrolErrorReport>>;

    HRESULT Fill(const Bstr& message, int32_t severity, const Bstr& component, const Bstr& origin,
                 int32_t kind, int32_t reserved1, int32_t reserved2, int32_t reserved3,
                 int32_t reserved4, int32_t sourceCode, int32_t reservedLast) override;
    HRESULT GetFields(ErrorReportFields* fields) override;

  private:
    std::mutex mutex_;
    ErrorReportFields fields_;
};
