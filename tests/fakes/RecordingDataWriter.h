// A data-file writer bridge for tests: records every operation in a call
// record the test keeps and answers its results.
#pragma once

#include <memory>

#include "CallRecord.h"
#include "cLocale.h"
#include "dataFiles/CPellamDataWriter.h"

class RecordingDataWriter : public CPellamDataWriter {
  public:
    explicit RecordingDataWriter(std::shared_ptr<CallRecord> record)
        : CPellamDataWriter(true, "", "", 1, "", ""), record_(std::move(record)) {}

    HRESULT InitializeDataWriting(const Bstr& path, bool correction, bool both,
                                  bool variable) override {
        return record_->record("InitializeDataWriting",
                               cFormat("%s,%d,%d,%d", path.c_str(), correction, both, variable));
    }
    HRESULT SetExternalCalibrationCoefficients(int32_t polarity,
                                               const std::vector<double>& values) override {
        return record_->record("SetExternalCalibrationCoefficients",
                               cFormat("%d,%d", polarity, static_cast<int>(values.size())));
    }
    HRESULT WriteIRMCoefficients(int32_t scanId, int32_t polarity, double a, double b) override {
        if (polarity != 0 && polarity != 1)
            return E_NOTIMPL;
        return record_->record("WriteIRMCoefficients",
                               cFormat("%d,%d,%g,%g", scanId, polarity, a, b));
    }
    HRESULT StartNewTimeSegment(int32_t id, double start) override {
        if (id < 1)
            return E_INVALIDARG;
        return record_->record("StartNewTimeSegment", cFormat("%d,%g", id, start));
    }
    HRESULT UpdateTimeSegment(int32_t id, double minutes, int32_t result) override {
        return record_->record("UpdateTimeSegment", cFormat("%d,%g,%d", id, minutes, result));
    }
    HRESULT EndTimeSegment(int32_t id, double minutes, int32_t result) override {
        return record_->record("EndTimeSegment", cFormat("%d,%g,%d", id, minutes, result));
    }
    HRESULT WriteProfileData(const MSScanRecord& r, double first, double width, int32_t points,
                             const int32_t*) override {
        return record_->record("WriteProfileData",
                               cFormat("%d,%g,%g,%d", r.scanId, first, width, points));
    }
    HRESULT WritePeakData(const MSScanRecord& r, int32_t peaks, const double*,
                          const double*) override {
        return record_->record("WritePeakData", cFormat("%d,%d", r.scanId, peaks));
    }
    HRESULT WriteBothProfilePeakData(const MSScanRecord& r, double first, double width,
                                     int32_t points, const int32_t*, int32_t peaks, const double*,
                                     const double*) override {
        return record_->record("WriteBothProfilePeakData",
                               cFormat("%d,%g,%g,%d,%d", r.scanId, first, width, points, peaks));
    }
    HRESULT WritePeriodicActuals(double minutes, BlockPair, int32_t experiment) override {
        return record_->record("WritePeriodicActuals", cFormat("%g,%d", minutes, experiment));
    }
    HRESULT CloseDataWriting() override { return record_->record("CloseDataWriting"); }

  private:
    std::shared_ptr<CallRecord> record_;
};
