// The framework's real-time signal buffer service: what the panels draw live.
// Clients (the driver's bridge) register devices under a cookie of their own
// choosing, declare spectrum streams (101 profile, 102 centroid) and
// chromatogram signals, and push data; observers (the spectrum display) read
// the latest spectra and the signals' points and are told of changes.
//
// The service owns one thread, "SignalBuffer", with an event loop: every call
// is posted to it and the caller waits for the answer, so the state below is
// only ever touched on that thread and needs no lock. Observers advised
// through the connection point are notified on their own executors (the
// loop never waits for an observer). Created as a local server by class id.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bstr.h"
#include "classRegistry.h"
#include "comObject.h"
#include "comVariant.h"
#include "connectionPoint.h"
#include "executor.h"
#include "unknown.h"

// The client's handle for its device: the address of the client's own
// object, so that one service tells several clients apart.
using SignalBufferCookie = uint64_t;

inline constexpr int32_t kProfileStream = 101;
inline constexpr int32_t kCentroidStream = 102;
// Points a signal keeps at most; older ones give way.
inline constexpr size_t kMaxSignalPoints = 1'000'000;

struct IBrolSignalBuffer : IDispatch {
    static constexpr IID iid = makeGuid("{85F3FF3A-AD9C-488E-B3C3-43DE0E811A45}");
    // E_INVALIDARG for a cookie already in use.
    virtual HRESULT AddDevice(const Bstr& name, int32_t kind, SignalBufferCookie cookie) = 0;
    virtual HRESULT RemoveDevice(SignalBufferCookie cookie) = 0;
    // Declares a stream of the device (before the spectrum interface adds its options).
    virtual HRESULT AddStream(SignalBufferCookie cookie, int32_t stream, int32_t reserved,
                              int32_t firstFlag, const Bstr& name, int32_t secondFlag) = 0;
    virtual HRESULT RemoveStream(SignalBufferCookie cookie, int32_t stream) = 0;

    // Chromatogram signals, by the client's id.
    virtual HRESULT AddNewSignal(SignalBufferCookie cookie, int32_t id, const Bstr& label,
                                 const Bstr& units, int32_t capacity) = 0;
    virtual HRESULT SetSignalYRange(SignalBufferCookie cookie, int32_t id, double minimum,
                                    double maximum) = 0;
    virtual HRESULT RenameSignal(SignalBufferCookie cookie, int32_t id, const Bstr& label) = 0;
    virtual HRESULT DeleteSignal(SignalBufferCookie cookie, int32_t id) = 0;
    // x and y: VT_ARRAY | VT_R8 of the same length (x in minutes).
    virtual HRESULT AddSignalXYData(SignalBufferCookie cookie, int32_t id, const Variant& x,
                                    const Variant& y) = 0;
    // A new run: the points so far stay; the offset (minutes) is kept for display.
    virtual HRESULT StartSignalRun(SignalBufferCookie cookie, int32_t id, double offsetMinutes) = 0;
    virtual HRESULT ClearSignal(SignalBufferCookie cookie, int32_t id) = 0;
};

struct IBrolTOFSpectrum : IDispatch {
    static constexpr IID iid = makeGuid("{795761A0-F3C5-4FEE-9FC6-8AAC0E5D372E}");
    // The device must exist (AddDevice) first.
    virtual HRESULT AddSpectrumDevice(const Bstr& name, int32_t kind,
                                      SignalBufferCookie cookie) = 0;
    virtual HRESULT RemoveSpectrumDevice(SignalBufferCookie cookie) = 0;
    // axes: 2 x 4 VT_VARIANT (kind, name, unit, short unit per row); labels: 1 x 2 VT_BSTR.
    virtual HRESULT SetSpectrumAxes(SignalBufferCookie cookie, int32_t reserved,
                                    const Variant& axes, const Variant& labels) = 0;
    virtual HRESULT SetSpectrumOption(SignalBufferCookie cookie, const Variant& option) = 0;
    // options: VT_BSTR, comma-separated ("MT,PF,SP"); the stream must be declared.
    virtual HRESULT AddSpectrumStream(SignalBufferCookie cookie, int32_t stream,
                                      const Variant& options) = 0;
    // Two QvlTskMTCalc objects (either may be null) for the stream's m/z axis.
    virtual HRESULT SetMassCalculators(SignalBufferCookie cookie, int32_t stream,
                                       IUnknown* positive, IUnknown* negative) = 0;
    virtual HRESULT ClearSpectrum(SignalBufferCookie cookie, int32_t stream) = 0;
    // E_INVALIDARG unless minimum < maximum (flight time, ns).
    virtual HRESULT SetSpectrumXRange(SignalBufferCookie cookie, int32_t stream, double minimum,
                                      double maximum) = 0;
    // holdOff, xScale VT_R8; intensities VT_ARRAY | VT_I4; title VT_ARRAY |
    // VT_BSTR of one; readbacks VT_ARRAY | VT_R4 or empty.
    virtual HRESULT AddTOFProfileSpectrumData(SignalBufferCookie cookie, int32_t stream,
                                              const Variant& holdOff, const Variant& xScale,
                                              const Variant& intensities, const Variant& title,
                                              const Variant& reserved1, const Variant& reserved2,
                                              int32_t polarity, const Variant& readbacks,
                                              const Variant& reserved3) = 0;
    // times, masses VT_ARRAY | VT_R8, abundances VT_ARRAY | VT_I4, all of one length.
    virtual HRESULT AddTOFCentroidedSpectrumData(SignalBufferCookie cookie, int32_t stream,
                                                 const Variant& times, const Variant& masses,
                                                 const Variant& abundances, const Variant& title,
                                                 const Variant& reserved1, const Variant& reserved2,
                                                 int32_t polarity, const Variant& reserved3,
                                                 const Variant& reserved4) = 0;
};

// What the display reads of one stream.
struct TofSpectrumSnapshot {
    bool present = false; // false: nothing since the stream was declared or cleared
    std::string title;
    int32_t polarity = 0;
    double holdOffNs = 0.0;
    double xScale = 1.0;
    std::vector<double> timesNs; // profile: holdOff + i * xScale; centroid: the peaks'
    std::vector<double> masses;  // profile: through the polarity's calculator, when set
    std::vector<int32_t> intensities;
    double xMinimum = 0.0, xMaximum = 0.0; // 0, 0: no range set
    std::string options;
};

struct SignalSnapshot {
    std::string label;
    std::string units;
    int32_t capacity = 0;
    double yMinimum = 0.0, yMaximum = 0.0;
    double runOffsetMinutes = 0.0;
    int32_t runs = 0;
    std::vector<double> x, y;
};

// Readers for observers (the display), answered by the service's loop.
struct IBrolSignalBufferView : IUnknown {
    static constexpr IID iid = makeGuid("{0B7E3C52-6F41-4E8B-9D2A-5C1F8E7A3B90}");
    virtual HRESULT GetSpectrum(SignalBufferCookie cookie, int32_t stream,
                                TofSpectrumSnapshot* snapshot) = 0;
    virtual HRESULT GetSignal(SignalBufferCookie cookie, int32_t id, SignalSnapshot* snapshot) = 0;
    virtual HRESULT GetSignalIds(SignalBufferCookie cookie, std::vector<int32_t>* ids) = 0;
    virtual HRESULT GetDevices(std::vector<SignalBufferCookie>* cookies) = 0;
};

// Changes, raised on the loop and delivered on each observer's executor.
struct IBrolSignalBufferEvents : IUnknown {
    static constexpr IID iid = makeGuid("{4C2D9A17-83E5-4F60-B1C8-2E7D5A9F0C34}");
    virtual HRESULT OnDeviceChanged(SignalBufferCookie cookie) = 0;
    virtual HRESULT OnSpectrumChanged(SignalBufferCookie cookie, int32_t stream) = 0;
    virtual HRESULT OnSignalChanged(SignalBufferCookie cookie, int32_t id) = 0;
};

inline constexpr CLSID CLSID_BrolSignalBuffer = makeGuid("{70F636A4-A2E9-11D1-BDFF-0080AD109687}");
const ClassInfo& signalBufferClassInfo();

class CBrolSignalBuffer : public ComObjectRoot,
                          public IBrolSignalBuffer,
                          public IBrolTOFSpectrum,
                          public IBrolSignalBufferView,
                          public IConnectionPointContainer {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolSignalBuffer>, ComInterface<IDispatch, IBrolSignalBuffer>,
                      ComInterface<IBrolTOFSpectrum>, ComInterface<IBrolSignalBufferView>,
                      ComInterface<IConnectionPointContainer>>;

    CBrolSignalBuffer();
    ~CBrolSignalBuffer() override;

    HRESULT AddDevice(const Bstr& name, int32_t kind, SignalBufferCookie cookie) override;
    HRESULT RemoveDevice(SignalBufferCookie cookie) override;
    HRESULT AddStream(SignalBufferCookie cookie, int32_t stream, int32_t reserved,
                      int32_t firstFlag, const Bstr& name, int32_t secondFlag) override;
    HRESULT RemoveStream(SignalBufferCookie cookie, int32_t stream) override;
    HRESULT AddNewSignal(SignalBufferCookie cookie, int32_t id, const Bstr& label,
                         const Bstr& units, int32_t capacity) override;
    HRESULT SetSignalYRange(SignalBufferCookie cookie, int32_t id, double minimum,
                            double maximum) override;
    HRESULT RenameSignal(SignalBufferCookie cookie, int32_t id, const Bstr& label) override;
    HRESULT DeleteSignal(SignalBufferCookie cookie, int32_t id) override;
    HRESULT AddSignalXYData(SignalBufferCookie cookie, int32_t id, const Variant& x,
                            const Variant& y) override;
    HRESULT StartSignalRun(SignalBufferCookie cookie, int32_t id, double offsetMinutes) override;
    HRESULT ClearSignal(SignalBufferCookie cookie, int32_t id) override;

    HRESULT AddSpectrumDevice(const Bstr& name, int32_t kind, SignalBufferCookie cookie) override;
    HRESULT RemoveSpectrumDevice(SignalBufferCookie cookie) override;
    HRESULT SetSpectrumAxes(SignalBufferCookie cookie, int32_t reserved, const Variant& axes,
                            const Variant& labels) override;
    HRESULT SetSpectrumOption(SignalBufferCookie cookie, const Variant& option) override;
    HRESULT AddSpectrumStream(SignalBufferCookie cookie, int32_t stream,
                              const Variant& options) override;
    HRESULT SetMassCalculators(SignalBufferCookie cookie, int32_t stream, IUnknown* positive,
                               IUnknown* negative) override;
    HRESULT ClearSpectrum(SignalBufferCookie cookie, int32_t stream) override;
    HRESULT SetSpectrumXRange(SignalBufferCookie cookie, int32_t stream, double minimum,
                              double maximum) override;
    HRESULT AddTOFProfileSpectrumData(SignalBufferCookie cookie, int32_t stream,
                                      const Variant& holdOff, const Variant& xScale,
                                      const Variant& intensities, const Variant& title,
                                      const Variant& reserved1, const Variant& reserved2,
                                      int32_t polarity, const Variant& readbacks,
                                      const Variant& reserved3) override;
    HRESULT AddTOFCentroidedSpectrumData(SignalBufferCookie cookie, int32_t stream,
                                         const Variant& times, const Variant& masses,
                                         const Variant& abundances, const Variant& title,
                                         const Variant& reserved1, const Variant& reserved2,
                                         int32_t polarity, const Variant& reserved3,
                                         const Variant& reserved4) override;

    HRESULT GetSpectrum(SignalBufferCookie cookie, int32_t stream,
                        TofSpectrumSnapshot* snapshot) override;
    HRESULT GetSignal(SignalBufferCookie cookie, int32_t id, SignalSnapshot* snapshot) override;
    HRESULT GetSignalIds(SignalBufferCookie cookie, std::vector<int32_t>* ids) override;
    HRESULT GetDevices(std::vector<SignalBufferCookie>* cookies) override;

    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  private:
    struct State; // touched only on the loop's thread
    // Runs `work` on the loop and answers its result (directly when already there).
    template <class Work>
    HRESULT onLoop(Work work);

    std::shared_ptr<ThreadExecutor> loop_;
    std::unique_ptr<State> state_;
    ConnectionPoint<IBrolSignalBufferEvents> events_;
};
