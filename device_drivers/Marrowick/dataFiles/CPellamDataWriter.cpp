// The data-file writer bridge (CPellamDataWriter.h) and the scan record's check.
#include "dataFiles/CPellamDataWriter.h"

#include <bit>
#include <cstring>

#include "CTraceScope.h"
#include "SystemInfo.h"
#include "classRegistry.h"
#include "configuration/Config_File.h"
#include "dataWriter.h"
#include "parameterBlock.h"

namespace {

constexpr int32_t kPointKindX = 7;
constexpr int32_t kPointKindY = 15;
constexpr int32_t kStorageProfile = 2;
constexpr int32_t kStoragePeaks = 3;
constexpr int32_t kReadbackWords = 385;

template <class I>
HRESULT createComponent(REFCLSID clsid, ComPtr<I>& out) {
    return createInstance(clsid, out, CLSCTX_INPROC_SERVER);
}

// The installation folder with a file under it, in this machine's form.
std::string installedFile(const char* relative) {
    std::string folder;
    systemInfoItem(kSystemInfoInstallFolder, &folder);
    return nativePath(folder + "\\" + relative);
}

float wordAsFloat(uint32_t word) {
    return std::bit_cast<float>(word);
}

#define DW_TRY(expr)                                                                               \
    do {                                                                                           \
        const HRESULT hr_ = (expr);                                                                \
        if (FAILED(hr_))                                                                           \
            return hr_;                                                                            \
    } while (0)

#define DW_TRACED(scope, expr, text)                                                               \
    do {                                                                                           \
        const HRESULT hr_ = (expr);                                                                \
        if (FAILED(hr_)) {                                                                         \
            (scope).TracePrint(text "hr= %ld (0x%x)\n", static_cast<long>(hr_),                    \
                               static_cast<unsigned>(hr_));                                        \
            return hr_;                                                                            \
        }                                                                                          \
    } while (0)

// An operation's exceptions as its HRESULT.
template <class F>
HRESULT guarded(F&& operation) {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace

HRESULT MSScanRecord::Validate(int32_t spectraPerScan) {
    CTraceScope scope(3, "MSScanRecord::Validate");
    if (scanId <= 0) {
        scope.TracePrint("Invalid scanid = %ld \n", static_cast<long>(scanId));
        return E_INVALIDARG;
    }
    if (retentionTime < 0.0) {
        scope.TracePrint("Invalid RetentionTime = %ld \n", static_cast<long>(retentionTime));
        return E_INVALIDARG;
    }
    if (msLevel == 0) {
        scope.TracePrint("Invalid MSLevel = %ld \n", static_cast<long>(msLevel));
        return E_INVALIDARG;
    }
    if (scanType == 0) {
        scope.TracePrint("Invalid ScanType = %ld \n", static_cast<long>(scanType));
        return E_INVALIDARG;
    }
    if (ionMode == 0) {
        scope.TracePrint("Invalid ionmode = %ld \n", static_cast<long>(ionMode));
        return E_INVALIDARG;
    }
    if (polarity != 0 && polarity != 1) {
        scope.TracePrint("Invalid polarity = %ld \n", static_cast<long>(polarity));
        return E_INVALIDARG;
    }
    if (format1.storageMode == 0) {
        scope.TracePrint("Invalid spectrum format's storage mode = %ld \n",
                         static_cast<long>(format1.storageMode));
        return E_INVALIDARG;
    }
    if (spectraPerScan == 2 && format2.storageMode == 0)
        format2.storageMode =
            format1.storageMode == kStorageProfile ? kStoragePeaks : kStorageProfile;
    return S_OK;
}

CPellamDataWriter::CPellamDataWriter(bool qtof, const std::string& modelName,
                                     const std::string& serialNumber, int32_t number,
                                     const std::string& firmwareVersion,
                                     const std::string& driverVersion)
    : m_bQTof(qtof), m_bScalePressures(!qtof), m_strModelName(modelName),
      m_strSerialNumber(serialNumber), m_strFirmwareVersion(firmwareVersion),
      m_strDriverVersion(driverVersion), m_nNumber(number) {}

std::string CPellamDataWriter::WriterFailure() const {
    Bstr reason;
    if (!m_pWriter || m_pWriter->FailureReason(&reason) != S_OK)
        return {};
    return reason.str();
}

CPellamDataWriter::~CPellamDataWriter() {
    if (m_pWriter)
        CPellamDataWriter::CloseDataWriting();
}

void CPellamDataWriter::ResetToConstructed() {
    m_pWriter.reset();
    m_pBaseWriter.reset();
    m_dLastRetentionTime = -1.0;
    m_nSpectraPerScan = 1;
    m_nProfileFormatId = 1;
    m_nPeakFormatId = 2;
    m_nDefaultCalibrationId[0] = m_nDefaultCalibrationId[1] = 0;
    m_nScansWritten = 0;
    m_bSegmentOpen = false;
    m_nLastExperimentId = 0;
    m_nCycleNumber = 0;
    m_Cache[0] = CalibrationCache{};
    m_Cache[1] = CalibrationCache{};
    m_ProfileX = SafeArray::vector(VT_R8, 2);
    m_ProfileY = SafeArray::vector(VT_I4, 0);
    m_PeakX = SafeArray::vector(VT_R8, 0);
    m_PeakY = SafeArray::vector(VT_R4, 0);
    m_SpectrumParameters.clear();
    m_ActualsInformation.clear();
    m_ActualIds.clear();
    m_ActualsArray = SafeArray::vector(VT_UNKNOWN, 0);
    m_LastActuals.fill(0);
    m_bActualsWritten = false;
}

HRESULT CPellamDataWriter::FillDeviceAndHeader(ComPtr<IUnknown>* deviceOut,
                                               ComPtr<IUnknown>* headerOut) {
    CTraceScope scope(3, "CPellamDataWriter::FillDeviceAndHeader");
    ComPtr<IDeviceInformation> device;
    DW_TRACED(scope, createComponent(CLSID_DeviceInformation, device),
              "Error in creating the Device component: ");
    const int32_t typeCode = m_bQTof ? 6 : 4;
    DW_TRY(device->put_FirstNumber(1));
    DW_TRY(device->put_InstrumentKind(Bstr(m_bQTof ? "ZIRI" : "TOF")));
    DW_TRY(device->put_DeviceTypeCode(typeCode));
    DW_TRY(device->put_ModelName(Bstr(m_strModelName)));
    DW_TRY(device->put_SecondNumber(m_nNumber));
    DW_TRY(device->put_SerialNumber(Bstr(m_strSerialNumber)));
    DW_TRY(device->put_Code(8));
    DW_TRY(device->put_DriverVersion(Bstr(m_strDriverVersion)));
    DW_TRY(device->put_FirmwareVersion(Bstr(m_strFirmwareVersion)));

    ComPtr<IScanHeader> header;
    DW_TRACED(scope, createComponent(CLSID_ScanHeader, header),
              "Error in creating the Scan Header component: ");
    DW_TRY(header->put_DeviceTypeCode(typeCode));
    DW_TRY(header->put_SpectraPerScan(m_nSpectraPerScan));
    // The configuration's NoCompression (nonzero: the spectra as they are).
    if (g_ConfigFile.GetValue("NoCompression", 0) != 0)
        DW_TRY(header->put_NoCompression(1));
    struct PointRow {
        int32_t kind;
        int32_t dataType;
        int32_t fourth;
    };
    struct FormatRow {
        int32_t id, storage, second, third;
        PointRow x, y;
    };
    const FormatRow formats[2] = {
        {m_nProfileFormatId, kStorageProfile, 1, 512, {kPointKindX, 6, 3}, {kPointKindY, 3, 2}},
        {m_nPeakFormatId, kStoragePeaks, 8, 0, {kPointKindX, 6, 2}, {kPointKindY, 5, 2}}};
    for (int f = 0; f < 2; ++f) {
        const FormatRow& row = formats[f];
        ComPtr<ISpectrumFormat> format;
        DW_TRACED(scope, createComponent(CLSID_SpectrumFormat, format),
                  "Error in creating the Spectrum format component: ");
        // First, second, fourth and third property in this order.
        DW_TRY(format->put_FormatId(row.id));
        DW_TRY(format->put_StorageMode(row.storage));
        DW_TRY(format->put_Fourth(row.third));
        DW_TRY(format->put_Third(row.second));
        for (const PointRow& p : {row.x, row.y}) {
            ComPtr<IPointValueFormat> point;
            DW_TRACED(scope, createComponent(CLSID_PointValueFormat, point),
                      "Error in creating the Point Value format component: ");
            DW_TRY(point->put_PointKind(p.kind));
            DW_TRY(point->put_Scale(1.0));
            DW_TRY(point->put_DataType(p.dataType));
            DW_TRY(point->put_Fourth(p.fourth));
            const HRESULT hr = format->AddPointFormat(point.get());
            if (FAILED(hr)) {
                scope.TracePrint("Error in adding point format%d to spectrum format %d: hr= %ld "
                                 "(0x%x)\n",
                                 p.kind == kPointKindX ? 1 : 2, f + 1, static_cast<long>(hr),
                                 static_cast<unsigned>(hr));
                return hr;
            }
        }
        const HRESULT hr = header->AddSpectrumFormat(format.get());
        if (FAILED(hr)) {
            scope.TracePrint("Error in adding spectrum format%d to scan header: hr= %ld (0x%x)\n",
                             f + 1, static_cast<long>(hr), static_cast<unsigned>(hr));
            return hr;
        }
    }
    *deviceOut = ComPtr<IUnknown>(device.get());
    *headerOut = ComPtr<IUnknown>(header.get());
    return S_OK;
}

HRESULT CPellamDataWriter::InitializeDataWriting(const Bstr& dataPath, bool correctionActive,
                                                 bool bothKinds, bool variableTransients) {
    CTraceScope scope(2, "CPellamDataWriter::InitializeDataWriting");
    return guarded([&]() -> HRESULT {
        if (m_bSegmentOpen)
            CloseDataWriting();
        DW_TRACED(scope, createComponent(CLSID_TessikDataWriter, m_pWriter),
                  "Error in creating the TessikDataWriter component: ");
        DW_TRACED(scope,
                  m_pWriter->QueryInterface(IBaseDataWriter::iid,
                                            reinterpret_cast<void**>(m_pBaseWriter.put())),
                  "Error in query the BaseDataWriter interface: ");
        const char* description = !m_bQTof             ? "bin\\TOF\\tof_msscan.xsd"
                                  : variableTransients ? "bin\\ZIRI\\zida_msscan.xsd"
                                                       : "bin\\ZIRI\\zida_msscan_novartrans.xsd";
        DW_TRACED(scope, m_pWriter->OpenDataFile(dataPath, Bstr(installedFile(description))),
                  "Error in opening the data file: ");
        m_nSpectraPerScan = bothKinds ? 2 : 1;
        ComPtr<IUnknown> deviceUnknown, headerUnknown;
        DW_TRACED(scope, FillDeviceAndHeader(&deviceUnknown, &headerUnknown),
                  "Error in creating device info: ");
        ComPtr<IDeviceInformation> device;
        ComPtr<IScanHeader> header;
        deviceUnknown->QueryInterface(IDeviceInformation::iid,
                                      reinterpret_cast<void**>(device.put()));
        headerUnknown->QueryInterface(IScanHeader::iid, reinterpret_cast<void**>(header.put()));
        DW_TRACED(scope,
                  m_pWriter->BeginWritingData(device.get(), header.get(),
                                              correctionActive ? VARIANT_TRUE : VARIANT_FALSE),
                  "Error in BeginWritingData function call: ");
        DW_TRACED(scope, createComponent(CLSID_ScanRecord, m_pScanRecord),
                  "Error in creating the Scan Record component: ");
        m_SpectrumParameters.clear();
        for (int32_t i = 0; i < m_nSpectraPerScan; ++i) {
            ComPtr<ISpectrumParameters> p;
            DW_TRACED(scope, createComponent(CLSID_SpectrumParameters, p),
                      "Error in creating the Spectrum params component: ");
            m_SpectrumParameters.push_back(p);
        }
        m_pDataDependent.reset();
        if (m_bQTof)
            DW_TRACED(scope, createComponent(CLSID_DataDependentParameters, m_pDataDependent),
                      "Error in creating the DataDependentParams component: ");
        DW_TRACED(scope, createComponent(CLSID_TimeSegment, m_pTimeSegment),
                  "Error in creating the timesegment component: ");
        SafeArray ids = SafeArray::vector(VT_I4, 0);
        SafeArray names = SafeArray::vector(VT_BSTR, 0);
        DW_TRACED(scope,
                  m_pWriter->DeclareActuals(
                      Bstr(installedFile(m_bQTof ? "bin\\ZIRI\\zida_MSActualDefs_Example.xml"
                                                 : "bin\\TOF\\tof_MSActualDefs_Example.xml")),
                      &ids, &names),
                  "Error in writing actual definitiions: ");
        const std::span<const int32_t> declared = std::as_const(ids).data<int32_t>();
        m_ActualIds.assign(declared.begin(), declared.end());
        m_ActualsInformation.clear();
        for (size_t i = 0; i < m_ActualIds.size(); ++i) {
            ComPtr<IActualsInformation> info;
            DW_TRACED(scope, createComponent(CLSID_ActualsInformation, info),
                      "Error in creating the actuals info component: ");
            m_ActualsInformation.push_back(info);
        }
        m_ActualsArray = SafeArray::vector(VT_UNKNOWN, static_cast<uint32_t>(m_ActualIds.size()));
        m_dLastRetentionTime = -1.0;
        m_nScansWritten = 0;
        return S_OK;
    });
}

HRESULT CPellamDataWriter::MakeCalibration(int32_t polarity, double a, double t0,
                                           const double* higher, double minTime, double maxTime,
                                           int32_t reserved1, int32_t traditional,
                                           int32_t polynomial,
                                           ComPtr<ICalibrationCoefficients>* out) {
    CTraceScope scope(3, "CPellamDataWriter::MakeCalibration");
    ComPtr<ICalibrationCoefficients> cal;
    DW_TRACED(scope, createComponent(CLSID_CalibrationCoefficients, cal),
              "Error in creating the default calibration coefficient component: ");
    if (polarity != 0 && polarity != 1) {
        scope.TracePrint("Invalid polarity = %ld \n", static_cast<long>(polarity));
        return E_NOTIMPL;
    }
    CalibrationCache& cache = m_Cache[polarity];
    SafeArray& array = cache.higher;
    if (higher)
        std::copy(higher, higher + 6, array.data<double>().begin());
    DW_TRY(cal->put_A(a));
    DW_TRY(cal->put_T0(t0));
    DW_TRY(cal->put_Coefficients(array));
    DW_TRY(cal->put_MinTime(minTime));
    DW_TRY(cal->put_MaxTime(maxTime));
    DW_TRY(cal->put_Reserved1(static_cast<int64_t>(reserved1)));
    DW_TRY(cal->put_TraditionalWeighting(traditional));
    DW_TRY(cal->put_PolynomialWeighting(polynomial));
    if (!cache.filled) {
        cache.filled = true;
        cache.minTime = minTime;
        cache.maxTime = maxTime;
        cache.reserved1 = reserved1;
        cache.traditional = traditional;
        cache.polynomial = polynomial;
    }
    *out = cal;
    return S_OK;
}

HRESULT CPellamDataWriter::SetExternalCalibrationCoefficients(int32_t polarity,
                                                              const DefaultCalibrationRecord& r) {
    CTraceScope scope(2, "CPellamDataWriter::SetExternalCalibrationCoefficients");
    if (!m_pBaseWriter)
        return E_UNEXPECTED;
    ComPtr<ICalibrationCoefficients> cal;
    DW_TRACED(scope,
              MakeCalibration(polarity, r.coefA, r.coefB, r.higher.data(), r.calMinTime,
                              r.calMaxTime, r.calReserved1, r.calTraditionalWeighting,
                              r.calPolynomialWeighting, &cal),
              "Error in creating default calibration object: ");
    int32_t id = 0;
    DW_TRACED(scope, m_pBaseWriter->WriteDefaultCalibration(cal.get(), &id),
              "Error in writing the default calibration coefficients: ");
    m_nDefaultCalibrationId[polarity] = id;
    return S_OK;
}

HRESULT CPellamDataWriter::SetExternalCalibrationCoefficients(int32_t polarity,
                                                              const std::vector<double>& v) {
    if (v.size() < 13)
        return E_INVALIDARG;
    DefaultCalibrationRecord r;
    r.coefA = v[0];
    r.coefB = v[1];
    std::copy(v.begin() + 2, v.begin() + 8, r.higher.begin());
    r.calMinTime = v[8];
    r.calMaxTime = v[9];
    r.calReserved1 = static_cast<int32_t>(v[10]);
    r.calTraditionalWeighting = static_cast<int32_t>(v[11]);
    r.calPolynomialWeighting = static_cast<int32_t>(v[12]);
    return SetExternalCalibrationCoefficients(polarity, r);
}

HRESULT CPellamDataWriter::WriteIRMCoefficients(int32_t scanId, int32_t polarity, double a,
                                                double t0) {
    CTraceScope scope(3, "CPellamDataWriter::WriteIRMCoefficients");
    if (polarity != 0 && polarity != 1) {
        scope.TracePrint("Invalid polarity = %ld \n", static_cast<long>(polarity));
        return E_NOTIMPL;
    }
    if (!m_pWriter)
        return E_UNEXPECTED;
    ComPtr<ICalibrationCoefficients> cal = m_pIRMCalibration[polarity];
    const bool made = !cal;
    if (cal) {
        DW_TRY(cal->put_A(a));
        DW_TRY(cal->put_T0(t0));
    } else {
        const CalibrationCache& c = m_Cache[polarity];
        DW_TRACED(scope,
                  MakeCalibration(polarity, a, t0, nullptr, c.minTime, c.maxTime, c.reserved1,
                                  c.traditional, c.polynomial, &cal),
                  "Error in creating IRM default calibration object: ");
    }
    DW_TRY(m_pWriter->WriteScanCalibration(scanId, cal.get()));
    if (made)
        m_pIRMCalibration[polarity] = cal;
    return S_OK;
}

HRESULT CPellamDataWriter::StartNewTimeSegment(int32_t id, double startMinutes) {
    CTraceScope scope(2, "CPellamDataWriter::StartNewTimeSegment");
    if (id < 1) {
        scope.TracePrint("Invalid id for starting new time segment");
        return E_INVALIDARG;
    }
    if (!m_pWriter || !m_pTimeSegment)
        return E_UNEXPECTED;
    DW_TRY(m_pTimeSegment->put_Id(id));
    DW_TRY(m_pTimeSegment->put_State(0));
    DW_TRY(m_pTimeSegment->put_StartTime(startMinutes));
    DW_TRY(m_pTimeSegment->put_EndTime(0.0));
    DW_TRY(m_pTimeSegment->put_Scans(0));
    DW_TRACED(scope, m_pWriter->AddTimeSegment(m_pTimeSegment.get()),
              "Error in AddTimeSegment call: ");
    m_bSegmentOpen = true;
    return S_OK;
}

HRESULT CPellamDataWriter::SegmentChange(bool end, int32_t id, double minutes, int32_t state) {
    CTraceScope scope(2, end ? "CPellamDataWriter::EndTimeSegment"
                             : "CPellamDataWriter::UpdateTimeSegment");
    if (!m_bSegmentOpen || !m_pWriter)
        return S_OK;
    const TimeSegmentValues& v = m_pTimeSegment->values();
    if (v.id != id) {
        scope.TracePrint("Update function called before starting new time segment");
        return E_INVALIDARG;
    }
    if (v.startTime > minutes) {
        scope.TracePrint("End time cannot be less than start time");
        return E_INVALIDARG;
    }
    DW_TRY(m_pTimeSegment->put_Scans(m_nScansWritten));
    DW_TRY(m_pTimeSegment->put_EndTime(minutes));
    const int32_t code = state == 1 ? 1 : state == 0 ? 2 : 0;
    if (end) {
        DW_TRACED(scope, m_pWriter->EndTimeSegment(id, m_nScansWritten, minutes, code),
                  "Error in EndTimeSegment call: ");
        m_nScansWritten = 0;
    } else {
        DW_TRACED(scope, m_pWriter->UpdateTimeSegment(id, m_nScansWritten, minutes, code),
                  "Error in UpdateTimeSegment call: ");
    }
    return S_OK;
}

HRESULT CPellamDataWriter::UpdateTimeSegment(int32_t id, double minutes, int32_t state) {
    return SegmentChange(false, id, minutes, state);
}

HRESULT CPellamDataWriter::EndTimeSegment(int32_t id, double minutes, int32_t state) {
    return SegmentChange(true, id, minutes, state);
}

HRESULT CPellamDataWriter::FillScanRecordInformation(const MSScanRecord* in) {
    CTraceScope scope(3, "CPellamDataWriter::FillScanRecordInformation");
    if (!in) {
        scope.TracePrint("Scan Record cannot be NULL");
        return E_POINTER;
    }
    if (!m_pScanRecord)
        return E_UNEXPECTED;
    if (!(in->retentionTime > m_dLastRetentionTime)) {
        scope.TracePrint("Validation of scanrecord object failed - Retention time is not "
                         "increasing from previous record");
        return E_INVALIDARG;
    }
    MSScanRecord record = *in;
    DW_TRACED(scope, record.Validate(m_nSpectraPerScan),
              "Validation of scanrecord object failed: ");
    IScanRecordComponent* r = m_pScanRecord.get();
    DW_TRY(r->Clear());
    if (m_pDataDependent)
        DW_TRY(m_pDataDependent->Clear());
    int32_t cycle = m_nCycleNumber;
    if (record.experimentId <= m_nLastExperimentId)
        ++cycle;
    else if (cycle == 0)
        cycle = 1;
    DW_TRY(r->put_ScanId(record.scanId));
    DW_TRY(r->put_ExperimentId(record.experimentId));
    DW_TRY(r->put_TimeSegmentId(record.timeSegmentId));
    DW_TRY(r->put_RetentionTime(record.retentionTime));
    DW_TRY(r->put_MSLevel(record.msLevel));
    DW_TRY(r->put_ScanType(record.scanType));
    DW_TRY(r->put_TotalAbundance(record.totalAbundance));
    DW_TRY(r->put_BasePeakMass(record.basePeakMass));
    DW_TRY(r->put_BasePeakAbundance(record.basePeakAbundance));
    DW_TRY(r->put_CalibrationId(DefaultCalibrationId(record.polarity)));
    DW_TRY(r->put_CycleNumber(cycle));
    DW_TRY(r->put_IonMode(record.ionMode));
    DW_TRY(r->put_Polarity(record.polarity));
    DW_TRY(r->put_Fragmentor(record.fragmentor));
    DW_TRY(r->put_CollisionEnergy(record.collisionEnergy));
    DW_TRY(r->put_PrecursorMass(record.precursorMass));
    DW_TRY(r->put_TransientsValue(record.transientsValue));
    DW_TRY(r->put_SamplingInterval(record.samplingInterval));
    DW_TRY(r->put_Reserved(record.reserved));
    DW_TRY(r->put_ChargeState(record.chargeState));
    DW_TRY(r->put_IsolationTarget(record.isolationTarget));
    DW_TRY(r->put_IsolationLowerOffset(record.isolationLowerOffset));
    DW_TRY(r->put_IsolationUpperOffset(record.isolationUpperOffset));
    DW_TRY(r->put_ChromatogramScale(static_cast<float>(record.chromatogramScale)));
    m_nCycleNumber = cycle;
    m_nLastExperimentId = record.experimentId;
    if (m_bQTof && m_pDataDependent) {
        DW_TRY(m_pDataDependent->put_ParentScanId(record.parentScanId));
        DW_TRY(m_pDataDependent->put_DataDependentValue(record.dataDependentValue));
        DW_TRY(r->put_DataDependentParameters(m_pDataDependent.get()));
    }
    const MSSpectrumFormat* formats[2] = {&record.format1, &record.format2};
    for (int32_t i = 0;
         i < m_nSpectraPerScan && i < static_cast<int32_t>(m_SpectrumParameters.size()); ++i) {
        ISpectrumParameters* p = m_SpectrumParameters[static_cast<size_t>(i)].get();
        const MSSpectrumFormat& f = *formats[i];
        DW_TRY(p->Clear());
        DW_TRY(p->put_FormatId(f.storageMode == kStorageProfile ? m_nProfileFormatId
                                                                : m_nPeakFormatId));
        DW_TRY(p->put_FirstMass(f.firstMass));
        DW_TRY(p->put_LastMass(f.lastMass));
        DW_TRY(p->put_Reserved1(f.reserved1));
        DW_TRY(p->put_BasePeakAbundance(f.basePeakAbundance));
        DW_TRY(p->put_Reserved2(f.reserved2));
        DW_TRY(r->AddSpectrumParameters(p));
    }
    return S_OK;
}

HRESULT CPellamDataWriter::PrepareBinaryData() {
    CTraceScope scope(3, "CPellamDataWriter::PrepareBinaryData");
    if (m_pBinaryData)
        return m_pBinaryData->Clear();
    DW_TRACED(scope, createComponent(CLSID_BinaryData, m_pBinaryData),
              "Error in creating the binary file info component: ");
    return S_OK;
}

HRESULT CPellamDataWriter::AddProfile(double firstTime, double binWidth, int32_t points,
                                      const int32_t* samples) {
    CTraceScope scope(3, "CPellamDataWriter::AddProfile");
    if (points < 0 || (points > 0 && !samples))
        return E_INVALIDARG;
    if (!m_pBinaryData) {
        scope.TracePrint("Binary object cannot be null\n");
        return E_POINTER;
    }
    m_ProfileX.data<double>()[0] = firstTime;
    m_ProfileX.data<double>()[1] = binWidth;
    if (m_ProfileY.elementCount() != static_cast<size_t>(points))
        m_ProfileY = SafeArray::vector(VT_I4, static_cast<uint32_t>(points));
    if (points > 0)
        std::memcpy(m_ProfileY.data<int32_t>().data(), samples, static_cast<size_t>(points) * 4);
    DW_TRACED(scope, m_pBinaryData->AddValues(m_nProfileFormatId, kPointKindX, m_ProfileX),
              "Error in writing x value into binary file : ");
    DW_TRACED(scope, m_pBinaryData->AddValues(m_nProfileFormatId, kPointKindY, m_ProfileY),
              "Error in writing y value into binary file : ");
    return S_OK;
}

HRESULT CPellamDataWriter::AddPeaks(int32_t peaks, const double* times, const double* heights) {
    CTraceScope scope(3, "CPellamDataWriter::AddPeaks");
    if (peaks < 0 || (peaks > 0 && (!times || !heights)))
        return E_INVALIDARG;
    if (!m_pBinaryData) {
        scope.TracePrint("Binary object cannot be null\n");
        return E_POINTER;
    }
    if (m_PeakX.elementCount() != static_cast<size_t>(peaks)) {
        m_PeakX = SafeArray::vector(VT_R8, static_cast<uint32_t>(peaks));
        m_PeakY = SafeArray::vector(VT_R4, static_cast<uint32_t>(peaks));
    }
    for (int32_t i = 0; i < peaks; ++i) {
        m_PeakX.data<double>()[static_cast<size_t>(i)] = times[i];
        m_PeakY.data<float>()[static_cast<size_t>(i)] = static_cast<float>(heights[i]);
    }
    DW_TRACED(scope, m_pBinaryData->AddValues(m_nPeakFormatId, kPointKindX, m_PeakX),
              "Error in writing x value into binary file : ");
    DW_TRACED(scope, m_pBinaryData->AddValues(m_nPeakFormatId, kPointKindY, m_PeakY),
              "Error in writing y value into binary file : ");
    return S_OK;
}

HRESULT CPellamDataWriter::AddEmpty(int32_t formatId) {
    if (!m_pBinaryData)
        return E_POINTER;
    const SafeArray empty = SafeArray::vector(VT_R8, 0);
    DW_TRY(m_pBinaryData->AddValuesWithFlag(formatId, -1, kPointKindX, empty));
    return m_pBinaryData->AddValuesWithFlag(formatId, -1, kPointKindY, empty);
}

HRESULT CPellamDataWriter::BeginScan(CTraceScope& scope, const MSScanRecord& record) {
    if (!m_pWriter)
        return E_UNEXPECTED;
    DW_TRACED(scope, FillScanRecordInformation(&record),
              "Error in filling scanrecord information: ");
    return PrepareBinaryData();
}

HRESULT CPellamDataWriter::WriteScan(const MSScanRecord& record) {
    CTraceScope scope(3, "CPellamDataWriter::WriteScan");
    DW_TRACED(scope, m_pWriter->WriteScan(m_pBinaryData.get(), m_pScanRecord.get()),
              "Error in writing data: ");
    ++m_nScansWritten;
    m_dLastRetentionTime = record.retentionTime;
    return S_OK;
}

HRESULT CPellamDataWriter::WriteProfileData(const MSScanRecord& record, double firstTime,
                                            double binWidth, int32_t points,
                                            const int32_t* samples) {
    CTraceScope scope(2, "CPellamDataWriter::WriteProfileData");
    return guarded([&]() -> HRESULT {
        DW_TRY(BeginScan(scope, record));
        DW_TRACED(scope, AddProfile(firstTime, binWidth, points, samples),
                  "Error in creating binary data object: ");
        if (m_nSpectraPerScan == 2)
            DW_TRACED(scope, AddEmpty(m_nPeakFormatId),
                      "Error in adding empty data to binary data object: ");
        return WriteScan(record);
    });
}

HRESULT CPellamDataWriter::WritePeakData(const MSScanRecord& record, int32_t peaks,
                                         const double* times, const double* heights) {
    CTraceScope scope(2, "CPellamDataWriter::WritePeakData");
    return guarded([&]() -> HRESULT {
        DW_TRY(BeginScan(scope, record));
        DW_TRACED(scope, AddPeaks(peaks, times, heights), "Error in creating binary data object: ");
        if (m_nSpectraPerScan == 2)
            DW_TRACED(scope, AddEmpty(m_nProfileFormatId),
                      "Error in adding empty data to binary data object: ");
        return WriteScan(record);
    });
}

HRESULT CPellamDataWriter::WriteBothProfilePeakData(const MSScanRecord& record, double firstTime,
                                                    double binWidth, int32_t points,
                                                    const int32_t* samples, int32_t peaks,
                                                    const double* times, const double* heights) {
    CTraceScope scope(2, "CPellamDataWriter::WriteBothProfilePeakData");
    return guarded([&]() -> HRESULT {
        if (m_nSpectraPerScan < 2) {
            scope.TracePrint("%d - Number of spectra per scan defined during initialization is "
                             "not correct\n",
                             m_nSpectraPerScan);
            return E_INVALIDARG;
        }
        DW_TRY(BeginScan(scope, record));
        DW_TRACED(scope, AddProfile(firstTime, binWidth, points, samples),
                  "Error in creating binary data object: ");
        DW_TRACED(scope, AddPeaks(peaks, times, heights),
                  "Error in adding data to binary data object: ");
        return WriteScan(record);
    });
}

HRESULT CPellamDataWriter::WritePeriodicActuals(double minutes, BlockPair blocks,
                                                int32_t experiment) {
    CTraceScope scope(3, "CPellamDataWriter::WritePeriodicActuals");
    if (!m_pWriter)
        return E_UNEXPECTED;
    if (!blocks.readbacks)
        return E_POINTER;
    const uint32_t* rb = blocks.readbacks;
    const int32_t polarityWord = e_ion_polarity + experiment;
    if (experiment < 0 || polarityWord >= kReadbackWords)
        return E_INVALIDARG;
    if (std::memcmp(rb, m_LastActuals.data(), sizeof m_LastActuals) == 0)
        return S_OK;
    int32_t put = 0;
    for (size_t i = 0; i < m_ActualIds.size() && i < m_ActualsInformation.size(); ++i) {
        const int32_t id = m_ActualIds[i];
        if (id < 0 || id >= kReadbackWords)
            continue;
        if (m_bActualsWritten) {
            if (id == e_runRetentionTime)
                continue;
            if (id == e_ion_polarity ? rb[polarityWord] == m_LastActuals[e_ion_polarity]
                                     : rb[id] == m_LastActuals[static_cast<size_t>(id)])
                continue;
        }
        Variant value;
        if ((id >= 55 && id <= 64) || id >= 345) {
            value = Variant(static_cast<int32_t>(rb[id]));
        } else {
            double v = wordAsFloat(id == e_ion_polarity ? rb[polarityWord] : rb[id]);
            if ((id == e_roughVac || id == e_highVac) && m_bScalePressures)
                v *= 0.76;
            if (id == e_coronaVol)
                v *= 1000.0;
            value = Variant(v);
        }
        IActualsInformation* info = m_ActualsInformation[static_cast<size_t>(put)].get();
        DW_TRY(info->put_Id(id));
        DW_TRY(info->put_RetentionTime(minutes));
        DW_TRY(info->put_Value(value));
        const int32_t index = put;
        const HRESULT hr = m_ActualsArray.putElement(std::span<const int32_t>(&index, 1),
                                                     Variant(ComPtr<IUnknown>(info)));
        if (FAILED(hr)) {
            scope.TracePrint("Error in putting actuals into safearray: hr= %ld (0x%x)\n",
                             static_cast<long>(hr), static_cast<unsigned>(hr));
            return hr;
        }
        ++put;
    }
    if (put == 0)
        return S_OK;
    DW_TRACED(scope, m_pWriter->WritePeriodicActuals(m_ActualsArray, put),
              "Error in writing periodic actuals: ");
    std::memcpy(m_LastActuals.data(), rb, sizeof m_LastActuals);
    m_LastActuals[e_ion_polarity] = rb[polarityWord];
    m_bActualsWritten = true;
    return S_OK;
}

HRESULT CPellamDataWriter::CloseDataWriting() {
    CTraceScope scope(2, "CPellamDataWriter::CloseDataWriting");
    HRESULT hr = S_OK;
    if (m_pWriter)
        hr = m_pWriter->Close();
    ResetToConstructed();
    return hr;
}

#undef DW_TRACED
#undef DW_TRY
