// CTuningAlgorithms: the tuning object on which every tune procedure runs,
// one object per tune, made by the dispatcher on its context's thread and
// released when the tune ends. It owns its library objects and the driver
// facade, the abundance-adjustment tables (indexes 0 to 201), the results of
// the last ramp, and the two autotune logs; the module-level values live in
// the context (AutotuneModule) and are reached through its host, as are the
// status window's requested tune type and the status reports (through the
// dispatcher form's AutotuneCOMInterface).
//
// The tune sequences and the ramp, lens, quadrupole and detector procedures
// are virtual members: the dispatcher's table calls them, and a test
// subclass stands in for them. Every procedure raises VbError on failure
// (1 "User aborted" for an abort) and never turns an error into a status.
// The context's thread only; no locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Kestrune.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "comPtr.h"
#include "comVariant.h"
#include "server/autotuneModule.h"
#include "textStream.h"
#include "tuning/clsDEZIDEFacade.h"

struct OPTIMIZE_PARAMETERS; // the ramp server's request (rampServer.h)
struct RampConnection;      // the ramp server object of a pass and its sink (autotuneRamps.h)
class HollisarBinding;      // the pulse-height library's binding (hollisarBinding.h)
class VbError;
struct _TofCalibrator; // the calibration library's calibrator (Vemmacor.h)

// The "Dilution Required" dialog: ShowModal returns once the operator has
// closed it (the caller's thread serving its queue meanwhile), and Unload
// ends it.
class DilutionDialog {
  public:
    virtual ~DilutionDialog() = default;
    virtual void ShowModal() = 0;
    virtual void Unload() = 0;
};

// What a tuning object needs of its server context.
class TuningHost {
  public:
    virtual ~TuningHost() = default;
    // The context's dilution dialog (null: none to show).
    virtual DilutionDialog* dilutionDialog() { return nullptr; }
    virtual AutotuneModule& module() = 0;
    // The status window's m_RequestedAutotuneMode (the window loads on first use).
    virtual int32_t requestedAutotuneMode() = 0;
    // IAutotune.ReportNewAutotuneStatus through AutotuneCOMInterface.
    virtual void reportStatus(int32_t newStatus, const std::string& message) = 0;
};

// The baseline line against the preamplifier offset: baseline per transient
// (counts) = slope x offset (DAC counts) + intercept. The caller owns it.
struct BaselineLinearCurveFitData {
    double slope = 0.0;
    double intercept = 0.0;
};

// A least-squares line; rSquared -999 when fewer than two points were used.
struct LinearCurveFitResult {
    double slope = 0.0;
    double intercept = 0.0;
    double rSquared = 0.0;
};

// A point table as a ramp leaves it: column 0 the setpoint values, column 1
// the values measured there, by point.
using RampPointTable = std::vector<std::vector<double>>;

inline constexpr int32_t kSetpointTableSize = 202; // setpoint indexes 0 to 201

class CTuningAlgorithms {
  public:
    explicit CTuningAlgorithms(TuningHost& host);
    virtual ~CTuningAlgorithms();
    CTuningAlgorithms(const CTuningAlgorithms&) = delete;
    CTuningAlgorithms& operator=(const CTuningAlgorithms&) = delete;

    // The logs.
    void InitializeAutotuneLogFiles();
    void CloseAutotuneLogFiles();

    // The procedures of the dispatcher's table, with the arguments of their
    // callers (masses: a variant array of doubles).
    virtual void runFullAutotune(Variant& vAutotuneMasses);
    // The full autotune's stages before the resolution (initialSetpoints.cpp,
    // startingSpectrum.cpp, sourceOptics.cpp): every optics, source and
    // detector setpoint at its starting value; a usable calibrant spectrum
    // (baseline, starting ramps, two calibrations, the quadrupole AMU or
    // octopole DC) with the zero-baseline offset handed back, and the
    // special starting ramps of the Corvane platform; the source optics and
    // the ion beam compressor, ramped on a one-mass list.
    virtual void FullAutotune_InitializeAllSetpoints();
    virtual void EnsureAutotuneHasAnAcceptableSpectrumToWorkWith(Variant& vAutotuneMasses,
                                                                 double& zeroBaselineOffset);
    virtual void EnsureCorvaneAbundanceIsMaximizedForAGoodStart(Variant& varCalibrantMasses,
                                                                double& massWindow);
    virtual void optimize_source_optics(Variant& masses);
    virtual void TuneIBC(Variant& masses);
    virtual void runStandardtune(Variant& vAutotuneMasses);
    virtual void runQuicktune(Variant& vAutotuneMasses);
    // The quick tune of R4807 models (called by runQuicktune only).
    virtual void runQuicktune_4807(Variant& vAutotuneMasses);
    // No steps.
    virtual void runMaxResolutionTune(Variant& vAutotuneMasses);
    virtual void runFastPolaritySwitchingAutotune(Variant& vAutotuneMasses);
    virtual void Ramp_Parameter(int32_t lParameterToRamp, Variant& vCalibrantMasses,
                                int32_t PeakFeatureToOptimize, double deltaMass, float stepStart,
                                float stepEnd, float stepSize, int32_t settlingTime,
                                int16_t extend_ends, int16_t create_data_array,
                                bool bSuppressAbAdjusting);
    virtual void RampGroupParameter(Variant& vCalibrantMasses, const std::string& GroupParamName,
                                    int32_t PeakFeatureToOptimize, double deltaMass,
                                    float stepStart, float stepEnd, float stepSize,
                                    int32_t settlingTime, int16_t extend_ends,
                                    int16_t create_data_array);
    virtual void OptimizeLens2();
    virtual void OptimizeQuadAMU(Variant& vAutotuneMasses);
    virtual void runSmallMoleculeTune(Variant& vAutotuneMasses);
    virtual void SetDetectorGain(Variant& vAutotuneMasses, int16_t use_cal_baseline);
    virtual int32_t check_abundance(double mass, double massWindow, int32_t minAbundance,
                                    int32_t maxAbundance, int32_t detectorStep);

    // The ramps' companions (rampParameter.cpp, rampGroup.cpp), the ramp
    // server's completion event (raised on this object's thread while a ramp
    // waits; never raises), the per-ramp abundance adjustment
    // (abundanceAdjustment.cpp), the ramp data log (rampDataLog.cpp) and the
    // rough calibration that ends mid-mirror and acceleration-focus ramps.
    bool RampReturnedDataWithSufficientAbundance(int32_t PeakFeatureToOptimize);
    void EnsureRampChosenVoltagesAreValid();
    void RampGroupSetpoint(Variant& vCalibrantMasses, const std::string& GroupParamName);
    Variant Test_ExtendedRampOfIonFocus(Variant& vCalibrantMasses);
    virtual void DoRoughCalibration();
    void m_pRamperObject_RampDone(int32_t& result, std::string& sErrorMessage);
    void AdjustAbundancesIfNeeded(int32_t PeakFeatureToOptimize, Variant& vCalibrantMasses,
                                  int32_t& adjustingIndex, int32_t rampedIndex);
    void AdjustAbundancesNowAndApplySPValue(Variant& vCalibrantMasses, int32_t rampedIndex,
                                            int32_t adjustingIndex);
    void WaitForAICSettlingTime();
    // Appends one ramp's record to `log` (nothing when the tune has no data log).
    void DumpRawRampDataToFile(const OPTIMIZE_PARAMETERS& params,
                               const std::vector<std::string>& names,
                               const std::vector<OPTIMUM_POINT_LIST>& optimum,
                               const std::vector<std::vector<OPTIMUM_POINT_LIST>>& raw,
                               const ComPtr<ITextStream>& log);
    void DumpRampData(const std::vector<OPTIMUM_POINT_LIST>& optimum);
    void DumpRawRampData(const std::vector<std::vector<OPTIMUM_POINT_LIST>>& raw);

    // The detector gain's tuning mass (detectorTuningMass.cpp).
    virtual void CalculateMassOffsetToUseForSetDetectorGain(double mass, double& massOffset,
                                                            double& TargetCountsPerIon);
    double GetValidPeakHeight(double mass, const Variant& numberOfMeasurements);
    bool ThisMassIsPresentAtAcceptableAbundance(double& mass, double peakWindow);
    void ShiftSelectedIsotopeIfNecessary(double& mass, double& massOffset,
                                         double& TargetCountsPerIon);
    // The baseline line with the ion beam off and the arithmetic on it
    // (baselineCalibration.cpp).
    void ToggleAmplifierSystem(bool bSwitchOff);
    virtual void CalculateBaselineLinearCurveFitData(double mass, BaselineLinearCurveFitData& fit);
    void SetDetGain_CalibrateBaseline(double rampStart, double rampStop,
                                      BaselineLinearCurveFitData& fit, double mass,
                                      double numTransients, float rampStep);
    void SetDetGain_DoLinearCurveFit(const RampPointTable& table, LinearCurveFitResult& result,
                                     int16_t lastIndex, double threshold);
    int32_t Calculate_PreAmpOffsetAtWhichBaselineIsZero(const BaselineLinearCurveFitData& fit,
                                                        int16_t step);
    virtual void
    RaiseBaselineForSetDetGainByThisPreAmpOffsetDelta(const BaselineLinearCurveFitData& fit,
                                                      int32_t delta, int32_t step);
    double SetDetGain_GetPAOWhereBaselineIsZero(double rampStart, double rampStop,
                                                BaselineLinearCurveFitData& unused, double mass,
                                                double numTransients);
    // The high-gain offset at which the baseline crosses zero (baselineCalibration.cpp).
    virtual double find_0_offset(const Variant& rampStart, const Variant& rampStop,
                                 double unusedStep);
    // Ramp limits from a coarse baseline ramp (baselineCalibration.cpp).
    virtual void SetDetGain_FindBaselineRampStartAndStop(double mass, double mass_window,
                                                         int32_t rampType, double& RampStartDAC,
                                                         double& RampStopDAC, float stepSize,
                                                         bool bLowGainPreAmp);
    double SetDetGain_FindXInterceptForPAORamp(double mass, double mass_window, int32_t rampType,
                                               double& RampStartDAC, double& RampStopDAC,
                                               bool bLowGainPreAmp, double& stepSize);
    // Ramp limits from walks of the offset against one peak (preAmpOffsetWalks.cpp).
    void CalcPreAmpOffsetRampStartAndStop(double& RampStart, double& RampStop, double mass,
                                          double massWindow, double step);
    void WalkUpTowardCurveUntilRampStopIsFound(double mass, double massWindow, double& offset,
                                               double& result, double step);
    void WalkDownTowardCurveUntilRampStartIsFound(double mass, double massWindow, double& offset,
                                                  double& result, double step);
    void WalkUpCurveUntilRampStartIsFound(double mass, double massWindow, double& offset,
                                          double& result, double step);
    void WalkDownCurveUntilRampStopIsFound(double mass, double massWindow, double& offset,
                                           double& result, double step);
    // The amplifier voltage by gain coefficients (gainVoltageSearch.cpp); a
    // gain table is row 0 the voltages, row 1 the gain coefficients.
    virtual double CalculateNewAmpVoltageViaComplexStatisticalMagic(
        const BaselineLinearCurveFitData& BaselineLinearCurveFitData,
        const Variant& SetDetGainMassAsSingleElementArray, double& PulseHeightTarget,
        double& initialAmplifierVoltage, double& massOffset, double& mass_window);
    double SetDetGain_RampPreAmpOffsetAndGetGainCoefficient(
        double mass, const BaselineLinearCurveFitData& BaselineLinearCurveFitData,
        double mass_window, double& lnHeightThreshold, double RampStartDAC, double RampStopDAC,
        int16_t stepSize);
    double SetDetGain_GetPMTCorrespondingToTargetGainCoefficient(
        LinearCurveFitResult& GainVoltageFitData, double PulseHeightTarget, double& fitThreshold,
        int16_t lastPointIndex, std::vector<std::vector<double>> gain_array);
    void ShiftGCsUpByOneElementInTheArray(std::vector<std::vector<double>>& gain_array);
    void ShiftGCsDownByOneElementInTheArray(std::vector<std::vector<double>>& gain_array);
    // The amplifier voltage by directly measured pulse height
    // (directPulseHeightSearch.cpp).
    virtual double CalculateNewAmpVoltageViaDirectPulseHeightMeasurement(
        const BaselineLinearCurveFitData& BaselineLinearCurveFitData,
        const Variant& SetDetGainMassAsSingleElementArray, double& PulseHeightTarget,
        double& initialAmplifierVoltage, double& massOffset, double& mass_window);
    virtual void BinaryAdjustAbundanceForSetDetectorGain(int32_t index, double mz, double& target,
                                                         double massWindow, double& startMin,
                                                         double& startMax);
    double BinarySearchForOptimalGainVoltage(int32_t& flightTime, int32_t& amplifierIndex);
    // Polls the not-ready and run states every 1000 ms of the tune clock
    // (after a first pause of `firstPauseMs`, when given) until the
    // instrument is ready; the abort flag after every pause (error 1); -807
    // after KESTRUNE_READY_WAIT_SECONDS (default 300) of pauses.
    void WaitForInstrumentReady(uint32_t firstPauseMs = 0);
    // The preamplifier offset from the baseline line or from an isotope
    // ratio (preAmpOffsetSetting.cpp).
    virtual void CalculateAndSetPAOValues(Variant& vCalibrantMasses,
                                          BaselineLinearCurveFitData& BaselineLinearCurveFitData,
                                          double& PulseHeightTarget, double& BaselineCutoff,
                                          Variant& SetDetGainMassAsSingleElementArray,
                                          double& initialAmplifierVoltage, double& mass_window);
    void CalcAndSetPAOValueForCurrentInstrumentState(
        BaselineLinearCurveFitData& BaselineLinearCurveFitData, double& PulseHeightTarget,
        double& BaselineCutoff, Variant& SetDetGainMassAsSingleElementArray,
        double& initialAmplifierVoltage, Variant& vCalibrantMasses, double& mass_window);
    double CalculateNewPAOValue(const BaselineLinearCurveFitData& BaselineLinearCurveFitData,
                                double PulseHeightTarget, double BaselineCutoff);
    int32_t GetPAOBasedOnIsotopicRatios();
    // The dual-gain channel tune (dualGainTune.cpp): the low-gain offset,
    // the channels' t0 offset and abundance ratio.
    virtual void runDualGainParamTune(Variant& SetDetGainMassAsSingleElementArray,
                                      int16_t NumTransients, double& initialAmplifierVoltage,
                                      double& PulseHeightTarget, double& BaselineCutoff,
                                      Variant& vCalibrantMasses, double& mass_window);
    // Lens 2 (lens2Optimisation.cpp).
    void DefaultTheLens2TableNotBeingTuned();

    // The calibration steps (calibrationSteps.cpp): the tune polarity's
    // calibration in the driver read, reset to the default coefficients and
    // written; calcDelta traces the mass error of measured flight times.
    void SetDefaultCoef();
    ComPtr<IQvlTskMTCalc> GetCurrentCalibrationObjFromDD();
    void WriteThisCalibrationObjToDD(ComPtr<IQvlTskMTCalc>& pMassTime);
    void SetNewCalibrationWithTheseAAndt0Values_usec(double& A, double& t0);
    void ShiftCalibrationATerm();
    Variant calcDelta(ComPtr<IQvlTskMTCalc>& pMassTime, const Variant& varMass,
                      const Variant& varTime, MassTimeCoefficients& masscoef);

    // The abundance reduction (abundanceReduction.cpp): the fragmentor
    // chosen so that the low, most abundant and high calibrants lie in their
    // ranges, or the operator asked to dilute.
    virtual void ToggleAbundanceReductionTechnologyIfNecessary(Variant& vCalibrantMasses);
    bool bEnableAAA();
    void DialInAbundanceForCalibratingAndTuningIfNecessary(Variant& vCalibrantMasses);
    bool AbundancesAreWithinVRQRequiredRanges(double& low, double& most, double& high);
    bool AbundancesAreBelowDualGainThreshold(double& low, double& most, double& high);
    int32_t FindIndexOfMostAbundantMasses(const Variant& vCalibrantMasses);

    // The high-energy slicer's bottom-slit and mid-mirror sweep
    // (slicerMidMirrors.cpp) and the choice between resolution and abundance
    // from the last ramp's table (resolutionTradeoff.cpp).
    virtual void HighEnergySlicer_RampMidMirrors(Variant& masses);
    void HighEnergySlicer_RampMidMirrors_Orig(Variant& masses);
    virtual double
    OptimizeTradeoffBetweenResolutionAndAbundance(double& MinAcceptablePercentOfMaxAbundance,
                                                  double& XAtAbundOptimum, double& XAtResOptimum);
    virtual double opt_quadoffset(double& mult);

    // The resolution stage of the full autotune and its roads
    // (resolutionOptimisation.cpp): the mid-mirror rescue, the high-energy
    // slicer road or the TOF energy and quadrupole DC road, the puller offset
    // at its special points, and the iterated and final fine tuning of the
    // acceleration focus, puller offset, slicer and mid mirror.
    virtual void optimize_resolution(Variant& masses, double& Baseline0, double& accfoc_percent,
                                     double& accfoc_step, double& Slicer_percent);
    virtual void DoCorvanePullerOffsetTuning(Variant& masses);
    virtual void FineTuneResolution(Variant& masses, double& accfoc_percent, double& accfoc_step,
                                    double& Slicer_percent);
    virtual void FinalFineTuneResolution(Variant& masses, double& accfoc_percent,
                                         double accfoc_step, double& Slicer_percent);
    // The high-energy slicer and mid-slit slicer tunes of instruments with
    // high-voltage slits and a mid slit (slicerTunes.cpp).
    virtual void RunHighEnergySlicerTune(Variant& masses);
    virtual void runHighEnergySlicer_BotSlitMMandPOTune(Variant& masses);
    virtual void MidSlitSlicer_RampMidMirrorAndPullerOffset(Variant& masses, float midMirrorStep,
                                                            float midMirrorHalfWidth);
    virtual void MidSlitSlicer_RampSlicerLenses(Variant& masses, bool bResxHeight,
                                                double rightSlitHalfWidth);
    void MidSlitSlicer_RampSlitsAndSlicerLens(Variant& masses, bool bResetSlits,
                                              bool bRampExtractor);
    void RunMidSlitSlicerTune(Variant& masses);

    // For the procedures: a status through the host, the abort test (error
    // 1 "User aborted") and the injected test error of
    // "TriggerErrorinAutotune_" + procedure.
    void reportStatus(int32_t newStatus, const std::string& message = {});
    void raiseIfUserAborted();
    void triggerErrorIfRequested(const std::string& procedure);
    void writeAutotuneLog(const std::string& line);
    void writeDataLog(const std::string& line);

    // Members, in the order of their construction.
    clsDEZIDEFacade m_DDFacade;
    ComPtr<_clsTOFGlobals> m_TOFGlobals;
    ComPtr<_TuneGlobals> m_TuneGlobals;
    ComPtr<_SpectrumParser> m_SpectrumParser;
    ComPtr<_clsTunePrefsXML> m_TunePrefsXML;
    ComPtr<_clsTuneParamsXML> m_TuneParamsXML;
    ComPtr<_AbortHelper> m_AbortHelper;
    // Empty without a driver (a use then fails with error 9).
    std::vector<double> m_UnadjustedSetpointValues;
    std::vector<double> m_AdjustedSetpointValues;
    std::vector<bool> m_SetpointHasAdjustedValue;
    ComPtr<IUnknown> m_pRamperObject; // the IRamper of the ramp in progress
    bool m_bOptimizeNotificationDone = false;
    std::vector<OPTIMUM_POINT_LIST> m_OptimumPointList;
    std::vector<std::vector<OPTIMUM_POINT_LIST>> m_RawRampData; // series by point
    std::vector<std::string> m_RampParameterNames;
    std::vector<std::vector<double>> m_RampDataArray; // column by point
    ComPtr<ITextStream> m_AutotuneLogFile;
    ComPtr<ITextStream> m_AutotuneRampDataLogFile;
    // Working values of single procedures.
    double m_HighEnergySlicerTune_AbMax_Ab = 0.0;
    double m_StoredGainChannelSelect = 0.0;
    double m_CorvaneTOFEnergyShift = 0.0;
    double m_SavedAmplifierValue = 0.0;

  protected:
    // The abundance reduction's fragmentor writes (TuneGlobals'
    // SetMSSetpointValueByIdx, delta 0, no pause; `waitForSpectrum` waits
    // for a spectrum that shows the value); the value read back.
    virtual double writeFragmentor(double value, bool waitForSpectrum);
    // One mass-axis calibration of the tune polarity on `calibrator` (made
    // when empty; the caller releases it), the measured times and the new
    // calibration not kept: not OK to fail, not manual, the library's own
    // weighting and peak-find window.
    virtual void calibrateMassAxis(ComPtr<_TofCalibrator>& calibrator, int16_t nAvgSpectra,
                                   Variant& masses, bool suppressAbImmuneCalib);
    // The same on a new calibrator with a locked traditional weighting
    // (-1: none), as the dual-gain tune calibrates each gain channel.
    virtual void calibrateWithWeighting(int16_t nAvgSpectra, Variant& masses,
                                        bool suppressAbImmuneCalib, double tradWeighting);
    // A ramp of `index` over its present value +- halfRange (window 10 amu,
    // ends extended, no data array, abundance adjustment allowed).
    void rampAboutPresentValue(int32_t index, Variant& rampMasses, int32_t feature,
                               double halfRange, float stepSize, int32_t settlingTime);
    // The quick tunes' last steps and their error handler (checkTunes.cpp).
    void quickTuneCalibration(Variant& vAutotuneMasses);
    [[noreturn]] void quickTuneFailed(const VbError& e);

    TuningHost& host() { return host_; }
    AutotuneModule& module() { return host_.module(); }

    // A ramp through the ramp server: a new server object with this object's
    // sink advised on it, each pass's request (the server's answer, 0 when
    // the ramp runs), the wait for its RampDone (pumping this thread's queue;
    // error 1 on an abort when `abortable`, the disconnected error once the
    // ramp server has gone), and the object released.
    void connectRamper();
    int32_t requestRamp(OPTIMIZE_PARAMETERS& request, int32_t clientType);
    void waitForRampDone(bool abortable);
    void releaseRamper();
    // The ramp request's client type (NO_UI when "AutotuneUI_HideRampUI" is "Yes").
    int32_t rampClientType();
    // The rows of m_RampDataArray from m_RawRampData.
    void buildRampDataArray(int32_t PeakFeatureToOptimize);
    // A PeakCalculationtype attribute of the peak at `mass` within `window`
    // (zero not acceptable, an error when no peak is found).
    virtual double peakAttribute(int32_t calcType, double mass, double window);
    // One fine-tuning pass of the acceleration focus, puller offset, slicer
    // and mid mirror (the final pass's ranges and texts when `final`).
    void fineTuningPass(Variant& masses, double accfoc_percent, double accfoc_step,
                        double Slicer_percent, bool final);
    // The group ramp's steps (rampGroup.cpp).
    void GroupRamp_ValidateArguments(int32_t PeakFeatureToOptimize, float& stepStart,
                                     float& stepEnd, float& stepSize);
    std::vector<float>
    GroupRamp_SaveSetpointsValuesToThisArray(const std::vector<std::string>& names);
    void GroupRamp_GiveSetpointsTheseValues(const std::vector<std::string>& names,
                                            const std::vector<float>& values);
    bool GroupRamp_OptimumWasFoundInCurrentRampWindow(int& previousDirection, int& direction,
                                                      double optimum, double& windowStart,
                                                      double& windowEnd, float& stepStart,
                                                      float& stepEnd, float stepSize,
                                                      float windowRange);

    // The detector procedures' blocking pauses (scaled; nothing delivered
    // meanwhile) and libHollisar's measurement; test subclasses stand in.
    virtual void detectorPause(uint32_t milliseconds);
    virtual double measureDetectorGain(int32_t flightTimeNs, int32_t scans);
    // MeasureTOFDetectorGain through `binding`: 53 without the library, 453
    // without the function, -804 for a failed measurement (a negative result).
    static double measurePulseHeightThrough(HollisarBinding& binding, int32_t flightTimeNs,
                                            int32_t scans);

  private:
    std::shared_ptr<RampConnection> ramp_;
    TuningHost& host_;
};
