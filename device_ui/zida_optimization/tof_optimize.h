// tof_optimize: the ramp module of the parameter ramp server. It owns the
// ramp state (one ramp at a time), the module's library objects (tune
// preferences, tune parameters, abort channel, log-file functions) and the
// procedures that prepare a ramp, take its spectra, measure them, flag
// outliers and form its results, each under its own name. The instrument is
// the globals object that Initialize creates anew; the chart window is the
// caller's. Procedures raise VbError after tracing it. Used on the server's
// one thread: messages run only where a procedure lets the user interface
// process them (the spectrum fetch and the wait for the user).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QvlTskMTCalc.h"
#include "QvlTskPeakFind.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "comVariant.h"
#include "rampServices.h"
#include "rampState.h"
#include "rampTypes.h"
#include "tuneErrors.h"

// The tune parameters' group of the ramp's limits.
inline constexpr const char* kRampParams = "RampParams";

class tof_optimize {
  public:
    using GlobalsFactory = std::function<std::shared_ptr<RampInstrument>()>;

    // Creates the module's objects as Initialize does.
    tof_optimize(RampChart& chart, GlobalsFactory newGlobals);

    RampState state;

    // The ramp run: 0 Success, 2 UserCancelled or -9 InstrumentFaultDetected;
    // every other outcome is raised after the instrument was put back.
    int32_t optimize(IQvlTskMTCalc* massTimeDLL, int32_t clientType,
                     const std::vector<std::string>& parameterNames,
                     const std::string& groupParamTitle, double stepStart, double stepEnd,
                     double stepSize, double deltaMass, double percentT, int32_t settlingTime,
                     const Variant& massList, int32_t peakType, int32_t ptsTosmooth,
                     std::vector<OPTIMUM_POINT_LIST>& resultArray,
                     RampArray2D<OPTIMUM_POINT_LIST>& rawArray);
    // Pauses the thread in 200 ms slices (a request rounded up to whole
    // slices), without letting messages run.
    static void WaitMilliseconds(int32_t milliseconds);
    // Re-measures an outlier step twice and replaces its values by the mean
    // of the two measurements that agree best.
    void ReplaceOutlierAtThisStep(int32_t StepIdx);

    // Module life.
    void Initialize();
    RampInstrument& m_Globals() { return *globals_; }
    RampChart& ui() { return chart_; }

    // The logs: both opened with their first lines (the same date text); a
    // line goes to a log only while it is open.
    void OpenRampLogs();
    void RampLog(const std::string& line);
    void OutlierLog(const std::string& line);
    void CloseRampLog();

    // Validation and set-up. A refused request gives its code and, through
    // reason when given, the text it traced.
    int32_t ValidateRampArguments(int32_t settlingTime, const Variant& massList,
                                  const std::vector<std::string>& parameterNames, double stepStart,
                                  double stepEnd, double stepSize, int32_t clientType,
                                  int32_t peakType, std::string* reason = nullptr);
    int32_t ValidateMassList(const Variant& massList, int32_t peakType,
                             std::string* reason = nullptr);
    void CopyMassListArgumentIntoModuleScope(const Variant& massList);
    void InitLocalCopyOfSetpointDetails(const std::vector<std::string>& parameterNames);
    void VerifyRampParametersAndSaveToModuleScope(double stepStart, double stepEnd,
                                                  double stepSize);
    void AdjustParamLimits();
    void InitStructuresToHoldRampData();
    void SaveInitSetpointValues(std::vector<double>& savedValues, double& savedSingleValue);
    void InitializeRampGraph();
    void InitOptimumArray(const Variant& massList);

    // Spectrum feed, read-back matching, fault and abort.
    bool GetNewSpectrum(bool bGetMetaDescription);
    bool IsDataReturnedFromGetNextSpectrumPopulated() const;
    bool DumpSomeInfoAboutDataReturnedByGetNextSpectrumToTraceFile() const;
    void GetMetaDataIndexesForExperimentIdxAndPolarity();
    void SetExperimentNumberToUse(IQvlTskMTCalc* massTimeDLL);
    bool ReturnedSpectrumIsOfSoughtPolarity();
    bool NewSetpointsHaveTakenEffect();
    // Whether a step's values (g_dStepValues) differ from `before` (one per
    // ramped setpoint) by the read-back tolerance or more, so that no
    // spectrum made under `before` can show them.
    bool StepValuesDifferFrom(const std::vector<double>& before) const;
    int32_t WaitForSpectrumWithProperPolarityAndExperimentIndex(bool& bAbortedOrFaulted);
    int32_t CheckFaultAndAbort();
    bool ProcessAbort();

    // Peak and baseline measurement.
    int32_t SearchMassIndex(double mass) const;
    void CalculateTimeIndex(IQvlTskMTCalc* massTimeDLL, const std::vector<double>& masses,
                            double deltaMass, double percentT);
    double GetNextSpectrumYDataIndex_to_TimeIndex(double dArrayIndex,
                                                  double dSpectrumStartTimeInNS);
    int32_t FindPeakForMass(int32_t massIndex, double dSpectrumStartTimeInNS,
                            const std::vector<int32_t>& yData, PeakAttribs& peakInfo,
                            double& baseLine);
    double FindBaseline(const std::vector<int32_t>& yData);
    int32_t SaveBaselineDataPointToYDataAndOptimaData(int32_t StepIdx, double& baseline);
    void MovePeakDataIntoYArrayAndGeoMeanArray(int32_t massIndex, int32_t StepIdx,
                                               const PeakAttribs& peakInfo);
    void AddDataPointAndItsGeometricMean(int32_t& massIndex, int32_t StepIdx);
    static int32_t GetGeoMean(const std::vector<int32_t>& values);

    // Outlier detection.
    void MoveXValuesForThisStepIntoRampArray(int32_t StepIdx);
    void MoveYValuesForThisStepIntoRampArray(int32_t StepIdx);
    bool bIsAnOutlierAtThisStep(const std::string& groupParamTitle, int32_t StepIdx);
    bool bIsOutlierPoint(const std::string& groupParamTitle, int32_t newPtIdx);
    static bool IsCurrentRampGentle(const std::string& groupParamTitle);
    static double ComparisonYValue(int16_t newPtIdx, double minAnchor, const std::vector<double>& X,
                                   const std::vector<double>& Y);
    void OutlierDetection_StorePointAndLogOutlier(int32_t StepIdx, int32_t pointIdx);
    void MoveYValuesForThisStepIntoOutlierArray(int32_t StepIdx, int32_t pointIdx);

    // Smoothing, optimum and results.
    void CopyRawRampDataIntoOutputArray(RampArray2D<OPTIMUM_POINT_LIST>& RawOutputArray);
    void DumpRawRampDataToFile();
    void SmoothRampData();
    void SmoothOneSeries(std::vector<int32_t>& series);
    void CalculateAndStoreOptima(const Variant& massList);
    void WaitForUserToSelectOptimumOrCancel();
    void CopyRampResultsIntoOutArray(std::vector<OPTIMUM_POINT_LIST>& m_XYForEachMass,
                                     bool geoMeanActive, bool isGroupRamp,
                                     const std::vector<double>& startValues);

    // The module's library objects, for the procedures above.
    std::string TunePreference(const std::string& name, bool reload = false);
    double AutotuneLimitValue(const std::string& group, const std::string& name,
                              bool reload = false);
    void TriggerAbort();

  private:
    int32_t PointsToSmooth();

    RampChart& chart_;
    GlobalsFactory newGlobals_;
    std::shared_ptr<RampInstrument> globals_;
    ComPtr<_clsTunePrefsXML> prefs_;
    ComPtr<_clsTuneParamsXML> params_;
    ComPtr<_AbortHelper> aborter_;
    ComPtr<_clsLogFileFunctions> logFunctions_;
};

// Lets the calling thread's messages run until done() answers true: it
// blocks in its executor's queue between them, or pauses briefly on a thread
// without a queue of its own.
void waitInEventLoop(const std::function<bool()>& done);

// The masses of a request's mass list (a zero-based array of numbers);
// error 13 when it holds no array.
std::vector<double> massListValues(const Variant& massList);
