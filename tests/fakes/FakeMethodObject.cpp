// The method object for tests (see FakeMethodObject.h).
#include "FakeMethodObject.h"

#include <algorithm>

#include "asciiText.h"
#include "cLocale.h"

namespace {

std::shared_ptr<const MSConfiguration> shippedConfiguration() {
    const MSConfigurationLoad load = sharedMSConfiguration(QTOF_FAKES_CONFIGURATION);
    if (!load)
        throw std::runtime_error("the shipped instrument configuration cannot be loaded");
    return load.configuration;
}

std::string itfName(const IID& itf) {
    if (itf == IQvlMSSetpoints::iid)
        return "IQvlMSSetpoints";
    if (itf == IQvlMSActuals::iid)
        return "IQvlMSActuals";
    if (itf == IQvlMSCalibrations::iid)
        return "IQvlMSCalibrations";
    if (itf == IQvlMSGeneral::iid)
        return "IQvlMSGeneral";
    if (itf == IQvlMSSignals::iid)
        return "IQvlMSSignals";
    if (itf == IQvlMSSTune::iid)
        return "IQvlMSSTune";
    if (itf == IQvlMSDataDependentExperiments::iid)
        return "IQvlMSDataDependentExperiments";
    if (itf == IQvlMSSp::iid)
        return "IQvlMSSp";
    if (itf == IBrolDataAccess::iid)
        return "IBrolDataAccess";
    return guidToString(itf);
}

constexpr int32_t kAnyIndex = -1;

} // namespace

CFakeMethodObject::CFakeMethodObject()
    : CQvlMSConfig(shippedConfiguration()), notify_(static_cast<IQvlMSSp&>(*this), objectLock()) {}

bool CFakeMethodObject::scripted(const IID& itf, int32_t slot, int32_t index,
                                 const std::string& arguments, HRESULT* hr) {
    std::lock_guard lock(mutex_);
    const std::string name = itfName(itf);
    calls_.push_back(name + "." + std::to_string(slot) + "(" + arguments + ")");
    for (const int32_t key : {index, kAnyIndex}) {
        const auto found = failures_.find({name, slot, key});
        if (found != failures_.end()) {
            *hr = found->second;
            return true;
        }
    }
    return false;
}

void CFakeMethodObject::failSlot(const IID& itf, int32_t slot, HRESULT hr) {
    std::lock_guard lock(mutex_);
    failures_[{itfName(itf), slot, kAnyIndex}] = hr;
}

void CFakeMethodObject::failSetpoint(int32_t slot, const std::string& name, HRESULT hr) {
    std::lock_guard lock(mutex_);
    if (slot == 24)
        nameFailures_[name] = hr;
    else
        failures_[{"IQvlMSSetpoints", slot,
                   configuration().indexOf(MSParameterKind::Setpoint, name)}] = hr;
}

void CFakeMethodObject::failTuneFile(const std::string& path, HRESULT hr) {
    std::lock_guard lock(mutex_);
    tuneFileFailures_[path] = hr;
}

void CFakeMethodObject::overrideDefault(const std::string& name, const Variant& value) {
    std::lock_guard lock(mutex_);
    defaults_[configuration().indexOf(MSParameterKind::Setpoint, name)] = value;
}

std::vector<std::string> CFakeMethodObject::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

size_t CFakeMethodObject::callCount(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

int32_t CFakeMethodObject::indexOf(const std::string& setpointName) const {
    return configuration().indexOf(MSParameterKind::Setpoint, setpointName);
}

HRESULT CFakeMethodObject::notify(const std::string& location, const Variant& value) {
    return notify_.raise([location = Bstr(location), value](IBrolNotifySink& sink) {
        return sink.NotifyChanged(kNotifyCookie, location, Bstr(kNotifyTypeVariant), value);
    });
}

// --- IQvlMSSp, IQvlMSSTune

HRESULT CFakeMethodObject::CopyMethod(IQvlMSSp* source) {
    HRESULT hr;
    if (scripted(IQvlMSSp::iid, 7, kAnyIndex, "", &hr))
        return hr;
    return source ? S_OK : E_POINTER;
}

HRESULT CFakeMethodObject::SaveMethod(const Bstr& fileName) {
    HRESULT hr;
    return scripted(IQvlMSSp::iid, 8, kAnyIndex, fileName.str(), &hr) ? hr : S_OK;
}

HRESULT CFakeMethodObject::LoadMethod(const Bstr& fileName) {
    HRESULT hr;
    if (scripted(IQvlMSSp::iid, 9, kAnyIndex, fileName.str(), &hr))
        return hr;
    return notify_.raise([](IBrolNotifySink& sink) {
        return sink.NotifyExchanged(kNotifyCookie, Bstr("OldMethod"), Bstr("NewMethod"));
    });
}

HRESULT CFakeMethodObject::LoadTuneFromFile(const Bstr& path) {
    HRESULT hr;
    if (scripted(IQvlMSSTune::iid, 7, kAnyIndex, path.str(), &hr))
        return hr;
    {
        std::lock_guard lock(mutex_);
        const auto damaged = tuneFileFailures_.find(path.str());
        if (damaged != tuneFileFailures_.end())
            return damaged->second;
    }
    notify("ParameterAllValues(0)", Variant());
    return S_OK;
}

HRESULT CFakeMethodObject::SaveTuneToFile(const Bstr& path) {
    HRESULT hr;
    return scripted(IQvlMSSTune::iid, 8, kAnyIndex, path.str(), &hr) ? hr : S_OK;
}

// --- IBrolDataAccess, IConnectionPointContainer

HRESULT CFakeMethodObject::Get(const Bstr& location, int32_t element, Variant* value) {
    HRESULT hr;
    if (scripted(IBrolDataAccess::iid, 7, element, location.str(), &hr))
        return hr;
    if (!value)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    const auto found = locations_.find(upperAscii(location.str()));
    if (found != locations_.end()) {
        *value = found->second;
        return S_OK;
    }
    const Variant* configured = configuration().location(upperAscii(location.str()));
    if (!configured)
        return E_INVALIDARG;
    *value = *configured;
    return S_OK;
}

HRESULT CFakeMethodObject::Set(const Bstr& location, int32_t element, const Variant& value) {
    HRESULT hr;
    if (scripted(IBrolDataAccess::iid, 8, element, location.str(), &hr))
        return hr;
    std::lock_guard lock(mutex_);
    locations_[upperAscii(location.str())] = value;
    return S_OK;
}

HRESULT CFakeMethodObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
    return findConnectionPoint(iid, point, notify_);
}

// --- IQvlMSSetpoints

HRESULT CFakeMethodObject::NumberOfTimeSegments(int32_t* count) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 8, kAnyIndex, "", &hr))
        return hr;
    if (!count)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *count = static_cast<int32_t>(timeSegments_.size());
    return S_OK;
}

HRESULT CFakeMethodObject::NumberOfScanSegments(int32_t ts, int32_t* count) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 9, kAnyIndex, std::to_string(ts), &hr))
        return hr;
    if (!count)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    if (ts < 0 || ts >= static_cast<int32_t>(scanSegments_.size()))
        return E_INVALIDARG;
    *count = scanSegments_[ts];
    return S_OK;
}

HRESULT CFakeMethodObject::InsertTimeSegment(double start, int32_t* ts) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 11, kAnyIndex, cFormat("%g", start), &hr))
        return hr;
    if (!ts)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    const auto at = std::upper_bound(timeSegments_.begin(), timeSegments_.end(), start);
    *ts = static_cast<int32_t>(at - timeSegments_.begin());
    timeSegments_.insert(at, start);
    scanSegments_.insert(scanSegments_.begin() + *ts, 1);
    return S_OK;
}

HRESULT CFakeMethodObject::AppendScanSegment(int32_t ts) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 12, kAnyIndex, std::to_string(ts), &hr))
        return hr;
    std::lock_guard lock(mutex_);
    if (ts < 0 || ts >= static_cast<int32_t>(scanSegments_.size()))
        return E_INVALIDARG;
    ++scanSegments_[ts];
    return S_OK;
}

HRESULT CFakeMethodObject::DeleteTimeSegment(int32_t ts) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 13, kAnyIndex, std::to_string(ts), &hr))
        return hr;
    std::lock_guard lock(mutex_);
    if (ts <= 0 || ts >= static_cast<int32_t>(timeSegments_.size()))
        return E_INVALIDARG;
    timeSegments_.erase(timeSegments_.begin() + ts);
    scanSegments_.erase(scanSegments_.begin() + ts);
    return S_OK;
}

HRESULT CFakeMethodObject::RemoveScanSegment(int32_t ts) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 14, kAnyIndex, std::to_string(ts), &hr))
        return hr;
    std::lock_guard lock(mutex_);
    if (ts < 0 || ts >= static_cast<int32_t>(scanSegments_.size()) || scanSegments_[ts] <= 1)
        return E_INVALIDARG;
    --scanSegments_[ts];
    return S_OK;
}

HRESULT CFakeMethodObject::GetStartTimeSegment(int32_t ts, double* start) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 15, kAnyIndex, std::to_string(ts), &hr))
        return hr;
    if (!start)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    if (ts < 0 || ts >= static_cast<int32_t>(timeSegments_.size()))
        return E_INVALIDARG;
    *start = timeSegments_[ts];
    return S_OK;
}

HRESULT CFakeMethodObject::PutStartTimeSegment(int32_t ts, double start) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 16, kAnyIndex, cFormat("%d,%g", ts, start), &hr))
        return hr;
    std::lock_guard lock(mutex_);
    if (ts < 0 || ts >= static_cast<int32_t>(timeSegments_.size()))
        return E_INVALIDARG;
    timeSegments_[ts] = start;
    return S_OK;
}

HRESULT CFakeMethodObject::GetCurrentTimeSegment(int32_t* ts) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 18, kAnyIndex, "", &hr))
        return hr;
    return ts ? E_NOTIMPL : E_POINTER;
}

HRESULT CFakeMethodObject::SetpointIndex(const Bstr& name, int32_t* index) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 24, kAnyIndex, name.str(), &hr))
        return hr;
    {
        std::lock_guard lock(mutex_);
        const auto found = nameFailures_.find(name.str());
        if (found != nameFailures_.end())
            return found->second;
    }
    return CQvlMSConfig::SetpointIndex(name, index);
}

HRESULT CFakeMethodObject::SetpointDefaultValue(int32_t index, Variant* value) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 22, index, std::to_string(index), &hr))
        return hr;
    {
        std::lock_guard lock(mutex_);
        const auto found = defaults_.find(index);
        if (found != defaults_.end() && value) {
            *value = found->second;
            return S_OK;
        }
    }
    return CQvlMSConfig::SetpointDefaultValue(index, value);
}

HRESULT CFakeMethodObject::SetpointIsScanSegmentDependent(int32_t index, VARIANT_BOOL* is) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 33, index, std::to_string(index), &hr))
        return hr;
    return CQvlMSConfig::SetpointIsScanSegmentDependent(index, is);
}

HRESULT CFakeMethodObject::SetpointIsTimeSegmentDependent(int32_t index, VARIANT_BOOL* is) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 34, index, std::to_string(index), &hr))
        return hr;
    return CQvlMSConfig::SetpointIsTimeSegmentDependent(index, is);
}

HRESULT CFakeMethodObject::SetpointIsTuneDependent(int32_t index, VARIANT_BOOL* is) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 38, index, std::to_string(index), &hr))
        return hr;
    return CQvlMSConfig::SetpointIsTuneDependent(index, is);
}

HRESULT CFakeMethodObject::SetpointMax(int32_t index, double* max) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 39, index, std::to_string(index), &hr))
        return hr;
    return CQvlMSConfig::SetpointMax(index, max);
}

HRESULT CFakeMethodObject::SetpointType(int32_t index, int32_t* type) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 47, index, std::to_string(index), &hr))
        return hr;
    return CQvlMSConfig::SetpointType(index, type);
}

CFakeMethodObject::ValueKey CFakeMethodObject::keyOf(int32_t index, int32_t ts, int32_t ss,
                                                     int16_t view) const {
    const MSParameter* p = configuration().parameter(MSParameterKind::Setpoint, index);
    return {index, p && p->timeSegmentDependent ? ts : 0, p && p->scanSegmentDependent ? ss : 0,
            p && p->tuneDependent ? view : int16_t{0}};
}

HRESULT CFakeMethodObject::get_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                                           int16_t viewContext, Variant* value) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 51, index,
                 cFormat("%d,%d,%d,%d", index, ts, ss, viewContext), &hr))
        return hr;
    if (!value)
        return E_POINTER;
    const MSParameter* p = configuration().parameter(MSParameterKind::Setpoint, index);
    if (!p)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    const auto found = values_.find(keyOf(index, ts, ss, viewContext));
    *value = found != values_.end() ? found->second : p->defaultValue;
    return S_OK;
}

HRESULT CFakeMethodObject::get_SetpointValue(int32_t index, int32_t ts, int32_t ss,
                                             Variant* value) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 45, index, cFormat("%d,%d,%d", index, ts, ss), &hr))
        return hr;
    return get_SetpointValueForViewContext(index, ts, ss, 0, value);
}

HRESULT CFakeMethodObject::putValue(int32_t index, int32_t ts, int32_t ss, int16_t view,
                                    const Variant& value) {
    if (!configuration().parameter(MSParameterKind::Setpoint, index))
        return E_INVALIDARG;
    {
        std::lock_guard lock(mutex_);
        values_[keyOf(index, ts, ss, view)] = value;
    }
    notify(cFormat("ParameterValueFromIndex(%d,%d,%d)", index, ts, ss), value);
    return S_OK;
}

HRESULT CFakeMethodObject::put_SetpointValue(int32_t index, int32_t ts, int32_t ss,
                                             const Variant& value) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 46, index, cFormat("%d,%d,%d", index, ts, ss), &hr))
        return hr;
    return putValue(index, ts, ss, 0, value);
}

HRESULT CFakeMethodObject::put_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                                           int16_t viewContext,
                                                           const Variant& value) {
    HRESULT hr;
    if (scripted(IQvlMSSetpoints::iid, 52, index,
                 cFormat("%d,%d,%d,%d", index, ts, ss, viewContext), &hr))
        return hr;
    return putValue(index, ts, ss, viewContext, value);
}

// --- IQvlMSCalibrations

HRESULT CFakeMethodObject::LoadCalibrationFromFile(const Bstr& path) {
    HRESULT hr;
    if (scripted(IQvlMSCalibrations::iid, 7, kAnyIndex, path.str(), &hr))
        return hr;
    notify("Coefficients", Variant());
    return S_OK;
}

HRESULT CFakeMethodObject::SaveCalibrationToFile(const Bstr& path) {
    HRESULT hr;
    return scripted(IQvlMSCalibrations::iid, 8, kAnyIndex, path.str(), &hr) ? hr : S_OK;
}

HRESULT CFakeMethodObject::GetCalibrationValue(int32_t index, int32_t polarity, Variant* value) {
    HRESULT hr;
    if (scripted(IQvlMSCalibrations::iid, 15, index, cFormat("%d,%d", index, polarity), &hr))
        return hr;
    if (!value)
        return E_POINTER;
    const MSParameter* p = configuration().parameter(MSParameterKind::Calibration, index);
    if (!p)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    const auto found = calibration_.find({index, polarity ? 1 : 0});
    *value = found != calibration_.end() ? found->second : p->defaultValue;
    return S_OK;
}

HRESULT CFakeMethodObject::PutCalibrationValue(int32_t index, int32_t polarity,
                                               const Variant& value) {
    HRESULT hr;
    if (scripted(IQvlMSCalibrations::iid, 16, index, cFormat("%d,%d", index, polarity), &hr))
        return hr;
    if (!configuration().parameter(MSParameterKind::Calibration, index))
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    calibration_[{index, polarity ? 1 : 0}] = value;
    return S_OK;
}

HRESULT CFakeMethodObject::GetReferenceMasses(int32_t selector, Variant* masses) {
    HRESULT hr;
    if (scripted(IQvlMSCalibrations::iid, 22, kAnyIndex, std::to_string(selector), &hr))
        return hr;
    if (!masses)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *masses = referenceMasses_[selector ? 1 : 0];
    return S_OK;
}

HRESULT CFakeMethodObject::PutReferenceMasses(int32_t selector, const Variant& masses) {
    HRESULT hr;
    if (scripted(IQvlMSCalibrations::iid, 23, kAnyIndex, std::to_string(selector), &hr))
        return hr;
    if (!masses.isEmpty() && masses.vt() != (VT_ARRAY | VT_R8))
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    referenceMasses_[selector ? 1 : 0] = masses;
    return S_OK;
}

// --- IQvlMSGeneral, IQvlMSSignals

HRESULT CFakeMethodObject::ApplyMSOption() {
    HRESULT hr;
    return scripted(IQvlMSGeneral::iid, 12, kAnyIndex, "", &hr) ? hr : S_OK;
}

HRESULT CFakeMethodObject::PutSignal(int32_t index, IQvlMSSignalObject* signal) {
    HRESULT hr;
    if (scripted(IQvlMSSignals::iid, 9, index, std::to_string(index), &hr))
        return hr;
    std::lock_guard lock(mutex_);
    signals_[index] = ComPtr<IQvlMSSignalObject>(signal);
    return S_OK;
}

HRESULT CFakeMethodObject::GetSignal(int32_t index, IQvlMSSignalObject** signal) {
    HRESULT hr;
    if (scripted(IQvlMSSignals::iid, 10, index, std::to_string(index), &hr))
        return hr;
    if (!signal)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    const auto found = signals_.find(index);
    if (found == signals_.end() || !found->second)
        return E_INVALIDARG;
    *signal = ComPtr<IQvlMSSignalObject>(found->second).detach();
    return S_OK;
}

HRESULT CFakeMethodObject::GetSignalIndexes(Variant* indexes) {
    HRESULT hr;
    if (scripted(IQvlMSSignals::iid, 11, kAnyIndex, "", &hr))
        return hr;
    if (!indexes)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    SafeArray array = SafeArray::vector(VT_I4, static_cast<uint32_t>(signals_.size()));
    int32_t i = 0;
    for (const auto& [index, signal] : signals_)
        array.data<int32_t>()[i++] = index;
    *indexes = Variant(std::move(array));
    return S_OK;
}

// --- IQvlMSDataDependentExperiments

HRESULT CFakeMethodObject::NumberOfDDESegments(int32_t* count) {
    HRESULT hr;
    if (scripted(IQvlMSDataDependentExperiments::iid, 7, kAnyIndex, "", &hr))
        return hr;
    if (!count)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    *count = static_cast<int32_t>(ddeSegments_.size());
    return S_OK;
}

HRESULT CFakeMethodObject::InsertDDESegment(double start, int32_t* segment) {
    HRESULT hr;
    if (scripted(IQvlMSDataDependentExperiments::iid, 9, kAnyIndex, cFormat("%g", start), &hr))
        return hr;
    if (!segment)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    const auto at = std::upper_bound(ddeSegments_.begin(), ddeSegments_.end(), start);
    *segment = static_cast<int32_t>(at - ddeSegments_.begin());
    ddeSegments_.insert(at, start);
    return S_OK;
}

HRESULT CFakeMethodObject::RemoveDDESegment(int32_t segment) {
    HRESULT hr;
    if (scripted(IQvlMSDataDependentExperiments::iid, 10, kAnyIndex, std::to_string(segment), &hr))
        return hr;
    std::lock_guard lock(mutex_);
    if (segment < 0 || segment >= static_cast<int32_t>(ddeSegments_.size()))
        return E_INVALIDARG;
    ddeSegments_.erase(ddeSegments_.begin() + segment);
    return S_OK;
}

HRESULT CFakeMethodObject::PutStartDDESegment(int32_t segment, double start) {
    HRESULT hr;
    if (scripted(IQvlMSDataDependentExperiments::iid, 12, kAnyIndex,
                 cFormat("%d,%g", segment, start), &hr))
        return hr;
    std::lock_guard lock(mutex_);
    if (segment < 0 || segment >= static_cast<int32_t>(ddeSegments_.size()))
        return E_INVALIDARG;
    ddeSegments_[segment] = start;
    return S_OK;
}

HRESULT CFakeMethodObject::put_DDEValues(int32_t segment, int32_t index, const Variant& value) {
    HRESULT hr;
    if (scripted(IQvlMSDataDependentExperiments::iid, 29, index, cFormat("%d,%d", segment, index),
                 &hr))
        return hr;
    std::lock_guard lock(mutex_);
    ddeValues_[{segment, index}] = value;
    return S_OK;
}

HRESULT CFakeMethodObject::get_DDEValues(int32_t segment, int32_t index, Variant* value) {
    HRESULT hr;
    if (scripted(IQvlMSDataDependentExperiments::iid, 30, index, cFormat("%d,%d", segment, index),
                 &hr))
        return hr;
    if (!value)
        return E_POINTER;
    std::lock_guard lock(mutex_);
    const auto found = ddeValues_.find({segment, index});
    *value = found != ddeValues_.end() ? found->second : Variant();
    return S_OK;
}

// --- the class

class FakeMethodObjectClass::Factory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ComPtr<CFakeMethodObject> made = makeComObject<CFakeMethodObject>();
        std::function<void(CFakeMethodObject&)> step;
        {
            std::lock_guard lock(mutex);
            last = made;
            ++created;
            step = onCreate;
        }
        if (step)
            step(*made);
        return made->rootQueryInterface(iid, object);
    }
    HRESULT LockServer(bool) override { return S_OK; }

    mutable std::mutex mutex;
    ComPtr<CFakeMethodObject> last;
    size_t created = 0;
    std::function<void(CFakeMethodObject&)> onCreate;
};

FakeMethodObjectClass::FakeMethodObjectClass() : factory_(makeComObject<Factory>()) {
    const ClassInfo info{CLSID_QvlMSSp, "", "", "Fake method object", "Both"};
    cookie_ = ClassRegistry::instance().registerClass(
        info, ComPtr<IClassFactory>(static_cast<IClassFactory*>(factory_.get())));
}

FakeMethodObjectClass::~FakeMethodObjectClass() {
    ClassRegistry::instance().revoke(cookie_);
}

ComPtr<CFakeMethodObject> FakeMethodObjectClass::last() const {
    std::lock_guard lock(factory_->mutex);
    return factory_->last;
}

size_t FakeMethodObjectClass::created() const {
    std::lock_guard lock(factory_->mutex);
    return factory_->created;
}

void FakeMethodObjectClass::onCreate(std::function<void(CFakeMethodObject&)> step) {
    std::lock_guard lock(factory_->mutex);
    factory_->onCreate = std::move(step);
}

namespace {

class RefusingFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    explicit RefusingFactory(HRESULT hr) : hr_(hr) {}
    HRESULT CreateInstance(IUnknown*, REFIID, void** object) override {
        if (object)
            *object = nullptr;
        return hr_;
    }
    HRESULT LockServer(bool) override { return S_OK; }

  private:
    HRESULT hr_;
};

} // namespace

FailingClass::FailingClass(const CLSID& clsid, HRESULT hr) {
    const ClassInfo info{clsid, "", "", "Refusing class", "Both"};
    cookie_ = ClassRegistry::instance().registerClass(
        info, ComPtr<IClassFactory>(makeComObject<RefusingFactory>(hr)));
}

FailingClass::~FailingClass() {
    ClassRegistry::instance().revoke(cookie_);
}
