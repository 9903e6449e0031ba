// A data instance for tests of the driver class: it keeps the client list
// (at most 9, the tenth refused with E_ACCESSDENIED and recorded as
// "report(8220)"), hands out the method-object interfaces a test gives it,
// answers its flags as the test sets them and records every other call as
// "Name(arguments)" in arrival order. A mutex guards everything: tests call
// it from several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "instance/IDriverDataInstance.h"

class RecordingDataInstance : public IDriverDataInstance {
  public:
    static inline std::atomic<int> instancesAlive{0};
    static inline std::atomic<int> instancesMade{0};
    RecordingDataInstance() {
        ++instancesAlive;
        ++instancesMade;
    }
    ~RecordingDataInstance() override { --instancesAlive; }

    // ---- what a test sets
    MethodObjectInterfaces interfaces;
    std::atomic<int32_t> currentTimeSegment{0};
    std::atomic<int32_t> viewContext{0};
    std::atomic<bool> runPrepared{false};
    std::atomic<bool> qtof{true};
    std::atomic<bool> commDrv{true};
    std::string tuneFolder = "/tune/";

    // ---- what a test reads
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    size_t count(const std::string& call) const {
        std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count(calls_.begin(), calls_.end(), call));
    }
    void clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    int32_t tuneFastPolarity() const { return tuneFast_; }
    int32_t acquisitionFastPolarity() const { return acquisitionFast_; }

    // ---- clients
    HRESULT AddClient(IDriverObject* driver) override {
        std::lock_guard lock(mutex_);
        if (clients_.size() >= 9) {
            calls_.push_back("report(8220)");
            return E_ACCESSDENIED;
        }
        clients_.push_back(driver);
        calls_.push_back(clients_.size() == 1 ? "InitializeMemory()" : "AddClient()");
        return S_OK;
    }
    HRESULT DeleteClient(IDriverObject* driver) override {
        std::lock_guard lock(mutex_);
        const auto found = std::find(clients_.begin(), clients_.end(), driver);
        if (found == clients_.end())
            return S_FALSE;
        clients_.erase(found);
        calls_.push_back(clients_.empty() ? "DestroyMemory()" : "DeleteClient()");
        return S_OK;
    }
    int32_t ClientCount() const override {
        std::lock_guard lock(mutex_);
        return static_cast<int32_t>(clients_.size());
    }
    ClientRef FindClient(int32_t tag) const override {
        std::lock_guard lock(mutex_);
        return tag == 0 && !clients_.empty() ? clients_.front() : nullptr;
    }
    MethodObjectInterfaces MethodInterfaces() const override {
        std::lock_guard lock(mutex_);
        return interfaces;
    }

    // ---- parameter interfaces
    HRESULT ActualValueFromKeelboard(int32_t index, Variant* value) override {
        *value = Variant(2.5);
        return record("ActualValueFromKeelboard", {index});
    }
    HRESULT GetCalibrationCoefficients(int32_t polarity, IUnknown**) override {
        return record("GetCalibrationCoefficients", {polarity});
    }
    HRESULT PutCalibrationCoefficients(int32_t polarity, IUnknown*) override {
        return record("PutCalibrationCoefficients", {polarity});
    }
    HRESULT AddTimeSegment(double, int32_t* index) override {
        *index = 1;
        return record("AddTimeSegment", {});
    }
    HRESULT AddScanSegment(int32_t ts) override { return record("AddScanSegment", {ts}); }
    HRESULT DeleteTimeSegment(int32_t ts) override { return record("DeleteTimeSegment", {ts}); }
    HRESULT DeleteScanSegment(int32_t ts) override { return record("DeleteScanSegment", {ts}); }
    HRESULT PutStartTimeSegment(int32_t ts, double) override {
        return record("PutStartTimeSegment", {ts});
    }
    HRESULT GetCurrentTimeSegment(int32_t* ts) override {
        *ts = currentTimeSegment;
        return S_OK;
    }
    HRESULT PutCurrentTimeSegment(int32_t ts) override {
        return record("PutCurrentTimeSegment", {ts});
    }
    HRESULT LoadTuneFileName(const Variant&) override { return record("LoadTuneFileName", {}); }
    std::string TuneFolder() const override { return tuneFolder; }
    HRESULT TimeToMassUpdateBinWidth(IQvlMSSetpoints*) override {
        return record("TimeToMassUpdateBinWidth", {});
    }
    bool UpdateNotReadyStates(int32_t bit, int32_t set) override {
        record("UpdateNotReadyStates", {bit, set});
        return false;
    }
    void SetTransientLength(int16_t setting) override { record("SetTransientLength", {setting}); }
    HRESULT ReadParmsArray(int32_t setting) override { return record("ReadParmsArray", {setting}); }
    HRESULT UpdateNumberOfDataPoints(int32_t setting) override {
        return record("UpdateNumberOfDataPoints", {setting});
    }
    HRESULT NotifyMassRangeChanged() override { return record("NotifyMassRangeChanged", {}); }

    // ---- follow-ups
    HRESULT UpdateChromatogramIndex(int32_t slot) override {
        return record("UpdateChromatogramIndex", {slot});
    }
    HRESULT UpdateNewChromatogramIndex(int32_t slot) override {
        return record("UpdateNewChromatogramIndex", {slot});
    }
    HRESULT DeleteChromatogramIndex(int32_t slot) override {
        return record("DeleteChromatogramIndex", {slot});
    }
    HRESULT NewTimeSegment(int32_t ts) override { return record("NewTimeSegment", {ts}); }
    HRESULT NewTimeSegment() override { return record("NewTimeSegment", {}); }
    void SetParametersChanged() override { record("SetParametersChanged", {}); }
    bool RunPreparedOrRunning() const override { return runPrepared; }
    int32_t CurrentTimeSegment() const override { return currentTimeSegment; }
    int32_t ViewContext() const override { return viewContext; }
    bool IsQTof() const override { return qtof; }
    bool HasCommDrv() const override { return commDrv; }
    HRESULT UpdateCentroidThresholds(int32_t ts) override {
        return record("UpdateCentroidThresholds", {ts});
    }
    HRESULT UpdateIonSource() override { return record("UpdateIonSource", {}); }
    HRESULT UpdateStorageMode() override { return record("UpdateStorageMode", {}); }
    HRESULT UpdateCalibrationCoefficients(int32_t polarity) override {
        return record("UpdateCalibrationCoefficients", {polarity});
    }
    HRESULT UpdateDDEForTimeSegment(int32_t ts) override {
        return record("UpdateDDEForTimeSegment", {ts});
    }
    void UpdateMSMSMode() override { record("UpdateMSMSMode", {}); }
    HRESULT UpdateStopTime() override { return record("UpdateStopTime", {}); }
    HRESULT UpdateBinWidth() override { return record("UpdateBinWidth", {}); }
    HRESULT WriteParmsArray(int32_t index) override { return record("WriteParmsArray", {index}); }
    HRESULT SwitchAllCalibrationCoefficients(int32_t flag) override {
        return record("SwitchAllCalibrationCoefficients", {flag});
    }
    void UpdateFastPolarityState() override { record("UpdateFastPolarityState", {}); }
    HRESULT UpdateTimeEvents(int32_t kind) override { return record("UpdateTimeEvents", {kind}); }
    HRESULT UpdateNewMethod() override { return record("UpdateNewMethod", {}); }
    HRESULT DisplayRangePutTimeSegment(int32_t ts) override {
        return record("DisplayRangePutTimeSegment", {ts});
    }
    void ResetIsolationWidthTableSent() override { record("ResetIsolationWidthTableSent", {}); }
    void ResetLens2RFTableSent() override { record("ResetLens2RFTableSent", {}); }
    void ResetLens2DCTableSent() override { record("ResetLens2DCTableSent", {}); }
    HRESULT SendSlicerRunTimes(int32_t reset) override {
        return record("SendSlicerRunTimes", {reset});
    }
    int32_t TuneFastPolarity() const override { return tuneFast_; }
    void SetTuneFastPolarity(int32_t on) override { tuneFast_ = on; }
    int32_t AcquisitionFastPolarity() const override { return acquisitionFast_; }
    void SetAcquisitionFastPolarity(int32_t on) override { acquisitionFast_ = on; }
    void SetTunePolarity(int16_t polarity) override { record("SetTunePolarity", {polarity}); }

  private:
    HRESULT record(const std::string& name, std::initializer_list<int32_t> arguments) const {
        std::string call = name + "(";
        bool first = true;
        for (int32_t a : arguments) {
            call += (first ? "" : ",") + std::to_string(a);
            first = false;
        }
        std::lock_guard lock(mutex_);
        calls_.push_back(call + ")");
        return S_OK;
    }

    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
    std::vector<IDriverObject*> clients_;
    std::atomic<int32_t> tuneFast_{0};
    std::atomic<int32_t> acquisitionFast_{0};
};
