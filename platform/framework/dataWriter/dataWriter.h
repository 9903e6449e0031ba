// The data writer: one run file per opened data path (runFile.h), filled
// from the components of dataWriterComponents.h in the order a driver calls:
// open, BeginWritingData, declare the actuals, time segments, scans, periodic
// actuals and calibrations, close. After a successful close the run is
// exported to mzML in the background (mzmlExport.h).
#pragma once

#include <cstdint>
#include <memory>

#include "dataWriterComponents.h"

struct IDataWriter : IUnknown {
    static constexpr IID iid = makeGuid("{CDE15C18-5EAB-4A98-980D-B0CD82F21872}");
    // dataPath names the run's folder; scanDescriptionPath the scan description file.
    virtual HRESULT OpenDataFile(const Bstr& dataPath, const Bstr& scanDescriptionPath) = 0;
    virtual HRESULT BeginWritingData(IDeviceInformation* device, IScanHeader* header,
                                     VARIANT_BOOL referenceCorrection) = 0;
    // ids: a VT_I4 array of the declared actual ids in file order; names: VT_BSTR.
    virtual HRESULT DeclareActuals(const Bstr& definitionsPath, SafeArray* ids,
                                   SafeArray* names) = 0;
    virtual HRESULT AddTimeSegment(ITimeSegmentComponent* segment) = 0;
    virtual HRESULT UpdateTimeSegment(int32_t id, int32_t scans, double endMinutes,
                                      int32_t state) = 0;
    virtual HRESULT EndTimeSegment(int32_t id, int32_t scans, double endMinutes, int32_t state) = 0;
    virtual HRESULT WriteScan(IBinaryData* data, IScanRecordComponent* record) = 0;
    // actuals: VT_UNKNOWN array of IActualsInformation; the first count are written.
    virtual HRESULT WritePeriodicActuals(const SafeArray& actuals, int32_t count) = 0;
    virtual HRESULT WriteScanCalibration(int32_t scanId, ICalibrationCoefficients* cal) = 0;
    virtual HRESULT Close() = 0;
    // Why the data file failed, in words ("no space left on the device
    // holding ..."): S_OK with the reason once the writer has failed (its
    // open, or a write, after which every call fails and the run in the file
    // is closed as aborted with that reason), else S_FALSE and empty.
    virtual HRESULT FailureReason(Bstr* reason) = 0;
};

struct IBaseDataWriter : IUnknown {
    static constexpr IID iid = makeGuid("{A60EF300-1B0E-4DD0-AB7D-0827736A9BEE}");
    virtual HRESULT WriteDefaultCalibration(ICalibrationCoefficients* cal, int32_t* id) = 0;
};

inline constexpr CLSID CLSID_TessikDataWriter = makeGuid("{17D731C4-2A77-4545-B1C3-4389579F60DF}");

// Waits until every export started by a close has ended (tests, tools).
void waitForDataWriterExports();
