// TuneGlobals: the tune library's toolbox for tune routines. Each client
// creates its own; construction creates and binds an instrument globals
// object (Init finds the driver), the tune preferences and parameters
// readers, an abort helper and the system information, and reads
// "LogSetpointTraffic" once. Setpoints are read and written in the
// instance's CurrentTimeSegment and CurrentScanSegment.
//
// The members live in files by what they hold: setpoints with the settling
// wait, GetMetaValue, the pause and the abort test (tuneSetpoints.cpp), the
// tune logs (tuneLogFiles.cpp), calibration coefficients
// (tuneCalibration.cpp), source, polarity and detector values
// (tuneSourceValues.cpp), mass lists and statistics (tuneMassLists.cpp),
// thresholds, slicer positions and mass range (tuneThresholds.cpp).
//
// Everything runs on the client's thread; long waits pump that thread's
// message queue and poll the abort flag, so the client's own handlers run
// meanwhile. No locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QvlTskMTCalc.h"
#include "SystemInfo.h"
#include "TOFTuneLib.h"
#include "clsTOFGlobals.h"
#include "comObject.h"
#include "comPtr.h"
#include "shell/AbortHelper.h"
#include "shell/modStartup.h"
#include "textStream.h"
#include "tuneFiles/clsTuneParamsXML.h"
#include "tuneFiles/clsTunePrefsXML.h"

class TuneGlobals : public ComObjectRoot, public _TuneGlobals {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<_TuneGlobals>, ComInterface<IDispatch, _TuneGlobals>>;
    static ComModule& comModule() { return ostrabel::comModule(); }

    TuneGlobals();
    ~TuneGlobals() override;
    TuneGlobals(const TuneGlobals&) = delete;
    TuneGlobals& operator=(const TuneGlobals&) = delete;

    // _TuneGlobals, in slot order.
    HRESULT get_CurrentTimeSegment(int32_t* value) override;
    HRESULT put_CurrentTimeSegment(int32_t value) override;
    HRESULT get_CurrentScanSegment(int32_t* value) override;
    HRESULT put_CurrentScanSegment(int32_t value) override;
    HRESULT get_ErrorMsgString(Bstr* value) override;
    HRESULT put_ErrorMsgString(const Bstr& value) override;
    HRESULT get_m_AbundanceReductionTechnology_VCap(double* value) override;
    HRESULT put_m_AbundanceReductionTechnology_VCap(double value) override;
    HRESULT get_m_AbundanceReductionTechnology_Fragmentor(double* value) override;
    HRESULT put_m_AbundanceReductionTechnology_Fragmentor(double value) override;
    HRESULT convert_coefficients_usec_to_nsec(const MassTimeCoefficients& calcoef,
                                              MassTimeCoefficients* result) override;
    HRESULT convert_coefficients_nsec_to_usec(const MassTimeCoefficients& calcoef,
                                              bool b_usec_to_nsec,
                                              MassTimeCoefficients* result) override;
    HRESULT ReportStatusToLogbook(const Bstr& sMessage, bool bDoMessageBox,
                                  bool bDoTraceOutput) override;
    HRESULT LargestMassInMassList(const Variant& massList, Variant* largest) override;
    HRESULT UserHasClickedAbort(bool* aborted) override;
    HRESULT GetDefaultMassList(const Bstr& sourceType, const Bstr& polarity,
                               SafeArray* masses) override;
    HRESULT GetPolarityStr(Bstr* polarity) override;
    HRESULT GetPolarityTuneSetpointValue(int32_t* polarity) override;
    HRESULT GetMassListTypeFromSourceTypeString(const Bstr& sourceType,
                                                Bstr* massListType) override;
    HRESULT GetSourceTypeStr(Bstr* sourceType) override;
    HRESULT GetSourceSpecificVaporizerSetpointIndex(int32_t* index) override;
    HRESULT GetSourceSpecificVCapSetpointIndex(int32_t* index) override;
    HRESULT GetNumTransTuneSPForCurrentSamplingRate(int32_t* index) override;
    HRESULT QuadType(int32_t* quadType) override;
    HRESULT EnableAbundanceReductionTechnology(bool* enable) override;
    HRESULT GetPulseHeightTarget(double* value) override;
    HRESULT GetBaselineCutoff(double* value) override;
    HRESULT GetNumTransScalingFactor(double* value) override;
    HRESULT GetCurrentCalibrationObjFromDD(IQvlTskMTCalc** calculator) override;
    HRESULT getDefaultCalibCoefA_nsec(double* value) override;
    HRESULT getDefaultCalibrationCoeffs_nsec(MassTimeCoefficients* coefficients) override;
    HRESULT getDefaultMTObj_nsec(IQvlTskMTCalc** calculator) override;
    HRESULT GetDefaultFragmentorValue(double* value) override;
    HRESULT GetDefaultGasTempValue(double* value) override;
    HRESULT GetDefaultSheathGasTempValue(double* value) override;
    HRESULT GetDefaultSheathGasPressureValue(double* value) override;
    HRESULT GetDefaultDryingGasValue(double* value) override;
    HRESULT CalculateStdevOfMassAssignmentErrorForTheseMasses(
        const Variant& varExpectedMasses, const Variant& varMeasuredTimes,
        IQvlTskMTCalc* pLocalCopyOfCurrentMTCalcObjFromDD, Variant* calibErrorRawData,
        Variant* calibErrorMean, Variant* calibStdDevs) override;
    HRESULT CalculateMeanAndStdevForThisData(const Variant& varMeasuredValues, Variant* Means,
                                             Variant* StdDevs) override;
    HRESULT WriteLineToTuneErrorLogFile(const Bstr& strMessage) override;
    HRESULT ReleaseTuneLogFile() override;
    HRESULT WriteLineToTuneLogFile(const Bstr& strMessage) override;
    HRESULT WriteLineToSetpointLogFile(const Bstr& strMessage) override;
    HRESULT WriteThisCalibrationObjToDD(IQvlTskMTCalc* pMTCalcObj) override;
    HRESULT SetNewCalibrationWithTheseAAndt0Values_usec(double LikelyA, double t0) override;
    HRESULT GetMetaValue(const Bstr& SetpointExternalName, double* value) override;
    HRESULT GetPolaritySpecificCoronaSetpointIndex(int32_t* index) override;
    HRESULT WaitThisManySeconds(const Variant& wait_time_in_seconds) override;
    HRESULT GetPolarity3LetterAbbreviation(Bstr* abbreviation) override;
    HRESULT GetMinSpectrumTime_usec(int32_t* microseconds) override;
    HRESULT GetMaxSpectrumTime_usec(int32_t* microseconds) override;
    HRESULT GetPreAmpOffsetRampStart(bool bLowGainPreAmp, double* value) override;
    HRESULT GetPreAmpOffsetRampStop(bool bLowGainPreAmp, double* value) override;
    HRESULT GetPreAmpOffsetRampStep(double* value) override;
    HRESULT GetInitSP(const Bstr& polarity, const Bstr& Source,
                      const Bstr& InternalNameOfParameterToRetrieve, double* value) override;
    HRESULT GetAutotuneSetpointInitValue(const Bstr& strParamInternalName, double* value) override;
    HRESULT GetHardSaturationThreshold(double* value) override;
    HRESULT GetSaturationThreshold_Hard(double* value) override;
    HRESULT GetAbForFullDetectorSaturation(double* value) override;
    HRESULT GetSaturationThreshold_Begin(double* value) override;
    HRESULT GetMaxAbBeforeSaturationOccurs(double* value) override;
    HRESULT ThisIsAnAbundanceAdjustableRamp(int32_t PeakFeatureToOptimize,
                                            const Variant& vCalibrantMasses,
                                            bool* adjustable) override;
    HRESULT SetMSSetpointValueByInternalName(const Bstr& strParameterName, double new_value,
                                             double Delta, float wait_time,
                                             bool bDoNotReturnUntilSetpointValueHasBeenSet,
                                             double* value) override;
    HRESULT SetMSSetpointValueByIdx(int32_t SetpointIdx, double new_value, double Delta,
                                    float wait_time, bool bDoNotReturnUntilSetpointValueHasBeenSet,
                                    double* value) override;
    HRESULT GetMSSetpointValueByInternalName(const Bstr& strParameterName, double* value) override;
    HRESULT GetMSSetpointValueByIdx(int32_t lSetpointIdx, double* value) override;
    HRESULT IsSlicerPosHighResolution(bool* high) override;
    HRESULT SeekNextAvailableCleanSlicerPosForTune(double* position) override;
    HRESULT GetMaxMassForCurrentMassRange(double* mass) override;
    HRESULT IsThisMassInCurrentMassRange(double mz, bool* inRange) override;
    HRESULT GetCurrentInstrumentStateAsString(Bstr* text) override;

    // The setpoint members, the pause, the abort test and the logs for the
    // tune library's own classes: results directly, errors raised as VbError.
    double setMSSetpointValueByIdx(int32_t SetpointIdx, double new_value = kNoNewSetpointValue,
                                   double Delta = 0.0, float wait_time = 0.0f,
                                   bool bDoNotReturnUntilSetpointValueHasBeenSet = false);
    double setMSSetpointValueByInternalName(const std::string& strParameterName,
                                            double new_value = kNoNewSetpointValue,
                                            double Delta = 0.0, float wait_time = 0.0f,
                                            bool bDoNotReturnUntilSetpointValueHasBeenSet = false);
    double getMSSetpointValueByIdx(int32_t lSetpointIdx);
    double getMSSetpointValueByInternalName(const std::string& strParameterName);
    double getMetaValue(const std::string& SetpointExternalName);
    void waitThisManySeconds(double seconds);
    bool userHasClickedAbort();
    void writeLineToTuneLogFile(const std::string& strMessage);
    void writeLineToTuneErrorLogFile(const std::string& strMessage);
    void writeLineToSetpointLogFile(const std::string& strMessage);
    void releaseTuneLogFile();
    void reportStatusToLogbook(const std::string& sMessage, bool bDoMessageBox = false,
                               bool bDoTraceOutput = true);
    const ComPtr<clsTOFGlobals>& tofGlobals() const { return globals_; }
    // Whether GetMetaValue takes a metadata description for a name.
    static bool metadataDescriptionMatches(const std::string& name, const std::string& description);

    // How long the settling wait and GetMetaValue's wait for the ready run
    // state may last, in milliseconds of the tune clock.
    static constexpr uint64_t kSettlingWaitMs = 15'000;
    static constexpr uint64_t kRunStateWaitMs = 15'000;
    static constexpr double kMetaValueFailed = -999999.0;

  private:
    // Private procedures (setpoints and settling wait). metaValue tells a
    // name that no description carries (found false, value 0) and a failed
    // read (failed true, value kMetaValueFailed) apart.
    struct MetaValue {
        double value = 0.0;
        bool found = false;
        bool failed = false;
    };
    MetaValue metaValue(const std::string& name);
    int16_t waitForSpectrumWithSetpointValue(int32_t index, double target);
    // The label the settling wait looks for: the setpoint's own, or, for a
    // tune setpoint ("...Tune") whose label no description carries, that of
    // the setpoint it stands in for in the tune view (the name without
    // "Tune"), under whose label the driver describes the shared word.
    std::string settlingLabel(IQvlMSSetpoints& setpoints, int32_t index);
    void raiseIfAborted();
    // Private procedures of the other groups.
    double getDefaultCalibCoefB_nsec();
    std::string GetMassListTypeOfInstalledSource();
    // Opens a file of Logfiles for appending (created when missing) into the
    // slot and writes the header line.
    void openTuneLogStream(ComPtr<ITextStream>& slot, const std::string& fileName);

    // Public properties.
    int32_t CurrentTimeSegment_ = 0;
    int32_t CurrentScanSegment_ = 0;
    std::string ErrorMsgString_;
    double m_AbundanceReductionTechnology_VCap_ = 0.0;
    double m_AbundanceReductionTechnology_Fragmentor_ = 0.0;

    // The objects created with the instance, in the order of their creation.
    ComPtr<clsTOFGlobals> globals_;
    ComPtr<clsTunePrefsXML> prefs_;
    ComPtr<clsTuneParamsXML> params_;
    ComPtr<AbortHelper> abort_;
    ComPtr<IBrolSystemInfo> systemInfo_;

    // "LogSetpointTraffic" was exactly "Yes" at construction.
    bool logSetpointTraffic_ = false;

    // The tune logs: the tune log held from its first write to its release,
    // the error log only during a write, the setpoint log for the instance's life.
    ComPtr<ITextStream> tuneLog_;
    ComPtr<ITextStream> tuneErrorLog_;
    ComPtr<ITextStream> setpointLog_;

    // State of the other groups: each adds its own block below, headed by a comment.

    // ---- Calibration coefficients and the default calibration
    // (tuneCalibration.cpp), for the tune library's own classes: results
    // directly, errors raised as VbError. No state of their own: the tune
    // polarity, the driver's calculator and the method's calibration values
    // are read anew at every call.
  public:
    // b_usec_to_nsec true rescales from microseconds to nanoseconds, false back.
    MassTimeCoefficients convertCoefficientsNsecToUsec(const MassTimeCoefficients& calcoef,
                                                       bool b_usec_to_nsec = false);
    MassTimeCoefficients convertCoefficientsUsecToNsec(const MassTimeCoefficients& calcoef);
    ComPtr<IQvlTskMTCalc> getCurrentCalibrationObjFromDD();
    double getDefaultCalibCoefANsec();
    MassTimeCoefficients getDefaultCalibrationCoeffsNsec();
    ComPtr<IQvlTskMTCalc> getDefaultMTObjNsec();
    void writeThisCalibrationObjToDD(IQvlTskMTCalc* pMTCalcObj);
    void setNewCalibrationWithTheseAAndt0ValuesUsec(double LikelyA, double t0);

  private:
    // The tune polarity setpoint in the instance's segments, and the
    // driver's polarity code of it: 0 for 0, 1 for any other value.
    Variant tunePolarityValue();
    int32_t tunePolarityCode();
    // A calibration value the method stores, by name, for the tune polarity.
    Variant methodCalibrationValue(const char* name);

    // Source, polarity, detector and threshold values, the mass range, mass
    // lists and statistics, for the tune library's own classes: results
    // directly, errors raised as VbError. Their reads of the driver go
    // through the helpers below, at the instance's segments.
  public:
    std::string getPolarityStr();
    std::string getPolarity3LetterAbbreviation();
    std::string getMassListTypeFromSourceTypeString(const std::string& sourceType);
    std::string getSourceTypeStr();
    int32_t getSourceSpecificVCapSetpointIndex();
    int32_t getSourceSpecificVaporizerSetpointIndex();
    int32_t getNumTransTuneSPForCurrentSamplingRate();
    double getNumTransScalingFactor();
    double getAutotuneSetpointInitValue(const std::string& strParamInternalName);
    double getMaxAbBeforeSaturationOccurs();
    double getAbForFullDetectorSaturation();
    double getMaxMassForCurrentMassRange();
    bool isThisMassInCurrentMassRange(double mz);
    std::vector<double> getDefaultMassList(const std::string& sourceType,
                                           const std::string& polarity);
    // The mass-time calculator of the current calibration of a polarity.
    ComPtr<IQvlTskMTCalc> calibrationOfPolarity(int32_t polarity);

  private:
    Variant setpointVariant(int32_t index);
    double setpointDouble(int32_t index);
    int32_t setpointLong(int32_t index);
    int16_t setpointInteger(int32_t index);
    Variant setpointDefault(int32_t index);
    std::string fullSourceTypeString(int32_t sourceType);
    bool supportsOption(int32_t option); // an MSOptionsEnum member
    bool boolAnswer(HRESULT (_clsTOFGlobals::*member)(bool*));
    double sheathGasDefault(const char* member, int32_t setpoint, const char* key4807,
                            const char* key);
    double preAmpOffsetRampBound(const std::string& stem, bool lowGain);
};
