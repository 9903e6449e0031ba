// CPellamDataWriter: the bridge to the framework's data-file writer
// components: opening a run's data file with its scan-record description,
// calibrations, reference-mass corrections, time segments, scan records
// with profile and peak data, periodic actuals, closing. The data instance
// owns one while data files are open; the COM side builds the real one,
// tests a recording one. Called from the worker.
#pragma once

#include <cstdint>
#include <vector>

#include "CToSignalBuffer.h"
#include "bstr.h"
#include "comVariant.h"
#include "hresult.h"

// One scan record with its two spectrum formats; defaults as the writer expects them.
struct MSScanRecord {
    int32_t scanId = 0;
    double minutes = 0.0;
    int32_t experiment = 0;
    int32_t polarity = 0;
    int32_t timeSegment = 0;
    int32_t scanSegment = 0;
    double tic = 0.0;
    double basePeakMass = 0.0;
    double basePeakAbundance = 0.0;
    int32_t spectrumFormats = 2;
    double scaleFactor = 1.0;
};

class CPellamDataWriter {
  public:
    virtual ~CPellamDataWriter() = default;

    virtual HRESULT InitializeDataWriting(const Bstr& dataPath, bool correctionActive,
                                          bool bothKinds, bool variableTransients) = 0;
    virtual HRESULT SetExternalCalibrationCoefficients(int32_t polarity,
                                                       const std::vector<double>& values) = 0;
    // polarity 0 or 1; any other answers E_NOTIMPL.
    virtual HRESULT WriteIRMCoefficients(int32_t scanId, int32_t polarity, double first,
                                         double second) = 0;
    virtual HRESULT StartNewTimeSegment(int32_t id, double startMinutes) = 0;
    virtual HRESULT UpdateTimeSegment(int32_t id, double minutes, int32_t refMassRunResult) = 0;
    virtual HRESULT EndTimeSegment(int32_t id, double minutes, int32_t refMassRunResult) = 0;
    virtual HRESULT WriteProfileData(const MSScanRecord& record, double firstTime, double binWidth,
                                     int32_t points, const int32_t* samples) = 0;
    virtual HRESULT WritePeakData(const MSScanRecord& record, int32_t peaks, const double* times,
                                  const double* heights) = 0;
    virtual HRESULT WriteBothProfilePeakData(const MSScanRecord& record, double firstTime,
                                             double binWidth, int32_t points,
                                             const int32_t* samples, int32_t peaks,
                                             const double* times, const double* heights) = 0;
    virtual HRESULT WritePeriodicActuals(double minutes, BlockPair blocks, int32_t experiment) = 0;
    virtual HRESULT CloseDataWriting() = 0;
};
