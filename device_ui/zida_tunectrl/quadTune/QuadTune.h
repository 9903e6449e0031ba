// QuadTune: the quadrupole tune module of the tune control, one object per
// control. It holds the state of a quadrupole tune (the abort flag, the
// globals, tune-globals and preferences objects, the spectrum display, the
// parameters of the current peak width, one result per peak width, the
// panel's text boxes it writes and the one quad tune log stream) and the
// routines around quadrupole profiles: initialisation, the parameters, peak
// finding and DAC conversions (quadPeaks.cpp), the logs (quadTuneLog.cpp),
// the profile scans (quadProfiles.cpp), the check tune (quadCheckTune.cpp)
// and the quadrupole tab's calibrations (quadCalibrations.cpp).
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

class QuadTune {
  public:
    explicit QuadTune(QuadTuneHost& host);
    ~QuadTune();
    QuadTune(const QuadTune&) = delete;
    QuadTune& operator=(const QuadTune&) = delete;

    // ---- module state and records
    void InitializeQuadTune(bool bManual, ComPtr<_ZIDATuneSpecCtl> display,
                            const QuadTuneUIControls& controls, const std::string& peakWidth,
                            const std::string& source, const std::string& polarity);
    std::array<quadtune::QuadCalResult, kPeakWidthCount> GetQuadCalResults() const {
        return results_;
    }
    float GetQuadTargetPeakWidth() const { return params_.Width; }
    void BuildQuadProfileParams(ProfileParams& profile) const;
    void SetQuadDACArrayElement(int32_t peakWidthIndex, int32_t setpointIndex, float value);
    void WriteQuadDACs(int32_t peakWidthIndex, int16_t widthGain, int16_t widthOffset,
                       int16_t massGain, int16_t massOffset);
    void ShowQuadStatus(const std::string& line);
    void ShowQuadIterationResult(const std::string& label, const quadtune::QuadCalResult& result);
    void SetProfileWindowFromWidth(quadtune::QuadCalResult& result, ProfileParams& profile) const;
    bool InitialTuneRequired();
    // True when the check ran through, false when it was aborted.
    bool QuadCheckTune(const std::vector<int32_t>& peakWidths);

    // ---- peak finding, conversions and the result box (quadPeaks.cpp)
    ProfilePeak FindBasePeakAnnotations(const std::vector<float>& profileMasses,
                                        const std::vector<int32_t>& profileIntensities,
                                        double stepActual);
    double ConvertAMUGainToDAC(double amu);
    double ConvertAMUOffsetToDAC(double amu);
    void ShowQuadCalDeltas(const quadtune::QuadCalResult& result, const std::string& title);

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
    void ReadQuadDACSetpoints(int32_t peakWidthIndex, quadtune::QuadCalResult& result);

    // ---- the quadrupole tab's calibrations (quadCalibrations.cpp): with the
    // profile's transients and a ready instrument, the peaks of both masses
    // measured into the peak width's result and reported under "Quad -
    // Calibrate Mass Axis" or "Quad - Calibrate Peak Width"; the DAC words
    // stay as they are. Errors are traced, not passed on.
    void CalibrateMassAxis(const ProfileParams& params, int32_t peakWidthIndex);
    void CalibratePeakWidth(const ProfileParams& params, int32_t peakWidthIndex);

    // ---- state the panel and the tests read
    bool QuadTuneAbortRequested = false;
    bool ManualOperation = false;
    const QuadTuneParams& params() const { return params_; }
    const std::string& sourceListType() const { return source_; }
    const std::string& polarityName() const { return polarity_; }
    std::array<quadtune::QuadCalResult, kPeakWidthCount>& results() { return results_; }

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
    void measureForCalibration(const char* procedure, const std::string& title,
                               const ProfileParams& params, int32_t peakWidthIndex);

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
    std::array<quadtune::QuadCalResult, kPeakWidthCount> results_{};
    std::ofstream log_;
};

// Peak-width names by index ("Narrow", "Medium", "Wide").
const char* quadPeakWidthName(int32_t index);
// Numbers as the tune's texts write them: the shortest decimal form, up to
// 15 significant digits.
std::string quadNumberText(double value);
