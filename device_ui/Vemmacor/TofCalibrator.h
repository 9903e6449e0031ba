// TofCalibrator: the calibration library's one class. Each object carries its
// own globals object (bound to the driver at creation), tune globals,
// spectrum parser, log-file functions, tune preferences and tune parameters,
// and the whole state of one mass-axis calibration run; every procedure of
// the calibration is a member working on that state.
//
// The members live in files by what they hold: creation, the status event,
// the AIC log writer and the target band (TofCalibrator.cpp); the saved
// acquisition setpoints (calibratorState.cpp); the candidate table
// (candidateTable.cpp); the likely A and t0 search (likelyASearch.cpp); the
// peak-attribute averaging and the tune report's figures
// (peakAttributeAveraging.cpp); the calibration data log and the CSV data set
// (calibrationLogs.cpp); the mass-axis calibration with its collection and
// measurement in files of their own.
//
// Everything runs on the creator's thread, one calibration at a time; the
// object takes no locks. Spectrum waits pump that thread's message queue.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QvlTskMTCalc.h"
#include "QvlTskPeakFind.h"
#include "TOFGlobals.h"
#include "Vemmacor.h"
#include "clsTOFGlobals.h"
#include "comObject.h"
#include "comPtr.h"
#include "connectionPoint.h"
#include "modStartup.h"
#include "shell/TuneGlobals.h"
#include "spectra/SpectrumParser.h"
#include "textStream.h"
#include "tuneFiles/clsTuneParamsXML.h"
#include "tuneFiles/clsTunePrefsXML.h"
#include "vbcompat.h"

class TraceObj;
class TofCalibratorTestAccess;

// The AIC log is written only while AICLoggingEnabled holds this code.
inline constexpr const char* kAICLoggingCode = "7613";

// One calibrant's measurements: MeasuredPeaks[measurement][unit] and the
// averaged pair AveragedPeaks[unit], unit an enumPeakInfoUnits value.
using PeakAttribsPair = std::array<PeakAttribs, 2>;
struct CalibrantPeakAttribs {
    double Voltage = 0.0; // the AIC setpoint's value at which it is measured
    std::vector<PeakAttribsPair> MeasuredPeaks;
    PeakAttribsPair AveragedPeaks{};
    int32_t Abundance = 0; // at Voltage
};

// The columns of the candidate table of the likely A search.
enum CandidateColumn : int32_t { AssumedMass = 0, Time = 1, A = 2, Goodness = 3 };
// Rows of (AssumedMass, Time, A, Goodness), numbered from 0.
using CandidateTable = std::vector<std::array<double, 4>>;

class TofCalibrator : public ComObjectRoot,
                      public _TofCalibrator,
                      public IConnectionPointContainer {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_TofCalibrator>, ComInterface<IDispatch, _TofCalibrator>,
                      ComInterface<IConnectionPointContainer>>;
    static ComModule& comModule() { return vemmacor::comModule(); }

    TofCalibrator();
    ~TofCalibrator() override;
    TofCalibrator(const TofCalibrator&) = delete;
    TofCalibrator& operator=(const TofCalibrator&) = delete;

    // ---- _TofCalibrator, in slot order
    HRESULT WriteDataToSpotFireLog() override;
    HRESULT TestNewStuff() override;
    HRESULT GetAveragedTimesForCalibration(const Variant& varExpectedMasses, int16_t* nAvgSpectra,
                                           bool* bEnableAbImmuneCalib, double* dPeakFindWindow,
                                           Variant* result) override;
    HRESULT calibrateTOFMassAxis(int16_t* nAvgSpectra, const Variant& varExpectedMasses,
                                 Variant* varAveragedMeasuredTimes, bool* bSuppressAbImmuneCalib,
                                 bool* bOKtoFail, bool* bThisIsAManualCalibration,
                                 double* dTradWeighting, double* dPeakFindTimeWindow,
                                 IQvlTskMTCalc** result) override;

    // ---- IConnectionPointContainer: __TofCalibrator
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  private:
    friend class TofCalibratorTestAccess;

    // ---- The status event: called on the raising (the calibrator's) thread
    // for sinks advised there.
    void raiseEvtNewStatus(int32_t lStatus, const std::string& strMessage);

    // ---- Small private procedures the other groups use (TofCalibrator.cpp)
    void WriteLineToAICLogFile(const std::string& line);
    double GetAICTargetMaxAb();
    double GetAICTargetMinAb();
    // The member objects' reads and the calibrator's own setpoint access
    // (time and scan segment of its tune globals), errors raised as VbError.
    std::string tunePreference(const std::string& name, bool reload);
    double tuneParameter(const std::string& group, const std::string& name, bool reload);
    // A window of -1 becomes the tune's peak-find window (percent of t); the
    // window used is traced.
    void resolvePeakFindWindow(double& window, const TraceObj& trace);
    IQvlMSSetpoints& setpoints() const;     // error 91 without a driver
    std::pair<int32_t, int32_t> segments(); // time and scan segment
    Variant setpointValue(int32_t index);
    void putSetpointValue(int32_t index, const Variant& value);

    // ---- Instrument state for calibration (calibratorState.cpp)
    void StorePreAutotuneInstrumentState();
    void RestorePreAutotuneInstrumentState();
    void EnsureProperInstrumentStateForCalibration(bool bDoNothing);

    // ---- Candidate table (candidateTable.cpp). Procedure A leaves the table
    // untouched while SkipTOFCalibrationDuringAutotunes is "Yes", unless the
    // calibration is a manual one.
    void CalibrateProcedureA(CandidateTable& Data, IQvlTskPeakList& peakList,
                             const std::vector<double>& masses, double t0,
                             bool bThisIsAManualCalibration = false);
    void CalibrateProcedureB(CandidateTable& Data);
    void CalibrateProcedureC(CandidateTable& Data);

    // ---- Likely A and t0 search (likelyASearch.cpp). masses: the calibrant
    // masses; empty takes (and receives) the default mass list. A manual
    // calibration passes bThisIsAManualCalibration, so that the search runs
    // whatever SkipTOFCalibrationDuringAutotunes says.
    bool CalculateLikelyAAndt0Values(double& LikelyA, double& t0, std::vector<double>& masses,
                                     bool bThisIsAManualCalibration = false);
    void GetPeakListsForLikelyACalculation(ComPtr<IQvlTskPeakList>& peakListInNanoseconds,
                                           ComPtr<IQvlTskPeakList>& peakListRepeat,
                                           int32_t NumPeaksSought,
                                           const std::vector<double>& masses);
    // From the two lists on (the candidate table, its passes and the final
    // test); errors raised to the search.
    bool likelyAFromPeakLists(double& LikelyA, double t0, const std::vector<double>& masses,
                              IQvlTskPeakList& peakListInNanoseconds,
                              IQvlTskPeakList& peakListRepeat, bool bThisIsAManualCalibration,
                              const TraceObj& trace);
    void waitForReadyInstrument(const TraceObj& trace);
    // The seed settled on the peaks of the last search: the search keeps
    // t0 at its preference, so that an instrument whose t0 lies some ns
    // away from it gets a seed whose windows miss its light calibrants.
    // Each calibrant is paired with the nearest peak of the search's list
    // within the t0 preference's tolerance (Targett0PercentError) and the
    // peak-find window of its seeded flight time; with three pairs or more,
    // t = t0 + sqrt(m) / A fitted through them replaces the seed when its t0
    // lies inside the plausibility window, its A within the A tolerance of
    // the seed's and every pair inside its peak-find window of the fitted
    // law. Otherwise the seed stays. The times are the search's own, no
    // spectrum is measured.
    void settleLikelyAAndt0OnSearchPeaks(double& LikelyA, double& t0,
                                         const std::vector<double>& masses);
    void settleOnPeaks(double& LikelyA, double& t0, const std::vector<double>& masses,
                       const TraceObj& trace);
    // The apex times (ns) of the last search's peak list, empty when the
    // search measured none (skipped, failed before its lists).
    std::vector<double> m_likelyAPeakTimesNs;
    // Where the search takes its two peak lists from (the measuring
    // procedure above unless a test replaces it).
    std::function<void(ComPtr<IQvlTskPeakList>&, ComPtr<IQvlTskPeakList>&, int32_t,
                       const std::vector<double>&)>
        peakListSource_;

    // ---- Peak attribute averaging and the tune report's figures
    // (peakAttributeAveraging.cpp)
    void AverageThePeakAttributes();

    // ---- Calibration data log and data set (calibrationLogs.cpp)
    void WriteCalibrationLoggingInfo(IQvlTskMTCalc& calculator);
    void writeDataToSpotFireLog();

    // ---- Paths of the tune folder's Logfiles (a file name below it).
    std::string logfilesPath(const std::string& fileName) const;

    // ---- State of one calibration run, in this order
    std::vector<double> m_varCalibrantMasses; // empty until the first calibration
    bool m_bStoredHighResEnabled = false;
    int16_t m_iStoredGainChannelSelect = 0;
    int16_t m_iStoredSampleRate = 0;
    int16_t m_iStoredLenOfTrans = 0;
    ComPtr<clsTOFGlobals> globals_;
    ComPtr<TuneGlobals> tuneGlobals_;
    ComPtr<SpectrumParser> spectrumParser_;
    ComPtr<_clsLogFileFunctions> logFileFunctions_;
    ComPtr<clsTunePrefsXML> tunePrefs_;
    ComPtr<clsTuneParamsXML> tuneParams_;
    int32_t m_lAICSetpointToUse = 0;
    std::vector<CalibrantPeakAttribs> m_PeakAttribsOfCalibMassesAtTargetVoltages;
    ComPtr<ITextStream> m_AICLogFile;
    // [spectrum or measurement][calibrant], flight times in ns.
    std::vector<std::vector<double>> m_varRawMeasuredTimesForCalibration;
    std::vector<double> m_dAbundanceScalars;
    double m_dAICSettlingTime_sec = 0.0;
    double m_dStoredFunnelHPRFVoltage = 0.0;
    double m_dStoredFunnelLPRFVoltage = 0.0;
    double m_dStoredFragmentor = 0.0;
    double m_dStoredHexdV = 0.0;

    ConnectionPoint<__TofCalibrator> statusEvents_;

    // ---- The mass-axis calibration (massAxisCalibration.cpp)
  public:
    // calibrateTOFMassAxis for the library's own callers; never raises.
    ComPtr<IQvlTskMTCalc> calibrateTofMassAxis(int16_t& nAvgSpectra,
                                               const Variant& varExpectedMasses,
                                               Variant& varAveragedMeasuredTimes,
                                               bool bSuppressAbImmuneCalib,
                                               bool bThisIsAManualCalibration,
                                               double dTradWeighting, double& dPeakFindTimeWindow);
    // GetAveragedTimesForCalibration for the library's own callers
    // (averagedTimes.cpp); raises VbError.
    std::vector<double> getAveragedTimesForCalibration(const Variant& varExpectedMasses,
                                                       int16_t& nAvgSpectra,
                                                       bool& bEnableAbImmuneCalib,
                                                       double& dPeakFindWindow);

  private:
    friend class MassAxisTestAccess;
    // The failure handling: restore, defaults when the driver's calibration
    // is implausible, the event.
    void failCalibration(const TraceObj& trace, const VbError& e);
    // The averaged amu pkCenter of every calibrant from its raw times.
    void averageCalibratedMasses(IQvlTskMTCalc& calculator);
    bool VerifyCalibCoefficients(IQvlTskMTCalc& calculator);
    void ApplyLikelyAAt0Coefficients(std::vector<double> masses);
    void LoadDefaultCalibCoefficients();
    bool calibrateOnIonFunnel();
    void ApplySmallMoleculeCalibSetpoints();
    void RestoreSmallMoleculeCalibSetpoints();

    // ---- The abundance-immune collection (abundanceImmune.cpp)
    std::vector<double> GetTimeSpannedCalibrantPeakTimes(int16_t nAvgSpectra,
                                                         double& dPeakFindTimeWindow);
    void CollectAdditionalPointsForPurposesOfAveraging_byMass(double& dPeakFindTimeWindow);
    void CollectAdditionalPointsForPurposesOfAveraging_byMeasurement(double& dPeakFindTimeWindow);

    // ---- The setpoint search per calibrant (aicSetpointSearch.cpp)
    // One step of the RF ramp: the setting, then per calibrant its flight
    // time (ns) and abundance.
    struct AICRampStep {
        double Voltage = 0.0;
        std::vector<double> Times;
        std::vector<int32_t> Abundances;
    };
    void UseFirstSpectrumToFindTimesAndVoltages(double& rampLow, double& rampHigh,
                                                double& rampStep, int32_t& MaxAllowableAbundance,
                                                double& dPeakFindTimeWindow);
    void plugAICSetpointValues();
    void searchQuadAmuPerCalibrant(double sp0, int32_t MaxAllowableAbundance,
                                   double dPeakFindTimeWindow);
    double directFirmwareSearch(size_t calibrant, IQvlTskMTCalc* calculator);
    // The final linear walk from the setting in force; sp and ab receive the
    // last setting and its averaged abundance.
    void walkQuadAmuDown(double mass, int32_t MaxAllowableAbundance, double floor, double& sp,
                         double& ab);
    void searchRfRamp(double rampLow, double rampHigh, double rampStep,
                      int32_t MaxAllowableAbundance);
    int32_t GetAveragedPeakAbundance(double mass, int32_t n);
    void ReadAbundanceScalarsFromXML();
    // The scalar of a calibrant, 1 (traced) beyond the default list's.
    double abundanceScalar(size_t calibrant);
    void ReplaceAnyVoltagesForAbundancesBelowMinimum(std::vector<AICRampStep>& steps,
                                                     double rampStep);
    bool bThisMassHasHadAnAbundanceAboveTheMin(const std::vector<AICRampStep>& steps,
                                               int32_t massIdx);
    void FindRFVoltageCloserToTargetAbundance(int32_t massIdx, double rampStep);

    // ---- The collection's small steps (aicPrimitives.cpp)
    void InitializeTimesArray(int16_t nAvgSpectra);
    void SetTheseVoltagesAndGetTimesAndAbundances(std::vector<AICRampStep>& steps);
    void RandomizeThisArray(std::vector<int32_t>& order);
    void ShowSpectrumEveryFifthStep(int32_t& counter);
    void ShowSpectrum();
    void WaitForAICSettling();
    void setLiveDisplay(bool on); // the driver's EnableRTP

    // ---- State of the mass-axis calibration
    bool m_bThisIsAManualCalibration = false; // of the running calibration
    bool m_bSmallMoleculeSetpointsSaved = false;
    // The shuffle's seed; unset, each shuffle seeds from the clock.
    std::optional<uint32_t> m_aicShuffleSeed;
};
