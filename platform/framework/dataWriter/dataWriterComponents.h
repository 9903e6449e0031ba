// The data-file writer's components: the values that describe a run's
// device, scan layout, scans, spectra, time segments, actuals and
// calibrations, each a small object created by class id and filled through
// its property calls, then handed to the data writer (dataWriter.h).
//
// Every property call passes through note() before it takes effect: the
// components of this library answer S_OK there; the recording components
// (RecordingWriterComponents.h) log the call with its arguments and may fail it.
// Components are used by one thread at a time (their creator's).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bstr.h"
#include "comObject.h"
#include "comVariant.h"
#include "safeArray.h"
#include "unknown.h"

// The values each component holds, read back by the data writer.
struct DeviceInformationValues {
    int32_t firstNumber = 0;
    std::string instrumentKind, driverVersion, firmwareVersion, modelName, serialNumber;
    int32_t secondNumber = 0;
    int32_t deviceTypeCode = 0;
    int32_t code = 0;
};

struct PointValueFormatValues {
    int32_t pointKind = 0; // 7 the X value (flight time), 15 the Y value (abundance)
    double scale = 0.0;
    int32_t dataType = 0; // 3 32-bit integer, 5 float, 6 double
    int32_t fourth = 0;
};

struct SpectrumFormatValues {
    int32_t formatId = 0;
    int32_t storageMode = 0; // 2 profile, 3 peaks
    int32_t third = 0;
    int32_t fourth = 0;
    std::vector<PointValueFormatValues> points; // X then Y
};

struct ScanHeaderValues {
    int32_t deviceTypeCode = 0;
    int32_t spectraPerScan = 0;
    std::vector<SpectrumFormatValues> formats;
    int32_t noCompression = 0; // nonzero: the spectra are stored as they are
};

struct SpectrumParametersValues {
    int32_t formatId = 0;
    double firstMass = 0.0, lastMass = 0.0, reserved1 = 0.0, basePeakAbundance = 0.0,
           reserved2 = 0.0;
};

struct DataDependentValues {
    int32_t parentScanId = 0;
    double dataDependentValue = 0.0;
};

struct ScanRecordValues {
    int32_t scanId = 0, experimentId = 0, timeSegmentId = 0;
    double retentionTime = 0.0;
    int32_t msLevel = 0, scanType = 0;
    double totalAbundance = 0.0, basePeakMass = 0.0, basePeakAbundance = 0.0;
    int32_t calibrationId = 0, cycleNumber = 0, ionMode = 0, polarity = 0;
    double fragmentor = 0.0, collisionEnergy = 0.0, precursorMass = 0.0, transientsValue = 0.0,
           samplingInterval = 0.0, reserved = 0.0;
    // The quadrupole's isolation window of an MS/MS scan, m/z: its target
    // and its extent below and above it (all 0: none recorded).
    double isolationTarget = 0.0, isolationLowerOffset = 0.0, isolationUpperOffset = 0.0;
    int32_t chargeState = 0;
    float chromatogramScale = 0.0f;
    bool hasDataDependent = false;
    DataDependentValues dataDependent;
    std::vector<SpectrumParametersValues> spectra;
};

struct TimeSegmentValues {
    int32_t id = 0;
    double startTime = 0.0, endTime = 0.0;
    int32_t scans = 0, state = 0;
};

// One array of a spectrum's points: the format it belongs to, its point kind,
// the flag of the second add operation (-1 for the empty values of a format
// the scan does not carry, else 0) and the values.
struct BinaryValues {
    int32_t formatId = 0;
    int32_t flag = 0;
    int32_t pointKind = 0;
    SafeArray values;
};

struct ActualValues {
    int32_t id = 0;
    double retentionTime = 0.0;
    Variant value;
};

struct CalibrationValues {
    double a = 0.0, t0 = 0.0, minTime = 0.0, maxTime = 0.0;
    std::array<double, 6> coefficients{};
    int64_t reserved1 = 0;
    int32_t traditionalWeighting = 0, polynomialWeighting = 0;
};

struct IDeviceInformation : IUnknown {
    static constexpr IID iid = makeGuid("{6EBFB434-B08B-317E-AC17-710D1690F493}");
    virtual HRESULT put_FirstNumber(int32_t v) = 0;
    virtual HRESULT put_InstrumentKind(const Bstr& v) = 0;
    virtual HRESULT put_DriverVersion(const Bstr& v) = 0;
    virtual HRESULT put_FirmwareVersion(const Bstr& v) = 0;
    virtual HRESULT put_ModelName(const Bstr& v) = 0;
    virtual HRESULT put_SerialNumber(const Bstr& v) = 0;
    virtual HRESULT put_SecondNumber(int32_t v) = 0;
    virtual HRESULT put_DeviceTypeCode(int32_t v) = 0;
    virtual HRESULT put_Code(int32_t v) = 0;
    virtual const DeviceInformationValues& values() const = 0;
};

struct IPointValueFormat : IUnknown {
    static constexpr IID iid = makeGuid("{F183035B-95E0-3D21-B8CE-C598607876DB}");
    virtual HRESULT put_PointKind(int32_t v) = 0;
    virtual HRESULT put_Scale(double v) = 0;
    virtual HRESULT put_DataType(int32_t v) = 0;
    virtual HRESULT put_Fourth(int32_t v) = 0;
    virtual const PointValueFormatValues& values() const = 0;
};

struct ISpectrumFormat : IUnknown {
    static constexpr IID iid = makeGuid("{91715163-C4E8-35FB-B76E-F49CFD57DC4F}");
    virtual HRESULT put_FormatId(int32_t v) = 0;
    virtual HRESULT put_StorageMode(int32_t v) = 0;
    virtual HRESULT put_Third(int32_t v) = 0;
    virtual HRESULT put_Fourth(int32_t v) = 0;
    virtual HRESULT AddPointFormat(IPointValueFormat* format) = 0; // X, then Y
    virtual const SpectrumFormatValues& values() const = 0;
};

struct IScanHeader : IUnknown {
    static constexpr IID iid = makeGuid("{549969C3-BBA7-3DE4-84CE-E5A948353DC0}");
    virtual HRESULT put_DeviceTypeCode(int32_t v) = 0;
    virtual HRESULT put_SpectraPerScan(int32_t v) = 0;
    virtual HRESULT AddSpectrumFormat(ISpectrumFormat* format) = 0;
    // Nonzero: the spectra are written without compression (0 when not set).
    virtual HRESULT put_NoCompression(int32_t v) = 0;
    virtual const ScanHeaderValues& values() const = 0;
};

struct ISpectrumParameters : IUnknown {
    static constexpr IID iid = makeGuid("{344A8D36-8A93-3E88-95A7-26746A4E8F63}");
    virtual HRESULT Clear() = 0;
    virtual HRESULT put_FormatId(int32_t v) = 0;
    virtual HRESULT put_FirstMass(double v) = 0;
    virtual HRESULT put_LastMass(double v) = 0;
    virtual HRESULT put_Reserved1(double v) = 0;
    virtual HRESULT put_BasePeakAbundance(double v) = 0;
    virtual HRESULT put_Reserved2(double v) = 0;
    virtual const SpectrumParametersValues& values() const = 0;
};

struct IDataDependentParameters : IUnknown {
    static constexpr IID iid = makeGuid("{182B5E26-81BB-34CE-B95D-42CFD17E04FB}");
    virtual HRESULT Clear() = 0;
    virtual HRESULT put_ParentScanId(int32_t v) = 0;
    virtual HRESULT put_DataDependentValue(double v) = 0;
    virtual const DataDependentValues& values() const = 0;
};

struct IScanRecordComponent : IUnknown {
    static constexpr IID iid = makeGuid("{DBA66239-5260-3C4D-B5D8-A792EE256E65}");
    virtual HRESULT Clear() = 0;
    virtual HRESULT put_ScanId(int32_t v) = 0;
    virtual HRESULT put_ExperimentId(int32_t v) = 0;
    virtual HRESULT put_TimeSegmentId(int32_t v) = 0;
    virtual HRESULT put_RetentionTime(double v) = 0;
    virtual HRESULT put_MSLevel(int32_t v) = 0;
    virtual HRESULT put_ScanType(int32_t v) = 0;
    virtual HRESULT put_TotalAbundance(double v) = 0;
    virtual HRESULT put_BasePeakMass(double v) = 0;
    virtual HRESULT put_BasePeakAbundance(double v) = 0;
    virtual HRESULT put_CalibrationId(int32_t v) = 0;
    virtual HRESULT put_CycleNumber(int32_t v) = 0;
    virtual HRESULT put_IonMode(int32_t v) = 0;
    virtual HRESULT put_Polarity(int32_t v) = 0;
    virtual HRESULT put_Fragmentor(double v) = 0;
    virtual HRESULT put_CollisionEnergy(double v) = 0;
    virtual HRESULT put_PrecursorMass(double v) = 0;
    virtual HRESULT put_TransientsValue(double v) = 0;
    virtual HRESULT put_SamplingInterval(double v) = 0;
    virtual HRESULT put_Reserved(double v) = 0;
    virtual HRESULT put_ChargeState(int32_t v) = 0;
    virtual HRESULT put_IsolationTarget(double v) = 0;
    virtual HRESULT put_IsolationLowerOffset(double v) = 0;
    virtual HRESULT put_IsolationUpperOffset(double v) = 0;
    virtual HRESULT put_ChromatogramScale(float v) = 0;
    virtual HRESULT put_DataDependentParameters(IDataDependentParameters* p) = 0;
    virtual HRESULT AddSpectrumParameters(ISpectrumParameters* p) = 0;
    virtual const ScanRecordValues& values() const = 0;
};

struct ITimeSegmentComponent : IUnknown {
    static constexpr IID iid = makeGuid("{D2445E25-EB29-3196-95F5-D739B9ADB3BA}");
    virtual HRESULT put_Id(int32_t v) = 0;
    virtual HRESULT put_StartTime(double v) = 0;
    virtual HRESULT put_EndTime(double v) = 0;
    virtual HRESULT put_Scans(int32_t v) = 0;
    virtual HRESULT put_State(int32_t v) = 0;
    virtual const TimeSegmentValues& values() const = 0;
};

struct IBinaryData : IUnknown {
    static constexpr IID iid = makeGuid("{2E12F756-589B-324F-870C-308C974EAFD7}");
    virtual HRESULT Clear() = 0;
    virtual HRESULT AddValues(int32_t formatId, int32_t pointKind, const SafeArray& values) = 0;
    // The second add operation: a flag (-1 for empty values) before the point kind.
    virtual HRESULT AddValuesWithFlag(int32_t formatId, int32_t flag, int32_t pointKind,
                                      const SafeArray& values) = 0;
    virtual const std::vector<BinaryValues>& values() const = 0;
};

struct IActualsInformation : IUnknown {
    static constexpr IID iid = makeGuid("{BBC6F690-C74C-3BB5-B62E-A6DDEF43F771}");
    virtual HRESULT put_Id(int32_t v) = 0;
    virtual HRESULT put_RetentionTime(double v) = 0;
    virtual HRESULT put_Value(const Variant& v) = 0;
    virtual const ActualValues& values() const = 0;
};

struct ICalibrationCoefficients : IUnknown {
    static constexpr IID iid = makeGuid("{980CC075-E1D4-37B5-928F-D2E6E91B516E}");
    virtual HRESULT put_A(double v) = 0;
    virtual HRESULT put_T0(double v) = 0;
    virtual HRESULT put_MinTime(double v) = 0;
    virtual HRESULT put_MaxTime(double v) = 0;
    // A VT_R8 array of six: the coefficients above A and t0.
    virtual HRESULT put_Coefficients(const SafeArray& v) = 0;
    virtual HRESULT put_Reserved1(int64_t v) = 0;
    virtual HRESULT put_TraditionalWeighting(int32_t v) = 0;
    virtual HRESULT put_PolynomialWeighting(int32_t v) = 0;
    virtual const CalibrationValues& values() const = 0;
};

inline constexpr CLSID CLSID_DeviceInformation = makeGuid("{E1B8CEF5-0190-419E-A2EA-8C06D239A633}");
inline constexpr CLSID CLSID_ScanHeader = makeGuid("{123F6478-2AE0-4721-8CB9-EF52875FBFCB}");
inline constexpr CLSID CLSID_SpectrumFormat = makeGuid("{450E2C7C-1079-41A2-A776-F7B41898C263}");
inline constexpr CLSID CLSID_PointValueFormat = makeGuid("{D953DD74-4BDB-47F1-ABC1-BEDF3E51683E}");
inline constexpr CLSID CLSID_ScanRecord = makeGuid("{BA1E131B-4EBA-4BA4-82CA-78C717DA8505}");
inline constexpr CLSID CLSID_SpectrumParameters =
    makeGuid("{978B8905-F83E-4E21-AEDE-CF1ACF6B8339}");
inline constexpr CLSID CLSID_DataDependentParameters =
    makeGuid("{96029479-EFAE-4C76-88E9-B13DBE434359}");
inline constexpr CLSID CLSID_TimeSegment = makeGuid("{9F9FF27A-2DBF-4463-A22C-8FC421322348}");
inline constexpr CLSID CLSID_BinaryData = makeGuid("{975269B9-E517-4836-996B-25AD4A991FA9}");
inline constexpr CLSID CLSID_ActualsInformation =
    makeGuid("{F614EF93-3218-4D13-81E4-A0E8A353672C}");
inline constexpr CLSID CLSID_CalibrationCoefficients =
    makeGuid("{3D2F2D0A-1E1E-4FCF-8DC7-35BCF7B2AD80}");

// The hook every property call passes (see the file comment).
class ComponentCallHook {
  public:
    virtual ~ComponentCallHook() = default;

  protected:
    virtual HRESULT note(const char* /*component*/, const char* /*call*/,
                         const std::string& /*arguments*/) {
        return S_OK;
    }
};

// Text of a call's arguments, in the C locale, as the recording logs them.
std::string callArgument(int32_t v);
std::string callArgument(int64_t v);
std::string callArgument(double v);
std::string callArgument(const Bstr& v);
std::string callArgument(const Variant& v);
std::string callArgument(const SafeArray& v);
