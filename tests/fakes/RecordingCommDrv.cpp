// The recording communication driver (see RecordingCommDrv.h).
#include "RecordingCommDrv.h"

#include <algorithm>

#include "cLocale.h"

void RecordingCommDrv::setResult(const std::string& operation, HRESULT hr) {
    std::lock_guard lock(mutex_);
    results_[operation] = hr;
}

void RecordingCommDrv::refuseBuffers(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseBuffers_ = refuse;
}

void RecordingCommDrv::setSender(std::function<HRESULT(const std::vector<uint32_t>&)> sender) {
    std::lock_guard lock(mutex_);
    sender_ = std::move(sender);
}

std::vector<std::string> RecordingCommDrv::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

size_t RecordingCommDrv::count(const std::string& operation) const {
    std::lock_guard lock(mutex_);
    const std::string prefix = operation + "(";
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) {
        return c.compare(0, prefix.size(), prefix) == 0;
    }));
}

std::vector<std::vector<uint32_t>> RecordingCommDrv::atoms() const {
    std::lock_guard lock(mutex_);
    return atoms_;
}

void RecordingCommDrv::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    atoms_.clear();
}

bool RecordingCommDrv::waitFor(const std::function<bool(const RecordingCommDrv&)>& predicate,
                               unsigned timeoutMs) {
    return signal_.waitFor([&] { return predicate(*this); }, timeoutMs);
}

HRESULT RecordingCommDrv::record(const std::string& operation, const std::string& arguments) {
    HRESULT hr = S_OK;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(operation + "(" + arguments + ")");
        const auto found = results_.find(operation);
        if (found != results_.end())
            hr = found->second;
    }
    signal_.changed();
    return hr;
}

bool RecordingCommDrv::AllocateAtom(std::vector<uint32_t>& atom) {
    {
        std::lock_guard lock(mutex_);
        if (refuseBuffers_)
            return false;
    }
    atom.assign(kDriverAtomWords, 0);
    return true;
}

HRESULT RecordingCommDrv::SendAtom(const std::vector<uint32_t>& atom) {
    const size_t words = atom.empty() ? 0 : std::min<size_t>(atom[0], atom.size());
    std::function<HRESULT(const std::vector<uint32_t>&)> sender;
    {
        std::lock_guard lock(mutex_);
        atoms_.emplace_back(atom.begin(), atom.begin() + static_cast<ptrdiff_t>(words));
        sender = sender_;
    }
    HRESULT hr = record("SendAtom", cFormat("%u", atom.empty() ? 0u : atom[1]));
    if (SUCCEEDED(hr) && sender)
        hr = sender(
            std::vector<uint32_t>(atom.begin(), atom.begin() + static_cast<ptrdiff_t>(words)));
    return hr;
}

HRESULT RecordingCommDrv::SendCommand(int32_t command) {
    return record("SendCommand", std::to_string(command));
}

HRESULT RecordingCommDrv::SendSlicerRunTimes(int32_t reset) {
    return record("SendSlicerRunTimes", std::to_string(reset));
}

HRESULT RecordingCommDrv::SendDDECmd(int32_t command) {
    return record("SendDDECmd", std::to_string(command));
}

HRESULT RecordingCommDrv::DoDDEAtom(int32_t timeSegment, CDataInstance* writer) {
    return record("DoDDEAtom", cFormat("%d,%s", timeSegment, writer ? "files" : "none"));
}

// The calibration as "A,t0,termFlags" (A and t0 as %.10g).
namespace {
std::string calibrationText(const DDECalibration& c) {
    return cFormat("%.10g,%.10g,%d", c.coefficients[0], c.coefficients[1], c.termFlags);
}
} // namespace

HRESULT RecordingCommDrv::PutNewCoefficientsToDDE(const DDECalibration& calibration, int32_t flag) {
    return record("PutNewCoefficientsToDDE",
                  calibrationText(calibration) + "," + std::to_string(flag));
}

HRESULT RecordingCommDrv::SendCalibrationToDDE(const DDECalibration& calibration) {
    return record("SendCalibrationToDDE", calibrationText(calibration));
}

HRESULT RecordingCommDrv::SendTuneProfile(const TuneProfileRequest& request) {
    return record("SendTuneProfile", cFormat("%g,%g,%g,%g", request.startMass, request.stopMass,
                                             request.startBins, request.stopBins));
}

HRESULT RecordingCommDrv::SendLinkedElements(const Variant&, const Variant&, const Variant&,
                                             int32_t count, int32_t index) {
    return record("SendLinkedElements", cFormat("%d,%d", count, index));
}

HRESULT RecordingCommDrv::SendIsolationWidthTable(int32_t polarity) {
    return record("SendIsolationWidthTable", std::to_string(polarity));
}

HRESULT RecordingCommDrv::SetLens2RFTable(int32_t argument) {
    return record("SetLens2RFTable", std::to_string(argument));
}

HRESULT RecordingCommDrv::SetLens2DCTable(int32_t argument) {
    return record("SetLens2DCTable", std::to_string(argument));
}

HRESULT RecordingCommDrv::DoDisconnect() {
    return record("DoDisconnect", "");
}

HRESULT RecordingCommDrv::DoConnect(const char* host, int32_t port) {
    return record("DoConnect", std::string(host ? host : "") + "," + std::to_string(port));
}

int32_t RecordingCommDrv::IsConnected() const {
    return 0;
}

void RecordingCommDrv::SetDDECalibrationEnabled(int32_t enabled) {
    record("SetDDECalibrationEnabled", std::to_string(enabled));
}
