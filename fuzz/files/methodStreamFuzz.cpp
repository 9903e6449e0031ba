// The method object's three stream readers ("MSMETHOD", "MSTUNE",
// "MSCALIBRATION") with the small instrument configuration: whatever the
// bytes, a load answers without a crash, an overrun or an allocation the
// stream could not hold, and the object stays usable (its segments and a
// value can be read after it). The first byte chooses the stream and raw bytes or a
// saved stream of that kind damaged by the rest: byte flips at chosen
// offsets, then a cut.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CQvlMSSp.h"
#include "methodStream.h"

namespace {

constexpr STGM kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr const char* kNames[] = {kMethodStreamName, kTuneStreamName, kCalibrationStreamName};

void check(bool holds) {
    if (!holds)
        __builtin_trap();
}

ComPtr<CQvlMSSp> object() {
    static const bool configured = [] {
        setenv("QTOF_MS_CONFIGURATION",
               (std::string(QTOF_CONFIG_DIR) + "/qvlmsconfiguration-small.xml").c_str(), 1);
        return true;
    }();
    (void)configured;
    return makeComObject<CQvlMSSp>();
}

std::vector<uint8_t> streamBytes(IStorage* storage, const char* name) {
    ComPtr<IStream> stream;
    storage->OpenStream(Bstr(name), STGM_SHARE_EXCLUSIVE | STGM_READWRITE, stream.put());
    STATSTG stat;
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<uint8_t> bytes(stat.size);
    stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    return bytes;
}

// A saved stream of each kind, from a method with two time segments.
const std::vector<uint8_t>& saved(int kind) {
    static const std::vector<std::vector<uint8_t>> streams = [] {
        const ComPtr<CQvlMSSp> sp = object();
        int32_t ts = 0;
        sp->InsertTimeSegment(1.5, &ts);
        sp->AppendScanSegment(1);
        std::vector<std::vector<uint8_t>> out;
        for (int k = 0; k < 3; ++k) {
            ComPtr<IStorage> storage;
            StgCreateDocfile(Bstr(), kCreate, 0, storage.put());
            if (k == 0)
                sp->InitNew(storage.get()), sp->HandsOffStorage();
            else if (k == 1)
                sp->InitNewTune(storage.get()), sp->HandsOffTuneStorage();
            else
                sp->InitNewCalibration(storage.get()), sp->HandsOffCalibrationStorage();
            out.push_back(streamBytes(storage.get(), kNames[k]));
        }
        return out;
    }();
    return streams[static_cast<size_t>(kind)];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int kind = (data[0] >> 1) % 3;
    std::vector<uint8_t> bytes;
    if (data[0] & 1) {
        bytes.assign(data + 1, data + size);
    } else {
        bytes = saved(kind);
        check(!bytes.empty());
        size_t i = 1;
        for (; i + 3 <= size && i < 1 + 3 * 8; i += 3)
            bytes[(size_t{data[i]} << 8 | data[i + 1]) % bytes.size()] ^= data[i + 2];
        if (i < size && (data[i] & 0x80))
            bytes.resize(bytes.size() * (data[i] & 0x7F) / 128);
    }
    ComPtr<IStorage> storage;
    StgCreateDocfile(Bstr(), kCreate, 0, storage.put());
    {
        ComPtr<IStream> stream;
        storage->CreateStream(Bstr(kNames[kind]), kCreate, stream.put());
        stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    }
    // One object for every input: it must stay usable after any of them.
    static const ComPtr<CQvlMSSp> sp = object();
    if (kind == 0)
        sp->Load(storage.get()), sp->HandsOffStorage();
    else if (kind == 1)
        sp->LoadTune(storage.get()), sp->HandsOffTuneStorage();
    else
        sp->LoadCalibration(storage.get()), sp->HandsOffCalibrationStorage();
    int32_t count = 0;
    check(sp->NumberOfTimeSegments(&count) == S_OK && count >= 1);
    check(sp->NumberOfScanSegments(0, &count) == S_OK && count >= 1);
    Variant value;
    check(SUCCEEDED(sp->get_SetpointValue(9, 0, 0, &value)));
    return 0;
}
