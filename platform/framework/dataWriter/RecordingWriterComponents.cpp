// The recording data writer (RecordingWriterComponents.h).
#include "RecordingWriterComponents.h"

#include "dataWriter.h"
#include "dataWriterClasses.h"
#include "dataWriterComponentClasses.h"

namespace datafile {
namespace {

// The log of the live RecordingDataWriter (one at a time in a process).
std::shared_ptr<DataWriterCallLog>& currentLog() {
    static std::shared_ptr<DataWriterCallLog> log;
    return log;
}
std::mutex g_currentMutex;

HRESULT recordCall(const std::string& call) {
    std::shared_ptr<DataWriterCallLog> log;
    {
        std::lock_guard lock(g_currentMutex);
        log = currentLog();
    }
    return log ? log->record(call) : S_OK;
}

template <class T>
class Recording : public T {
  protected:
    HRESULT note(const char* component, const char* call, const std::string& args) override {
        return recordCall(std::string(component) + "." + call + "(" + args + ")");
    }
};

std::string ptrArgument(const void* p) {
    return p ? "object" : "null";
}

class RecordingWriter : public ComObjectRoot, public IDataWriter, public IBaseDataWriter {
  public:
    using Interfaces = ComInterfaces<ComInterface<IDataWriter>, ComInterface<IBaseDataWriter>>;

    HRESULT OpenDataFile(const Bstr& path, const Bstr& description) override {
        return rec("OpenDataFile", callArgument(path) + "," + callArgument(description));
    }
    HRESULT BeginWritingData(IDeviceInformation* d, IScanHeader* h, VARIANT_BOOL c) override {
        return rec("BeginWritingData",
                   ptrArgument(d) + "," + ptrArgument(h) + "," + callArgument(int32_t{c}));
    }
    HRESULT DeclareActuals(const Bstr& path, SafeArray* ids, SafeArray* names) override {
        const HRESULT hr = rec("DeclareActuals", callArgument(path));
        if (FAILED(hr))
            return hr;
        std::vector<int32_t> declared;
        {
            std::lock_guard lock(g_currentMutex);
            if (currentLog())
                declared = currentLog()->actualIds;
        }
        *ids = SafeArray::vector(VT_I4, static_cast<uint32_t>(declared.size()));
        std::copy(declared.begin(), declared.end(), ids->data<int32_t>().begin());
        *names = SafeArray::vector(VT_BSTR, static_cast<uint32_t>(declared.size()));
        return hr;
    }
    HRESULT AddTimeSegment(ITimeSegmentComponent* t) override {
        if (!t)
            return rec("AddTimeSegment", "null");
        const TimeSegmentValues& v = t->values();
        return rec("AddTimeSegment", callArgument(v.id) + "," + callArgument(v.startTime) + "," +
                                         callArgument(v.endTime) + "," + callArgument(v.scans) +
                                         "," + callArgument(v.state));
    }
    HRESULT UpdateTimeSegment(int32_t id, int32_t scans, double end, int32_t state) override {
        return rec("UpdateTimeSegment", segmentArgs(id, scans, end, state));
    }
    HRESULT EndTimeSegment(int32_t id, int32_t scans, double end, int32_t state) override {
        return rec("EndTimeSegment", segmentArgs(id, scans, end, state));
    }
    HRESULT WriteScan(IBinaryData* data, IScanRecordComponent* record) override {
        if (!data || !record)
            return rec("WriteScan", "null");
        std::string args = callArgument(record->values().scanId);
        for (const BinaryValues& b : data->values())
            args += "," + callArgument(b.formatId) + ":" + callArgument(b.flag) + ":" +
                    callArgument(b.pointKind) + ":" + callArgument(b.values);
        return rec("WriteScan", args);
    }
    HRESULT WritePeriodicActuals(const SafeArray& actuals, int32_t count) override {
        std::string args = callArgument(count);
        const std::span<const ComPtr<IUnknown>> items = actuals.data<ComPtr<IUnknown>>();
        for (int32_t i = 0; i < count && static_cast<size_t>(i) < items.size(); ++i) {
            ComPtr<IActualsInformation> info;
            if (items[static_cast<size_t>(i)] &&
                SUCCEEDED(items[static_cast<size_t>(i)]->QueryInterface(
                    IActualsInformation::iid, reinterpret_cast<void**>(info.put()))))
                args += "," + callArgument(info->values().id) + "=" +
                        callArgument(info->values().value);
        }
        return rec("WritePeriodicActuals", args);
    }
    HRESULT WriteScanCalibration(int32_t scanId, ICalibrationCoefficients* c) override {
        return rec("WriteScanCalibration", callArgument(scanId) + "," + calibrationArgs(c));
    }
    HRESULT Close() override { return rec("Close", {}); }
    // A question, not a call: answered from the log, not recorded.
    HRESULT FailureReason(Bstr* reason) override {
        if (!reason)
            return E_POINTER;
        std::string text;
        {
            std::lock_guard lock(g_currentMutex);
            if (currentLog())
                text = currentLog()->failureReason();
        }
        *reason = Bstr(text);
        return text.empty() ? S_FALSE : S_OK;
    }
    HRESULT WriteDefaultCalibration(ICalibrationCoefficients* c, int32_t* id) override {
        const HRESULT hr = rec("WriteDefaultCalibration", calibrationArgs(c));
        if (SUCCEEDED(hr) && id)
            *id = ++nextId_;
        return hr;
    }

  private:
    static HRESULT rec(const char* call, const std::string& args) {
        return recordCall(std::string("DataWriter.") + call + "(" + args + ")");
    }
    static std::string segmentArgs(int32_t id, int32_t scans, double end, int32_t state) {
        return callArgument(id) + "," + callArgument(scans) + "," + callArgument(end) + "," +
               callArgument(state);
    }
    static std::string calibrationArgs(ICalibrationCoefficients* c) {
        if (!c)
            return "null";
        const CalibrationValues& v = c->values();
        return callArgument(v.a) + "," + callArgument(v.t0);
    }
    int32_t nextId_ = 0;
};

} // namespace

HRESULT DataWriterCallLog::record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    const std::string name = call.substr(0, call.find('('));
    for (Failure& f : failures_)
        if (f.call == name && f.left != -1) {
            const HRESULT hr = f.hr;
            if (f.left > 0 && --f.left == 0)
                f.left = -1; // used up
            return hr;
        }
    return S_OK;
}

void DataWriterCallLog::failOn(const std::string& call, HRESULT hr, int times) {
    std::lock_guard lock(mutex_);
    failures_.push_back(Failure{call, hr, times});
}

std::vector<std::string> DataWriterCallLog::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> DataWriterCallLog::callsOf(const std::string& prefix) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const std::string& c : calls_)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

void DataWriterCallLog::setFailureReason(const std::string& reason) {
    std::lock_guard lock(mutex_);
    failureReason_ = reason;
}

std::string DataWriterCallLog::failureReason() const {
    std::lock_guard lock(mutex_);
    return failureReason_;
}

void DataWriterCallLog::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

RecordingDataWriter::RecordingDataWriter() : log_(std::make_shared<DataWriterCallLog>()) {
    {
        std::lock_guard lock(g_currentMutex);
        currentLog() = log_;
    }
    const std::vector<ClassInfo>& i = dataWriterClassInfos();
    ClassRegistry& r = ClassRegistry::instance();
    cookies_ = {r.registerClass<RecordingWriter>(i[0]),
                r.registerClass<Recording<CDeviceInformation>>(i[1]),
                r.registerClass<Recording<CScanHeader>>(i[2]),
                r.registerClass<Recording<CSpectrumFormat>>(i[3]),
                r.registerClass<Recording<CPointValueFormat>>(i[4]),
                r.registerClass<Recording<CScanRecordComponent>>(i[5]),
                r.registerClass<Recording<CSpectrumParameters>>(i[6]),
                r.registerClass<Recording<CDataDependentParameters>>(i[7]),
                r.registerClass<Recording<CTimeSegmentComponent>>(i[8]),
                r.registerClass<Recording<CBinaryData>>(i[9]),
                r.registerClass<Recording<CActualsInformation>>(i[10]),
                r.registerClass<Recording<CCalibrationCoefficients>>(i[11])};
}

RecordingDataWriter::~RecordingDataWriter() {
    for (const ClassRegistry::Cookie cookie : cookies_)
        ClassRegistry::instance().revoke(cookie);
    std::lock_guard lock(g_currentMutex);
    currentLog().reset();
}

} // namespace datafile
