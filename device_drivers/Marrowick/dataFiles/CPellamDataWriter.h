// CPellamDataWriter: the bridge to the framework's data-file writer
// components: opening a run's data file with its scan-record description,
// calibrations, reference-mass corrections, time segments, scan records
// with profile and peak data, periodic actuals, closing. The data instance
// owns one while data files are open and serialises every call (the worker,
// under the process-wide lock while it closes); the bridge takes no lock.
// Components are created by class id through the class registry, so a
// test's recording writer takes the place of the real one. The operations
// are virtual so that the driver's tests can put a recording bridge in its
// place.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bstr.h"
#include "comPtr.h"
#include "comVariant.h"
#include "hresult.h"
#include "safeArray.h"
#include "signalBuffer/CToSignalBuffer.h"

struct IDataWriter;
struct IBaseDataWriter;
struct IScanRecordComponent;
struct IDataDependentParameters;
struct ISpectrumParameters;
struct IBinaryData;
struct ITimeSegmentComponent;
struct IActualsInformation;
struct ICalibrationCoefficients;

// One spectrum of a scan as the caller describes it.
struct MSSpectrumFormat {
    virtual ~MSSpectrumFormat() = default;
    int32_t storageMode = 0; // 2 profile, 3 peaks, 0 not set
    double firstMass = 0.0;
    double lastMass = 0.0;
    double reserved1 = 0.0;
    double basePeakAbundance = 0.0;
    double reserved2 = 0.0;
};

// One scan record with its two spectrum formats; defaults as the writer expects them.
struct MSScanRecord {
    virtual ~MSScanRecord() = default;
    // S_OK, or E_INVALIDARG (traced) for the first field out of range; with two
    // spectra per scan an unset format 2 becomes the other kind of format 1.
    HRESULT Validate(int32_t spectraPerScan);

    int32_t scanId = 0;
    int32_t experimentId = 0;   // scan segment index + 1
    int32_t timeSegmentId = 0;  // time segment index + 1
    double retentionTime = 0.0; // minutes
    int32_t msLevel = 0;        // 1 MS, 2 MS/MS
    int32_t scanType = 0;       // 1 MS, 512 MS/MS
    double totalAbundance = 0.0;
    double basePeakMass = 0.0;
    double basePeakAbundance = 0.0;
    int32_t ionMode = 0;
    int32_t polarity = 2; // 0 positive, 1 negative; the default is refused
    double fragmentor = 0.0;
    double collisionEnergy = 0.0;
    double precursorMass = 0.0;
    double transientsValue = 0.0;
    double samplingInterval = 0.0; // ns
    double reserved = 0.0;
    int32_t chargeState = 0;
    // The quadrupole's window of an MS/MS scan, m/z (0: none).
    double isolationTarget = 0.0;
    double isolationLowerOffset = 0.0;
    double isolationUpperOffset = 0.0;
    double chromatogramScale = 1.0;
    int32_t parentScanId = 0;
    double dataDependentValue = 0.0;
    MSSpectrumFormat format1;
    MSSpectrumFormat format2;
};

// A polarity's default calibration as read from the method's calibration values.
struct DefaultCalibrationRecord {
    double coefA = 0.0, coefB = 0.0;
    std::array<double, 6> higher{}; // CoefC to CoefH
    double calMinTime = 0.0, calMaxTime = 0.0;
    int32_t calReserved1 = 0, calTraditionalWeighting = 0, calPolynomialWeighting = 0;
};

class CTraceScope;

class CPellamDataWriter {
  public:
    CPellamDataWriter(bool qtof, const std::string& modelName, const std::string& serialNumber,
                      int32_t number, const std::string& firmwareVersion,
                      const std::string& driverVersion);
    virtual ~CPellamDataWriter(); // closes and releases what it still holds
    CPellamDataWriter(const CPellamDataWriter&) = delete;
    CPellamDataWriter& operator=(const CPellamDataWriter&) = delete;

    virtual HRESULT InitializeDataWriting(const Bstr& dataPath, bool correctionActive,
                                          bool bothKinds, bool variableTransients);
    virtual HRESULT SetExternalCalibrationCoefficients(int32_t polarity,
                                                       const DefaultCalibrationRecord& record);
    // The record's values in order: CoefA, CoefB, CoefC to CoefH, CalMinTime,
    // CalMaxTime, CalReserved1, CalTraditionalWeighting, CalPolynomialWeighting
    // (E_INVALIDARG for fewer than 13).
    virtual HRESULT SetExternalCalibrationCoefficients(int32_t polarity,
                                                       const std::vector<double>& values);
    // polarity 0 or 1; any other answers E_NOTIMPL.
    virtual HRESULT WriteIRMCoefficients(int32_t scanId, int32_t polarity, double first,
                                         double second);
    virtual HRESULT StartNewTimeSegment(int32_t id, double startMinutes);
    virtual HRESULT UpdateTimeSegment(int32_t id, double minutes, int32_t refMassRunResult);
    virtual HRESULT EndTimeSegment(int32_t id, double minutes, int32_t refMassRunResult);
    virtual HRESULT FillScanRecordInformation(const MSScanRecord* record);
    virtual HRESULT WriteProfileData(const MSScanRecord& record, double firstTime, double binWidth,
                                     int32_t points, const int32_t* samples);
    // Abundances are stored as floats.
    virtual HRESULT WritePeakData(const MSScanRecord& record, int32_t peaks, const double* times,
                                  const double* heights);
    virtual HRESULT WriteBothProfilePeakData(const MSScanRecord& record, double firstTime,
                                             double binWidth, int32_t points,
                                             const int32_t* samples, int32_t peaks,
                                             const double* times, const double* heights);
    virtual HRESULT WritePeriodicActuals(double minutes, BlockPair blocks, int32_t experiment);
    virtual HRESULT CloseDataWriting();
    // Why the data file failed, in the writer's words ("no space left on the
    // device holding ..."), once a write or the open failed in the writer
    // itself (every later write then fails and the writer has closed the run
    // as aborted); empty otherwise (a refused record, say).
    virtual std::string WriterFailure() const;

    // The pressure actuals are scaled on the TOF model only (not on a Q-TOF
    // or the small TOF); the caller names it (default: not a Q-TOF).
    void SetPressureScaling(bool tofModel) { m_bScalePressures = tofModel; }

    // State for tests and the caller.
    int32_t SpectraPerScan() const { return m_nSpectraPerScan; }
    int32_t ScansWritten() const { return m_nScansWritten; }
    double LastRetentionTime() const { return m_dLastRetentionTime; }
    bool SegmentOpen() const { return m_bSegmentOpen; }
    int32_t CycleNumber() const { return m_nCycleNumber; }
    int32_t DefaultCalibrationId(int32_t polarity) const {
        return polarity == 0 || polarity == 1 ? m_nDefaultCalibrationId[polarity] : 0;
    }
    const std::vector<int32_t>& ActualIds() const { return m_ActualIds; }
    bool IsOpen() const { return static_cast<bool>(m_pWriter); }

  private:
    struct CalibrationCache {
        bool filled = false;
        SafeArray higher = SafeArray::vector(VT_R8, 6);
        double minTime = 0.0, maxTime = 0.0;
        int32_t reserved1 = 0, traditional = 0, polynomial = 0;
    };

    HRESULT MakeCalibration(int32_t polarity, double a, double t0, const double* higher,
                            double minTime, double maxTime, int32_t reserved1, int32_t traditional,
                            int32_t polynomial, ComPtr<ICalibrationCoefficients>* out);
    HRESULT FillDeviceAndHeader(ComPtr<IUnknown>* device, ComPtr<IUnknown>* header);
    HRESULT SegmentChange(bool end, int32_t id, double minutes, int32_t state);
    HRESULT PrepareBinaryData();
    HRESULT AddProfile(double firstTime, double binWidth, int32_t points, const int32_t* samples);
    HRESULT AddPeaks(int32_t peaks, const double* times, const double* heights);
    HRESULT AddEmpty(int32_t formatId);
    HRESULT BeginScan(CTraceScope& scope, const MSScanRecord& record); // record, binary data
    HRESULT WriteScan(const MSScanRecord& record);
    void ResetToConstructed();

    bool m_bQTof;
    bool m_bScalePressures;
    std::string m_strModelName, m_strSerialNumber, m_strFirmwareVersion, m_strDriverVersion;
    int32_t m_nNumber;

    int32_t m_nSpectraPerScan = 1;
    int32_t m_nProfileFormatId = 1;
    int32_t m_nPeakFormatId = 2;
    int32_t m_nDefaultCalibrationId[2] = {0, 0};
    int32_t m_nScansWritten = 0;
    double m_dLastRetentionTime = -1.0;
    bool m_bSegmentOpen = false;
    int32_t m_nLastExperimentId = 0;
    int32_t m_nCycleNumber = 0;
    CalibrationCache m_Cache[2];

    ComPtr<IDataWriter> m_pWriter;
    ComPtr<IBaseDataWriter> m_pBaseWriter;
    ComPtr<ICalibrationCoefficients> m_pIRMCalibration[2];
    ComPtr<IScanRecordComponent> m_pScanRecord;
    ComPtr<IDataDependentParameters> m_pDataDependent;
    std::vector<ComPtr<ISpectrumParameters>> m_SpectrumParameters;
    ComPtr<IBinaryData> m_pBinaryData;
    ComPtr<ITimeSegmentComponent> m_pTimeSegment;
    std::vector<int32_t> m_ActualIds;
    std::vector<ComPtr<IActualsInformation>> m_ActualsInformation;
    SafeArray m_ActualsArray = SafeArray::vector(VT_UNKNOWN, 0);
    std::array<uint32_t, 385> m_LastActuals{};
    bool m_bActualsWritten = false;

    // The packed points (created once, made again when a count changes).
    SafeArray m_ProfileX = SafeArray::vector(VT_R8, 2);
    SafeArray m_ProfileY = SafeArray::vector(VT_I4, 0);
    SafeArray m_PeakX = SafeArray::vector(VT_R8, 0);
    SafeArray m_PeakY = SafeArray::vector(VT_R4, 0);
};
