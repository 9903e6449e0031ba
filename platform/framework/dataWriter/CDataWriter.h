// The data writer component (IDataWriter, IBaseDataWriter) on a run file.
// Calls come from one thread at a time (the driver's worker); the run file's
// own thread does the writing (runFile.h).
#pragma once

#include <memory>
#include <string>

#include "dataWriter.h"
#include "runFile.h"

// Reads an actual-definition file: <ActualDefinitions><Actual id="" name=""
// unit=""/>...; E_INVALIDARG for an id outside the 385-word readback block
// (0 to 384), a repeated id or a file that is no such document.
HRESULT readActualDefinitions(const std::string& path, std::vector<ActualDefinition>* out);

// The settings of new run files in this process (the benchmark picks the codec).
RunFileSettings& dataWriterRunFileSettings();

class CDataWriter : public ComObjectRoot, public IDataWriter, public IBaseDataWriter {
  public:
    using Interfaces = ComInterfaces<ComInterface<IDataWriter>, ComInterface<IBaseDataWriter>>;
    ~CDataWriter() override;

    HRESULT OpenDataFile(const Bstr& dataPath, const Bstr& scanDescriptionPath) override;
    HRESULT BeginWritingData(IDeviceInformation* device, IScanHeader* header,
                             VARIANT_BOOL referenceCorrection) override;
    HRESULT DeclareActuals(const Bstr& definitionsPath, SafeArray* ids, SafeArray* names) override;
    HRESULT AddTimeSegment(ITimeSegmentComponent* segment) override;
    HRESULT UpdateTimeSegment(int32_t id, int32_t scans, double endMinutes, int32_t state) override;
    HRESULT EndTimeSegment(int32_t id, int32_t scans, double endMinutes, int32_t state) override;
    HRESULT WriteScan(IBinaryData* data, IScanRecordComponent* record) override;
    HRESULT WritePeriodicActuals(const SafeArray& actuals, int32_t count) override;
    HRESULT WriteScanCalibration(int32_t scanId, ICalibrationCoefficients* cal) override;
    HRESULT Close() override;
    HRESULT FailureReason(Bstr* reason) override;
    HRESULT WriteDefaultCalibration(ICalibrationCoefficients* cal, int32_t* id) override;

    RunFileWriter* runFile() { return file_.get(); } // tests: commits

  private:
    HRESULT segmentChange(int32_t id, int32_t scans, double endMinutes, int32_t state);

    std::unique_ptr<RunFileWriter> file_;
    std::string openFailure_; // why the last OpenDataFile failed
    std::vector<TimeSegmentValues> segments_;
    std::vector<int32_t> declared_;
    int32_t nextCalibrationId_ = 1;
};
