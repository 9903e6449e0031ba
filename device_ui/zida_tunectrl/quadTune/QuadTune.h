// QuadTune: the quadrupole tune module of the tune control, one object per
// control. It holds the state of a quadrupole tune (the abort flag, the
// globals, tune-globals and preferences objects, the spectrum display, the
// parameters of the current peak width, one result per peak width, the
// panel's text boxes it writes and the one quad tune log stream) and the
// routines around quadrupole profiles: initialisation, the parameters, peak
// finding and DAC conversions (quadPeaks.cpp), the logs (quadTuneLog.cpp),
// the profile scans (quadProfiles.cpp), the check tune (quadCheckTune.cpp),
// the peak-width and mass-axis calibrations (quadPeakWidthCal.cpp,
// quadMassAxisCal.cpp) and the automatic calibration of all three peak
// widths (quadAutoCalibrate.cpp).
//
// One thread, the control's user-interface thread. The Abort button only
// sets QuadTuneAbortRequested; the procedures test it after each profile, and
// yield to other events only while a profile arrives and in a few pauses.
// Procedures raise VbError as their callers expect.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corriban.h"
#include "Marrowick.h"
#include "QvlMSParameterInterfaces.h"
#include "TOFGlobals.h"
#include "TOFTuneLib.h"
#include "clsQuadTuneParamsXML.h"
#include "comPtr.h"
#include "quadTuneTypes.h"

class TextBox;

// What the module asks of the tune panel around it.
class QuadTuneHost {
  public:
    virtual ~QuadTuneHost() = default;
    // The wait-for-ready form shown modally: its ReadyStatus, true when the
    // instrument became ready for a tune.
    virtual bool WaitForReady() = 0;
};

// The two adjustment steps the automatic calibration runs, one interface so
// that its order of steps can be followed with a scripted double. The
// module itself is the real one.
class QuadCalibrationSteps {
  public:
    virtual ~QuadCalibrationSteps() = default;
    virtual bool AdjustPeakWidth(ProfileParams& params, int32_t peakWidthIndex,
                                 float widthTolerance, int16_t maxIterations, QuadCalResult& result,
                                 bool usePreviousResults, int16_t toleranceMultiplier) = 0;
    virtual bool AdjustMassAxis(ProfileParams& params, int32_t peakWidthIndex, float massTolerance,
                                int16_t maxIterations, QuadCalResult& result,
                                bool usePreviousResults) = 0;
};

// The panel controls the module writes to; each may be absent.
struct QuadTuneUIControls {
    TextBox* widthGain = nullptr;
    TextBox* widthOffset = nullptr;
    TextBox* massGain = nullptr;
    TextBox* massOffset = nullptr;
    TextBox* step = nullptr;
    TextBox* window = nullptr;
    TextBox* status = nullptr;
};

class QuadTune : public QuadCalibrationSteps {
  public:
    explicit QuadTune(QuadTuneHost& host);
    ~QuadTune() override;
    QuadTune(const QuadTune&) = delete;
    QuadTune& operator=(const QuadTune&) = delete;

    // ---- module state and records
    void InitializeQuadTune(bool bManual, ComPtr<_ZIDATuneSpecCtl> display,
                            const QuadTuneUIControls& controls, const std::string& peakWidth,
                            const std::string& source, const std::string& polarity);
    std::array<QuadCalResult, kPeakWidthCount> GetQuadCalResults() const { return results_; }
    float GetQuadTargetPeakWidth() const { return params_.Width; }
    void BuildQuadProfileParams(ProfileParams& profile) const;
    void SetQuadDACArrayElement(int32_t peakWidthIndex, int32_t setpointIndex, float value);
    void WriteQuadDACs(int32_t peakWidthIndex, int16_t widthGain, int16_t widthOffset,
                       int16_t massGain, int16_t massOffset);
    void ShowQuadStatus(const std::string& line);
    void ShowQuadIterationResult(const std::string& label, const QuadCalResult& result);
    void SetProfileWindowFromWidth(QuadCalResult& result, ProfileParams& profile) const;
    bool InitialTuneRequired();
    // True when the check ran through, false when it was aborted.
    bool QuadCheckTune(const std::vector<int32_t>& peakWidths);

    // ---- peak finding, conversions and the result box (quadPeaks.cpp)
    ProfilePeak FindBasePeakAnnotations(const std::vector<float>& profileMasses,
                                        const std::vector<int32_t>& profileIntensities,
                                        double stepActual);
    double ConvertAMUGainToDAC(double amu);
    double ConvertAMUOffsetToDAC(double amu);
    void ShowQuadCalDeltas(const QuadCalResult& result, const std::string& title);

    // ---- the quad tune log (quadTuneLog.cpp)
    void OpenQuadTuneLog();
    void CloseQuadTuneLog();
    void WriteLineToQuadTuneLogFile(const std::string& text);
    bool quadTuneLogOpen() const { return log_.is_open(); }
    // A whole line (CR LF added) while the stream is open; nothing otherwise.
    void writeQuadTuneLogLine(const std::string& line);

    // ---- profiles (quadProfiles.cpp)
    ProfilePeak TuneProfile(int16_t massIndex, const ProfileParams& params, bool findPeaks);
    void DoProfileScans(const ProfileParams& params);
    void InitProfileDisplays(const ProfileParams& params);
    bool bHitMinOrMaxOfThisSetpoint(int32_t setpointIndex, double& value);
    void ReadQuadDACSetpoints(int32_t peakWidthIndex, QuadCalResult& result);

    // ---- the calibrations (quadPeakWidthCal.cpp, quadMassAxisCal.cpp,
    // quadAutoCalibrate.cpp). The adjustments return true when the iteration
    // ended (within tolerance, at the limit or with the masses out of
    // order), false on an abort, a missing peak or the operator's No; the
    // peak-width adjustment raises its errors, the mass-axis one only traces
    // them. The manual calibrations never raise; the automatic one raises.
    bool AdjustPeakWidth(ProfileParams& params, int32_t peakWidthIndex, float widthTolerance,
                         int16_t maxIterations, QuadCalResult& result, bool usePreviousResults,
                         int16_t toleranceMultiplier) override;
    bool AdjustMassAxis(ProfileParams& params, int32_t peakWidthIndex, float massTolerance,
                        int16_t maxIterations, QuadCalResult& result,
                        bool usePreviousResults) override;
    void CalibratePeakWidth(ProfileParams& params, int32_t peakWidthIndex);
    void CalibrateMassAxis(ProfileParams& params, int32_t peakWidthIndex);
    // bInitialTune comes back true when the instrument needed an initial tune.
    bool QuadAutoCalibrate(bool& bInitialTune, QuadCalResult& result);
    // The steps QuadAutoCalibrate runs (nullptr: the module's own).
    void setCalibrationSteps(QuadCalibrationSteps* steps) { steps_ = steps; }

    // ---- state the panel and the tests read
    bool QuadTuneAbortRequested = false;
    bool ManualOperation = false;
    const QuadTuneParams& params() const { return params_; }
    const std::string& sourceListType() const { return source_; }
    const std::string& polarityName() const { return polarity_; }
    std::array<QuadCalResult, kPeakWidthCount>& results() { return results_; }

    // Between two polls of an arriving profile the loop waits this long in
    // the event loop.
    static constexpr uint32_t kProfilePollMs = 20;

  private:
    _clsTOFGlobals& globals() const;
    _TuneGlobals& tuneGlobals() const;
    ComPtr<IQvlMSSetpoints> setpoints() const;
    std::string preference(const std::string& name, bool reread);
    int32_t timeSegment() const;
    int32_t scanSegment() const;
    int32_t transientsSetpoint() const;
    double readScalar(int32_t index) const;
    void writeScalar(int32_t index, double value) const;
    std::vector<double> readArray(int32_t index) const;
    ProfilePeak collectProfile(int16_t massIndex, const ProfileParams& params, bool findPeaks);
    std::string instrumentTypeString() const;
    // K of the corrections, m/z: 2000 for a 4000 m/z quadrupole, else 4000.
    double correctionConstant();
    void reportMissingPeak(int32_t massIndex, float target, bool plainTarget,
                           const std::string& operation);
    // InstrumentTypeString + " Quad Tune - " + the operation.
    std::string missingPeakTitle(const std::string& operation) const;
    // The tune transients setpoint taken over for a calibration; `restore`
    // puts back what `swap` saved (nothing when nothing was saved).
    struct KeptTransients {
        int32_t index = -1;
        double value = 0.0;
        bool kept = false;
    };
    void swapTransients(KeptTransients& kept, int32_t transients);
    void restoreTransients(KeptTransients& kept);
    QuadCalResult resultFromDacBoxes(bool widthAsSingle);
    void setBoxText(TextBox* box, const std::string& text);
    QuadCalibrationSteps& steps() { return steps_ ? *steps_ : *this; }

    QuadTuneHost& host_;
    ComPtr<_clsTOFGlobals> globals_;
    ComPtr<_TuneGlobals> tuneGlobals_;
    ComPtr<_clsTunePrefsXML> prefs_;
    ComPtr<_ZIDATuneSpecCtl> display_;
    QuadTuneUIControls controls_;
    std::unique_ptr<clsQuadTuneParamsXML> paramsFile_;
    QuadTuneParams params_;
    std::string source_;
    std::string polarity_ = "Positive";
    std::array<QuadCalResult, kPeakWidthCount> results_{};
    std::ofstream log_;
    QuadCalibrationSteps* steps_ = nullptr;
    // The description of the error that ended the last mass-axis
    // adjustment (empty when none did): the manual calibration shows it,
    // since the adjustment answers only false.
    std::string massAxisStopReason_;
};

// Peak-width names by index ("Narrow", "Medium", "Wide").
const char* quadPeakWidthName(int32_t index);
// Numbers as the tune's texts write them: the shortest decimal form, up to
// 15 significant digits.
std::string quadNumberText(double value);
// The window of the next profiles from the deviations and widths measured
// (the rule both calibrations share), before the decimal rounding: the
// larger of the two masses' whole-number windows, not below the window in
// force when `keepAtLeast` holds, within MaxWindow, at least twice the
// target width + 2 and at least MinWindow.
float quadNextWindow(const QuadTuneParams& params, float deviation1, float width1, float deviation2,
                     float width2, float targetWidth, std::optional<float> keepAtLeast);

// One calibrant point of a mass-axis calibration in the trace:
// "Mass[i]=mass; Time[i]=time".
void TraceDumpOneMassTimePair(int16_t index, const Variant& mass, const Variant& time);
