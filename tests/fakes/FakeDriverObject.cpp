// The recording driver object (see FakeDriverObject.h).
#include "FakeDriverObject.h"

#include "asciiText.h"
#include "instance/CDataInstance.h"
#include "instance/clientWaits.h"

FakeDriverObject::FakeDriverObject() {
    dataAccess_["REG[CONFIGURATION].OBJ[1].NDR[OBJID]"] = Variant("Marrowick");
    dataAccess_["REG[CONFIGURATION].OBJ[1].NDR[OBJTYPE]"] = Variant(int32_t{442});
    dataAccess_["REG[CONFIGURATION].OBJ[1].NDR[OBJREVISION]"] = Variant(int32_t{3});
    dataAccess_["REG[CONFIGURATION].OBJ[1].NDR[COMPONENTMODEL]"] = Variant("R4805A");
    addResult_ = CDataInstance::Shared().AddClient(this);
    registered_ = true;
}

FakeDriverObject::~FakeDriverObject() {
    unregister();
}

HRESULT FakeDriverObject::unregister() {
    if (!registered_)
        return deleteResult_;
    registered_ = false;
    deleteResult_ = CDataInstance::Shared().DeleteClient(this);
    return deleteResult_;
}

bool FakeDriverObject::waitFor(const std::function<bool(const FakeDriverObject&)>& predicate,
                               unsigned timeoutMs) {
    return signal_.waitFor([&] { return predicate(*this); }, timeoutMs);
}

std::vector<RecordedNotification> FakeDriverObject::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

std::vector<RecordedNotification>
FakeDriverObject::notificationsAt(const std::string& location) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedNotification> at;
    for (const auto& n : notifications_)
        if (n.location == location)
            at.push_back(n);
    return at;
}

int32_t FakeDriverObject::lastRunState() const {
    const auto states = notificationsAt("REG[ACTUAL].OBJ[1].NDR[RUNSTATE]");
    return states.empty() ? -1 : states.back().value.lVal();
}

std::vector<RecordedReport> FakeDriverObject::reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

std::vector<RecordedNotification> FakeDriverObject::intercepted() const {
    std::lock_guard lock(mutex_);
    return intercepted_;
}

std::vector<RecordedSpectrum> FakeDriverObject::spectra() const {
    std::lock_guard lock(mutex_);
    return spectra_;
}

size_t FakeDriverObject::exchanged() const {
    std::lock_guard lock(mutex_);
    return exchanged_;
}

void FakeDriverObject::clear() {
    std::lock_guard lock(mutex_);
    notifications_.clear();
    reports_.clear();
    intercepted_.clear();
    spectra_.clear();
    exchanged_ = 0;
}

void FakeDriverObject::setDataAccess(const std::string& location, Variant value) {
    std::lock_guard lock(mutex_);
    dataAccess_[location] = std::move(value);
}

HRESULT FakeDriverObject::NotifyChanged(const Bstr& location, const Bstr& type,
                                        const Variant& value) {
    {
        std::lock_guard lock(mutex_);
        notifications_.push_back({location.str(), type.str(), value});
    }
    signal_.changed();
    return S_OK;
}

HRESULT FakeDriverObject::record(bool error, IDispatch* report) {
    RecordedReport recorded;
    recorded.error = error;
    if (report) {
        void* raw = nullptr;
        if (SUCCEEDED(report->QueryInterface(IBrolErrorReport::iid, &raw))) {
            ComPtr<IBrolErrorReport> fields;
            fields.attach(static_cast<IBrolErrorReport*>(raw));
            fields->GetFields(&recorded.fields);
        }
    }
    {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(recorded));
    }
    signal_.changed();
    return S_OK;
}

HRESULT FakeDriverObject::Fire_OnError(IDispatch* report) {
    return record(true, report);
}

HRESULT FakeDriverObject::Fire_OnEvent(IDispatch* report) {
    return record(false, report);
}

HRESULT FakeDriverObject::Fire_SpectrumAsPairs(double tic, double minutes, int32_t experiment,
                                               Variant masses, Variant abundances, Variant) {
    RecordedSpectrum spectrum{tic, minutes, experiment, {}, {}};
    if (masses.vt() == (VT_ARRAY | VT_R8)) {
        const auto values = masses.parray()->data<double>();
        spectrum.masses.assign(values.begin(), values.end());
    }
    if (abundances.vt() == (VT_ARRAY | VT_I4)) {
        const auto values = abundances.parray()->data<int32_t>();
        spectrum.abundances.assign(values.begin(), values.end());
    }
    {
        std::lock_guard lock(mutex_);
        spectra_.push_back(std::move(spectrum));
    }
    signal_.changed();
    return S_OK;
}

HRESULT FakeDriverObject::DataAccessGet(const Bstr& location, int32_t, Variant* value) {
    if (!value)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    const auto found = dataAccess_.find(upperAscii(location.str()));
    if (found == dataAccess_.end())
        return E_INVALIDARG;
    *value = found->second;
    return S_OK;
}

HRESULT FakeDriverObject::MyNotifyCreated(int32_t, const Bstr& location, const Bstr& format,
                                          const Variant& value) {
    return intercept(location, format, value);
}

HRESULT FakeDriverObject::MyNotifyChanged(int32_t, const Bstr& location, const Bstr& format,
                                          const Variant& value) {
    return intercept(location, format, value);
}

HRESULT FakeDriverObject::MyNotifyDeleted(int32_t, const Bstr& location) {
    return intercept(location, Bstr(""), Variant());
}

HRESULT FakeDriverObject::intercept(const Bstr& location, const Bstr& type, const Variant& value) {
    {
        std::lock_guard lock(mutex_);
        intercepted_.push_back({location.str(), type.str(), value});
    }
    signal_.changed();
    return S_OK;
}

HRESULT FakeDriverObject::MyNotifyExchanged(int32_t, const Bstr&, const Bstr&) {
    {
        std::lock_guard lock(mutex_);
        ++exchanged_;
    }
    signal_.changed();
    return S_OK;
}

HRESULT FakeDriverObject::GetNextSpectrum(double* tic, double* minutes, int32_t* experiment,
                                          Variant* masses, Variant* abundances, Variant* metadata,
                                          double* startNs, double* endNs) {
    SpectrumPackage package;
    const HRESULT hr = WaitForNextSpectrum(CDataInstance::Shared(), &package);
    if (hr != S_OK)
        return hr;
    if (tic)
        *tic = package.m_dTic;
    if (minutes)
        *minutes = package.m_dMinutes;
    if (experiment)
        *experiment = package.m_nScanSegment;
    if (startNs)
        *startNs = package.m_dOverallStartNs;
    if (endNs)
        *endNs = package.m_dOverallEndNs;
    if (metadata)
        metadata->clear();
    return SpectrumPackageArrays(package, masses, abundances);
}

HRESULT FakeDriverObject::GetNextTuneProfile(Variant* masses, Variant* intensities) {
    return WaitForNextTuneProfile(CDataInstance::Shared(), masses, intensities);
}
