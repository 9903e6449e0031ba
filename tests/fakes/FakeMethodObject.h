// A method and setpoint object for tests of its clients. Its parameter
// catalogue is the shipped instrument configuration (names, types,
// dependence flags, limits, texts, defaults), answered by the configuration
// server it derives from; it holds values per parameter, time segment, scan
// segment and view context, calibration values per polarity, reference
// masses, data-dependent values, segments and signals, records tune, method
// and calibration file calls, and raises IBrolNotifySink for each change
// ("ParameterValueFromIndex(%d,%d,%d)", "Coefficients", "ParameterAllValues").
// Any member it answers itself can be made to fail by slot, and the members
// that take a parameter by slot and parameter name. Every call it answers
// is recorded as "Interface.slot(arguments)". A mutex guards its state.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "BrolNotify.h"
#include "QvlMSConfig.h"
#include "QvlMSParameterInterfaces.h"
#include "classRegistry.h"
#include "connectionPoint.h"
#include "safeArray.h"

class CFakeMethodObject : public CQvlMSConfig,
                          public IQvlMSSp,
                          public IQvlMSSTune,
                          public BrolDataAccessGetSet,
                          public IConnectionPointContainer {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IQvlMSSp>, ComInterface<IDispatch, IQvlMSSp>,
                      ComInterface<IQvlMSSetpoints>, ComInterface<IQvlMSGeneral>,
                      ComInterface<IQvlMSActuals>, ComInterface<IQvlMSCalibrations>,
                      ComInterface<IQvlMSDataDependentExperiments>, ComInterface<IQvlMSSignals>,
                      ComInterface<IQvlMSSTune>, ComInterface<IBrolDataAccess>,
                      ComInterface<IConnectionPointContainer>>;

    CFakeMethodObject();

    // --- scripting
    // The member at `slot` of the interface answers `hr` (for every argument).
    void failSlot(const IID& itf, int32_t slot, HRESULT hr);
    // The member at `slot` of IQvlMSSetpoints answers `hr` for the setpoint of
    // that name (SetpointIndex: when asked for the name).
    void failSetpoint(int32_t slot, const std::string& name, HRESULT hr);
    // LoadTuneFromFile of that path answers `hr` (a tune file that is damaged).
    void failTuneFile(const std::string& path, HRESULT hr);
    // SetpointDefaultValue of the setpoint of that name answers `value`.
    void overrideDefault(const std::string& name, const Variant& value);
    std::vector<std::string> calls() const;
    size_t callCount(const std::string& prefix) const;
    int32_t indexOf(const std::string& setpointName) const;
    size_t sinkCount() const { return notify_.slotCount(); }
    // Raises NotifyChanged(location, "VARIANT", value) on the sinks.
    HRESULT notify(const std::string& location, const Variant& value);

    // IQvlMSSp
    HRESULT CopyMethod(IQvlMSSp* source) override;
    HRESULT SaveMethod(const Bstr& fileName) override;
    HRESULT LoadMethod(const Bstr& fileName) override;
    // IQvlMSSTune
    HRESULT LoadTuneFromFile(const Bstr& path) override;
    HRESULT SaveTuneToFile(const Bstr& path) override;
    // IBrolDataAccess
    HRESULT Get(const Bstr& location, int32_t element, Variant* value) override;
    HRESULT Set(const Bstr& location, int32_t element, const Variant& value) override;
    // IConnectionPointContainer
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // IQvlMSSetpoints: segments and values
    HRESULT NumberOfTimeSegments(int32_t* count) override;
    HRESULT NumberOfScanSegments(int32_t ts, int32_t* count) override;
    HRESULT InsertTimeSegment(double start, int32_t* ts) override;
    HRESULT AppendScanSegment(int32_t ts) override;
    HRESULT DeleteTimeSegment(int32_t ts) override;
    HRESULT RemoveScanSegment(int32_t ts) override;
    HRESULT GetStartTimeSegment(int32_t ts, double* start) override;
    HRESULT PutStartTimeSegment(int32_t ts, double start) override;
    HRESULT GetCurrentTimeSegment(int32_t* ts) override;
    HRESULT SetpointIndex(const Bstr& name, int32_t* index) override;
    HRESULT SetpointDefaultValue(int32_t index, Variant* value) override;
    HRESULT SetpointIsScanSegmentDependent(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsTimeSegmentDependent(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsTuneDependent(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointMax(int32_t index, double* max) override;
    HRESULT SetpointType(int32_t index, int32_t* type) override;
    HRESULT get_SetpointValue(int32_t index, int32_t ts, int32_t ss, Variant* value) override;
    HRESULT put_SetpointValue(int32_t index, int32_t ts, int32_t ss, const Variant& value) override;
    HRESULT get_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                            int16_t viewContext, Variant* value) override;
    HRESULT put_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                            int16_t viewContext, const Variant& value) override;
    // IQvlMSCalibrations
    HRESULT LoadCalibrationFromFile(const Bstr& path) override;
    HRESULT SaveCalibrationToFile(const Bstr& path) override;
    HRESULT GetCalibrationValue(int32_t index, int32_t polarity, Variant* value) override;
    HRESULT PutCalibrationValue(int32_t index, int32_t polarity, const Variant& value) override;
    HRESULT GetReferenceMasses(int32_t selector, Variant* masses) override;
    HRESULT PutReferenceMasses(int32_t selector, const Variant& masses) override;
    // IQvlMSGeneral
    HRESULT ApplyMSOption() override;
    // IQvlMSSignals
    HRESULT PutSignal(int32_t index, IQvlMSSignalObject* signal) override;
    HRESULT GetSignal(int32_t index, IQvlMSSignalObject** signal) override;
    HRESULT GetSignalIndexes(Variant* indexes) override;
    // IQvlMSDataDependentExperiments
    HRESULT NumberOfDDESegments(int32_t* count) override;
    HRESULT InsertDDESegment(double start, int32_t* segment) override;
    HRESULT RemoveDDESegment(int32_t segment) override;
    HRESULT PutStartDDESegment(int32_t segment, double start) override;
    HRESULT put_DDEValues(int32_t segment, int32_t index, const Variant& value) override;
    HRESULT get_DDEValues(int32_t segment, int32_t index, Variant* value) override;

  private:
    // Records the call; true with *hr when a failure is scripted for it.
    bool scripted(const IID& itf, int32_t slot, int32_t index, const std::string& arguments,
                  HRESULT* hr);
    using ValueKey = std::tuple<int32_t, int32_t, int32_t, int16_t>;
    ValueKey keyOf(int32_t index, int32_t ts, int32_t ss, int16_t view) const;
    HRESULT putValue(int32_t index, int32_t ts, int32_t ss, int16_t view, const Variant& value);

    mutable std::mutex mutex_;
    ConnectionPoint<IBrolNotifySink> notify_;
    std::vector<std::string> calls_;
    std::map<std::tuple<std::string, int32_t, int32_t>, HRESULT> failures_; // itf, slot, index
    std::map<std::string, HRESULT> nameFailures_;                           // SetpointIndex by name
    std::map<std::string, HRESULT> tuneFileFailures_;                       // by path
    std::map<int32_t, Variant> defaults_;                                   // by setpoint index
    std::map<ValueKey, Variant> values_;
    std::map<std::pair<int32_t, int32_t>, Variant> calibration_; // index, polarity
    Variant referenceMasses_[2];
    std::vector<double> timeSegments_{0.0};
    std::vector<int32_t> scanSegments_{1};
    std::vector<double> ddeSegments_;
    std::map<std::pair<int32_t, int32_t>, Variant> ddeValues_;
    std::map<int32_t, ComPtr<IQvlMSSignalObject>> signals_;
    std::map<std::string, Variant> locations_;
};

// Registers the fake under the method object's class id while it lives and
// keeps the objects it made.
class FakeMethodObjectClass {
  public:
    FakeMethodObjectClass();
    ~FakeMethodObjectClass();
    FakeMethodObjectClass(const FakeMethodObjectClass&) = delete;
    FakeMethodObjectClass& operator=(const FakeMethodObjectClass&) = delete;

    // The last object made (null before the first creation).
    ComPtr<CFakeMethodObject> last() const;
    size_t created() const;
    // A step to run on every new object before it is handed out.
    void onCreate(std::function<void(CFakeMethodObject&)> step);

  private:
    class Factory;
    ComPtr<Factory> factory_;
    ClassRegistry::Cookie cookie_ = 0;
};

// A class factory that refuses every creation with `hr` (a component that
// cannot be created), registered while it lives.
class FailingClass {
  public:
    FailingClass(const CLSID& clsid, HRESULT hr);
    ~FailingClass();
    FailingClass(const FailingClass&) = delete;
    FailingClass& operator=(const FailingClass&) = delete;

  private:
    ClassRegistry::Cookie cookie_ = 0;
};
