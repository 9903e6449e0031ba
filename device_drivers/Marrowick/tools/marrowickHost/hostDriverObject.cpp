// The host's driver object (see hostDriverObject.h).
#include "hostDriverObject.h"

#include <cstdio>

#include "BrolErrorReport.h"
#include "CDataInstance.h"
#include "asciiText.h"

namespace {

constexpr const char* kRunStateLocation = "REG[ACTUAL].OBJ[1].NDR[RUNSTATE]";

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

HostDriverObject::HostDriverObject() {
    addResult_ = CDataInstance::Shared().AddClient(this);
}

HostDriverObject::~HostDriverObject() {
    if (SUCCEEDED(addResult_))
        CDataInstance::Shared().DeleteClient(this);
}

SpectrumCounts HostDriverObject::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

int32_t HostDriverObject::hostRunState() const {
    std::lock_guard lock(mutex_);
    return hostRunState_;
}

HRESULT HostDriverObject::NotifyChanged(const Bstr& location, const Bstr&, const Variant& value) {
    if (location.str() == kRunStateLocation) {
        std::lock_guard lock(mutex_);
        hostRunState_ = value.lVal();
    }
    return S_OK;
}

HRESULT HostDriverObject::print(const char* kind, IDispatch* report) {
    ErrorReportFields fields;
    void* raw = nullptr;
    if (report && SUCCEEDED(report->QueryInterface(IBrolErrorReport::iid, &raw))) {
        ComPtr<IBrolErrorReport> reportFields;
        reportFields.attach(static_cast<IBrolErrorReport*>(raw));
        reportFields->GetFields(&fields);
    }
    std::fprintf(stderr, "%s: %s\n", kind, fields.message.str().c_str());
    return S_OK;
}

HRESULT HostDriverObject::Fire_OnError(IDispatch* report) {
    return print("error", report);
}

HRESULT HostDriverObject::Fire_OnEvent(IDispatch* report) {
    return print("event", report);
}

HRESULT HostDriverObject::Fire_SpectrumAsPairs(double tic, double, int32_t, const Variant& masses,
                                               const Variant& abundances, const Variant&) {
    const double mz = basePeakMz(masses, abundances);
    std::lock_guard lock(mutex_);
    ++counts_.spectra;
    counts_.lastTic = tic;
    counts_.lastBasePeakMz = mz;
    return S_OK;
}

HRESULT HostDriverObject::DataAccessGet(const Bstr& location, int32_t, Variant* value) {
    if (!value)
        return E_POINTER;
    // What the error reports read of the driver object.
    const std::string name = upperAscii(location.str());
    if (name == "REG[CONFIGURATION].OBJ[1].NDR[OBJID]")
        *value = Variant("Marrowick");
    else if (name == "REG[CONFIGURATION].OBJ[1].NDR[OBJTYPE]")
        *value = Variant(int32_t{442});
    else if (name == "REG[CONFIGURATION].OBJ[1].NDR[OBJREVISION]")
        *value = Variant(int32_t{3});
    else if (name == "REG[CONFIGURATION].OBJ[1].NDR[COMPONENTMODEL]")
        *value = Variant(globalModelName());
    else
        return E_INVALIDARG;
    return S_OK;
}

