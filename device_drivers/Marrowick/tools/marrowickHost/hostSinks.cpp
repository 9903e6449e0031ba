// The host's sinks on the driver object (see hostSinks.h).
#include "hostSinks.h"

#include <cstdio>
#include <string_view>

#include "BrolErrorReport.h"

namespace {

constexpr const char* kRunStateLocation = "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]";
// How the driver reports the first data of a connection (model, serial number).
constexpr std::string_view kConnectedReport = "Instrument connected:";

} // namespace

double basePeakMz(const Variant& masses, const Variant& abundances) {
    const SafeArray* mz = masses.parray();
    const SafeArray* counts = abundances.parray();
    if (!mz || !counts || mz->elementType() != VT_R8 || counts->elementType() != VT_I4)
        return 0.0;
    const auto x = mz->data<double>();
    const auto y = counts->data<int32_t>();
    if (x.empty() || x.size() != y.size())
        return 0.0;
    size_t best = 0;
    for (size_t i = 1; i < y.size(); ++i)
        if (y[i] > y[best])
            best = i;
    return x[best];
}

SpectrumCounts HostSinks::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

int32_t HostSinks::hostRunState() const {
    std::lock_guard lock(mutex_);
    return hostRunState_;
}

uint64_t HostSinks::connectedReports() const {
    std::lock_guard lock(mutex_);
    return connectedReports_;
}

HRESULT HostSinks::NotifyChanged(int32_t, const Bstr& location, const Bstr&, const Variant& value) {
    if (location.str() == kRunStateLocation) {
        std::lock_guard lock(mutex_);
        hostRunState_ = value.lVal();
    }
    return S_OK;
}

HRESULT HostSinks::print(const char* kind, IDispatch* report) {
    ErrorReportFields fields;
    void* raw = nullptr;
    if (report && SUCCEEDED(report->QueryInterface(IBrolErrorReport::iid, &raw))) {
        ComPtr<IBrolErrorReport> reportFields;
        reportFields.attach(static_cast<IBrolErrorReport*>(raw));
        reportFields->GetFields(&fields);
    }
    const std::string message = fields.message.str();
    std::fprintf(stderr, "%s: %s\n", kind, message.c_str());
    if (message.rfind(kConnectedReport, 0) == 0) {
        std::lock_guard lock(mutex_);
        ++connectedReports_;
    }
    return S_OK;
}

HRESULT HostSinks::OnError(IDispatch* report) {
    return print("error", report);
}

HRESULT HostSinks::OnEvent(IDispatch* report) {
    return print("event", report);
}

HRESULT HostSinks::SpectrumAsPairs(double tic, double, int32_t, const Variant& masses,
                                   const Variant& abundances, const Variant&) {
    const double mz = basePeakMz(masses, abundances);
    std::lock_guard lock(mutex_);
    ++counts_.spectra;
    counts_.lastTic = tic;
    counts_.lastBasePeakMz = mz;
    return S_OK;
}

AdvisedSinks::AdvisedSinks(IUnknown* driver, HostSinks* sinks) {
    ComPtr<IConnectionPointContainer> container;
    if (!driver || FAILED(ComPtr<IUnknown>(driver).queryInterface(container)) || !container) {
        complete_ = false;
        return;
    }
    const std::pair<IID, IUnknown*> wanted[] = {
        {IBrolNotifySink::iid, static_cast<IBrolNotifySink*>(sinks)},
        {IBrolNotifyDevice::iid, static_cast<IBrolNotifyDevice*>(sinks)},
        {IMSSpectraEvents::iid, static_cast<IMSSpectraEvents*>(sinks)},
    };
    for (const auto& [iid, sink] : wanted) {
        Advice advice;
        if (FAILED(container->FindConnectionPoint(iid, advice.point.put())) || !advice.point ||
            FAILED(advice.point->Advise(sink, &advice.cookie))) {
            complete_ = false;
            continue;
        }
        advices_.push_back(std::move(advice));
    }
}

AdvisedSinks::~AdvisedSinks() {
    for (Advice& advice : advices_)
        advice.point->Unadvise(advice.cookie);
}
