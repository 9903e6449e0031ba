// The method object's streams, persistence and files: the writers and
// readers of "MSMETHOD", "MSTUNE" and "MSCALIBRATION", the IPersistStorage
// protocol with its tune and calibration twins (one held storage and stream
// per kind), and the file operations, which hold the data lock around the
// persistence calls. The persistence calls take no lock of their own.
#include <stdexcept>

#include "CQvlMSSp.h"
#include "CTraceScope.h"
#include "SystemInfo.h"
#include "locationWords.h"
#include "methodStream.h"

namespace {

constexpr int32_t kPersistLevel = 7;
constexpr int32_t kHandsOffLevel = 6;
constexpr int32_t kWriterLevel = 6;
constexpr STGM kCreateStream = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr STGM kOpenStream = STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr STGM kCreateFile = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
// Loads read the file and let others read it too: a method file on
// read-only media or without write permission still loads.
constexpr STGM kOpenFileToLoad = STGM_READ | STGM_SHARE_DENY_WRITE;

struct KindTexts {
    const char* stream;
    const char* initNew;
    const char* createStream;
    const char* written;
    const char* addRef;
    const char* initNewEnd;
    const char* load;
    const char* openStream;
    const char* loadEnd;
    const char* save;
    const char* saveCompleted;
    const char* handsOff;
};

constexpr KindTexts kKinds[] = {
    {kMethodStreamName, "CQvlMSSp::InitNew", "pIStorage->CreateStream hr = %d",
     "SaveParameters(m_pIStream) hr = %d", "m_pIStorage->AddRef() refCtn = %d",
     "MSMODELCLASS_SPIMO::InitNew hr = 0x%x", "CQvlMSSp::Load", "pIStorage->OpenStream hr = %d",
     "CQvlMSSp::Load hr = 0x%x", "CQvlMSSp::Save", "CQvlMSSp::SaveCompleted",
     "CQvlMSSp::HandsOffStorage"},
    {kTuneStreamName, "CQvlMSSp::InitNewTune", "pITuneStorage->CreateStream hr = %d",
     "SaveParameters(m_pITuneStream) hr = %d", "m_pITuneStorage->AddRef() refCtn = %d",
     "MSMODELCLASS_SPIMO::InitNewTune hr = 0x%x", "CQvlMSSp::LoadTune",
     "pITuneStorage->OpenStream hr = %d", "CQvlMSSp::LoadTune hr = 0x%x", "CQvlMSSp::SaveTune",
     "CQvlMSSp::SaveTuneCompleted", "CQvlMSSp::HandsOffTuneStorage"},
    {kCalibrationStreamName, "CQvlMSSp::InitNewCalibration",
     "pICalibrationStorage->CreateStream hr = %d", "SaveParameters(m_pICalibrationStream) hr = %d",
     "m_pICalibrationStorage->AddRef() refCtn = %d",
     "MSMODELCLASS_SPIMO::InitNewCalibration hr = 0x%x", "CQvlMSSp::LoadCalibration",
     "pICalibrationStorage->OpenStream hr = %d", "CQvlMSSp::LoadCalibration hr = 0x%x",
     "CQvlMSSp::SaveCalibration", "CQvlMSSp::SaveCalibrationCompleted",
     "CQvlMSSp::HandsOffCalibrationStorage"},
};

unsigned hex(HRESULT hr) {
    return static_cast<unsigned>(hr);
}

bool sameObject(IUnknown* a, IUnknown* b) {
    if (!a || !b)
        return a == b;
    void* x = nullptr;
    void* y = nullptr;
    a->QueryInterface(IUnknown::iid, &x);
    b->QueryInterface(IUnknown::iid, &y);
    if (x)
        static_cast<IUnknown*>(x)->Release();
    if (y)
        static_cast<IUnknown*>(y)->Release();
    return x == y;
}

// The text after the last "/" or "\", or none for a bare name.
std::optional<std::string> fileNamePart(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    if (separator == std::string::npos)
        return std::nullopt;
    return path.substr(separator + 1);
}

// Items per time segment at the least (its head and one 2-byte item per
// parameter): a header's segment counts beyond what the stream can hold
// are refused before any segment is made.
bool segmentsFit(MethodStream& in, int64_t segments, int64_t itemsPerSegment) {
    const int64_t least = 16 + 2 * std::max<int64_t>(itemsPerSegment, 0);
    return segments <= 1 || static_cast<uint64_t>(segments - 1) * least <= in.remaining();
}

} // namespace

// ---- stream writers

HRESULT CQvlMSSp::SaveParameters(IStream* stream) {
    CTraceScope scope(kWriterLevel, "CQvlMSSp::SaveParameters");
    if (!stream || !setpoints_ || !dataDependent_)
        return E_POINTER;
    MethodStream out(*stream);
    MethodHeaderBlock header;
    acquisition_->ExchangeMethodHeaderBlock(&header, 1);
    HRESULT hr = setpoints_->NumberOfSetpoints(&header.m_lNumberOfParameters);
    if (SUCCEEDED(hr))
        hr = dataDependent_->NumberOfDDESetpoints(&header.m_lNumberOfDDESetpoints);
    if (FAILED(hr))
        return hr;
    scope.TracePrint("MethodHeaderBlock: m_InterfaceType=%d, m_lNumberOfTimeSegments=%d, "
                     "m_lNumberOfParameters=%d",
                     header.m_InterfaceType, header.m_lNumberOfTimeSegments,
                     header.m_lNumberOfParameters);
    scope.TracePrint("MethodHeaderBlock: m_lNumberOfDDESegments=%d, m_lNumberOfDDESetpoints=%d",
                     header.m_lNumberOfDDESegments, header.m_lNumberOfDDESetpoints);
    hr = out.writeHeader(header);
    for (int32_t ts = 0; SUCCEEDED(hr) && ts < header.m_lNumberOfTimeSegments; ++ts) {
        scope.TracePrint("Save time segment %d", ts);
        const CParameterBlock& block = *acquisition_->RetrieveTimeSegmentParameters(ts);
        hr = out.writeSegmentHead({block.rows(), block.scanSegmentsInUse(), block.startTime()});
        for (int32_t p = 0; SUCCEEDED(hr) && p < header.m_lNumberOfParameters; ++p) {
            VARIANT_BOOL scanDependent = VARIANT_FALSE;
            hr = setpoints_->SetpointIsScanSegmentDependent(p, &scanDependent);
            for (int32_t ss = 0; SUCCEEDED(hr) && ss < block.scanSegmentsInUse(); ++ss) {
                Variant value;
                hr = acquisition_->GetValue(p, ts, scanDependent ? ss : 0, &value);
                if (SUCCEEDED(hr))
                    hr = out.writeItem(value);
            }
        }
    }
    for (int32_t d = 0; SUCCEEDED(hr) && d < header.m_lNumberOfDDESegments; ++d) {
        scope.TracePrint("Save DDE segment %d", d);
        const CParameterBlock& block = *acquisition_->RetrieveDDESegmentParameters(d);
        hr = out.writeSegmentHead({block.rows(), 1, block.startTime()});
        for (int32_t i = 0; SUCCEEDED(hr) && i < header.m_lNumberOfDDESetpoints; ++i) {
            Variant value;
            hr = acquisition_->GetDDEValue(d, i, &value);
            if (SUCCEEDED(hr))
                hr = out.writeItem(value);
        }
    }
    for (int32_t n = 0; SUCCEEDED(hr) && n < header.m_lNumberOfSignals; ++n) {
        CSignalEntry e;
        hr = acquisition_->GetSignalAt(n, &e);
        const Variant items[] = {Variant(e.signalIndex),
                                 Variant(e.isAllScanSegments),
                                 Variant(e.isAllTimeSegments),
                                 Variant(e.isMassRange),
                                 Variant(e.isParameter),
                                 Variant(e.label),
                                 Variant(static_cast<int16_t>(e.nameIndex)),
                                 Variant(e.offsetYMinimum),
                                 Variant(e.rangeYMaximum),
                                 Variant(e.parameterIndex),
                                 Variant(e.signalTag)};
        for (const Variant& item : items)
            if (SUCCEEDED(hr))
                hr = out.writeItem(item);
        if (SUCCEEDED(hr) && e.isAllScanSegments == VARIANT_FALSE)
            hr = out.writeItem(e.scanSegments);
        if (SUCCEEDED(hr) && e.isAllTimeSegments == VARIANT_FALSE)
            hr = out.writeItem(e.timeSegments);
        if (SUCCEEDED(hr) && e.isMassRange == VARIANT_TRUE)
            hr = out.writeItem(e.massRanges);
        if (SUCCEEDED(hr))
            hr = out.writeItem(Variant(e.spectrumType));
        if (SUCCEEDED(hr))
            hr = out.writeItem(Variant(e.polarityType));
    }
    for (int32_t polarity = 0; SUCCEEDED(hr) && polarity < 2; ++polarity) {
        Variant masses;
        hr = acquisition_->GetReferenceMasses(polarity, &masses);
        if (SUCCEEDED(hr))
            hr = out.writeItem(masses);
    }
    if (SUCCEEDED(hr))
        acquisition_->SetModified(false);
    scope.TracePrint("CQvlMSSp::SaveParameters hr = 0x%x", hex(hr));
    return hr;
}

namespace {

// The one-segment layout of the tune and calibration streams: the header,
// the segment head, then every parameter's columns in use, each taken from
// column 0 when `fromColumnZero` (parameter, out answer) says so.
template <class FromColumnZero>
HRESULT writeOneSegment(IStream& stream, CQvlMSMethod& method, MethodHeaderBlock& header,
                        FromColumnZero fromColumnZero) {
    MethodStream out(stream);
    HRESULT hr = out.writeHeader(header);
    const CParameterBlock& block = *method.RetrieveTimeSegmentParameters(0);
    if (SUCCEEDED(hr))
        hr = out.writeSegmentHead({block.rows(), block.scanSegmentsInUse(), block.startTime()});
    for (int32_t p = 0; SUCCEEDED(hr) && p < header.m_lNumberOfParameters; ++p) {
        bool columnZero = false;
        hr = fromColumnZero(p, &columnZero);
        for (int32_t column = 0; SUCCEEDED(hr) && column < block.scanSegmentsInUse(); ++column) {
            Variant value;
            hr = method.GetValue(p, 0, columnZero ? 0 : column, &value);
            if (SUCCEEDED(hr))
                hr = out.writeItem(value);
        }
    }
    return hr;
}

} // namespace

HRESULT CQvlMSSp::SaveTuneParameters(IStream* stream) {
    CTraceScope scope(kWriterLevel, "CQvlMSSp::SaveTuneParameters");
    if (!stream || !setpoints_)
        return E_POINTER;
    MethodHeaderBlock header;
    tune_->ExchangeMethodHeaderBlock(&header, 1);
    const HRESULT hr = setpoints_->NumberOfSetpoints(&header.m_lNumberOfParameters);
    if (FAILED(hr))
        return hr;
    // A setpoint that does not depend on the scan segment repeats bank 0.
    return writeOneSegment(*stream, *tune_, header, [&](int32_t p, bool* columnZero) {
        VARIANT_BOOL scanDependent = VARIANT_FALSE;
        const HRESULT answer = setpoints_->SetpointIsScanSegmentDependent(p, &scanDependent);
        *columnZero = !scanDependent;
        return answer;
    });
}

HRESULT CQvlMSSp::SaveCalibrationParameters(IStream* stream) {
    CTraceScope scope(kWriterLevel, "CQvlMSSp::SaveCalibrationParameters");
    if (!stream || !calibrations_)
        return E_POINTER;
    MethodHeaderBlock header;
    calibration_->ExchangeMethodHeaderBlock(&header, 1);
    const HRESULT hr = calibrations_->NumberOfCalibrationValues(&header.m_lNumberOfParameters);
    if (FAILED(hr))
        return hr;
    return writeOneSegment(*stream, *calibration_, header, [](int32_t, bool* columnZero) {
        *columnZero = false;
        return S_OK;
    });
}

// ---- stream readers

namespace {

// A signal item of exactly the type the record has there.
HRESULT readTyped(MethodStream& in, VARTYPE type, Variant* value, bool emptyAllowed = false) {
    const HRESULT hr = in.readItem(value);
    if (FAILED(hr))
        return hr;
    if (value->vt() == type || (emptyAllowed && value->isEmpty()))
        return S_OK;
    value->clear();
    return E_UNEXPECTED;
}

HRESULT readSignal(MethodStream& in, CSignalEntry* e) {
    Variant v;
    HRESULT hr = S_OK;
    const auto next = [&](VARTYPE type) {
        if (SUCCEEDED(hr))
            hr = readTyped(in, type, &v);
        return SUCCEEDED(hr);
    };
    if (next(VT_I4))
        e->signalIndex = v.lVal();
    if (next(VT_I2))
        e->isAllScanSegments = v.iVal();
    if (next(VT_I2))
        e->isAllTimeSegments = v.iVal();
    if (next(VT_I2))
        e->isMassRange = v.iVal();
    if (next(VT_I2))
        e->isParameter = v.iVal();
    if (next(VT_BSTR))
        e->label = v.bstrVal();
    if (next(VT_I2))
        e->nameIndex = v.iVal();
    if (next(VT_R8))
        e->offsetYMinimum = v.dblVal();
    if (next(VT_R8))
        e->rangeYMaximum = v.dblVal();
    if (next(VT_I4))
        e->parameterIndex = v.lVal();
    if (next(VT_I4))
        e->signalTag = v.lVal();
    // An array item the writer stored as VT_EMPTY (a flag without its array)
    // reads back empty, so that such a method loads again.
    if (SUCCEEDED(hr) && e->isAllScanSegments == VARIANT_FALSE)
        hr = readTyped(in, VT_ARRAY | VT_I4, &e->scanSegments, true);
    if (SUCCEEDED(hr) && e->isAllTimeSegments == VARIANT_FALSE)
        hr = readTyped(in, VT_ARRAY | VT_I4, &e->timeSegments, true);
    if (SUCCEEDED(hr) && e->isMassRange == VARIANT_TRUE)
        hr = readTyped(in, VT_ARRAY | VT_R8, &e->massRanges, true);
    if (next(VT_I4))
        e->spectrumType = static_cast<int16_t>(v.lVal());
    if (next(VT_I4))
        e->polarityType = static_cast<int16_t>(v.lVal());
    return hr;
}

} // namespace

HRESULT CQvlMSSp::loadParameters(IStorage* storage) {
    CTraceScope scope(kPersistLevel, "CQvlZIdaSp::LoadParameters");
    scope.TracePrint("This=0x%x", addressWord(this));
    Held& held = held_[kPersistMethod];
    if (!setpoints_) {
        held.stream = nullptr;
        return E_POINTER;
    }
    HRESULT hr = S_OK;
    try {
        auto method = std::make_unique<CQvlMSMethod>(general_.get(), kMethodAcquisition, false);
        MethodStream in(*held.stream);
        MethodHeaderBlock header;
        hr = in.readHeader(&header);
        if (SUCCEEDED(hr) &&
            (!segmentsFit(in, header.m_lNumberOfTimeSegments, header.m_lNumberOfParameters) ||
             !segmentsFit(in, header.m_lNumberOfDDESegments, header.m_lNumberOfDDESetpoints)))
            hr = STG_E_CANTSAVE; // the stream ends before the segments it announces
        if (SUCCEEDED(hr))
            hr = method->ExchangeMethodHeaderBlock(&header, 0);
        scope.TracePrint("Loading Time Segments");
        for (int32_t ts = 0; SUCCEEDED(hr) && ts < method->GetNumberOfTimeSegments(); ++ts) {
            SegmentHeaderBlock head;
            hr = in.readSegmentHead(&head);
            CParameterBlock& block = *method->RetrieveTimeSegmentParameters(ts);
            if (SUCCEEDED(hr)) {
                block.setStartTime(head.startTime);
                if (head.scanSegments > block.capacity())
                    hr = E_INVALIDARG;
            }
            while (SUCCEEDED(hr) && block.scanSegmentsInUse() < head.scanSegments)
                hr = block.AppendScanSegment(false);
            for (int32_t p = 0; SUCCEEDED(hr) && p < header.m_lNumberOfParameters; ++p) {
                VARIANT_BOOL tuneDependent = VARIANT_FALSE;
                hr = setpoints_->SetpointIsTuneDependent(p, &tuneDependent);
                for (int32_t ss = 0; SUCCEEDED(hr) && ss < head.scanSegments; ++ss) {
                    Variant value;
                    hr = in.readItem(&value);
                    if (SUCCEEDED(hr) && !tuneDependent)
                        hr = method->PutValue(p, ts, ss, value, kStoreAcquisition, nullptr, true);
                }
            }
        }
        scope.TracePrint("Loading DDE Segments");
        for (int32_t d = 0; SUCCEEDED(hr) && d < method->GetNumberOfDDESegments(); ++d) {
            SegmentHeaderBlock head;
            hr = in.readSegmentHead(&head);
            if (SUCCEEDED(hr))
                method->RetrieveDDESegmentParameters(d)->setStartTime(head.startTime);
            for (int32_t i = 0; SUCCEEDED(hr) && i < header.m_lNumberOfDDESetpoints; ++i) {
                Variant value;
                hr = in.readItem(&value);
                if (SUCCEEDED(hr))
                    hr = method->PutDDEValue(d, i, value, nullptr, true);
            }
        }
        for (int32_t n = 0; SUCCEEDED(hr) && n < header.m_lNumberOfSignals; ++n) {
            CSignalEntry entry;
            hr = readSignal(in, &entry);
            if (SUCCEEDED(hr))
                hr = method->AddSignal(std::move(entry));
        }
        for (int32_t polarity = 0; SUCCEEDED(hr) && polarity < 2; ++polarity) {
            Variant masses;
            hr = readTyped(in, VT_ARRAY | VT_R8, &masses, true);
            bool changed = false;
            if (SUCCEEDED(hr))
                hr = method->PutReferenceMasses(polarity, masses, &changed);
        }
        if (SUCCEEDED(hr)) {
            method->SetModified(false);
            {
                CriticalSectionLock lock(dataLock_);
                std::swap(acquisition_, method);
            }
            held.storage = storage;
        }
    } catch (const std::exception&) {
        hr = E_UNEXPECTED;
    }
    if (FAILED(hr))
        held.stream = nullptr;
    scope.TracePrint("CQvlZIdaSp::LoadParameters hr = 0x%x", hex(hr));
    return hr;
}

HRESULT CQvlMSSp::loadTuneParameters(IStorage* storage) {
    CTraceScope scope(kPersistLevel, "CQvlZIdaSp::LoadTuneParameters");
    scope.TracePrint("This=0x%x", addressWord(this));
    Held& held = held_[kPersistTune];
    if (!setpoints_) {
        held.stream = nullptr;
        return E_POINTER;
    }
    MethodStream in(*held.stream);
    MethodHeaderBlock header;
    HRESULT hr = in.readHeader(&header);
    scope.TracePrint("Loading Time Segments");
    SegmentHeaderBlock head;
    if (SUCCEEDED(hr)) {
        hr = in.readSegmentHead(&head);
        if (FAILED(hr))
            scope.TracePrint("m_pITuneStream->Read failed hr = 0x%x", hex(hr));
    }
    const int32_t skipped = specialIndexes_[kRoleTuneFileSkipped];
    for (int32_t p = 0; SUCCEEDED(hr) && p < header.m_lNumberOfParameters; ++p) {
        VARIANT_BOOL tuneDependent = VARIANT_FALSE;
        hr = setpoints_->SetpointIsTuneDependent(p, &tuneDependent);
        if (FAILED(hr)) {
            scope.TracePrint("get_SetpointIsTuneDependent failed hr = 0x%x, lSetpointIndex = %d",
                             hex(hr), p);
            break;
        }
        for (int32_t bank = 0; SUCCEEDED(hr) && bank < head.scanSegments; ++bank) {
            Variant value;
            hr = in.readItem(&value);
            if (SUCCEEDED(hr) && tuneDependent && p != skipped) {
                CriticalSectionLock lock(dataLock_);
                tune_->PutValue(p, 0, bank, value, kStoreAcquisition, nullptr, true);
            }
        }
    }
    if (SUCCEEDED(hr))
        held.storage = storage;
    else
        held.stream = nullptr;
    scope.TracePrint("CQvlZIdaSp::LoadParameters hr = 0x%x", hex(hr));
    return hr;
}

HRESULT CQvlMSSp::loadCalibrationParameters(IStorage* storage) {
    CTraceScope scope(kPersistLevel, "CQvlZIdaSp::LoadCalibrationParameters");
    scope.TracePrint("This=0x%x", addressWord(this));
    Held& held = held_[kPersistCalibration];
    MethodStream in(*held.stream);
    MethodHeaderBlock header;
    HRESULT hr = in.readHeader(&header);
    scope.TracePrint("Loading Time Segments");
    SegmentHeaderBlock head;
    if (SUCCEEDED(hr))
        hr = in.readSegmentHead(&head);
    // More values than the method has rows cannot all be stored.
    if (SUCCEEDED(hr) && header.m_lNumberOfParameters > calibration_->numberOfParameters())
        hr = E_INVALIDARG;
    for (int32_t p = 0; SUCCEEDED(hr) && p < header.m_lNumberOfParameters; ++p) {
        for (int32_t column = 0; SUCCEEDED(hr) && column < head.scanSegments; ++column) {
            Variant value;
            hr = in.readItem(&value);
            if (SUCCEEDED(hr)) {
                CriticalSectionLock lock(dataLock_);
                hr = calibration_->PutValue(p, 0, column, value, kStoreCalibration, nullptr, true);
            }
        }
    }
    if (SUCCEEDED(hr))
        held.storage = storage;
    else
        held.stream = nullptr;
    scope.TracePrint("CQvlZIdaSp::LoadParameters hr = 0x%x", hex(hr));
    return hr;
}

// ---- persistence, one procedure for the three kinds

HRESULT CQvlMSSp::writeStream(PersistKind kind, IStream* stream) {
    switch (kind) {
    case kPersistMethod:
        return SaveParameters(stream);
    case kPersistTune:
        return SaveTuneParameters(stream);
    default:
        return SaveCalibrationParameters(stream);
    }
}

HRESULT CQvlMSSp::readStream(PersistKind kind, IStorage* storage) {
    switch (kind) {
    case kPersistMethod:
        return loadParameters(storage);
    case kPersistTune:
        return loadTuneParameters(storage);
    default:
        return loadCalibrationParameters(storage);
    }
}

HRESULT CQvlMSSp::initNew(PersistKind kind, IStorage* storage) {
    const KindTexts& t = kKinds[kind];
    CTraceScope scope(kPersistLevel, t.initNew);
    scope.TracePrint("This=0x%x", addressWord(this));
    if (!storage)
        return E_POINTER;
    Held& held = held_[kind];
    WriteFmtUserTypeStg(storage, 0, Bstr(kMethodUserType));
    HRESULT hr = storage->CreateStream(Bstr(t.stream), kCreateStream, held.stream.put());
    scope.TracePrint(t.createStream, hr);
    if (SUCCEEDED(hr)) {
        hr = writeStream(kind, held.stream.get());
        if (FAILED(hr)) {
            held.stream = nullptr;
        } else {
            scope.TracePrint(t.written, hr);
            held.storage = storage;
            const ULONG count = storage->AddRef();
            storage->Release();
            scope.TracePrint(t.addRef, static_cast<int>(count - 1));
        }
    }
    scope.TracePrint(t.initNewEnd, hex(hr));
    return hr;
}

HRESULT CQvlMSSp::load(PersistKind kind, IStorage* storage) {
    const KindTexts& t = kKinds[kind];
    CTraceScope scope(kPersistLevel, t.load);
    scope.TracePrint("This=0x%x", addressWord(this));
    if (!storage)
        return E_POINTER;
    Held& held = held_[kind];
    HRESULT hr = storage->OpenStream(Bstr(t.stream), kOpenStream, held.stream.put());
    if (hr == STG_E_ACCESSDENIED) // a storage opened for reading
        hr = storage->OpenStream(Bstr(t.stream), STGM_READ | STGM_SHARE_EXCLUSIVE,
                                 held.stream.put());
    scope.TracePrint(t.openStream, hr);
    if (SUCCEEDED(hr))
        hr = readStream(kind, storage);
    scope.TracePrint(t.loadEnd, hex(hr));
    return hr;
}

HRESULT CQvlMSSp::save(PersistKind kind, IStorage* storage, bool sameAsLoad) {
    const KindTexts& t = kKinds[kind];
    CTraceScope scope(kPersistLevel, t.save);
    scope.TracePrint("This=0x%x", addressWord(this));
    Held& held = held_[kind];
    HRESULT hr = S_OK;
    if (sameAsLoad) {
        if (!held.stream)
            hr = E_UNEXPECTED;
        else if (SUCCEEDED(hr = held.stream->Seek(0, STREAM_SEEK_SET, nullptr)))
            hr = writeStream(kind, held.stream.get());
    } else if (!storage) {
        hr = E_POINTER;
    } else {
        WriteFmtUserTypeStg(storage, 0, Bstr(kMethodUserType));
        ComPtr<IStream> stream;
        hr = storage->CreateStream(Bstr(t.stream), kCreateStream, stream.put());
        if (SUCCEEDED(hr))
            hr = writeStream(kind, stream.get());
    }
    scope.TracePrint("%s hr = 0x%x", t.save, hex(hr));
    return hr;
}

HRESULT CQvlMSSp::saveCompleted(PersistKind kind, IStorage* storage) {
    const KindTexts& t = kKinds[kind];
    CTraceScope scope(kPersistLevel, t.saveCompleted);
    scope.TracePrint("This=0x%x", addressWord(this));
    if (!storage)
        return E_UNEXPECTED;
    Held& held = held_[kind];
    HRESULT hr = S_OK;
    if (!sameObject(storage, held.storage.get())) {
        ComPtr<IStream> stream;
        hr = storage->OpenStream(Bstr(t.stream), kOpenStream, stream.put());
        if (SUCCEEDED(hr)) {
            held.stream = nullptr;
            held.storage = nullptr;
            held.storage = storage;
            held.stream = stream;
        }
    }
    if (SUCCEEDED(hr) && kind == kPersistMethod)
        acquisition_->SetModified(false);
    scope.TracePrint("%s hr = 0x%x", t.saveCompleted, hex(hr));
    return hr;
}

HRESULT CQvlMSSp::handsOff(PersistKind kind) {
    CTraceScope scope(kHandsOffLevel, kKinds[kind].handsOff);
    scope.TracePrint("This=0x%x", addressWord(this));
    held_[kind].stream = nullptr;
    held_[kind].storage = nullptr;
    return S_OK;
}

HRESULT CQvlMSSp::IsDirty() {
    CTraceScope scope(kPersistLevel, "CQvlMSSp::IsDirty");
    return S_FALSE;
}
HRESULT CQvlMSSp::InitNew(IStorage* storage) {
    return initNew(kPersistMethod, storage);
}
HRESULT CQvlMSSp::Load(IStorage* storage) {
    return load(kPersistMethod, storage);
}
HRESULT CQvlMSSp::Save(IStorage* storage, bool sameAsLoad) {
    return save(kPersistMethod, storage, sameAsLoad);
}
HRESULT CQvlMSSp::SaveCompleted(IStorage* storage) {
    return saveCompleted(kPersistMethod, storage);
}
HRESULT CQvlMSSp::HandsOffStorage() {
    return handsOff(kPersistMethod);
}
HRESULT CQvlMSSp::InitNewTune(IStorage* storage) {
    return initNew(kPersistTune, storage);
}
HRESULT CQvlMSSp::IsTuneDirty() {
    return S_FALSE;
}
HRESULT CQvlMSSp::LoadTune(IStorage* storage) {
    return load(kPersistTune, storage);
}
HRESULT CQvlMSSp::SaveTune(IStorage* storage, bool sameAsLoad) {
    return save(kPersistTune, storage, sameAsLoad);
}
HRESULT CQvlMSSp::SaveTuneCompleted(IStorage* storage) {
    return saveCompleted(kPersistTune, storage);
}
HRESULT CQvlMSSp::HandsOffTuneStorage() {
    return handsOff(kPersistTune);
}
HRESULT CQvlMSSp::InitNewCalibration(IStorage* storage) {
    return initNew(kPersistCalibration, storage);
}
HRESULT CQvlMSSp::HandsOffCalibrationStorage() {
    return handsOff(kPersistCalibration);
}
HRESULT CQvlMSSp::LoadCalibration(IStorage* storage) {
    return load(kPersistCalibration, storage);
}
HRESULT CQvlMSSp::SaveCalibration(IStorage* storage, bool sameAsLoad) {
    return save(kPersistCalibration, storage, sameAsLoad);
}
HRESULT CQvlMSSp::SaveCalibrationCompleted(IStorage* storage) {
    return saveCompleted(kPersistCalibration, storage);
}

// ---- files

HRESULT CQvlMSSp::saveToFile(PersistKind kind, const Bstr& fileName) {
    ComPtr<IStorage> temporary;
    HRESULT hr = StgCreateDocfile(Bstr(), kCreateFile, 0, temporary.put());
    if (FAILED(hr))
        return hr;
    {
        CriticalSectionLock lock(dataLock_);
        hr = initNew(kind, temporary.get());
    }
    temporary = nullptr;
    if (SUCCEEDED(hr)) {
        ComPtr<IStorage> file;
        hr = StgCreateDocfile(Bstr(nativePath(fileName.str())), kCreateFile, 0, file.put());
        if (SUCCEEDED(hr)) {
            try {
                CriticalSectionLock lock(dataLock_);
                hr = save(kind, file.get(), false);
                if (SUCCEEDED(hr))
                    hr = saveCompleted(kind, file.get());
            } catch (const std::exception&) {
                hr = E_FAIL;
            }
            // Written now, so that a full disk is answered, not only traced.
            if (SUCCEEDED(hr))
                hr = file->Commit(STGC_DEFAULT);
        }
    }
    handsOff(kind);
    return hr;
}

HRESULT CQvlMSSp::loadFromFile(PersistKind kind, const Bstr& fileName) {
    ComPtr<IStorage> file;
    HRESULT hr = StgOpenStorage(Bstr(nativePath(fileName.str())), kOpenFileToLoad, file.put());
    if (FAILED(hr))
        return hr;
    try {
        CriticalSectionLock lock(dataLock_);
        hr = load(kind, file.get());
    } catch (const std::exception&) {
        hr = E_FAIL;
    }
    file = nullptr;
    handsOff(kind);
    return hr;
}

HRESULT CQvlMSSp::SaveMethod(const Bstr& fileName) {
    CTraceScope scope(kPersistLevel, "CQvlMSSp::SaveMethod");
    return saveToFile(kPersistMethod, fileName);
}

HRESULT CQvlMSSp::LoadMethod(const Bstr& fileName) {
    CTraceScope scope(kPersistLevel, "CQvlMSSp::LoadMethod");
    return loadFromFile(kPersistMethod, fileName);
}

HRESULT CQvlMSSp::SaveTuneToFile(const Bstr& path) {
    CTraceScope scope(kPersistLevel, "CQvlMSSp::SaveTuneToFile");
    return saveToFile(kPersistTune, path);
}

HRESULT CQvlMSSp::LoadTuneFromFile(const Bstr& path) {
    CTraceScope scope(kPersistLevel, "CQvlMSSp::LoadTuneFromFile");
    const HRESULT hr = loadFromFile(kPersistTune, path);
    if (SUCCEEDED(hr))
        if (const std::optional<std::string> name = fileNamePart(path.str()))
            BrolNofityLoadTuneParameters(*name);
    return hr;
}

HRESULT CQvlMSSp::SaveCalibrationToFile(const Bstr& path) {
    CTraceScope scope(kPersistLevel, "CQvlMSSp::SaveCalibrationToFile");
    return saveToFile(kPersistCalibration, path);
}

HRESULT CQvlMSSp::LoadCalibrationFromFile(const Bstr& path) {
    CTraceScope scope(kPersistLevel, "CQvlMSSp::LoadCalibrationFromFile");
    const HRESULT hr = loadFromFile(kPersistCalibration, path);
    if (SUCCEEDED(hr))
        BrolNotifyCoefficientsChangedChanged();
    return hr;
}

void CQvlMSSp::BrolNofityLoadTuneParameters(const std::string& name) {
    notify("CQvlMSSp::BrolNofityLoadTuneParameters", formatLocation(kWordLoadTuneParameters),
           Variant(name.c_str()), NotifyTrace::Value);
}

void CQvlMSSp::BrolNotifyCoefficientsChangedChanged() {
    notify("CQvlMSSp::BrolNotifyCoefficientsChangedChanged", formatLocation(kWordCoefficients),
           Variant(), NotifyTrace::Bare);
}
