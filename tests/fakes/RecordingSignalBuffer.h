// A signal-buffer bridge for tests: records every operation in a call
// record the test keeps (shared, since the data instance owns the bridge)
// and answers its results; the chromatogram updates answer 1 (failure)
// when their operation's result is a failure.
#pragma once

#include <memory>

#include "CallRecord.h"
#include "cLocale.h"
#include "signalBuffer/CToSignalBuffer.h"

class RecordingSignalBuffer : public CToSignalBuffer {
  public:
    explicit RecordingSignalBuffer(std::shared_ptr<CallRecord> record)
        : record_(std::move(record)) {}

    void EnableRTP(bool on) override { record_->record("EnableRTP", on ? "1" : "0"); }
    HRESULT SetSpectrumXRange(double s, double e) override {
        return record_->record("SetSpectrumXRange", cFormat("%g,%g", s, e));
    }
    HRESULT AddProfileSpectrum(int32_t points, double minutes, const int32_t*, double,
                               int32_t polarity, BlockPair, bool tune) override {
        return record_->record("AddProfileSpectrum",
                               cFormat("%d,%g,%d,%d", points, minutes, polarity, tune ? 1 : 0));
    }
    HRESULT AddLineSpectrum(const std::vector<CentroidPeak>* peaks, double minutes,
                            int32_t polarity, BlockPair) override {
        return record_->record(
            "AddLineSpectrum",
            cFormat("%d,%g,%d", peaks ? static_cast<int>(peaks->size()) : -1, minutes, polarity));
    }
    HRESULT ReleaseSpectrumArrays() override { return record_->record("ReleaseSpectrumArrays"); }
    HRESULT WakeTransfer() override { return record_->record("WakeTransfer"); }
    bool ThreadBusy() const override { return false; }
    HRESULT SetThreadPriority(int32_t priority) override {
        return record_->record("SetThreadPriority", std::to_string(priority));
    }
    HRESULT MarkCalibrationChanged(int32_t polarity) override {
        return record_->record("MarkCalibrationChanged", std::to_string(polarity));
    }
    HRESULT UpdateMassCalibration(CTimeToMassTable*) override {
        return record_->record("UpdateMassCalibration");
    }
    HRESULT AddTICPoints(double minutes, double tic, int32_t ss) override {
        return record_->record("AddTICPoints", cFormat("%g,%g,%d", minutes, tic, ss));
    }
    HRESULT AddExperimentParameterPoints(double minutes, int32_t ss, BlockPair) override {
        return record_->record("AddExperimentParameterPoints", cFormat("%g,%d", minutes, ss));
    }
    HRESULT AddEICPoints(double minutes, int32_t ss, const double*, const int32_t*,
                         int32_t points) override {
        return record_->record("AddEICPoints", cFormat("%g,%d,%d", minutes, ss, points));
    }
    HRESULT AddParameterPoints(double minutes, BlockPair) override {
        return record_->record("AddParameterPoints", cFormat("%g", minutes));
    }
    int32_t UpdateNewChromatogram(IQvlMSSignals*, int32_t slot) override {
        return FAILED(record_->record("UpdateNewChromatogram", std::to_string(slot))) ? 1 : 0;
    }
    int32_t UpdateAllChromatograms(IQvlMSSignals*) override {
        return FAILED(record_->record("UpdateAllChromatograms")) ? 1 : 0;
    }
    int32_t DeleteChromatogram(int32_t slot) override {
        return FAILED(record_->record("DeleteChromatogram", std::to_string(slot))) ? 1 : 0;
    }
    HRESULT StartRun(int32_t delta) override {
        return record_->record("StartRun", std::to_string(delta));
    }
    HRESULT StopRun() override { return record_->record("StopRun"); }
    HRESULT ClearSpectra() override { return record_->record("ClearSpectra"); }

  private:
    std::shared_ptr<CallRecord> record_;
};
