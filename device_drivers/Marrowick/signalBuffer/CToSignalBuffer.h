// CToSignalBuffer: the bridge to the framework's real-time signal buffer
// (profile signal 101, centroid signal 102, chromatograms), with its
// transfer thread. The data instance owns one when the framework's Init
// created it: the real one is CSignalBufferBridge, tests use a recording one. With
// real-time processing off (EnableRTP), the adding operations answer S_OK
// without effect. Called from the worker; the calibration push takes the
// process-wide lock itself.
#pragma once

#include <cstdint>
#include <vector>

#include "comVariant.h"
#include "hresult.h"

struct IQvlMSSignals;
struct IQvlTskMTCalc;
class CTimeToMassTable;

// The two 385-word blocks of a spectrum, setpoints first.
struct BlockPair {
    const uint32_t* setpoints = nullptr;
    const uint32_t* readbacks = nullptr;
};

struct CentroidPeak {
    double time = 0.0;
    double height = 0.0;
};

// What the four chromatogram passes of one spectrum need beyond their own
// arguments; the spectrum path hands it over (SetPointKeys) before the passes.
struct ChromatogramPointKeys {
    int32_t timeSegment = 0;
    int32_t scanSegment = 0;    // for AddParameterPoints, which has no argument of its own
    int32_t experimentKind = 1; // 2 an MS/MS spectrum, 1 otherwise (1 in tune mode)
    bool negative = false;
    double basePeak = 0.0; // the highest profile intensity (the base-peak signals' value)
    // EIC: the data instance's calculators (used under the process-wide lock).
    IQvlTskMTCalc* positiveCalculator = nullptr;
    IQvlTskMTCalc* negativeCalculator = nullptr;
    int32_t frequencyGHz = 1; // 1, 2 or 4
    int32_t holdOffNs = 0;
    // Setpoint signals (they read the method the bridge was made with).
    int32_t msmsMode = 0; // 1 targeted, 2 auto
    int32_t massRangeIndex = 0;
    int32_t ionSource = -3;
};

class CToSignalBuffer {
  public:
    virtual ~CToSignalBuffer() = default;

    virtual void EnableRTP(bool on) = 0;
    virtual HRESULT SetSpectrumXRange(double startNs, double endNs) = 0;
    virtual HRESULT AddProfileSpectrum(int32_t points, double minutes, const int32_t* samples,
                                       double holdOffNs, int32_t polarity, BlockPair blocks,
                                       bool tune) = 0;
    // peaks null: the centroid signal is emptied.
    virtual HRESULT AddLineSpectrum(const std::vector<CentroidPeak>* peaks, double minutes,
                                    int32_t polarity, BlockPair blocks) = 0;
    virtual HRESULT ReleaseSpectrumArrays() = 0;
    virtual HRESULT WakeTransfer() = 0;
    virtual bool ThreadBusy() const = 0;
    // -1 below normal, 0 normal.
    virtual HRESULT SetThreadPriority(int32_t priority) = 0;

    virtual HRESULT MarkCalibrationChanged(int32_t polarity) = 0;
    virtual HRESULT UpdateMassCalibration(CTimeToMassTable* table) = 0;

    virtual HRESULT AddTICPoints(double minutes, double tic, int32_t scanSegment) = 0;
    virtual HRESULT AddExperimentParameterPoints(double minutes, int32_t scanSegment,
                                                 BlockPair blocks) = 0;
    virtual HRESULT AddEICPoints(double minutes, int32_t scanSegment, const double* masses,
                                 const int32_t* abundances, int32_t points) = 0;
    virtual HRESULT AddParameterPoints(double minutes, BlockPair blocks) = 0;
    // Nonzero on failure.
    virtual int32_t UpdateNewChromatogram(IQvlMSSignals* signals, int32_t slot) = 0;
    virtual int32_t UpdateAllChromatograms(IQvlMSSignals* signals) = 0;
    virtual int32_t DeleteChromatogram(int32_t slot) = 0;

    // Keys of the spectrum whose points follow (default: ignored).
    virtual void SetPointKeys(const ChromatogramPointKeys&) {}

    virtual HRESULT StartRun(int32_t retentionDeltaMs) = 0;
    virtual HRESULT StopRun() = 0;
    virtual HRESULT ClearSpectra() = 0;
};
