// CQTofISTD: the data instance's keeper of the acquisition-time calibration
// (one per polarity) and of a run's reference-mass correction. It converts
// single flight times for the spectrum path, records every spectrum of a run
// in the CAtomProperties ring, feeds the MS1 profiles to the reference-mass
// corrector cycle by cycle and hands each spectrum its corrected pair when
// the cycles half a window after its own have ended. Runs on the worker
// (UpdateCoefficients also on the threads that carry calibration changes);
// the ring takes g_csGlobal for each of its operations.
#pragma once

#include <atomic>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QvlMSParameterInterfaces.h"
#include "QvlTskMTCalc.h"
#include "ReferenceMassCorrector.h"
#include "bstr.h"
#include "comPtr.h"
#include "dataFiles/CPellamDataWriter.h"
#include "link/ICommDrvOwner.h"
#include "messageCatalogue.h"

// The fourteen values of a polarity's calibration in the method, in the
// order the data files' default calibration takes them after the first.
inline constexpr const char* kCalibrationValueNames[] = {"CalNumCoefs",
                                                         "CoefA",
                                                         "CoefB",
                                                         "CoefC",
                                                         "CoefD",
                                                         "CoefE",
                                                         "CoefF",
                                                         "CoefG",
                                                         "CoefH",
                                                         "CalMinTime",
                                                         "CalMaxTime",
                                                         "CalReserved1",
                                                         "CalTraditionalWeighting",
                                                         "CalPolynomialWeighting"};

class CTimeToMassTable;
class IQTofCommDrv;
class CParameterKeelboardTable;

inline constexpr int32_t kSourceReferenceMass = 56600;
inline constexpr int32_t kSourceCorrectionCalculators = 56629;
inline constexpr int32_t kSourceClosingDataFiles = 56626;

// One polarity's calibration as the correction keeps and passes it.
struct MassTimeCalibration {
    int32_t NumCalCoeffs = 0;
    std::array<double, kMassTimeCoefficientCount> coefficients{};
    double MinCalTimeNS = 0.0;
    double MaxCalTimeNS = 0.0;
    int32_t PolyTermPowerUseFlag = 0;
    int32_t TraditionalWeighting = 0;
    int32_t PolynomialWeighting = 0;
};

// The calibration as the data-dependent engine takes it: the eight
// coefficients and the term flags ("CalReserved1") that pick the terms.
DDECalibration DDECalibrationOf(const MassTimeCalibration& calibration);

enum MSModeValue : int32_t {
    enumMSMode_MSLevel_MS = 0,
    enumMSMode_MSLevel_MSMS = 1,
    enumMSMode_MissedScan = -2,
};

struct AtomPropertyStruct {
    int32_t polarity = 0; // 1 negative
    int32_t m_enunMSMode = enumMSMode_MSLevel_MS;
    int32_t mark = 0;
    double CoeffA = 0.0;
    double CoeffT0 = 0.0;
    double RetTime = 0.0; // ms
    int32_t ParentId = 0;
    int32_t ChildId = 0;
};

// The ring of per-spectrum records. An entry not yet flushed is never
// overwritten: a full ring grows instead, and flushed entries are reused.
class CAtomProperties {
  public:
    explicit CAtomProperties(int32_t capacity);
    void Initailize();
    int32_t AppendAtomProperty(const AtomPropertyStruct& entry, int32_t* index);
    int32_t MarkSpectrum();
    int32_t UnmarkSpectrum();
    int32_t GetTailIRMSpectrum(AtomPropertyStruct* entry, int32_t* index);
    int32_t UpdateTailIRMCoefficients(double a, double t0);
    int32_t GetHeadIRMMSMode(int32_t* mode);
    HRESULT GetParentCoefficients(int32_t parentId, double* a, double* t0);

    int32_t Capacity() const;
    int32_t Head() const;
    int32_t Count() const;
    // Entries appended and not yet flushed.
    int32_t Unflushed() const;

  private:
    int32_t Cursor() const; // the flush cursor, at the head while unused
    void Grow();

    std::vector<AtomPropertyStruct> entries_;
    int32_t head_ = -1;
    int32_t tail_ = -1;
    int32_t flush_ = -1;
    int32_t mark_ = -1;
    int32_t count_ = 0;     // entries appended
    int32_t unflushed_ = 0; // entries from the flush cursor to the tail
};

// A spectrum's centroid peaks as the data file takes them.
struct ISTDPeaks {
    int32_t count = 0;
    const double* times = nullptr;   // ns
    const double* masses = nullptr;  // m/z
    const double* heights = nullptr; // counts
};

// The record the spectrum path hands AppendSpectrum for one spectrum.
struct ISTDSpectrum {
    IQvlMSSetpoints* setpoints = nullptr;
    IQvlMSDataDependentExperiments* dde = nullptr;
    IQTofCommDrv* commDrv = nullptr;
    const CParameterKeelboardTable* parameterTable = nullptr;
    CTimeToMassTable* timeToMass = nullptr;
    int32_t timeSegment = 0;
    int32_t experiment = 0;
    const int32_t* data = nullptr; // the data region's samples
    int32_t points = 0;            // samples the spectrum holds
    int32_t dataFormat = 0;
    int32_t msLevel = 1;
    int32_t msmsMode = 0; // of the time segment
    BlockPair blocks;
    const ISTDPeaks* peaks = nullptr; // may be null
    double timeMs = 0.0;
    double tic = 0.0;
    int32_t basePeakBin = 0;
    double basePeakAbundance = 0.0;
    int32_t ionSourceType = 0;
    int32_t* notice = nullptr; // flag, RefMassListResult, RefMassRunResult
    double holdOffDelayNs = 0.0;
};

// MS level, scan type and collision energy of a spectrum's scan record.
struct ScanLevel {
    int32_t msLevel;
    int32_t scanType;
    double collisionEnergy;
};

// A writer's reason as a sentence of a report ("No space left on the
// device holding F.").
std::string dataFileFailureSentence(const std::string& reason);

class CQTofISTD {
  public:
    // severity (1 error, 0 information), message id, text (may be empty), source
    using Reporter = std::function<void(int32_t, int32_t, const std::string&, int32_t)>;
    using WriterFactory = std::function<std::unique_ptr<CPellamDataWriter>()>;

    // Fails (constructed() false) when a calculator cannot be made.
    CQTofISTD(IQvlMSSetpoints* setpoints, const MessageCatalogue* messages, Reporter report);
    virtual ~CQTofISTD();
    bool constructed() const { return constructed_; }
    void SetWriterFactory(WriterFactory factory) { writerFactory_ = std::move(factory); }

    HRESULT TimeToMass(int32_t polarity, double timeNs, double* mz);
    int32_t GetCoefficients(int32_t polarity, MassTimeCalibration* calibration) const;
    HRESULT UpdateCoefficients(IQvlMSSetpoints* setpoints, IQTofCommDrv* commDrv,
                               int32_t viewContext, int32_t polarity,
                               const MassTimeCalibration& calibration);
    HRESULT CopyDefaultCoefficients();
    HRESULT InitializeMassISTD(IQvlMSSetpoints* setpoints, CTimeToMassTable* table,
                               const std::vector<double>* positiveList,
                               const std::vector<double>* negativeList, double holdOffDelayNs);
    HRESULT BeginPeriod(IQvlMSSetpoints* setpoints, int32_t segment);
    HRESULT BeginCycle(IQvlMSSetpoints* setpoints, int32_t segment, int32_t experiment);
    HRESULT EndCycle(IQTofCommDrv* commDrv, int32_t segment, int32_t nextExperiment,
                     int32_t* notice);
    HRESULT FlushCycles(IQTofCommDrv* commDrv, int32_t segment, int32_t experiments, int32_t cycles,
                        bool extra);
    HRESULT FlushExtraMSMSScans(int32_t entries);

    // The data files of a run.
    HRESULT OpenDataFiles(IQvlMSSetpoints* setpoints, IQvlMSDataDependentExperiments* dde,
                          IQTofCommDrv* commDrv, const CParameterKeelboardTable* parameterTable,
                          CTimeToMassTable* table, const Bstr& model, const Bstr& serial,
                          int32_t reserved, double holdOffDelayNs, const Bstr& firmwareVersion,
                          const Bstr& secondVersion);
    HRESULT AppendSpectrum(const ISTDSpectrum& spectrum);
    HRESULT ClosePeriods(int32_t segment, int32_t* notice);
    HRESULT CloseDataFiles(int32_t segment, int32_t* notice);
    HRESULT UpdateNumberOfMaxExperiments(IQvlMSSetpoints* setpoints, int32_t segment);
    void UpdateCECache(int32_t segment, int32_t count);
    void SetDataPath(const Bstr& path) { m_bstrDataPath = path; }
    // The data file's writer failed (a full device, say) in this run: its
    // first failure was reported with the reason, the run must end.
    bool DataFileFailed() const { return m_bWriteFailed; }
    // Why the data file failed, or why it could not be opened; empty when
    // it did not.
    const std::string& DataFileFailure() const { return m_strWriteFailure; }

    // The scan record's level, type and energy (instrument type 1 is the Q-TOF).
    ScanLevel ScanLevelOf(int32_t instrumentType, int32_t msLevel, int32_t experiment,
                          double msmsEnergy) const;

    // For the data instance and tests.
    bool CorrectionActive() const { return m_bCorrectionActive; }
    bool DataFilesOpen() const { return m_bDataFilesOpen; }
    int32_t CyclesToAverage() const { return m_lCylesToAverage; }
    int32_t HalfWindow() const { return m_lHalfWindow; }
    int32_t NumberOfMaxExperiments() const { return m_lNumberOfMaxExperiments; }
    int32_t NextExperiment() const { return m_lNextExperiment; }
    CAtomProperties& AtomProperties() { return *m_pAtomProperties; }
    double BinWidth() const { return m_dBinWidth; }

  private:
    HRESULT ReadSetpoint(IQvlMSSetpoints* setpoints, const char* name, int32_t ts, int32_t ss,
                         Variant* value) const;
    HRESULT ReadSetpointDouble(IQvlMSSetpoints* setpoints, const char* name, int32_t ts, int32_t ss,
                               double* value) const;
    void Report(int32_t id, HRESULT hr, int32_t source, bool severityError = true) const;
    // After a failed writer call: whether the writer itself failed (then the
    // first such failure of the run is reported with id and the writer's
    // reason, the later ones, its consequences, not at all). False for a
    // failure of the call alone, which the caller reports as before.
    bool WriterFailureEndsRun(int32_t id, HRESULT hr);
    void ReleaseLastCorrection();
    HRESULT RecordEntry(int32_t polarity, int32_t mode, double retTime, int32_t parentId,
                        int32_t childId);
    HRESULT ParentPair(const AtomPropertyStruct& entry, double* a, double* t0) const;

    bool constructed_ = false;
    ComPtr<IQvlMSSetpoints> m_pSetpoints;
    const MessageCatalogue* m_pMessages = nullptr;
    Reporter report_;
    WriterFactory writerFactory_;
    std::array<ComPtr<IQvlTskMTCalc>, 2> m_pCalc;
    std::array<MassTimeCalibration, 2> m_Calibration{};
    std::array<bool, 2> m_bInstalled{false, false};
    ComPtr<IISTD> m_pISTD;
    bool m_bCorrectionActive = false;
    std::array<bool, 2> m_bListActive{false, false};
    std::array<std::vector<double>, 2> m_ReferenceMasses;
    int32_t m_lCylesToAverage = -1;
    int32_t m_lHalfWindow = 0;
    int32_t m_lNumberOfMaxExperiments = 1;
    std::array<int32_t, kMaxPeriodExperiments> m_lPolarityArray{};
    int32_t m_lNumberOfCylesInThisPeriod = 0;
    int32_t m_lNumberOfEndCyles = 0;
    int32_t m_lNumberOfMSMSAfterLastMS = 0;
    bool m_bPrimed = false;
    int32_t m_lNumberOfSpectraInThisPeiod = 0;
    std::vector<ComPtr<IQvlTskMTCalc>> m_LastCorrection; // null where a polarity got none
    std::unique_ptr<CAtomProperties> m_pAtomProperties;
    double m_dBinWidth = -1.0;
    double m_dAbundanceScale = 256.0;

    // The data files.
    std::atomic<bool> m_bDataFilesOpen{false}; // read by any thread
    Bstr m_bstrDataPath;
    std::unique_ptr<CPellamDataWriter> m_pDataWriter;
    bool m_bWriteFailed = false;   // worker thread
    std::string m_strWriteFailure; // worker thread
    int32_t m_lNextExperiment = 0;
    double m_dMinutes = 0.0;
    bool m_bNewTimeSegmentPending = true;
    double m_dNextWriterUpdate = 0.0;
    int16_t m_nStorageMode = 0;
    std::array<double, 4> m_dCECache{};
    std::array<int32_t, 4> m_lLowCE{};
};
