// CQvlMSSp: the method and setpoint object (class QvlMSSp). It holds three
// methods (the acquisition method, the tune setpoints and the calibration
// values), answers the parameter interfaces from them, and passes every
// descriptive question (names, limits, units, types, formats, defaults,
// dependencies) on to the instrument configuration server, of which it keeps
// six interfaces. Free-threaded. Two locks: the data lock guards the three
// methods; the object's COM lock guards the connected change sinks. The data
// lock is never taken while the COM lock is held.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "BrolNotify.h"
#include "CQvlMSMethod.h"
#include "QvlMSConfiguration.h"
#include "QvlMSParameterInterfaces.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "criticalSection.h"
#include "forwardedMembers.h"
#include "structuredStorage.h"

// Roles of the special setpoint indexes the object reads from the configuration.
enum SpecialSetpointRole : int32_t {
    kRoleAcquisitionPolarity = 0,
    kRoleAcquisitionPolarityCompanion = 1,
    kRoleAcquisitionPolaritySwitch = 2,
    kRoleTunePolarity = 3,
    kRoleTuneFileSkipped = 4,
    kRoleTunePolaritySwitch = 5,
};

class CTraceScope;

class CQvlMSSp : public ComObjectRoot,
                 public IQvlMSSp,
                 public ISupportErrorInfo,
                 public IQvlMSCalibrations,
                 public IQvlMSActuals,
                 public IQvlMSSetpoints,
                 public IQvlMSGeneral,
                 public IQvlMSDateTime,
                 public IQvlMSSignals,
                 public IQvlMSSTune,
                 public IPersistStorage,
                 public IBrolDataAccess,
                 public IConnectionPointContainer,
                 public IQvlMSDataDependentExperiments {
  public:
    using Interfaces = ComInterfaces<
        ComInterface<IQvlMSSp>, ComInterface<IDispatch, IQvlMSSp>, ComInterface<ISupportErrorInfo>,
        ComInterface<IQvlMSCalibrations>, ComInterface<IQvlMSActuals>,
        ComInterface<IQvlMSSetpoints>, ComInterface<IQvlMSGeneral>, ComInterface<IQvlMSDateTime>,
        ComInterface<IQvlMSSignals>, ComInterface<IQvlMSSTune>, ComInterface<IPersistStorage>,
        ComInterface<IBrolDataAccess>, ComInterface<IConnectionPointContainer>,
        ComInterface<IQvlMSDataDependentExperiments>>;
    static ComModule& comModule();

    CQvlMSSp();
    ~CQvlMSSp() override;

    // --- the class's own operations (no interface carries them)
    // Hands values to the data-dependent structure table, which keeps none.
    HRESULT PutDDEStructureValues(const Bstr& structureName, const Variant& values);
    // The acquisition method's index of a setpoint name (E_NOTIMPL for a null result).
    HRESULT ParameterIndexFromName(const Bstr& name, int32_t* index);

    // The road of every setpoint value: viewContext is VT_EMPTY (the tune
    // view) or a 16-bit view context (0 acquisition, any other value tune).
    HRESULT GetSetpointValue(int32_t index, int32_t ts, int32_t ss, const Variant& viewContext,
                             Variant* value);
    HRESULT PutSetpointValue(int32_t index, int32_t ts, int32_t ss, const Variant& viewContext,
                             const Variant& value);

    // The tune and calibration twins of IPersistStorage (the class's own
    // table), and the stream writers and readers of the three kinds.
    HRESULT InitNewTune(IStorage* storage);
    HRESULT IsTuneDirty();
    HRESULT LoadTune(IStorage* storage);
    HRESULT SaveTune(IStorage* storage, bool sameAsLoad);
    HRESULT SaveTuneCompleted(IStorage* storage);
    HRESULT HandsOffTuneStorage();
    HRESULT InitNewCalibration(IStorage* storage);
    HRESULT HandsOffCalibrationStorage();
    HRESULT LoadCalibration(IStorage* storage);
    HRESULT SaveCalibration(IStorage* storage, bool sameAsLoad);
    HRESULT SaveCalibrationCompleted(IStorage* storage);
    HRESULT SaveParameters(IStream* stream);
    HRESULT SaveTuneParameters(IStream* stream);
    HRESULT SaveCalibrationParameters(IStream* stream);

    // --- for the object's own code and its tests
    int32_t specialIndex(int32_t role) const { return specialIndexes_[static_cast<size_t>(role)]; }
    std::array<int32_t, 3> configurationVersion() const { return version_; }
    int32_t currentTimeSegment() const { return currentTimeSegment_; }
    CriticalSection& dataLock() { return dataLock_; }
    // The methods; touch them only under the data lock.
    CQvlMSMethod* acquisitionMethod() const { return acquisition_.get(); }
    CQvlMSMethod* tuneMethod() const { return tune_.get(); }
    CQvlMSMethod* calibrationMethod() const { return calibration_.get(); }

    // IQvlMSSp
    HRESULT CopyMethod(IQvlMSSp* source) override;
    HRESULT SaveMethod(const Bstr& fileName) override;
    HRESULT LoadMethod(const Bstr& fileName) override;

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

#define PENDROWE_DECLARE_FORWARDER(Itf, Member, params, args, result)                              \
    HRESULT Member params override;
    PENDROWE_FORWARDED_MEMBERS(PENDROWE_DECLARE_FORWARDER)
#undef PENDROWE_DECLARE_FORWARDER

    // IQvlMSSetpoints, the members the object answers itself
    HRESULT NumberOfTimeSegments(int32_t* count) override;
    HRESULT NumberOfScanSegments(int32_t ts, int32_t* count) override;
    HRESULT InsertTimeSegment(double start, int32_t* ts) override;
    HRESULT AppendScanSegment(int32_t ts) override;
    HRESULT DeleteTimeSegment(int32_t ts) override;
    HRESULT RemoveScanSegment(int32_t ts) override;
    HRESULT GetStartTimeSegment(int32_t ts, double* start) override;
    HRESULT PutStartTimeSegment(int32_t ts, double start) override;
    HRESULT StartTimeSegmentIndex(double start, int32_t* ts) override;
    HRESULT GetCurrentTimeSegment(int32_t* ts) override;
    HRESULT PutCurrentTimeSegment(int32_t ts) override;
    HRESULT SetpointReserved23(int32_t index, Variant* value) override;
    HRESULT SetpointReserved43(int32_t index, Variant* value) override;
    HRESULT get_SetpointValue(int32_t index, int32_t ts, int32_t ss, Variant* value) override;
    HRESULT put_SetpointValue(int32_t index, int32_t ts, int32_t ss, const Variant& value) override;
    HRESULT get_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                            int16_t viewContext, Variant* value) override;
    HRESULT put_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                            int16_t viewContext, const Variant& value) override;

    // IQvlMSActuals
    HRESULT ActualReserved13(int32_t index, int32_t argument, Variant* value) override;

    // IQvlMSCalibrations
    HRESULT LoadCalibrationFromFile(const Bstr& path) override;
    HRESULT SaveCalibrationToFile(const Bstr& path) override;
    HRESULT GetCalibrationValue(int32_t index, int32_t polarity, Variant* value) override;
    HRESULT PutCalibrationValue(int32_t index, int32_t polarity, const Variant& value) override;
    HRESULT GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) override;
    HRESULT PutCalibrationCoefficients(int32_t polarity, IUnknown* calculator) override;
    HRESULT GetReferenceMasses(int32_t selector, Variant* masses) override;
    HRESULT PutReferenceMasses(int32_t selector, const Variant& masses) override;

    // IQvlMSSignals
    HRESULT PutSignal(int32_t index, IQvlMSSignalObject* signal) override;
    HRESULT GetSignal(int32_t index, IQvlMSSignalObject** signal) override;
    HRESULT GetSignalIndexes(Variant* indexes) override;

    // IQvlMSGeneral
    HRESULT IsConfigurationChanged(VARIANT_BOOL* changed) override;
    HRESULT ApplyMSOption() override;
    HRESULT CopyTuneValuesToFPSBanks() override;

    // IQvlMSSTune
    HRESULT LoadTuneFromFile(const Bstr& path) override;
    HRESULT SaveTuneToFile(const Bstr& path) override;

    // IQvlMSDateTime
    HRESULT GetDateAndTime(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                           int32_t* minute, int32_t* second) override;
    HRESULT PutDateAndTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                           int32_t second) override;

    // IQvlMSDataDependentExperiments
    HRESULT NumberOfDDESegments(int32_t* count) override;
    HRESULT InsertDDESegment(double start, int32_t* segment) override;
    HRESULT RemoveDDESegment(int32_t segment) override;
    HRESULT GetStartDDESegment(int32_t segment, double* start) override;
    HRESULT PutStartDDESegment(int32_t segment, double start) override;
    HRESULT DDEReserved13(int32_t segment, int32_t index, Variant* value) override;
    HRESULT DDEReserved14(int32_t argument) override;
    HRESULT DDEReserved15(int32_t argument) override;
    HRESULT DDEReserved19(int32_t segment, int32_t index, Variant* value) override;
    HRESULT put_DDEValues(int32_t segment, int32_t index, const Variant& value) override;
    HRESULT get_DDEValues(int32_t segment, int32_t index, Variant* value) override;

    // IPersistStorage
    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT IsDirty() override;
    HRESULT InitNew(IStorage* storage) override;
    HRESULT Load(IStorage* storage) override;
    HRESULT Save(IStorage* storage, bool sameAsLoad) override;
    HRESULT SaveCompleted(IStorage* storage) override;
    HRESULT HandsOffStorage() override;

    // IBrolDataAccess: Get answers; Set, Add and Delete store nothing; the
    // four questions about a location's structure and GetSubStructureType
    // answer E_POINTER for a null result, else S_OK without writing it.
    HRESULT Get(const Bstr& location, int32_t element, Variant* value) override;
    HRESULT Set(const Bstr& location, int32_t element, const Variant& value) override;
    HRESULT Add(const Bstr& location, int32_t element, const Bstr& format,
                const Variant& value) override;
    HRESULT Delete(const Bstr& location, int32_t element) override;
    HRESULT LocKeywords(const Bstr& location, Variant* keywords) override;
    HRESULT Formats(const Bstr& location, Variant* formats) override;
    HRESULT SubStructureTypes(const Bstr& location, Variant* types) override;
    HRESULT GetSubStructureType(const Bstr& location, int32_t element, Bstr* type) override;
    HRESULT GetSubStructureDescription(const Bstr& type, Bstr* description) override;

    // IConnectionPointContainer
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  private:
    // Trace levels of the object's scopes that its source files share.
    static constexpr int32_t kValueLevel = 3;
    static constexpr int32_t kSegmentLevel = 5;
    static constexpr int32_t kWrapperLevel = 9;

    enum PersistKind : size_t { kPersistMethod = 0, kPersistTune = 1, kPersistCalibration = 2 };
    // The storage and stream held between the persistence calls of a kind.
    struct Held {
        ComPtr<IStorage> storage;
        ComPtr<IStream> stream;
    };
    HRESULT initNew(PersistKind kind, IStorage* storage);
    HRESULT load(PersistKind kind, IStorage* storage);
    HRESULT save(PersistKind kind, IStorage* storage, bool sameAsLoad);
    HRESULT saveCompleted(PersistKind kind, IStorage* storage);
    HRESULT handsOff(PersistKind kind);
    HRESULT writeStream(PersistKind kind, IStream* stream);
    HRESULT readStream(PersistKind kind, IStorage* storage);
    HRESULT loadParameters(IStorage* storage);
    HRESULT loadTuneParameters(IStorage* storage);
    HRESULT loadCalibrationParameters(IStorage* storage);
    HRESULT saveToFile(PersistKind kind, const Bstr& fileName);
    HRESULT loadFromFile(PersistKind kind, const Bstr& fileName);
    void BrolNofityLoadTuneParameters(const std::string& name);
    void BrolNotifyCoefficientsChangedChanged();

    template <class I>
    I* configuration() const;
    // The tune bank of a tune-dependent setpoint; under the data lock.
    HRESULT polarityBank(int32_t index, int32_t ts, int32_t ss, bool tuneView, bool hasFPS,
                         int32_t* bank);
    HRESULT insertSegment(CQvlMSMethod::Segments which, double start, int32_t* index,
                          bool* created);
    HRESULT removeSegment(CQvlMSMethod::Segments which, int32_t i);
    HRESULT putStartSegment(CQvlMSMethod::Segments which, int32_t i, double start);

    // Notifiers: each fires one location word on every connected sink,
    // with no lock held.
    HRESULT fire(const std::string& location, const Variant& value);
    enum class NotifyTrace { Value, Number, Bare };
    void notify(const char* scopeName, const std::string& location, const Variant& value,
                NotifyTrace trace);
    void BrolNotifyParameterChanged(int32_t index, int32_t ts, int32_t ss, const Variant& value);
    void BrolNotifyTimeSegmentCreated(int32_t ts, double start);
    void BrolNotifyTimeSegmentDeleted(int32_t ts);
    void BrolNotifyNewMethod();
    void BrolNotifyChromatogramChanged(int32_t index);
    void BrolNotifyChromatogramDelete(int32_t index);
    void BrolNotifyChromatogramCreated(int32_t index);
    void BrolNotifyDDEValueChanged(int32_t segment, int32_t index, const Variant& value);
    void BrolNotifyStartTimeSegmentChanged(int32_t ts, double start);
    void BrolNotifyScanSegmentCreated(int32_t ts, int32_t count);
    void BrolNotifyScanSegmentDeleted(int32_t ts);
    HRESULT answerModel(CTraceScope& scope, const std::string& location, Variant* value);

    // The configuration server's interfaces (construction fills them).
    ComPtr<IQvlMSSetpoints> setpoints_;
    ComPtr<IQvlMSActuals> actuals_;
    ComPtr<IQvlMSCalibrations> calibrations_;
    ComPtr<IQvlMSGeneral> general_;
    ComPtr<IQvlMSSignals> signals_;
    ComPtr<IQvlMSDataDependentExperiments> dataDependent_;
    std::unique_ptr<CQvlMSMethod> acquisition_;
    std::unique_ptr<CQvlMSMethod> tune_;
    std::unique_ptr<CQvlMSMethod> calibration_;
    CriticalSection dataLock_;
    // The least distance, in minutes, between the start times of two
    // neighbouring time segments or data-dependent segments.
    double minimumStartTimeGap_ = 0.0999;
    std::atomic<int32_t> currentTimeSegment_{0};
    std::array<int32_t, kSpecialSetpointRoles> specialIndexes_{-1, -1, -1, -1, -1, -1};
    std::array<int32_t, 3> version_{0, 0, 0}; // major, minor, build
    std::array<Held, 3> held_;
    ConnectionPoint<IBrolNotifySink> notifySink_;
};
