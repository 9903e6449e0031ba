// A firmware communication driver for tests of the worker: it records every
// call ("SendCommand(8)") and every atom it is asked to send (the words up
// to the length word), answers the result set per operation (S_OK by
// default), and can refuse buffers. A sender (sendAtom) may be plugged in
// to pass the atoms on, as the end-to-end test does through the link. A
// mutex guards the records; waitFor lets a test wait for the worker.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ChangeSignal.h"
#include "link/IQTofCommDrv.h"

class RecordingCommDrv : public IQTofCommDrv {
  public:
    void setResult(const std::string& operation, HRESULT hr);
    void refuseBuffers(bool refuse);
    void setSender(std::function<HRESULT(const std::vector<uint32_t>&)> sender);

    std::vector<std::string> calls() const;
    size_t count(const std::string& operation) const;
    std::vector<std::vector<uint32_t>> atoms() const;
    void clear();
    bool waitFor(const std::function<bool(const RecordingCommDrv&)>& predicate, unsigned timeoutMs);

    bool AllocateAtom(std::vector<uint32_t>& atom) override;
    HRESULT SendAtom(const std::vector<uint32_t>& atom) override;
    HRESULT SendCommand(int32_t command) override;
    HRESULT SendSlicerRunTimes(int32_t reset) override;
    HRESULT SendDDECmd(int32_t command) override;
    HRESULT DoDDEAtom(int32_t timeSegment, CDataInstance* writer) override;
    // Recorded as "PutNewCoefficientsToDDE(A,t0,termFlags,flag)" and
    // "SendCalibrationToDDE(A,t0,termFlags)".
    HRESULT PutNewCoefficientsToDDE(const DDECalibration& calibration, int32_t flag) override;
    HRESULT SendCalibrationToDDE(const DDECalibration& calibration) override;
    HRESULT SendTuneProfile(const TuneProfileRequest& request) override;
    HRESULT SendLinkedElements(const Variant& elements, const Variant& controlValues,
                               const Variant& linkedValues, int32_t count, int32_t index) override;
    HRESULT SendIsolationWidthTable(int32_t polarity) override;
    HRESULT SetLens2RFTable(int32_t argument) override;
    HRESULT SetLens2DCTable(int32_t argument) override;
    HRESULT DoDisconnect() override;
    HRESULT DoConnect(const char* host, int32_t port) override;
    int32_t IsConnected() const override;
    void SetDDECalibrationEnabled(int32_t enabled) override;

  private:
    HRESULT record(const std::string& operation, const std::string& arguments);

    mutable std::mutex mutex_;
    ChangeSignal signal_;
    std::vector<std::string> calls_;
    std::vector<std::vector<uint32_t>> atoms_;
    std::map<std::string, HRESULT> results_;
    std::function<HRESULT(const std::vector<uint32_t>&)> sender_;
    bool refuseBuffers_ = false;
};
