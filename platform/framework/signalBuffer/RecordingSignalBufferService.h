// A signal buffer service for tests, registered under the service's class
// id (ScopedClassRegistration) or handed to the client directly: it records
// every call as "Operation(arguments)" in order, answers a result set per
// operation (S_OK unless set), and on command makes an operation hang until
// the test releases it. Arguments are written as the client passed them:
// the cookie in hex, doubles with %g, arrays as [a|b|...] (by rows for two
// dimensions, rows split by ';'), empty variants as "empty". Thread-safe:
// one mutex guards the record; a hung call waits outside it.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "BrolSignalBuffer.h"

namespace signalBufferService {

class RecordingSignalBuffer : public ComObjectRoot,
                              public IBrolSignalBuffer,
                              public IBrolTOFSpectrum {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolSignalBuffer>, ComInterface<IDispatch, IBrolSignalBuffer>,
                      ComInterface<IBrolTOFSpectrum>>;

    // --- the test's side
    std::vector<std::string> calls() const;
    size_t count(const std::string& operation) const;
    void setResult(const std::string& operation, HRESULT hr);
    // The next calls of the operation wait until releaseHangs (or destruction).
    void hangOn(const std::string& operation);
    void releaseHangs();
    // Calls now waiting in a hang.
    int hungCalls() const;
    // Waits up to timeoutMs for `count` calls of the operation; answers whether they came.
    bool waitForCalls(const std::string& operation, size_t count, unsigned timeoutMs) const;
    // The argument text of a cookie, as the record writes it.
    static std::string cookieText(SignalBufferCookie cookie);
    static std::string describe(const Variant& value);

    ~RecordingSignalBuffer() override;

    // --- IBrolSignalBuffer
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

    // --- IBrolTOFSpectrum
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

  private:
    HRESULT record(const std::string& operation, const std::string& arguments);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::map<std::string, HRESULT> results_;
    std::set<std::string> hanging_;
    int hung_ = 0;
    bool released_ = false;
};

} // namespace signalBufferService
