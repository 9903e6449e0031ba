// CMarrowick: the driver's COM class, a thin front over the process's one
// data instance. Construction registers the object with the data instance
// (making it for the first object), destruction unregisters it (ending it
// with the last); a module mutex serialises both, so that concurrent
// creations on this free-threaded class never make a second data instance
// (CMarrowick.cpp). It answers the framework's interfaces, IMSControl, the
// parameter interfaces (parameterInterfaces.cpp, most members passed to the
// method object's), the host events on three connection points
// (hostEvents.cpp) and the method object's change notifications that the
// data instance's sink forwards to the first driver object
// (notifyIntercept.cpp). Any thread may call any member; the object's own
// lock (objectLock) guards only its sink lists.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "BrolNotify.h"
#include "IBrolNotifyDevice.h"
#include "Marrowick.h"
#include "QvlMSParameterInterfaces.h"
#include "classRegistry.h"
#include "comObject.h"
#include "connectionPoint.h"
#include "instance/IDriverDataInstance.h"
#include "instance/IDriverObject.h"

// Where driver objects find the process's data instance: the real one
// (CDataInstance) unless a test puts a double in its place. `create` runs
// when the first driver object of the process is made, `destroy` when the
// last one has gone; both under the module mutex.
struct DataInstanceSource {
    std::function<IDriverDataInstance*()> create;
    std::function<void(IDriverDataInstance*)> destroy;
};
// Replaces the source (an empty one restores the real); only while no driver object lives.
void setDataInstanceSource(DataInstanceSource source);
// The process's data instance while a driver object lives, else null.
IDriverDataInstance* driverDataInstance();

const ClassInfo& marrowickClassInfo();

class CDataInstance;

class CMarrowick : public ComObjectRoot,
                   public IBrolDataAccess,
                   public IBrolInstrumentComponent,
                   public IMSControl,
                   public ISupportErrorInfo,
                   public IBrolNotifySink,
                   public IConnectionPointContainer,
                   public IQvlMSSTune,
                   public IQvlMSActuals,
                   public IQvlMSCalibrations,
                   public IQvlMSSetpoints,
                   public IQvlMSSignals,
                   public IQvlMSGeneral,
                   public IQvlMSDataDependentExperiments,
                   public IDriverObject {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IBrolDataAccess>, ComInterface<IDispatch, IBrolDataAccess>,
                      ComInterface<IBrolInstrumentComponent>, ComInterface<IMSControl>,
                      ComInterface<ISupportErrorInfo>, ComInterface<IBrolNotifySink>,
                      ComInterface<IConnectionPointContainer>, ComInterface<IQvlMSSTune>,
                      ComInterface<IQvlMSActuals>, ComInterface<IQvlMSCalibrations>,
                      ComInterface<IQvlMSSetpoints>, ComInterface<IQvlMSSignals>,
                      ComInterface<IQvlMSGeneral>, ComInterface<IQvlMSDataDependentExperiments>>;
    static ComModule& comModule();

    CMarrowick();
    ~CMarrowick() override;
    // The second step of construction (run by the class factory): registers
    // with the data instance; E_ACCESSDENIED for a tenth object, which the
    // factory then releases.
    HRESULT FinalConstruct();
    // The first step of destruction (run at the last release): leaves the
    // data instance, whose worker may call the object until then.
    void FinalRelease();

    // ---- ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

    // ---- IConnectionPointContainer
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // ---- IBrolDataAccess (dataAccess.cpp): Get and Set; the other seven
    // members do nothing, leave their out arguments as they are and answer S_OK.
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

    // ---- IBrolInstrumentComponent (instrumentOperations.cpp), IMSControl (msControl.cpp)
    HRESULT DoOperation(const Bstr& component, int32_t operation, Variant* first, Variant* second,
                        Variant* third, Variant* fourth, int32_t* returnCode) override;
    HRESULT Abort() override;
    HRESULT Reserved9() override;
    HRESULT Reserved10(int32_t, int32_t, int32_t, int32_t, int32_t) override;
    HRESULT LoadMethod(const Bstr& methodPath) override;
    HRESULT SaveMethod(const Bstr& methodPath) override;
    HRESULT PrepareToRun(const Bstr& dataPath) override;
    HRESULT MethodStart() override;
    HRESULT MethodStop() override;
    HRESULT PrintMethod(const Bstr& printPath) override;
    HRESULT get_MethodChanged(int32_t* changed) override;
    HRESULT put_MethodChanged(int32_t changed) override;
    HRESULT get_ControlState(MSControlStates* state) override;
    HRESULT put_ControlState(MSControlStates state) override;
    HRESULT get_RunState(Bstr* state) override;
    HRESULT get_NotReady(int32_t* notReady) override;
    HRESULT put_NotReady(int32_t notReady) override;
    HRESULT get_CalibrateSolution(MSCalibrateSolution* solution) override;
    HRESULT put_CalibrateSolution(MSCalibrateSolution solution) override;
    HRESULT get_LCStreamToMS(int32_t* toMS) override;
    HRESULT put_LCStreamToMS(int32_t toMS) override;
    HRESULT get_FakeFaults(Variant* faults) override;
    HRESULT put_FakeFaults(const Variant& faults) override;
    HRESULT get_MaskFaults(Variant* faults) override;
    HRESULT put_MaskFaults(const Variant& faults) override;
    HRESULT get_APPIUVOn(int32_t* on) override;
    HRESULT put_APPIUVOn(int32_t on) override;
    HRESULT get_NumberOfFindPeaks(int32_t* count) override;
    HRESULT put_NumberOfFindPeaks(int32_t count) override;
    HRESULT SendDDECmd(int32_t command) override;
    HRESULT SendDDESegment(int32_t segment) override;
    HRESULT get_ViewContext(::ViewContext* view) override;
    HRESULT put_ViewContext(::ViewContext view) override;
    HRESULT get_MetadataDescription(Variant* labels) override;
    HRESULT GetNextSpectrum(double* tic, double* currentTimeAsMinutes, int32_t* experimentIndex,
                            Variant* xData, Variant* yData, Variant* metadata, double* startTimeNs,
                            double* endTimeNs) override;
    HRESULT SendTuneProfile(double startMass, int32_t steps, double stepSize, int32_t averages,
                            int32_t scanIndex, double dataStart, double dataEnd) override;
    HRESULT GetNextTuneProfile(Variant* masses, Variant* intensities) override;
    HRESULT get_Accumulate(int32_t* accumulate) override;
    HRESULT put_Accumulate(int32_t accumulate) override;
    HRESULT SendLinkedElements(int32_t controlElement, int32_t isolationWidth,
                               const Variant& linkedElements, const Variant& controlValues,
                               const Variant& linkedValues) override;
    HRESULT get_InstrumentIonSource(InstrumentIonSources* source) override;
    HRESULT put_InstrumentIonSource(InstrumentIonSources source) override;
    HRESULT MaskPullerOffset(VARIANT_BOOL mask) override;
    HRESULT IsDDInOfflineMethodEditorMode(int32_t* offline) override;
    HRESULT get_EnableRTP(int32_t* enable) override;
    HRESULT put_EnableRTP(int32_t enable) override;
    HRESULT get_SlicerRuntime(Variant* runtimes) override;
    HRESULT ResetAutoSlicer() override;

    // ---- IBrolNotifySink: the driver answers the interface it raises; no member has an effect
    HRESULT InitConnection(int32_t a, int32_t b, int32_t c) override;
    HRESULT NotifyCreated(int32_t cookie, const Bstr& location, const Bstr& format,
                          const Variant& value) override;
    HRESULT NotifyDeleted(int32_t cookie, const Bstr& location) override;
    HRESULT NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                          const Variant& value) override;
    HRESULT NotifyMoved(int32_t cookie, const Bstr& oldLocation, const Bstr& newLocation) override;
    HRESULT NotifyExchanged(int32_t cookie, const Bstr& oldLocation,
                            const Bstr& newLocation) override;

    // ---- raisers on the object's own sinks (hostEvents.cpp): each answers
    // the HRESULT of the last sink called, S_OK when none was
    HRESULT Fire_InitConnection(int32_t a, int32_t b, int32_t c);
    HRESULT Fire_NotifyCreated(int32_t cookie, const Bstr& location, const Bstr& format,
                               const Variant& value);
    HRESULT Fire_NotifyDeleted(int32_t cookie, const Bstr& location);
    HRESULT Fire_NotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                               const Variant& value);
    HRESULT Fire_NotifyMoved(int32_t cookie, const Bstr& oldLocation, const Bstr& newLocation);
    HRESULT Fire_NotifyExchanged(int32_t cookie, const Bstr& oldLocation, const Bstr& newLocation);
    // "REG[ACTUAL].OBJ[1].NDR[ENABLED]" on this object's sinks, VT_BOOL.
    void BrolNotifyMSEnabled(int32_t flag);
    // The slot count of the spectra connection point (0 before the first advise).
    size_t NumberOfTOFSpectraEventsConnections() const { return m_SpectraEvents.slotCount(); }

    // ---- IDriverObject: what the data instance calls on its first driver object
    HRESULT NotifyChanged(const Bstr& location, const Bstr& type, const Variant& value) override;
    HRESULT Fire_OnError(IDispatch* report) override;
    HRESULT Fire_OnEvent(IDispatch* report) override;
    HRESULT Fire_SpectrumAsPairs(double tic, double minutes, int32_t experiment, Variant masses,
                                 Variant abundances, Variant metadata) override;
    HRESULT DataAccessGet(const Bstr& location, int32_t element, Variant* value) override;
    HRESULT MyInitConnection(int32_t a, int32_t b, int32_t c) override;
    HRESULT MyNotifyCreated(int32_t cookie, const Bstr& location, const Bstr& format,
                            const Variant& value) override;
    HRESULT MyNotifyDeleted(int32_t cookie, const Bstr& location) override;
    HRESULT MyNotifyChanged(int32_t cookie, const Bstr& location, const Bstr& format,
                            const Variant& value) override;
    HRESULT MyNotifyMoved(int32_t cookie, const Bstr& oldLocation,
                          const Bstr& newLocation) override;
    HRESULT MyNotifyExchanged(int32_t cookie, const Bstr& oldLocation,
                              const Bstr& newLocation) override;
    // Acts on one method-object notification for the data instance
    // (notifyIntercept.cpp); the cookie and format are not read.
    HRESULT MyNotifyIntercept(int32_t cookie, const Bstr& location, const Bstr& format,
                              const Variant& value);

    // ---- parameter interfaces: the members with a body of their own
    HRESULT ActualValue(int32_t index, Variant* value) override;
    HRESULT GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) override;
    HRESULT PutCalibrationCoefficients(int32_t polarity, IUnknown* calculator) override;
    HRESULT InsertTimeSegment(double start, int32_t* ts) override;
    HRESULT AppendScanSegment(int32_t ts) override;
    HRESULT DeleteTimeSegment(int32_t ts) override;
    HRESULT RemoveScanSegment(int32_t ts) override;
    HRESULT PutStartTimeSegment(int32_t ts, double start) override;
    HRESULT GetCurrentTimeSegment(int32_t* ts) override;
    HRESULT PutCurrentTimeSegment(int32_t ts) override;
    HRESULT SetpointMax(int32_t index, double* max) override;
    HRESULT put_SetpointValue(int32_t index, int32_t ts, int32_t ss, const Variant& value) override;
    HRESULT put_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                            int16_t viewContext, const Variant& value) override;
    HRESULT IsConfigurationChanged(VARIANT_BOOL* changed) override;
    HRESULT ApplyMSOption() override;
    HRESULT GetValueFromLocation(const Bstr& location, Variant* value) override;
    HRESULT DDEReserved14(int32_t argument) override;
    HRESULT DDEReserved15(int32_t argument) override;
    HRESULT LoadTuneFromFile(const Bstr& name) override;
    HRESULT SaveTuneToFile(const Bstr& name) override;

    // ---- parameter interfaces: the members passed to the method object's unchanged
    // IQvlMSSTune
    // IQvlMSActuals
    HRESULT NumberOfActuals(int32_t* count) override;
    HRESULT ActualDescription(int32_t index, Bstr* text) override;
    HRESULT ActualIndex(const Bstr& name, int32_t* index) override;
    HRESULT ActualName(int32_t index, Bstr* name) override;
    HRESULT ActualIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) override;
    HRESULT ActualIsValidForSource(int32_t index, const Bstr& source, VARIANT_BOOL* is) override;
    HRESULT ActualReserved13(int32_t index, int32_t argument, Variant* value) override;
    HRESULT ActualIsValidForPolarity(int32_t index, int32_t polarity, VARIANT_BOOL* is) override;
    HRESULT ActualMax(int32_t index, double* max) override;
    HRESULT ActualMin(int32_t index, double* min) override;
    HRESULT ActualLabel(int32_t index, Bstr* label) override;
    HRESULT ActualTolerance(int32_t index, double* tolerance) override;
    HRESULT ActualUnits(int32_t index, Bstr* units) override;
    HRESULT ActualType(int32_t index, int32_t* type) override;
    HRESULT ActualFormat(int32_t index, Bstr* format) override;
    HRESULT ActualPrintFormat(int32_t index, Bstr* format) override;
    // IQvlMSCalibrations
    HRESULT LoadCalibrationFromFile(const Bstr& path) override;
    HRESULT SaveCalibrationToFile(const Bstr& path) override;
    HRESULT NumberOfCalibrationValues(int32_t* count) override;
    HRESULT CalibrationDefaultValue(int32_t index, Variant* value) override;
    HRESULT CalibrationIndex(const Bstr& name, int32_t* index) override;
    HRESULT CalibrationName(int32_t index, Bstr* name) override;
    HRESULT CalibrationLabel(int32_t index, Bstr* label) override;
    HRESULT CalibrationUnits(int32_t index, Bstr* units) override;
    HRESULT GetCalibrationValue(int32_t index, int32_t polarity, Variant* value) override;
    HRESULT PutCalibrationValue(int32_t index, int32_t polarity, const Variant& value) override;
    HRESULT CalibrationType(int32_t index, int32_t* type) override;
    HRESULT CalibrationFormat(int32_t index, Bstr* format) override;
    HRESULT CalibrationPrintFormat(int32_t index, Bstr* format) override;
    HRESULT GetReferenceMasses(int32_t selector, Variant* masses) override;
    HRESULT PutReferenceMasses(int32_t selector, const Variant& masses) override;
    // IQvlMSSetpoints
    HRESULT NumberOfSetpoints(int32_t* count) override;
    HRESULT NumberOfTimeSegments(int32_t* count) override;
    HRESULT NumberOfScanSegments(int32_t ts, int32_t* count) override;
    HRESULT NumberOfMaxExperiments(int32_t* count) override;
    HRESULT GetStartTimeSegment(int32_t ts, double* start) override;
    HRESULT StartTimeSegmentIndex(double start, int32_t* ts) override;
    HRESULT SpecialSetpointIndex(int32_t role, int32_t* index) override;
    HRESULT SetpointDescription(int32_t index, Bstr* text) override;
    HRESULT SetpointDefaultValue(int32_t index, Variant* value) override;
    HRESULT SetpointReserved23(int32_t index, Variant* value) override;
    HRESULT SetpointIndex(const Bstr& name, int32_t* index) override;
    HRESULT SetpointName(int32_t index, Bstr* name) override;
    HRESULT SetpointIsInstrumentCurve(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsValidForSource(int32_t index, const Bstr& source, VARIANT_BOOL* is) override;
    HRESULT SetpointIsValidForSourceType(int32_t index, int32_t sourceType,
                                         VARIANT_BOOL* is) override;
    HRESULT SetpointValidSources(int32_t index, Variant* names) override;
    HRESULT SetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsValidForPolarity(int32_t index, int32_t polarity, VARIANT_BOOL* is) override;
    HRESULT SetpointIsPolarityDependent(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsScanSegmentDependent(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsTimeSegmentDependent(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointIsExcluded(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointPolarityToggle(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointConstraints(int32_t index, Variant* constraints) override;
    HRESULT SetpointIsTuneDependent(int32_t index, VARIANT_BOOL* is) override;
    HRESULT SetpointMin(int32_t index, double* min) override;
    HRESULT SetpointLabel(int32_t index, Bstr* label) override;
    HRESULT SetpointResolution(int32_t index, double* resolution) override;
    HRESULT SetpointReserved43(int32_t index, Variant* value) override;
    HRESULT SetpointUnits(int32_t index, Bstr* units) override;
    HRESULT get_SetpointValue(int32_t index, int32_t ts, int32_t ss, Variant* value) override;
    HRESULT SetpointType(int32_t index, int32_t* type) override;
    HRESULT SetpointFormat(int32_t index, Bstr* format) override;
    HRESULT SetpointPrintFormat(int32_t index, Bstr* format) override;
    HRESULT SetpointHasFPSValues(int32_t index, VARIANT_BOOL* has) override;
    HRESULT get_SetpointValueForViewContext(int32_t index, int32_t ts, int32_t ss,
                                            int16_t viewContext, Variant* value) override;
    // IQvlMSSignals
    HRESULT MaxNumberOfSignals(int32_t* count) override;
    HRESULT SignalNames(Variant* names) override;
    HRESULT PutSignal(int32_t index, IQvlMSSignalObject* signal) override;
    HRESULT GetSignal(int32_t index, IQvlMSSignalObject** signal) override;
    HRESULT GetSignalIndexes(Variant* indexes) override;
    // IQvlMSGeneral
    HRESULT ConfigurationVersion(Bstr* version) override;
    HRESULT SprayChamberNames(Variant* names) override;
    HRESULT MSOptionList(Variant* options) override;
    HRESULT DDEStructureNames(Variant* names) override;
    HRESULT CopyTuneValuesToFPSBanks() override;
    // IQvlMSDataDependentExperiments
    HRESULT NumberOfDDESegments(int32_t* count) override;
    HRESULT NumberOfDDESetpoints(int32_t* count) override;
    HRESULT InsertDDESegment(double start, int32_t* segment) override;
    HRESULT RemoveDDESegment(int32_t segment) override;
    HRESULT GetStartDDESegment(int32_t segment, double* start) override;
    HRESULT PutStartDDESegment(int32_t segment, double start) override;
    HRESULT DDEReserved13(int32_t segment, int32_t index, Variant* value) override;
    HRESULT DDESetpointDefaultValue(int32_t index, Variant* value) override;
    HRESULT DDESetpointIndex(const Bstr& name, int32_t* index) override;
    HRESULT DDESetpointName(int32_t index, Bstr* name) override;
    HRESULT DDEReserved19(int32_t segment, int32_t index, Variant* value) override;
    HRESULT DDESetpointResolution(int32_t index, double* resolution) override;
    HRESULT DDESetpointConstraints(int32_t index, Variant* constraints) override;
    HRESULT DDESetpointLabel(int32_t index, Bstr* label) override;
    HRESULT DDESetpointMin(int32_t index, double* min) override;
    HRESULT DDESetpointMax(int32_t index, double* max) override;
    HRESULT DDESetpointUnits(int32_t index, Bstr* units) override;
    HRESULT DDESetpointType(int32_t index, int32_t* type) override;
    HRESULT DDEFormat(int32_t index, Bstr* format) override;
    HRESULT DDESetpointPrintFormat(int32_t index, Bstr* format) override;
    HRESULT put_DDEValues(int32_t segment, int32_t index, const Variant& value) override;
    HRESULT get_DDEValues(int32_t segment, int32_t index, Variant* value) override;
    HRESULT DDESetpointDescription(int32_t index, Bstr* text) override;
    HRESULT DDESetpointIsOptimizable(int32_t index, VARIANT_BOOL* is) override;

    // ---- data access: the capability tables (capabilityTables.cpp) and the
    // link-address write (dataAccess.cpp). A table request names a header
    // (row -1) or a cell (row from 1) and finds `value` VT_EMPTY.
    HRESULT GetActualCap(int32_t row, const std::string& name, Variant* value);
    HRESULT GetMSOptimCap(int32_t row, const std::string& name, Variant* value);
    // Reconnects to the instrument at the address, learns its model and goes
    // offline; E_FAIL ("Device Error" box, message 8714) when it cannot be reached.
    HRESULT SetLinkAddress(CDataInstance& instance, const Bstr& address);

  private:
    // The two puts of SetpointValue; viewContext < 0 for the put without one.
    HRESULT putSetpointValue(int32_t index, int32_t ts, int32_t ss, int32_t viewContext,
                             const Variant& value);
    HRESULT putPolarity(int32_t index, int32_t ts, int32_t ss, int32_t viewContext,
                        const Variant& value);
    // The setpoint's index in the method (-1 when it has none).
    int32_t setpointIndex(const char* name) const;
    HRESULT readSetpoint(const char* name, int32_t ts, int32_t ss, Variant* value) const;
    HRESULT writeSetpoint(const char* name, int32_t ts, int32_t ss, const Variant& value) const;
    // NewTimeSegment for every time segment during a prepared or running run, else for ts.
    void newTimeSegments(int32_t ts, bool everyOneInRun);
    void followUp(int32_t index, int32_t ts, const Variant& value);
    void fastPolarityForAcquisition(const Variant& value);
    void sheathGasInterlock(const std::string& name, int32_t ts, const Variant& value);

    IDriverDataInstance* m_pDataInstance = nullptr;
    bool m_bRegistered = false;
    ComPtr<IQvlMSSp> m_pSp;
    ComPtr<IQvlMSSetpoints> m_pSetpoints;
    ComPtr<IQvlMSGeneral> m_pGeneral;
    ComPtr<IQvlMSActuals> m_pActuals;
    ComPtr<IQvlMSCalibrations> m_pCalibrations;
    ComPtr<IQvlMSDataDependentExperiments> m_pDDE;
    ComPtr<IQvlMSSignals> m_pSignals;
    ComPtr<IQvlMSSTune> m_pTune;
    std::atomic<int32_t> m_nOfflineMethodEditor{0};

    ConnectionPoint<IMSSpectraEvents> m_SpectraEvents;
    ConnectionPoint<IBrolNotifySink> m_NotifySinks;
    ConnectionPoint<IBrolNotifyDevice> m_DeviceSinks;
};
