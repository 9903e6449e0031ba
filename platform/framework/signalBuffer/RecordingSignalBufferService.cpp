// The recording signal buffer service (see RecordingSignalBufferService.h).
#include "RecordingSignalBufferService.h"

#include <algorithm>
#include <chrono>

#include "cLocale.h"
#include "safeArray.h"

namespace signalBufferService {

std::string RecordingSignalBuffer::cookieText(SignalBufferCookie cookie) {
    return cFormat("%llx", static_cast<unsigned long long>(cookie));
}

std::string RecordingSignalBuffer::describe(const Variant& value) {
    switch (value.vt()) {
    case VT_EMPTY:
        return "empty";
    case VT_I2:
        return std::to_string(value.iVal());
    case VT_I4:
        return std::to_string(value.lVal());
    case VT_R4:
        return cFormat("%g", static_cast<double>(value.fltVal()));
    case VT_R8:
        return cFormat("%g", value.dblVal());
    case VT_BSTR:
        return "\"" + value.bstrVal().str() + "\"";
    default:
        break;
    }
    if (!(value.vt() & VT_ARRAY) || !value.parray())
        return cFormat("vt%d", static_cast<int>(value.vt()));
    const SafeArray& array = *value.parray();
    std::string text = "[";
    const auto& bounds = array.bounds();
    // One dimension: one row; two: rows of dimension 1, columns of dimension 2.
    const bool table = array.dims() > 1;
    const uint32_t rows = table ? bounds[0].elements : 1;
    const uint32_t columns = table ? bounds[1].elements : bounds[0].elements;
    for (uint32_t r = 0; r < rows; ++r) {
        if (r > 0)
            text += ';';
        for (uint32_t c = 0; c < columns; ++c) {
            if (c > 0)
                text += '|';
            std::vector<int32_t> index;
            if (table)
                index = {bounds[0].lowerBound + static_cast<int32_t>(r),
                         bounds[1].lowerBound + static_cast<int32_t>(c)};
            else
                index = {bounds[0].lowerBound + static_cast<int32_t>(c)};
            Variant element;
            if (SUCCEEDED(array.getElement(index, element)))
                text += describe(element);
        }
    }
    return text + "]";
}

RecordingSignalBuffer::~RecordingSignalBuffer() = default;

std::vector<std::string> RecordingSignalBuffer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

size_t RecordingSignalBuffer::count(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    const std::string prefix = operation + "(";
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

void RecordingSignalBuffer::setResult(const std::string& operation, HRESULT hr) {
    std::lock_guard lock(mutex_);
    results_[operation] = hr;
}

void RecordingSignalBuffer::hangOn(const std::string& operation) {
    std::lock_guard lock(mutex_);
    hanging_.insert(operation);
    released_ = false;
}

void RecordingSignalBuffer::releaseHangs() {
    // Notified under the lock: a released call may drop the last reference
    // to this object as soon as it runs.
    std::lock_guard lock(mutex_);
    hanging_.clear();
    released_ = true;
    changed_.notify_all();
}

int RecordingSignalBuffer::hungCalls() const {
    std::lock_guard lock(mutex_);
    return hung_;
}

bool RecordingSignalBuffer::waitForCalls(const std::string& operation, size_t wanted,
                                         unsigned timeoutMs) const {
    const std::string prefix = operation + "(";
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) {
                   return c.compare(0, prefix.size(), prefix) == 0;
               })) >= wanted;
    });
}

HRESULT RecordingSignalBuffer::record(const std::string& operation, const std::string& arguments) {
    std::unique_lock lock(mutex_);
    calls_.push_back(operation + "(" + arguments + ")");
    changed_.notify_all();
    if (hanging_.count(operation)) {
        ++hung_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        --hung_;
    }
    const auto found = results_.find(operation);
    return found == results_.end() ? S_OK : found->second;
}

HRESULT RecordingSignalBuffer::AddDevice(const Bstr& name, int32_t kind,
                                         SignalBufferCookie cookie) {
    return record("AddDevice",
                  cFormat("\"%s\",%d,%s", name.c_str(), kind, cookieText(cookie).c_str()));
}
HRESULT RecordingSignalBuffer::RemoveDevice(SignalBufferCookie cookie) {
    return record("RemoveDevice", cookieText(cookie));
}
HRESULT RecordingSignalBuffer::AddStream(SignalBufferCookie cookie, int32_t stream,
                                         int32_t reserved, int32_t firstFlag, const Bstr& name,
                                         int32_t secondFlag) {
    return record("AddStream", cFormat("%s,%d,%d,%d,\"%s\",%d", cookieText(cookie).c_str(), stream,
                                       reserved, firstFlag, name.c_str(), secondFlag));
}
HRESULT RecordingSignalBuffer::RemoveStream(SignalBufferCookie cookie, int32_t stream) {
    return record("RemoveStream", cFormat("%s,%d", cookieText(cookie).c_str(), stream));
}
HRESULT RecordingSignalBuffer::AddNewSignal(SignalBufferCookie cookie, int32_t id,
                                            const Bstr& label, const Bstr& units,
                                            int32_t capacity) {
    return record("AddNewSignal", cFormat("%s,%d,\"%s\",\"%s\",%d", cookieText(cookie).c_str(), id,
                                          label.c_str(), units.c_str(), capacity));
}
HRESULT RecordingSignalBuffer::SetSignalYRange(SignalBufferCookie cookie, int32_t id,
                                               double minimum, double maximum) {
    return record("SetSignalYRange",
                  cFormat("%s,%d,%g,%g", cookieText(cookie).c_str(), id, minimum, maximum));
}
HRESULT RecordingSignalBuffer::RenameSignal(SignalBufferCookie cookie, int32_t id,
                                            const Bstr& label) {
    return record("RenameSignal",
                  cFormat("%s,%d,\"%s\"", cookieText(cookie).c_str(), id, label.c_str()));
}
HRESULT RecordingSignalBuffer::DeleteSignal(SignalBufferCookie cookie, int32_t id) {
    return record("DeleteSignal", cFormat("%s,%d", cookieText(cookie).c_str(), id));
}
HRESULT RecordingSignalBuffer::AddSignalXYData(SignalBufferCookie cookie, int32_t id,
                                               const Variant& x, const Variant& y) {
    return record("AddSignalXYData", cFormat("%s,%d,%s,%s", cookieText(cookie).c_str(), id,
                                             describe(x).c_str(), describe(y).c_str()));
}
HRESULT RecordingSignalBuffer::StartSignalRun(SignalBufferCookie cookie, int32_t id,
                                              double offsetMinutes) {
    return record("StartSignalRun",
                  cFormat("%s,%d,%g", cookieText(cookie).c_str(), id, offsetMinutes));
}
HRESULT RecordingSignalBuffer::ClearSignal(SignalBufferCookie cookie, int32_t id) {
    return record("ClearSignal", cFormat("%s,%d", cookieText(cookie).c_str(), id));
}

HRESULT RecordingSignalBuffer::AddSpectrumDevice(const Bstr& name, int32_t kind,
                                                 SignalBufferCookie cookie) {
    return record("AddSpectrumDevice",
                  cFormat("\"%s\",%d,%s", name.c_str(), kind, cookieText(cookie).c_str()));
}
HRESULT RecordingSignalBuffer::RemoveSpectrumDevice(SignalBufferCookie cookie) {
    return record("RemoveSpectrumDevice", cookieText(cookie));
}
HRESULT RecordingSignalBuffer::SetSpectrumAxes(SignalBufferCookie cookie, int32_t reserved,
                                               const Variant& axes, const Variant& labels) {
    return record("SetSpectrumAxes", cFormat("%s,%d,%s,%s", cookieText(cookie).c_str(), reserved,
                                             describe(axes).c_str(), describe(labels).c_str()));
}
HRESULT RecordingSignalBuffer::SetSpectrumOption(SignalBufferCookie cookie, const Variant& option) {
    return record("SetSpectrumOption",
                  cFormat("%s,%s", cookieText(cookie).c_str(), describe(option).c_str()));
}
HRESULT RecordingSignalBuffer::AddSpectrumStream(SignalBufferCookie cookie, int32_t stream,
                                                 const Variant& options) {
    return record("AddSpectrumStream", cFormat("%s,%d,%s", cookieText(cookie).c_str(), stream,
                                               describe(options).c_str()));
}
HRESULT RecordingSignalBuffer::SetMassCalculators(SignalBufferCookie cookie, int32_t stream,
                                                  IUnknown* positive, IUnknown* negative) {
    return record("SetMassCalculators",
                  cFormat("%s,%d,%s,%s", cookieText(cookie).c_str(), stream,
                          positive ? "calculator" : "null", negative ? "calculator" : "null"));
}
HRESULT RecordingSignalBuffer::ClearSpectrum(SignalBufferCookie cookie, int32_t stream) {
    return record("ClearSpectrum", cFormat("%s,%d", cookieText(cookie).c_str(), stream));
}
HRESULT RecordingSignalBuffer::SetSpectrumXRange(SignalBufferCookie cookie, int32_t stream,
                                                 double minimum, double maximum) {
    return record("SetSpectrumXRange",
                  cFormat("%s,%d,%g,%g", cookieText(cookie).c_str(), stream, minimum, maximum));
}
HRESULT RecordingSignalBuffer::AddTOFProfileSpectrumData(
    SignalBufferCookie cookie, int32_t stream, const Variant& holdOff, const Variant& xScale,
    const Variant& intensities, const Variant& title, const Variant& reserved1,
    const Variant& reserved2, int32_t polarity, const Variant& readbacks,
    const Variant& reserved3) {
    // The readback array is written by its type and length only.
    const std::string readbackText = readbacks.parray()
                                         ? cFormat("vt%d*%zu", static_cast<int>(readbacks.vt()),
                                                   readbacks.parray()->elementCount())
                                         : describe(readbacks);
    return record("AddTOFProfileSpectrumData",
                  cFormat("%s,%d,%s,%s,%s,%s,%s,%s,%d,%s,%s", cookieText(cookie).c_str(), stream,
                          describe(holdOff).c_str(), describe(xScale).c_str(),
                          describe(intensities).c_str(), describe(title).c_str(),
                          describe(reserved1).c_str(), describe(reserved2).c_str(), polarity,
                          readbackText.c_str(), describe(reserved3).c_str()));
}
HRESULT RecordingSignalBuffer::AddTOFCentroidedSpectrumData(
    SignalBufferCookie cookie, int32_t stream, const Variant& times, const Variant& masses,
    const Variant& abundances, const Variant& title, const Variant& reserved1,
    const Variant& reserved2, int32_t polarity, const Variant& reserved3,
    const Variant& reserved4) {
    return record("AddTOFCentroidedSpectrumData",
                  cFormat("%s,%d,%s,%s,%s,%s,%s,%s,%d,%s,%s", cookieText(cookie).c_str(), stream,
                          describe(times).c_str(), describe(masses).c_str(),
                          describe(abundances).c_str(), describe(title).c_str(),
                          describe(reserved1).c_str(), describe(reserved2).c_str(), polarity,
                          describe(reserved3).c_str(), describe(reserved4).c_str()));
}

} // namespace signalBufferService
