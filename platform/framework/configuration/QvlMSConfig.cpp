// The instrument configuration server (see QvlMSConfig.h). Every answer is a
// read of the shared configuration; the cache of loaded files has its own
// mutex, taken only while a creation looks a file up.
#include "QvlMSConfig.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <sys/stat.h>

#include "asciiText.h"
#include "debugOutput.h"
#include "safeArray.h"
#include "traceLibrary.h"

namespace {

using Kind = MSParameterKind;

VARIANT_BOOL boolean(bool value) {
    return value ? VARIANT_TRUE : VARIANT_FALSE;
}

// E_POINTER before anything else, E_INVALIDARG for an index outside the list.
template <class T, class Get>
HRESULT describe(const MSConfiguration& c, Kind kind, int32_t index, T* out, Get get) {
    if (!out)
        return E_POINTER;
    const MSParameter* p = c.parameter(kind, index);
    if (!p)
        return E_INVALIDARG;
    *out = get(*p);
    return S_OK;
}

HRESULT lookUp(const MSConfiguration& c, Kind kind, const Bstr& name, int32_t* index) {
    if (!index)
        return E_POINTER;
    const int32_t found = c.indexOf(kind, name.str());
    if (found < 0)
        return E_INVALIDARG;
    *index = found;
    return S_OK;
}

HRESULT count(const MSConfiguration& c, Kind kind, int32_t* out) {
    if (!out)
        return E_POINTER;
    *out = static_cast<int32_t>(c.parameters(kind).size());
    return S_OK;
}

// A member the method object answers itself, or that no component calls.
HRESULT notHere() {
    return E_NOTIMPL;
}
template <class T>
HRESULT notHere(T* out) {
    return out ? E_NOTIMPL : E_POINTER;
}

Variant stringArray(const std::vector<std::string>& items) {
    SafeArray array = SafeArray::vector(VT_BSTR, static_cast<uint32_t>(items.size()));
    std::span<Bstr> out = array.data<Bstr>();
    for (size_t i = 0; i < items.size(); ++i)
        out[i] = Bstr(items[i]);
    return Variant(std::move(array));
}

bool validForSource(const MSParameter& p, const std::string& source) {
    return p.sources.empty() ||
           std::find(p.sources.begin(), p.sources.end(), source) != p.sources.end();
}

bool validForPolarity(const MSParameter& p, int32_t polarity) {
    return p.polarities.empty() ||
           std::find(p.polarities.begin(), p.polarities.end(), polarity) != p.polarities.end();
}

int32_t traceModule() {
    static const int32_t id = [] {
        const int32_t module = traceCreateModule();
        traceNameModule(module, "MSCONFIG");
        return module;
    }();
    return id;
}

struct CacheEntry {
    struct timespec modified;
    off_t size;
    std::shared_ptr<const MSConfiguration> configuration;
};

class CQvlMSConfigFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        const std::string path = msConfigurationPath();
        const MSConfigurationLoad load = sharedMSConfiguration(path);
        if (!load) {
            const std::string text = "the instrument configuration is refused: " +
                                     (load.error.file.empty() ? path + ": " : std::string()) +
                                     load.error.text();
            traceWrite(traceModule(), 9, "CQvlMSConfig::CreateInstance", TraceEvent::Print, text);
            OutputDebugString(text + "\n");
            return CO_E_SERVER_EXEC_FAILURE;
        }
        return createComObject<CQvlMSConfig>(iid, object, load.configuration);
    }
    HRESULT LockServer(bool) override { return S_OK; }
};

} // namespace

MSConfigurationLoad sharedMSConfiguration(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, CacheEntry> cache;
    struct stat info;
    const bool present = ::stat(path.c_str(), &info) == 0;
    {
        std::lock_guard lock(mutex);
        const auto found = cache.find(path);
        if (present && found != cache.end() && found->second.size == info.st_size &&
            found->second.modified.tv_sec == info.st_mtim.tv_sec &&
            found->second.modified.tv_nsec == info.st_mtim.tv_nsec)
            return {found->second.configuration, {}};
    }
    MSConfigurationLoad load = loadMSConfiguration(path);
    if (load && present) {
        std::lock_guard lock(mutex);
        cache[path] = {info.st_mtim, info.st_size, load.configuration};
    }
    return load;
}

ComPtr<IClassFactory> makeQvlMSConfigFactory() {
    return makeComObject<CQvlMSConfigFactory>();
}

CQvlMSConfig::CQvlMSConfig(std::shared_ptr<const MSConfiguration> configuration)
    : configuration_(std::move(configuration)) {}

// ---- IQvlMSGeneral

HRESULT CQvlMSConfig::IsConfigurationChanged(VARIANT_BOOL* changed) {
    return notHere(changed);
}

HRESULT CQvlMSConfig::ConfigurationVersion(Bstr* version) {
    if (!version)
        return E_POINTER;
    *version = Bstr(configuration_->version);
    return S_OK;
}

HRESULT CQvlMSConfig::SprayChamberNames(Variant* names) {
    if (!names)
        return E_POINTER;
    *names = stringArray(configuration_->sprayChambers);
    return S_OK;
}

HRESULT CQvlMSConfig::MSOptionList(Variant* options) {
    if (!options)
        return E_POINTER;
    *options = stringArray(configuration_->msOptions);
    return S_OK;
}

HRESULT CQvlMSConfig::DDEStructureNames(Variant* names) {
    if (!names)
        return E_POINTER;
    *names = stringArray(configuration_->ddeStructures);
    return S_OK;
}

// The configuration describes every option's parameters; a new option
// changes nothing in it.
HRESULT CQvlMSConfig::ApplyMSOption() {
    return S_OK;
}

HRESULT CQvlMSConfig::GetValueFromLocation(const Bstr& location, Variant* value) {
    if (!value)
        return E_POINTER;
    const Variant* found = configuration_->location(upperAscii(location.str()));
    if (!found) {
        value->clear();
        return E_INVALIDARG;
    }
    *value = *found;
    return S_OK;
}

HRESULT CQvlMSConfig::CopyTuneValuesToFPSBanks() {
    return notHere();
}

// ---- IQvlMSCalibrations

HRESULT CQvlMSConfig::LoadCalibrationFromFile(const Bstr&) {
    return notHere();
}
HRESULT CQvlMSConfig::SaveCalibrationToFile(const Bstr&) {
    return notHere();
}
HRESULT CQvlMSConfig::NumberOfCalibrationValues(int32_t* n) {
    return count(*configuration_, Kind::Calibration, n);
}
HRESULT CQvlMSConfig::CalibrationDefaultValue(int32_t index, Variant* value) {
    return describe(*configuration_, Kind::Calibration, index, value,
                    [](const MSParameter& p) { return p.defaultValue; });
}
HRESULT CQvlMSConfig::CalibrationIndex(const Bstr& name, int32_t* index) {
    return lookUp(*configuration_, Kind::Calibration, name, index);
}
HRESULT CQvlMSConfig::CalibrationName(int32_t, Bstr* name) {
    return notHere(name);
}
HRESULT CQvlMSConfig::CalibrationLabel(int32_t, Bstr* label) {
    return notHere(label);
}
HRESULT CQvlMSConfig::CalibrationUnits(int32_t, Bstr* units) {
    return notHere(units);
}
HRESULT CQvlMSConfig::GetCalibrationValue(int32_t, int32_t, Variant* value) {
    return notHere(value);
}
HRESULT CQvlMSConfig::PutCalibrationValue(int32_t, int32_t, const Variant&) {
    return notHere();
}
HRESULT CQvlMSConfig::CalibrationType(int32_t index, int32_t* type) {
    return describe(*configuration_, Kind::Calibration, index, type,
                    [](const MSParameter& p) { return p.type; });
}
HRESULT CQvlMSConfig::CalibrationFormat(int32_t, Bstr* format) {
    return notHere(format);
}
HRESULT CQvlMSConfig::CalibrationPrintFormat(int32_t, Bstr* format) {
    return notHere(format);
}
HRESULT CQvlMSConfig::GetCalibrationCoefficients(int32_t, IUnknown** calculator) {
    return notHere(calculator);
}
HRESULT CQvlMSConfig::PutCalibrationCoefficients(int32_t, IUnknown*) {
    return notHere();
}
HRESULT CQvlMSConfig::GetReferenceMasses(int32_t selector, Variant* masses) {
    if (!masses)
        return E_POINTER;
    *masses = configuration_->referenceMasses[selector == 0 ? 0 : 1];
    return S_OK;
}
HRESULT CQvlMSConfig::PutReferenceMasses(int32_t, const Variant&) {
    return notHere();
}

// ---- IQvlMSActuals

HRESULT CQvlMSConfig::NumberOfActuals(int32_t* n) {
    return count(*configuration_, Kind::Actual, n);
}
HRESULT CQvlMSConfig::ActualDescription(int32_t index, Bstr* text) {
    return describe(*configuration_, Kind::Actual, index, text,
                    [](const MSParameter& p) { return Bstr(p.description); });
}
HRESULT CQvlMSConfig::ActualIndex(const Bstr& name, int32_t* index) {
    return lookUp(*configuration_, Kind::Actual, name, index);
}
HRESULT CQvlMSConfig::ActualName(int32_t index, Bstr* name) {
    return describe(*configuration_, Kind::Actual, index, name,
                    [](const MSParameter& p) { return Bstr(p.name); });
}
HRESULT CQvlMSConfig::ActualIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::Actual, index, is,
                    [](const MSParameter& p) { return boolean(p.instrumentCurve); });
}
HRESULT CQvlMSConfig::ActualIsValidForSource(int32_t, const Bstr&, VARIANT_BOOL* is) {
    return notHere(is);
}
HRESULT CQvlMSConfig::ActualReserved13(int32_t, int32_t, Variant* value) {
    return notHere(value);
}
HRESULT CQvlMSConfig::ActualIsValidForPolarity(int32_t, int32_t, VARIANT_BOOL* is) {
    return notHere(is);
}
HRESULT CQvlMSConfig::ActualMax(int32_t index, double* max) {
    return describe(*configuration_, Kind::Actual, index, max,
                    [](const MSParameter& p) { return p.max; });
}
HRESULT CQvlMSConfig::ActualMin(int32_t index, double* min) {
    return describe(*configuration_, Kind::Actual, index, min,
                    [](const MSParameter& p) { return p.min; });
}
HRESULT CQvlMSConfig::ActualLabel(int32_t index, Bstr* label) {
    return describe(*configuration_, Kind::Actual, index, label,
                    [](const MSParameter& p) { return Bstr(p.label); });
}
HRESULT CQvlMSConfig::ActualTolerance(int32_t index, double* tolerance) {
    return describe(*configuration_, Kind::Actual, index, tolerance,
                    [](const MSParameter& p) { return p.tolerance; });
}
HRESULT CQvlMSConfig::ActualUnits(int32_t index, Bstr* units) {
    return describe(*configuration_, Kind::Actual, index, units,
                    [](const MSParameter& p) { return Bstr(p.units); });
}
HRESULT CQvlMSConfig::ActualValue(int32_t index, Variant* value) {
    return describe(*configuration_, Kind::Actual, index, value,
                    [](const MSParameter& p) { return p.defaultValue; });
}
HRESULT CQvlMSConfig::ActualType(int32_t index, int32_t* type) {
    return describe(*configuration_, Kind::Actual, index, type,
                    [](const MSParameter& p) { return p.type; });
}
HRESULT CQvlMSConfig::ActualFormat(int32_t index, Bstr* format) {
    return describe(*configuration_, Kind::Actual, index, format,
                    [](const MSParameter& p) { return Bstr(p.format); });
}
HRESULT CQvlMSConfig::ActualPrintFormat(int32_t index, Bstr* format) {
    return describe(*configuration_, Kind::Actual, index, format,
                    [](const MSParameter& p) { return Bstr(p.printFormat); });
}

// ---- IQvlMSSetpoints

HRESULT CQvlMSConfig::NumberOfSetpoints(int32_t* n) {
    return count(*configuration_, Kind::Setpoint, n);
}
HRESULT CQvlMSConfig::NumberOfTimeSegments(int32_t* n) {
    return notHere(n);
}
HRESULT CQvlMSConfig::NumberOfScanSegments(int32_t, int32_t* n) {
    return notHere(n);
}
HRESULT CQvlMSConfig::NumberOfMaxExperiments(int32_t* n) {
    if (!n)
        return E_POINTER;
    *n = configuration_->maxExperiments;
    return S_OK;
}
HRESULT CQvlMSConfig::InsertTimeSegment(double, int32_t* ts) {
    return notHere(ts);
}
HRESULT CQvlMSConfig::AppendScanSegment(int32_t) {
    return notHere();
}
HRESULT CQvlMSConfig::DeleteTimeSegment(int32_t) {
    return notHere();
}
HRESULT CQvlMSConfig::RemoveScanSegment(int32_t) {
    return notHere();
}
HRESULT CQvlMSConfig::GetStartTimeSegment(int32_t, double* start) {
    return notHere(start);
}
HRESULT CQvlMSConfig::PutStartTimeSegment(int32_t, double) {
    return notHere();
}
HRESULT CQvlMSConfig::StartTimeSegmentIndex(double, int32_t* ts) {
    return notHere(ts);
}
HRESULT CQvlMSConfig::GetCurrentTimeSegment(int32_t* ts) {
    return notHere(ts);
}
HRESULT CQvlMSConfig::PutCurrentTimeSegment(int32_t) {
    return notHere();
}
HRESULT CQvlMSConfig::SpecialSetpointIndex(int32_t role, int32_t* index) {
    if (!index)
        return E_POINTER;
    if (role < 0 || role >= kSpecialSetpointRoles)
        return E_INVALIDARG;
    *index = configuration_->specialSetpoints[static_cast<size_t>(role)];
    return S_OK;
}
HRESULT CQvlMSConfig::SetpointDescription(int32_t index, Bstr* text) {
    return describe(*configuration_, Kind::Setpoint, index, text,
                    [](const MSParameter& p) { return Bstr(p.description); });
}
HRESULT CQvlMSConfig::SetpointDefaultValue(int32_t index, Variant* value) {
    return describe(*configuration_, Kind::Setpoint, index, value,
                    [](const MSParameter& p) { return p.defaultValue; });
}
HRESULT CQvlMSConfig::SetpointReserved23(int32_t, Variant* value) {
    return notHere(value);
}
HRESULT CQvlMSConfig::SetpointIndex(const Bstr& name, int32_t* index) {
    return lookUp(*configuration_, Kind::Setpoint, name, index);
}
HRESULT CQvlMSConfig::SetpointName(int32_t index, Bstr* name) {
    return describe(*configuration_, Kind::Setpoint, index, name,
                    [](const MSParameter& p) { return Bstr(p.name); });
}
HRESULT CQvlMSConfig::SetpointIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::Setpoint, index, is,
                    [](const MSParameter& p) { return boolean(p.instrumentCurve); });
}
HRESULT CQvlMSConfig::SetpointIsValidForSource(int32_t index, const Bstr& source,
                                               VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::Setpoint, index, is,
                    [&](const MSParameter& p) { return boolean(validForSource(p, source.str())); });
}
HRESULT CQvlMSConfig::SetpointIsValidForSourceType(int32_t, int32_t, VARIANT_BOOL* is) {
    return notHere(is);
}
HRESULT CQvlMSConfig::SetpointValidSources(int32_t, Variant* names) {
    return notHere(names);
}
HRESULT CQvlMSConfig::SetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::Setpoint, index, is,
                    [](const MSParameter& p) { return boolean(p.optimizable); });
}
HRESULT CQvlMSConfig::SetpointIsValidForPolarity(int32_t index, int32_t polarity,
                                                 VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::Setpoint, index, is,
                    [&](const MSParameter& p) { return boolean(validForPolarity(p, polarity)); });
}
HRESULT CQvlMSConfig::SetpointIsPolarityDependent(int32_t index, VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::Setpoint, index, is,
                    [](const MSParameter& p) { return boolean(p.polarityDependent); });
}
HRESULT CQvlMSConfig::SetpointIsScanSegmentDependent(int32_t index, VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::Setpoint, index, is,
                    [](const MSParameter& p) { return boolean(p.scanSegmentDependent); });
}
HRESULT CQvlMSConfig::SetpointIsTimeSegmentDependent(int32_t index, VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::Setpoint, index, is,
                    [](const MSParameter& p) { return boolean(p.timeSegmentDependent); });
}
HRESULT CQvlMSConfig::SetpointIsExcluded(int32_t index, VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::Setpoint, index, is,
                    [](const MSParameter& p) { return boolean(p.excluded); });
}
HRESULT CQvlMSConfig::SetpointPolarityToggle(int32_t index, VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::Setpoint, index, is,
                    [](const MSParameter& p) { return boolean(p.polarityToggle); });
}
HRESULT CQvlMSConfig::SetpointConstraints(int32_t index, Variant* constraints) {
    return describe(*configuration_, Kind::Setpoint, index, constraints,
                    [](const MSParameter& p) { return constraintsToVariant(p.constraints); });
}
HRESULT CQvlMSConfig::SetpointIsTuneDependent(int32_t index, VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::Setpoint, index, is,
                    [](const MSParameter& p) { return boolean(p.tuneDependent); });
}
HRESULT CQvlMSConfig::SetpointMax(int32_t index, double* max) {
    return describe(*configuration_, Kind::Setpoint, index, max,
                    [](const MSParameter& p) { return p.max; });
}
HRESULT CQvlMSConfig::SetpointMin(int32_t index, double* min) {
    return describe(*configuration_, Kind::Setpoint, index, min,
                    [](const MSParameter& p) { return p.min; });
}
HRESULT CQvlMSConfig::SetpointLabel(int32_t index, Bstr* label) {
    return describe(*configuration_, Kind::Setpoint, index, label,
                    [](const MSParameter& p) { return Bstr(p.label); });
}
HRESULT CQvlMSConfig::SetpointResolution(int32_t index, double* resolution) {
    return describe(*configuration_, Kind::Setpoint, index, resolution,
                    [](const MSParameter& p) { return p.resolution; });
}
HRESULT CQvlMSConfig::SetpointReserved43(int32_t, Variant* value) {
    return notHere(value);
}
HRESULT CQvlMSConfig::SetpointUnits(int32_t index, Bstr* units) {
    return describe(*configuration_, Kind::Setpoint, index, units,
                    [](const MSParameter& p) { return Bstr(p.units); });
}
HRESULT CQvlMSConfig::get_SetpointValue(int32_t, int32_t, int32_t, Variant* value) {
    return notHere(value);
}
HRESULT CQvlMSConfig::put_SetpointValue(int32_t, int32_t, int32_t, const Variant&) {
    return notHere();
}
HRESULT CQvlMSConfig::SetpointType(int32_t index, int32_t* type) {
    return describe(*configuration_, Kind::Setpoint, index, type,
                    [](const MSParameter& p) { return p.type; });
}
HRESULT CQvlMSConfig::SetpointFormat(int32_t index, Bstr* format) {
    return describe(*configuration_, Kind::Setpoint, index, format,
                    [](const MSParameter& p) { return Bstr(p.format); });
}
HRESULT CQvlMSConfig::SetpointPrintFormat(int32_t index, Bstr* format) {
    return describe(*configuration_, Kind::Setpoint, index, format,
                    [](const MSParameter& p) { return Bstr(p.printFormat); });
}
HRESULT CQvlMSConfig::SetpointHasFPSValues(int32_t index, VARIANT_BOOL* has) {
    return describe(*configuration_, Kind::Setpoint, index, has,
                    [](const MSParameter& p) { return boolean(p.fpsValues); });
}
HRESULT CQvlMSConfig::get_SetpointValueForViewContext(int32_t, int32_t, int32_t, int16_t,
                                                      Variant* value) {
    return notHere(value);
}
HRESULT CQvlMSConfig::put_SetpointValueForViewContext(int32_t, int32_t, int32_t, int16_t,
                                                      const Variant&) {
    return notHere();
}

// ---- IQvlMSSignals

HRESULT CQvlMSConfig::MaxNumberOfSignals(int32_t* n) {
    if (!n)
        return E_POINTER;
    *n = configuration_->maxSignals;
    return S_OK;
}
HRESULT CQvlMSConfig::SignalNames(Variant* names) {
    if (!names)
        return E_POINTER;
    *names = stringArray(configuration_->signalNames);
    return S_OK;
}
HRESULT CQvlMSConfig::PutSignal(int32_t, IQvlMSSignalObject*) {
    return notHere();
}
HRESULT CQvlMSConfig::GetSignal(int32_t, IQvlMSSignalObject** signal) {
    return notHere(signal);
}
HRESULT CQvlMSConfig::GetSignalIndexes(Variant* indexes) {
    return notHere(indexes);
}

// ---- IQvlMSDataDependentExperiments

HRESULT CQvlMSConfig::NumberOfDDESegments(int32_t* n) {
    return notHere(n);
}
HRESULT CQvlMSConfig::NumberOfDDESetpoints(int32_t* n) {
    return count(*configuration_, Kind::DataDependent, n);
}
HRESULT CQvlMSConfig::InsertDDESegment(double, int32_t* segment) {
    return notHere(segment);
}
HRESULT CQvlMSConfig::RemoveDDESegment(int32_t) {
    return notHere();
}
HRESULT CQvlMSConfig::GetStartDDESegment(int32_t, double* start) {
    return notHere(start);
}
HRESULT CQvlMSConfig::PutStartDDESegment(int32_t, double) {
    return notHere();
}
HRESULT CQvlMSConfig::DDEReserved13(int32_t, int32_t, Variant* value) {
    return notHere(value);
}
HRESULT CQvlMSConfig::DDEReserved14(int32_t) {
    return notHere();
}
HRESULT CQvlMSConfig::DDEReserved15(int32_t) {
    return notHere();
}
HRESULT CQvlMSConfig::DDESetpointDefaultValue(int32_t index, Variant* value) {
    return describe(*configuration_, Kind::DataDependent, index, value,
                    [](const MSParameter& p) { return p.defaultValue; });
}
HRESULT CQvlMSConfig::DDESetpointIndex(const Bstr& name, int32_t* index) {
    return lookUp(*configuration_, Kind::DataDependent, name, index);
}
HRESULT CQvlMSConfig::DDESetpointName(int32_t, Bstr* name) {
    return notHere(name);
}
HRESULT CQvlMSConfig::DDEReserved19(int32_t, int32_t, Variant* value) {
    return notHere(value);
}
HRESULT CQvlMSConfig::DDESetpointResolution(int32_t, double* resolution) {
    return notHere(resolution);
}
HRESULT CQvlMSConfig::DDESetpointConstraints(int32_t index, Variant* constraints) {
    return describe(*configuration_, Kind::DataDependent, index, constraints,
                    [](const MSParameter& p) { return constraintsToVariant(p.constraints); });
}
HRESULT CQvlMSConfig::DDESetpointLabel(int32_t index, Bstr* label) {
    return describe(*configuration_, Kind::DataDependent, index, label,
                    [](const MSParameter& p) { return Bstr(p.label); });
}
HRESULT CQvlMSConfig::DDESetpointMin(int32_t index, double* min) {
    return describe(*configuration_, Kind::DataDependent, index, min,
                    [](const MSParameter& p) { return p.min; });
}
HRESULT CQvlMSConfig::DDESetpointMax(int32_t index, double* max) {
    return describe(*configuration_, Kind::DataDependent, index, max,
                    [](const MSParameter& p) { return p.max; });
}
HRESULT CQvlMSConfig::DDESetpointUnits(int32_t index, Bstr* units) {
    return describe(*configuration_, Kind::DataDependent, index, units,
                    [](const MSParameter& p) { return Bstr(p.units); });
}
HRESULT CQvlMSConfig::DDESetpointType(int32_t index, int32_t* type) {
    return describe(*configuration_, Kind::DataDependent, index, type,
                    [](const MSParameter& p) { return p.type; });
}
HRESULT CQvlMSConfig::DDEFormat(int32_t index, Bstr* format) {
    return describe(*configuration_, Kind::DataDependent, index, format,
                    [](const MSParameter& p) { return Bstr(p.format); });
}
HRESULT CQvlMSConfig::DDESetpointPrintFormat(int32_t index, Bstr* format) {
    return describe(*configuration_, Kind::DataDependent, index, format,
                    [](const MSParameter& p) { return Bstr(p.printFormat); });
}
HRESULT CQvlMSConfig::put_DDEValues(int32_t, int32_t, const Variant&) {
    return notHere();
}
HRESULT CQvlMSConfig::get_DDEValues(int32_t, int32_t, Variant* value) {
    return notHere(value);
}
HRESULT CQvlMSConfig::DDESetpointDescription(int32_t, Bstr* text) {
    return notHere(text);
}
HRESULT CQvlMSConfig::DDESetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) {
    return describe(*configuration_, Kind::DataDependent, index, is,
                    [](const MSParameter& p) { return boolean(p.optimizable); });
}
