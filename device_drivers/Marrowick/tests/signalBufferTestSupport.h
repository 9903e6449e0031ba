// What the signal-buffer bridge's tests share: a chromatogram signal object
// whose properties a test sets, and a fixture that builds a bridge on the
// recording service with the fake method object, capturing its reports and
// traces and handing it two calculators as the time-to-mass table's.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeMethodObject.h"
#include "QvlTskMTCalc.h"
#include "RecordingSignalBufferService.h"
#include "cLocale.h"
#include "parameterBlock.h"
#include "safeArray.h"
#include "signalBuffer/CSignalBufferBridge.h"

using signalBufferService::RecordingSignalBuffer;

class TestSignal : public ComObjectRoot, public IQvlMSSignalObject {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlMSSignalObject>>;

    Bstr name{"TIC"}, label{"TIC"};
    int32_t parameterIndex = -1, spectrumType = 0;
    VARIANT_BOOL isParameter = VARIANT_FALSE, allTimeSegments = VARIANT_TRUE;
    double yMinimum = 10.0, yMaximum = 100.0;
    Variant massRanges, timeSegments, scanSegments;

    HRESULT get_Name(Bstr* v) override { return *v = name, S_OK; }
    HRESULT put_Name(const Bstr& v) override { return name = v, S_OK; }
    HRESULT get_Label(Bstr* v) override { return *v = label, S_OK; }
    HRESULT put_Label(const Bstr& v) override { return label = v, S_OK; }
    HRESULT get_SignalTag(int32_t* v) override { return *v = 0, S_OK; }
    HRESULT put_SignalTag(int32_t) override { return S_OK; }
    HRESULT get_ParameterIndex(int32_t* v) override { return *v = parameterIndex, S_OK; }
    HRESULT put_ParameterIndex(int32_t v) override { return parameterIndex = v, S_OK; }
    HRESULT get_IsParameter(VARIANT_BOOL* v) override { return *v = isParameter, S_OK; }
    HRESULT put_IsParameter(VARIANT_BOOL v) override { return isParameter = v, S_OK; }
    HRESULT get_IsMassRange(VARIANT_BOOL* v) override { return *v = VARIANT_FALSE, S_OK; }
    HRESULT put_IsMassRange(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_IsAllTimeSegments(VARIANT_BOOL* v) override { return *v = allTimeSegments, S_OK; }
    HRESULT put_IsAllTimeSegments(VARIANT_BOOL v) override { return allTimeSegments = v, S_OK; }
    HRESULT get_IsAllScanSegments(VARIANT_BOOL* v) override { return *v = VARIANT_TRUE, S_OK; }
    HRESULT put_IsAllScanSegments(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_OffsetYMinimum(double* v) override { return *v = yMinimum, S_OK; }
    HRESULT put_OffsetYMinimum(double v) override { return yMinimum = v, S_OK; }
    HRESULT get_PolarityType(int32_t* v) override { return *v = 2, S_OK; }
    HRESULT put_PolarityType(int32_t) override { return S_OK; }
    HRESULT get_RangeYMaximum(double* v) override { return *v = yMaximum, S_OK; }
    HRESULT put_RangeYMaximum(double v) override { return yMaximum = v, S_OK; }
    HRESULT get_SpectrumType(int32_t* v) override { return *v = spectrumType, S_OK; }
    HRESULT put_SpectrumType(int32_t v) override { return spectrumType = v, S_OK; }
    HRESULT get_ArrayOfMassRanges(Variant* v) override { return *v = massRanges, S_OK; }
    HRESULT put_ArrayOfMassRanges(const Variant& v) override { return massRanges = v, S_OK; }
    HRESULT GetArrayOfTimeSegments(Variant* v) override { return *v = timeSegments, S_OK; }
    HRESULT PutArrayOfTimeSegments(const Variant& v) override { return timeSegments = v, S_OK; }
    HRESULT GetArrayOfScanSegments(Variant* v) override { return *v = scanSegments, S_OK; }
    HRESULT put_ArrayOfScanSegments(const Variant& v) override { return scanSegments = v, S_OK; }
};

inline ComPtr<TestSignal> makeSignal(const char* type, const char* label) {
    ComPtr<TestSignal> signal = makeComObject<TestSignal>();
    signal->name = Bstr(type);
    signal->label = Bstr(label);
    return signal;
}

template <class T>
Variant arrayOf(VARTYPE vt, std::initializer_list<T> values) {
    SafeArray array = SafeArray::vector(vt, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<T>().begin());
    return Variant(std::move(array));
}

// n x 2 mass ranges (low, high per row).
inline Variant massRanges(std::initializer_list<std::pair<double, double>> rows) {
    const auto n = static_cast<uint32_t>(rows.size());
    SafeArray array(VT_R8, {{n, 0}, {2, 0}});
    uint32_t r = 0;
    for (const auto& [low, high] : rows) {
        array.data<double>()[r] = low;
        array.data<double>()[n + r] = high;
        ++r;
    }
    return Variant(std::move(array));
}

class SignalBufferFixture : public ::testing::Test {
  protected:
    SignalBufferFixture() {
        method = makeComObject<CFakeMethodObject>();
        method.queryInterface(setpoints);
        method.queryInterface(signals);
        service = makeComObject<RecordingSignalBuffer>();
        createInstance(CLSID_QvlTskMTCalc, tablePositive);
        createInstance(CLSID_QvlTskMTCalc, tableNegative);
        hooks.report = [this](int32_t severity, int32_t id, int32_t source) {
            std::lock_guard lock(mutex);
            reports.push_back(cFormat("%d:%d:%d", severity, id, source));
        };
        hooks.trace = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            traces.push_back(line);
        };
        hooks.tableCalculator = [this](CTimeToMassTable*, bool negative) {
            return negative ? tableNegative : tablePositive;
        };
        hooks.processLock = &processLock;
        hooks.instrumentType = 1;
    }

    std::unique_ptr<CSignalBufferBridge> makeBridge(IUnknown* host) {
        return std::make_unique<CSignalBufferBridge>(setpoints.get(), host, nullptr, hooks);
    }
    std::unique_ptr<CSignalBufferBridge> makeBridge() {
        return makeBridge(static_cast<IBrolSignalBuffer*>(service.get()));
    }
    std::string cookie(const CSignalBufferBridge& bridge) const {
        return RecordingSignalBuffer::cookieText(bridge.Cookie());
    }
    std::vector<std::string> reported() {
        std::lock_guard lock(mutex);
        return reports;
    }
    size_t reportCount(const std::string& report) {
        const auto all = reported();
        return static_cast<size_t>(std::count(all.begin(), all.end(), report));
    }
    // The service's calls from `from` on.
    std::vector<std::string> callsFrom(size_t from) const {
        const auto all = service->calls();
        return from < all.size()
                   ? std::vector<std::string>(all.begin() + static_cast<long>(from), all.end())
                   : std::vector<std::string>{};
    }

    ComPtr<CFakeMethodObject> method;
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IQvlMSSignals> signals;
    ComPtr<RecordingSignalBuffer> service;
    ComPtr<IQvlTskMTCalc> tablePositive, tableNegative;
    CriticalSection processLock;
    SignalBufferBridgeHooks hooks;
    std::mutex mutex;
    std::vector<std::string> reports, traces;
};
