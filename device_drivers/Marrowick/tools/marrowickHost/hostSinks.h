// The host's sinks on the driver object's three outgoing interfaces, as the
// framework's host advises them: the change notifications (IBrolNotifySink;
// it keeps the host run state), the error and event reports
// (IBrolNotifyDevice; written to standard error) and the spectra
// (IMSSpectraEvents; counted with the last TIC and base-peak m/z, which the
// host's status line reads once a second). A mutex guards the counts: the
// driver raises on its threads, the host's main thread reads.
#pragma once

#include <cstdint>
#include <mutex>

#include "BrolNotify.h"
#include "IBrolNotifyDevice.h"
#include "Marrowick.h"
#include "comObject.h"
#include "connectionPoint.h"

struct SpectrumCounts {
    uint64_t spectra = 0;        // since the start
    double lastTic = 0.0;        // of the last spectrum; 0 before the first
    double lastBasePeakMz = 0.0; // m/z of its largest abundance; 0 before the first
};

class HostSinks : public ComObjectRoot,
                  public IBrolNotifySink,
                  public IBrolNotifyDevice,
                  public IMSSpectraEvents {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolNotifySink>, ComInterface<IDispatch, IBrolNotifySink>,
                      ComInterface<IBrolNotifyDevice>, ComInterface<IMSSpectraEvents>>;

    SpectrumCounts counts() const;
    int32_t hostRunState() const; // -1 before the first notification
    // The driver's "Instrument connected" reports so far: one a connection
    // whose first data came.
    uint64_t connectedReports() const;

    // IBrolNotifySink
    HRESULT InitConnection(int32_t, int32_t, int32_t) override { return S_OK; }
    HRESULT NotifyCreated(int32_t, const Bstr&, const Bstr&, const Variant&) override {
        return S_OK;
    }
    HRESULT NotifyDeleted(int32_t, const Bstr&) override { return S_OK; }
    HRESULT NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                          const Variant& value) override;
    HRESULT NotifyMoved(int32_t, const Bstr&, const Bstr&) override { return S_OK; }
    HRESULT NotifyExchanged(int32_t, const Bstr&, const Bstr&) override { return S_OK; }
    // IBrolNotifyDevice
    HRESULT OnError(IDispatch* report) override;
    HRESULT OnEvent(IDispatch* report) override;
    // IMSSpectraEvents
    HRESULT SpectrumAsPairs(double tic, double minutes, int32_t experiment, const Variant& masses,
                            const Variant& abundances, const Variant& metadata) override;

  private:
    HRESULT print(const char* kind, IDispatch* report);

    mutable std::mutex mutex_;
    SpectrumCounts counts_;
    int32_t hostRunState_ = -1;
    uint64_t connectedReports_ = 0;
};

// The sinks advised on a driver object's connection points for its
// lifetime, unadvised at the end.
class AdvisedSinks {
  public:
    AdvisedSinks(IUnknown* driver, HostSinks* sinks);
    ~AdvisedSinks();
    AdvisedSinks(const AdvisedSinks&) = delete;
    AdvisedSinks& operator=(const AdvisedSinks&) = delete;
    // Whether every connection point took its sink.
    bool complete() const { return complete_; }

  private:
    struct Advice {
        ComPtr<IConnectionPoint> point;
        uint32_t cookie = 0;
    };
    std::vector<Advice> advices_;
    bool complete_ = true;
};

// The base peak's m/z of a spectrum event: the m/z (VT_R8 array) at the
// largest abundance (VT_I4 array), the first on ties; 0 when the arrays are
// empty, of other types or of different lengths.
double basePeakMz(const Variant& masses, const Variant& abundances);
