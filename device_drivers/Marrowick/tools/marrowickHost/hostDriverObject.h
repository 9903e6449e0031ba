// The host's driver object: it registers with the process's data instance
// as the framework's driver object would, keeps the host run state the data
// instance notifies, writes the reports it raises to standard error, and
// counts the spectra of its SpectrumAsPairs events (number, last TIC and
// base-peak m/z), which the host's status line reads once a second. A
// mutex guards the counts: the worker fires, the host's main thread reads.
#pragma once

#include <cstdint>
#include <mutex>

#include "IDriverObject.h"

struct SpectrumCounts {
    uint64_t spectra = 0;        // since the start
    double lastTic = 0.0;        // of the last spectrum; 0 before the first
    double lastBasePeakMz = 0.0; // m/z of its largest abundance; 0 before the first
};

class HostDriverObject : public IDriverObject {
  public:
    HostDriverObject();
    ~HostDriverObject();
    HostDriverObject(const HostDriverObject&) = delete;
    HostDriverObject& operator=(const HostDriverObject&) = delete;

    HRESULT addResult() const { return addResult_; }
    SpectrumCounts counts() const;
    int32_t hostRunState() const; // -1 before the first notification

    HRESULT NotifyChanged(const Bstr& location, const Bstr& type, const Variant& value) override;
    HRESULT Fire_OnError(IDispatch* report) override;
    HRESULT Fire_OnEvent(IDispatch* report) override;
    HRESULT Fire_SpectrumAsPairs(double tic, double minutes, int32_t experiment,
                                 const Variant& masses, const Variant& abundances,
                                 const Variant& metadata) override;
    HRESULT DataAccessGet(const Bstr& location, int32_t element, Variant* value) override;

  private:
    HRESULT print(const char* kind, IDispatch* report);

    mutable std::mutex mutex_;
    SpectrumCounts counts_;
    int32_t hostRunState_ = -1;
    HRESULT addResult_ = E_FAIL;
};

// The base peak's m/z of a spectrum event: the m/z (VT_R8 array) at the
// largest abundance (VT_I4 array), the first on ties; 0 when the arrays are
// empty, of other types or of different lengths.
double basePeakMz(const Variant& masses, const Variant& abundances);
