// The data writer component (CDataWriter.h).
#include "CDataWriter.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <set>

#include "SystemInfo.h"
#include "mzmlExport.h"
#include "traceLibrary.h"

namespace {
constexpr int32_t kReadbackBlockWords = 385;

void traceComponent(const std::string& text) {
    static const int32_t module = [] {
        const int32_t m = traceCreateModule();
        traceNameModule(m, "DataWriterComponent");
        return m;
    }();
    traceWrite(module, 1, "CDataWriter", TraceEvent::Print, text);
}
} // namespace

RunFileSettings& dataWriterRunFileSettings() {
    static RunFileSettings settings;
    return settings;
}

HRESULT readActualDefinitions(const std::string& path, std::vector<ActualDefinition>* out) {
    out->clear();
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) {
        traceComponent("cannot read actual definitions " + path);
        return STG_E_FILENOTFOUND; // file not found or unreadable
    }
    std::set<int32_t> seen;
    for (const pugi::xml_node n : doc.child("ActualDefinitions").children("Actual")) {
        const pugi::xml_attribute id = n.attribute("id");
        const long long v = id.as_llong(-1);
        if (!id || v < 0 || v >= kReadbackBlockWords ||
            !seen.insert(static_cast<int32_t>(v)).second) {
            traceComponent("actual id outside the readback block or repeated: " +
                           std::string(id.value()));
            out->clear();
            return E_INVALIDARG;
        }
        out->push_back(ActualDefinition{static_cast<int32_t>(v), n.attribute("name").value(),
                                        n.attribute("unit").value()});
    }
    if (out->empty()) {
        traceComponent("no actual definitions in " + path);
        return E_INVALIDARG;
    }
    return S_OK;
}

CDataWriter::~CDataWriter() = default; // an unclosed run stays "open" on disk

HRESULT CDataWriter::OpenDataFile(const Bstr& dataPath, const Bstr& scanDescriptionPath) {
    if (file_)
        return E_UNEXPECTED;
    openFailure_.clear();
    if (dataPath.str().empty())
        return E_INVALIDARG;
    pugi::xml_document description;
    const std::string descriptionPath = nativePath(scanDescriptionPath.str());
    if (!description.load_file(descriptionPath.c_str())) {
        openFailure_ = "the scan description " + descriptionPath + " cannot be read";
        traceComponent("cannot read scan description " + descriptionPath);
        return STG_E_FILENOTFOUND;
    }
    return RunFileWriter::create(nativePath(dataPath.str()),
                                 std::filesystem::path(descriptionPath).filename().string(),
                                 dataWriterRunFileSettings(), &file_, &openFailure_);
}

HRESULT CDataWriter::FailureReason(Bstr* reason) {
    if (!reason)
        return E_POINTER;
    const std::string text = file_ ? file_->failureReason() : openFailure_;
    *reason = Bstr(text);
    return text.empty() ? S_FALSE : S_OK;
}

HRESULT CDataWriter::BeginWritingData(IDeviceInformation* device, IScanHeader* header,
                                      VARIANT_BOOL referenceCorrection) {
    if (!device || !header)
        return E_POINTER;
    if (!file_)
        return E_UNEXPECTED;
    return file_->writeDevice(device->values(), header->values(), referenceCorrection != 0);
}

HRESULT CDataWriter::DeclareActuals(const Bstr& definitionsPath, SafeArray* ids, SafeArray* names) {
    if (!ids || !names)
        return E_POINTER;
    if (!file_)
        return E_UNEXPECTED;
    std::vector<ActualDefinition> definitions;
    HRESULT hr = readActualDefinitions(nativePath(definitionsPath.str()), &definitions);
    if (FAILED(hr))
        return hr;
    hr = file_->writeActualDefinitions(definitions);
    if (FAILED(hr))
        return hr;
    const auto n = static_cast<uint32_t>(definitions.size());
    *ids = SafeArray::vector(VT_I4, n);
    *names = SafeArray::vector(VT_BSTR, n);
    declared_.clear();
    for (uint32_t i = 0; i < n; ++i) {
        ids->data<int32_t>()[i] = definitions[i].id;
        names->data<Bstr>()[i] = Bstr(definitions[i].name);
        declared_.push_back(definitions[i].id);
    }
    return S_OK;
}

HRESULT CDataWriter::AddTimeSegment(ITimeSegmentComponent* segment) {
    if (!segment)
        return E_POINTER;
    if (!file_)
        return E_UNEXPECTED;
    const TimeSegmentValues v = segment->values();
    if (v.id < 1)
        return E_INVALIDARG;
    const HRESULT hr = file_->writeTimeSegment(v);
    if (SUCCEEDED(hr)) {
        std::erase_if(segments_, [&](const TimeSegmentValues& s) { return s.id == v.id; });
        segments_.push_back(v);
    }
    return hr;
}

HRESULT CDataWriter::segmentChange(int32_t id, int32_t scans, double endMinutes, int32_t state) {
    if (!file_)
        return E_UNEXPECTED;
    const auto found = std::find_if(segments_.begin(), segments_.end(),
                                    [&](const TimeSegmentValues& s) { return s.id == id; });
    if (found == segments_.end() || endMinutes < found->startTime || scans < 0)
        return E_INVALIDARG;
    TimeSegmentValues v = *found;
    v.scans = scans;
    v.endTime = endMinutes;
    v.state = state;
    const HRESULT hr = file_->writeTimeSegment(v);
    if (SUCCEEDED(hr))
        *found = v;
    return hr;
}

HRESULT CDataWriter::UpdateTimeSegment(int32_t id, int32_t scans, double endMinutes,
                                       int32_t state) {
    return segmentChange(id, scans, endMinutes, state);
}

HRESULT CDataWriter::EndTimeSegment(int32_t id, int32_t scans, double endMinutes, int32_t state) {
    return segmentChange(id, scans, endMinutes, state);
}

HRESULT CDataWriter::WriteScan(IBinaryData* data, IScanRecordComponent* record) {
    if (!data || !record)
        return E_POINTER;
    if (!file_)
        return E_UNEXPECTED;
    StoredScan scan;
    scan.record = record->values();
    if (scan.record.scanId < 1)
        return E_INVALIDARG;
    for (const BinaryValues& b : data->values()) {
        StoredPoints p{b.formatId,
                       b.flag,
                       b.pointKind,
                       b.values.elementType(),
                       static_cast<int32_t>(b.values.elementCount()),
                       {}};
        const auto copy = [&](auto span) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(span.data());
            p.raw.assign(bytes, bytes + span.size_bytes());
        };
        switch (p.valueType) {
        case VT_R8:
            copy(b.values.data<double>());
            break;
        case VT_R4:
            copy(b.values.data<float>());
            break;
        case VT_I4:
            copy(b.values.data<int32_t>());
            break;
        default:
            return E_INVALIDARG; // the writer stores doubles, floats and 32-bit integers
        }
        scan.points.push_back(std::move(p));
    }
    return file_->writeScan(std::move(scan));
}

HRESULT CDataWriter::WritePeriodicActuals(const SafeArray& actuals, int32_t count) {
    if (!file_)
        return E_UNEXPECTED;
    const std::span<const ComPtr<IUnknown>> items = actuals.data<ComPtr<IUnknown>>();
    if (count < 0 || static_cast<size_t>(count) > items.size())
        return E_INVALIDARG;
    std::vector<StoredActual> out;
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<IActualsInformation> info;
        if (!items[static_cast<size_t>(i)] ||
            FAILED(items[static_cast<size_t>(i)]->QueryInterface(
                IActualsInformation::iid, reinterpret_cast<void**>(info.put()))))
            return E_INVALIDARG;
        const ActualValues& v = info->values();
        if (std::find(declared_.begin(), declared_.end(), v.id) == declared_.end() ||
            (v.value.vt() != VT_I4 && v.value.vt() != VT_R8))
            return E_INVALIDARG;
        out.push_back(StoredActual{v.id, v.retentionTime, v.value});
    }
    return file_->writeActuals(std::move(out));
}

HRESULT CDataWriter::WriteScanCalibration(int32_t scanId, ICalibrationCoefficients* cal) {
    if (!cal)
        return E_POINTER;
    if (!file_)
        return E_UNEXPECTED;
    if (scanId < 1)
        return E_INVALIDARG;
    return file_->writeCalibration(0, scanId, cal->values());
}

HRESULT CDataWriter::WriteDefaultCalibration(ICalibrationCoefficients* cal, int32_t* id) {
    if (!cal || !id)
        return E_POINTER;
    if (!file_)
        return E_UNEXPECTED;
    const HRESULT hr = file_->writeCalibration(nextCalibrationId_, 0, cal->values());
    if (SUCCEEDED(hr))
        *id = nextCalibrationId_++;
    return hr;
}

HRESULT CDataWriter::Close() {
    if (!file_)
        return S_OK;
    const HRESULT hr = file_->close();
    const std::string path = file_->path();
    file_.reset();
    segments_.clear();
    declared_.clear();
    if (SUCCEEDED(hr))
        startMzMLExport(path);
    return hr;
}
