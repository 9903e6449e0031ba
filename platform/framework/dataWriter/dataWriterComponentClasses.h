// The components of dataWriterComponents.h. Each property call is noted
// (ComponentCallHook) and then stored; a failing note leaves the value as it
// was. The recording components derive from these (RecordingWriterComponents.h).
#pragma once

#include "dataWriterComponents.h"

#define DW_PUT(Component, Name, Type, field)                                                       \
    HRESULT put_##Name(Type v) override {                                                          \
        const HRESULT hr = note(Component, "put_" #Name, callArgument(v));                         \
        if (SUCCEEDED(hr))                                                                         \
            values_.field = v;                                                                     \
        return hr;                                                                                 \
    }
#define DW_PUT_TEXT(Component, Name, field)                                                        \
    HRESULT put_##Name(const Bstr& v) override {                                                   \
        const HRESULT hr = note(Component, "put_" #Name, callArgument(v));                         \
        if (SUCCEEDED(hr))                                                                         \
            values_.field = v.str();                                                               \
        return hr;                                                                                 \
    }
#define DW_CLEAR(Component, Values)                                                                \
    HRESULT Clear() override {                                                                     \
        const HRESULT hr = note(Component, "Clear", {});                                           \
        if (SUCCEEDED(hr))                                                                         \
            values_ = Values{};                                                                    \
        return hr;                                                                                 \
    }
#define DW_COMPONENT(Iface, Values)                                                                \
  public:                                                                                          \
    using Interfaces = ComInterfaces<ComInterface<Iface>>;                                         \
    const Values& values() const override {                                                        \
        return values_;                                                                            \
    }                                                                                              \
                                                                                                   \
  protected:                                                                                       \
    Values values_;                                                                                \
                                                                                                   \
  public:

class CDeviceInformation : public ComObjectRoot,
                           public IDeviceInformation,
                           public ComponentCallHook {
    DW_COMPONENT(IDeviceInformation, DeviceInformationValues)
    DW_PUT("DeviceInformation", FirstNumber, int32_t, firstNumber)
    DW_PUT_TEXT("DeviceInformation", InstrumentKind, instrumentKind)
    DW_PUT_TEXT("DeviceInformation", DriverVersion, driverVersion)
    DW_PUT_TEXT("DeviceInformation", FirmwareVersion, firmwareVersion)
    DW_PUT_TEXT("DeviceInformation", ModelName, modelName)
    DW_PUT_TEXT("DeviceInformation", SerialNumber, serialNumber)
    DW_PUT("DeviceInformation", SecondNumber, int32_t, secondNumber)
    DW_PUT("DeviceInformation", DeviceTypeCode, int32_t, deviceTypeCode)
    DW_PUT("DeviceInformation", Code, int32_t, code)
};

class CPointValueFormat : public ComObjectRoot, public IPointValueFormat, public ComponentCallHook {
    DW_COMPONENT(IPointValueFormat, PointValueFormatValues)
    DW_PUT("PointValueFormat", PointKind, int32_t, pointKind)
    DW_PUT("PointValueFormat", Scale, double, scale)
    DW_PUT("PointValueFormat", DataType, int32_t, dataType)
    DW_PUT("PointValueFormat", Fourth, int32_t, fourth)
};

class CSpectrumFormat : public ComObjectRoot, public ISpectrumFormat, public ComponentCallHook {
    DW_COMPONENT(ISpectrumFormat, SpectrumFormatValues)
    DW_PUT("SpectrumFormat", FormatId, int32_t, formatId)
    DW_PUT("SpectrumFormat", StorageMode, int32_t, storageMode)
    DW_PUT("SpectrumFormat", Third, int32_t, third)
    DW_PUT("SpectrumFormat", Fourth, int32_t, fourth)
    HRESULT AddPointFormat(IPointValueFormat* format) override {
        if (!format)
            return E_POINTER;
        const HRESULT hr =
            note("SpectrumFormat", "AddPointFormat", callArgument(format->values().pointKind));
        if (SUCCEEDED(hr))
            values_.points.push_back(format->values());
        return hr;
    }
};

class CScanHeader : public ComObjectRoot, public IScanHeader, public ComponentCallHook {
    DW_COMPONENT(IScanHeader, ScanHeaderValues)
    DW_PUT("ScanHeader", DeviceTypeCode, int32_t, deviceTypeCode)
    DW_PUT("ScanHeader", SpectraPerScan, int32_t, spectraPerScan)
    DW_PUT("ScanHeader", NoCompression, int32_t, noCompression)
    HRESULT AddSpectrumFormat(ISpectrumFormat* format) override {
        if (!format)
            return E_POINTER;
        const HRESULT hr =
            note("ScanHeader", "AddSpectrumFormat", callArgument(format->values().formatId));
        if (SUCCEEDED(hr))
            values_.formats.push_back(format->values());
        return hr;
    }
};

class CSpectrumParameters : public ComObjectRoot,
                            public ISpectrumParameters,
                            public ComponentCallHook {
    DW_COMPONENT(ISpectrumParameters, SpectrumParametersValues)
    DW_CLEAR("SpectrumParameters", SpectrumParametersValues)
    DW_PUT("SpectrumParameters", FormatId, int32_t, formatId)
    DW_PUT("SpectrumParameters", FirstMass, double, firstMass)
    DW_PUT("SpectrumParameters", LastMass, double, lastMass)
    DW_PUT("SpectrumParameters", Reserved1, double, reserved1)
    DW_PUT("SpectrumParameters", BasePeakAbundance, double, basePeakAbundance)
    DW_PUT("SpectrumParameters", Reserved2, double, reserved2)
};

class CDataDependentParameters : public ComObjectRoot,
                                 public IDataDependentParameters,
                                 public ComponentCallHook {
    DW_COMPONENT(IDataDependentParameters, DataDependentValues)
    DW_CLEAR("DataDependentParameters", DataDependentValues)
    DW_PUT("DataDependentParameters", ParentScanId, int32_t, parentScanId)
    DW_PUT("DataDependentParameters", DataDependentValue, double, dataDependentValue)
};

class CScanRecordComponent : public ComObjectRoot,
                             public IScanRecordComponent,
                             public ComponentCallHook {
    DW_COMPONENT(IScanRecordComponent, ScanRecordValues)
    DW_CLEAR("ScanRecord", ScanRecordValues)
    DW_PUT("ScanRecord", ScanId, int32_t, scanId)
    DW_PUT("ScanRecord", ExperimentId, int32_t, experimentId)
    DW_PUT("ScanRecord", TimeSegmentId, int32_t, timeSegmentId)
    DW_PUT("ScanRecord", RetentionTime, double, retentionTime)
    DW_PUT("ScanRecord", MSLevel, int32_t, msLevel)
    DW_PUT("ScanRecord", ScanType, int32_t, scanType)
    DW_PUT("ScanRecord", TotalAbundance, double, totalAbundance)
    DW_PUT("ScanRecord", BasePeakMass, double, basePeakMass)
    DW_PUT("ScanRecord", BasePeakAbundance, double, basePeakAbundance)
    DW_PUT("ScanRecord", CalibrationId, int32_t, calibrationId)
    DW_PUT("ScanRecord", CycleNumber, int32_t, cycleNumber)
    DW_PUT("ScanRecord", IonMode, int32_t, ionMode)
    DW_PUT("ScanRecord", Polarity, int32_t, polarity)
    DW_PUT("ScanRecord", Fragmentor, double, fragmentor)
    DW_PUT("ScanRecord", CollisionEnergy, double, collisionEnergy)
    DW_PUT("ScanRecord", PrecursorMass, double, precursorMass)
    DW_PUT("ScanRecord", TransientsValue, double, transientsValue)
    DW_PUT("ScanRecord", SamplingInterval, double, samplingInterval)
    DW_PUT("ScanRecord", Reserved, double, reserved)
    DW_PUT("ScanRecord", ChargeState, int32_t, chargeState)
    DW_PUT("ScanRecord", IsolationTarget, double, isolationTarget)
    DW_PUT("ScanRecord", IsolationLowerOffset, double, isolationLowerOffset)
    DW_PUT("ScanRecord", IsolationUpperOffset, double, isolationUpperOffset)
    DW_PUT("ScanRecord", ChromatogramScale, float, chromatogramScale)
    HRESULT put_DataDependentParameters(IDataDependentParameters* p) override {
        if (!p)
            return E_POINTER;
        const HRESULT hr = note("ScanRecord", "put_DataDependentParameters", {});
        if (SUCCEEDED(hr)) {
            values_.hasDataDependent = true;
            values_.dataDependent = p->values();
        }
        return hr;
    }
    HRESULT AddSpectrumParameters(ISpectrumParameters* p) override {
        if (!p)
            return E_POINTER;
        const HRESULT hr =
            note("ScanRecord", "AddSpectrumParameters", callArgument(p->values().formatId));
        if (SUCCEEDED(hr))
            values_.spectra.push_back(p->values());
        return hr;
    }
};

class CTimeSegmentComponent : public ComObjectRoot,
                              public ITimeSegmentComponent,
                              public ComponentCallHook {
    DW_COMPONENT(ITimeSegmentComponent, TimeSegmentValues)
    DW_PUT("TimeSegment", Id, int32_t, id)
    DW_PUT("TimeSegment", StartTime, double, startTime)
    DW_PUT("TimeSegment", EndTime, double, endTime)
    DW_PUT("TimeSegment", Scans, int32_t, scans)
    DW_PUT("TimeSegment", State, int32_t, state)
};

class CBinaryData : public ComObjectRoot, public IBinaryData, public ComponentCallHook {
    DW_COMPONENT(IBinaryData, std::vector<BinaryValues>)
    DW_CLEAR("BinaryData", std::vector<BinaryValues>)
    HRESULT AddValues(int32_t formatId, int32_t pointKind, const SafeArray& v) override {
        return add(formatId, 0, pointKind, v, "AddValues");
    }
    HRESULT AddValuesWithFlag(int32_t formatId, int32_t flag, int32_t pointKind,
                              const SafeArray& v) override {
        return add(formatId, flag, pointKind, v, "AddValuesWithFlag");
    }

  private:
    HRESULT add(int32_t formatId, int32_t flag, int32_t pointKind, const SafeArray& v,
                const char* call) {
        const HRESULT hr = note("BinaryData", call,
                                callArgument(formatId) + "," + callArgument(flag) + "," +
                                    callArgument(pointKind) + "," + callArgument(v));
        if (SUCCEEDED(hr))
            values_.push_back(BinaryValues{formatId, flag, pointKind, v});
        return hr;
    }
};

class CActualsInformation : public ComObjectRoot,
                            public IActualsInformation,
                            public ComponentCallHook {
    DW_COMPONENT(IActualsInformation, ActualValues)
    DW_PUT("ActualsInformation", Id, int32_t, id)
    DW_PUT("ActualsInformation", RetentionTime, double, retentionTime)
    HRESULT put_Value(const Variant& v) override {
        const HRESULT hr = note("ActualsInformation", "put_Value", callArgument(v));
        if (SUCCEEDED(hr))
            values_.value = v;
        return hr;
    }
};

class CCalibrationCoefficients : public ComObjectRoot,
                                 public ICalibrationCoefficients,
                                 public ComponentCallHook {
    DW_COMPONENT(ICalibrationCoefficients, CalibrationValues)
    DW_PUT("CalibrationCoefficients", A, double, a)
    DW_PUT("CalibrationCoefficients", T0, double, t0)
    DW_PUT("CalibrationCoefficients", MinTime, double, minTime)
    DW_PUT("CalibrationCoefficients", MaxTime, double, maxTime)
    DW_PUT("CalibrationCoefficients", Reserved1, int64_t, reserved1)
    DW_PUT("CalibrationCoefficients", TraditionalWeighting, int32_t, traditionalWeighting)
    DW_PUT("CalibrationCoefficients", PolynomialWeighting, int32_t, polynomialWeighting)
    HRESULT put_Coefficients(const SafeArray& v) override;
};

#undef DW_PUT
#undef DW_PUT_TEXT
#undef DW_CLEAR
#undef DW_COMPONENT
