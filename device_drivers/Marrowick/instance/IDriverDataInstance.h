// What the driver's COM class (CMarrowick) calls on the process's data
// instance: the client list, the method object's interfaces, the segment
// and time-segment operations, the tune file and calibration members, and
// the follow-ups of the method object's change notifications. CDataInstance
// implements it; unit tests of the driver class put a recording double in
// its place. Every member takes the data instance's own lock where its state
// needs it; the caller holds no lock.
#pragma once

#include <cstdint>
#include <string>

#include "QvlMSParameterInterfaces.h"
#include "bstr.h"
#include "comPtr.h"
#include "comVariant.h"
#include "instance/IDriverObject.h"

// The kinds of the delayed events UpdateTimeEvents starts.
inline constexpr int32_t kEventFlushLines = 1;
inline constexpr int32_t kEventPolarityChange = 2;
inline constexpr int32_t kEventAppiLamp = 3;

// The method and setpoint object's interfaces that the data instance holds
// (all null while it could not be made).
struct MethodObjectInterfaces {
    ComPtr<IQvlMSSp> sp;
    ComPtr<IQvlMSSetpoints> setpoints;
    ComPtr<IQvlMSGeneral> general;
    ComPtr<IQvlMSActuals> actuals;
    ComPtr<IQvlMSCalibrations> calibrations;
    ComPtr<IQvlMSDataDependentExperiments> dde;
    ComPtr<IQvlMSSignals> signals;
    ComPtr<IQvlMSSTune> tune;
};

class IDriverDataInstance {
  public:
    virtual ~IDriverDataInstance() = default;

    // --- clients
    // E_ACCESSDENIED (message 8220) when 9 are registered; the first runs start-up.
    virtual HRESULT AddClient(IDriverObject* driver) = 0;
    // The last one removed runs the teardown.
    virtual HRESULT DeleteClient(IDriverObject* driver) = 0;
    virtual int32_t ClientCount() const = 0;
    // The client of that number, its calls counted while the ClientRef lives.
    virtual ClientRef FindClient(int32_t tag) const = 0;
    virtual MethodObjectInterfaces MethodInterfaces() const = 0;

    // --- parameter interfaces
    virtual HRESULT ActualValueFromKeelboard(int32_t actualIndex, Variant* value) = 0;
    virtual HRESULT GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) = 0;
    virtual HRESULT PutCalibrationCoefficients(int32_t polarity, IUnknown* calculator) = 0;
    virtual HRESULT AddTimeSegment(double startMinutes, int32_t* index) = 0;
    virtual HRESULT AddScanSegment(int32_t ts) = 0;
    virtual HRESULT DeleteTimeSegment(int32_t index) = 0;
    virtual HRESULT DeleteScanSegment(int32_t ts) = 0;
    virtual HRESULT PutStartTimeSegment(int32_t index, double startMinutes) = 0;
    virtual HRESULT GetCurrentTimeSegment(int32_t* ts) = 0;
    virtual HRESULT PutCurrentTimeSegment(int32_t index) = 0;
    virtual HRESULT LoadTuneFileName(const Variant& name) = 0;
    // The tune folder, ending in the folder separator.
    virtual std::string TuneFolder() const = 0;
    // The time-to-mass tables take the bin width of these setpoints.
    virtual HRESULT TimeToMassUpdateBinWidth(IQvlMSSetpoints* setpoints) = 0;
    virtual bool UpdateNotReadyStates(int32_t bit, int32_t set) = 0;
    virtual void SetTransientLength(int16_t setting) = 0;
    virtual HRESULT ReadParmsArray(int32_t lenOfTrans) = 0;
    virtual HRESULT UpdateNumberOfDataPoints(int32_t samplingSetting) = 0;
    virtual HRESULT NotifyMassRangeChanged() = 0;

    // --- follow-ups of the method object's changes
    virtual HRESULT UpdateChromatogramIndex(int32_t slot) = 0;
    virtual HRESULT UpdateNewChromatogramIndex(int32_t slot) = 0;
    virtual HRESULT DeleteChromatogramIndex(int32_t slot) = 0;
    virtual HRESULT NewTimeSegment(int32_t ts) = 0;
    virtual HRESULT NewTimeSegment() = 0;
    // The parameters-changed flag: requests wait for the worker.
    virtual void SetParametersChanged() = 0;
    virtual bool RunPreparedOrRunning() const = 0;
    virtual int32_t CurrentTimeSegment() const = 0;
    virtual int32_t ViewContext() const = 0;
    virtual bool IsQTof() const = 0;
    virtual bool HasCommDrv() const = 0;
    virtual HRESULT UpdateCentroidThresholds(int32_t ts) = 0;
    virtual HRESULT UpdateIonSource() = 0;
    virtual HRESULT UpdateStorageMode() = 0;
    virtual HRESULT UpdateCalibrationCoefficients(int32_t polarity) = 0;
    virtual HRESULT UpdateDDEForTimeSegment(int32_t ts) = 0;
    virtual void UpdateMSMSMode() = 0;
    virtual HRESULT UpdateStopTime() = 0;
    virtual HRESULT UpdateBinWidth() = 0;
    virtual HRESULT WriteParmsArray(int32_t scalarIndex) = 0;
    virtual HRESULT SwitchAllCalibrationCoefficients(int32_t flag) = 0;
    virtual void UpdateFastPolarityState() = 0;
    // One of the kEvent kinds above.
    virtual HRESULT UpdateTimeEvents(int32_t kind) = 0;
    virtual HRESULT UpdateNewMethod() = 0;
    // CMinMaxRangeDisplay::PutTimeSegment.
    virtual HRESULT DisplayRangePutTimeSegment(int32_t ts) = 0;
    virtual void ResetIsolationWidthTableSent() = 0;
    virtual void ResetLens2RFTableSent() = 0;
    virtual void ResetLens2DCTableSent() = 0;
    // CQTofCommDrv::SendSlicerRunTimes through the firmware link.
    virtual HRESULT SendSlicerRunTimes(int32_t reset) = 0;
    // The fast-polarity flags: for tuning, for acquisition.
    virtual int32_t TuneFastPolarity() const = 0;
    virtual void SetTuneFastPolarity(int32_t on) = 0;
    virtual int32_t AcquisitionFastPolarity() const = 0;
    virtual void SetAcquisitionFastPolarity(int32_t on) = 0;
    virtual void SetTunePolarity(int16_t polarity) = 0;
};
