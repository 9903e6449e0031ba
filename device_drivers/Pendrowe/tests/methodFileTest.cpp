// The method, tune and calibration streams and files: golden bytes of the
// item layout, a full method saved and reloaded, what loading corrects and
// refuses, damaged streams, the persistence protocol per kind, the file
// operations on real files in a temporary folder, and the file as libgsf's
// own reader sees it.
#include <gtest/gtest.h>

#include <gsf/gsf.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <regex>

#include "CMSSignalObject.h"
#include "CQvlMSSp.h"
#include "methodStream.h"
#include "pendroweTestSupport.h"
#include "tempFolder.h"

namespace methodFileTest {

namespace {

constexpr STGM kCreate = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// Bytes as a little-endian writer of our own lays them out.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u16(uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Bytes& i32(int32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Bytes& r8(double v) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        for (int i = 0; i < 8; ++i)
            b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    Bytes& text(std::u16string t) {
        u16(static_cast<uint16_t>(t.size() + 1));
        for (char16_t c : t)
            u16(c);
        return u16(0);
    }
    Bytes& header(int32_t timeSegments, int32_t parameters, int32_t signals, int32_t dde,
                  int32_t ddeSetpoints) {
        for (int32_t w : {1, 0, timeSegments, parameters, 4, signals, dde, ddeSetpoints, 2004, 11,
                          30, 14, 20, 0})
            i32(w);
        return *this;
    }
    Bytes& head(int32_t rows, int32_t scans, double start) {
        return i32(rows).i32(scans).r8(start);
    }
};

ComPtr<IStream> memoryStream(ComPtr<IStorage>* holder, const char* name = kMethodStreamName) {
    StgCreateDocfile(Bstr(), kCreate, 0, holder->put());
    ComPtr<IStream> stream;
    (*holder)->CreateStream(Bstr(name), kCreate, stream.put());
    return stream;
}

std::vector<uint8_t> contents(IStream* stream) {
    STATSTG stat;
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<uint8_t> bytes(stat.size);
    stream->Seek(0, STREAM_SEEK_SET, nullptr);
    uint32_t read = 0;
    stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), &read);
    return bytes;
}

// A storage in memory holding one stream with these bytes.
ComPtr<IStorage> storageWith(const std::vector<uint8_t>& bytes,
                             const char* name = kMethodStreamName) {
    ComPtr<IStorage> storage;
    ComPtr<IStream> stream = memoryStream(&storage, name);
    stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr);
    return storage;
}

std::vector<uint8_t> itemBytes(const Variant& value, HRESULT* hr = nullptr) {
    ComPtr<IStorage> storage;
    ComPtr<IStream> stream = memoryStream(&storage);
    MethodStream out(*stream);
    const HRESULT result = out.writeItem(value);
    if (hr)
        *hr = result;
    return contents(stream.get());
}

Variant readBack(const std::vector<uint8_t>& bytes, HRESULT* hr) {
    ComPtr<IStorage> storage = storageWith(bytes);
    ComPtr<IStream> stream;
    storage->OpenStream(Bstr(kMethodStreamName), STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                        stream.put());
    MethodStream in(*stream);
    Variant value = Variant(1.0);
    *hr = in.readItem(&value);
    return value;
}

Variant masses(std::vector<std::pair<double, double>> rows) {
    SafeArray a(VT_R8, {{static_cast<uint32_t>(rows.size()), 0}, {2, 0}});
    for (int32_t r = 0; r < static_cast<int32_t>(rows.size()); ++r) {
        const int32_t flag[] = {r, 0}, mz[] = {r, 1};
        a.putElement(flag, Variant(rows[static_cast<size_t>(r)].first));
        a.putElement(mz, Variant(rows[static_cast<size_t>(r)].second));
    }
    return Variant(std::move(a));
}

Variant numbers(std::vector<int32_t> v) {
    SafeArray a = SafeArray::vector(VT_I4, static_cast<uint32_t>(v.size()));
    std::copy(v.begin(), v.end(), a.data<int32_t>().begin());
    return Variant(std::move(a));
}

// ---- the item layout

TEST(MethodStreamItems, GoldenBytes) {
    EXPECT_EQ(itemBytes(masses({{-1.0, 100.5}, {0.0, 200.25}})),
              Bytes().u16(0x2005).i32(2).i32(2).i32(2).r8(-1.0).r8(0.0).r8(100.5).r8(200.25).b);
    EXPECT_EQ(itemBytes(Variant("")), Bytes().u16(8).u16(1).u16(0).b);
    EXPECT_EQ(itemBytes(Variant(Bstr())), Bytes().u16(8).u16(1).u16(0).b) << "null as empty";
    EXPECT_EQ(itemBytes(Variant("TIC")), Bytes().u16(8).text(u"TIC").b);
    EXPECT_EQ(itemBytes(Variant(int16_t{-2})), Bytes().u16(2).u16(0xFFFE).b);
    EXPECT_EQ(itemBytes(Variant::fromBool(true)), Bytes().u16(11).u16(0xFFFF).b);
    EXPECT_EQ(itemBytes(Variant()), Bytes().u16(0).b);
}

TEST(MethodStreamItems, EveryItemTypeReadsBack) {
    SafeArray names = SafeArray::vector(VT_BSTR, 2);
    names.data<Bstr>()[0] = Bstr("a");
    names.data<Bstr>()[1] = Bstr("\xC3\xA9t\xC3\xA9");
    SafeArray flags = SafeArray::vector(VT_BOOL, 2);
    flags.data<int16_t>()[0] = VARIANT_TRUE;
    const Variant values[] = {Variant(),
                              Variant(int16_t{7}),
                              Variant(int32_t{-70000}),
                              Variant(2.5),
                              Variant("m/z 301"),
                              Variant::fromBool(false),
                              numbers({1, 2, 3}),
                              masses({{1.0, 2.0}}),
                              Variant(std::move(names)),
                              Variant(std::move(flags))};
    for (const Variant& value : values) {
        HRESULT hr = E_FAIL;
        EXPECT_EQ(readBack(itemBytes(value), &hr), value) << "type " << value.vt();
        EXPECT_EQ(hr, S_OK);
    }
}

TEST(MethodStreamItems, WriterRefusesWhatNoItemHolds) {
    HRESULT hr = S_OK;
    EXPECT_TRUE(itemBytes(Variant(std::string(32767, 'x')), &hr).empty());
    EXPECT_EQ(hr, E_INVALIDARG) << "a count the reader could not read back";
    itemBytes(Variant(std::string(32766, 'x')), &hr);
    EXPECT_EQ(hr, S_OK);
    itemBytes(Variant(1.5f), &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    itemBytes(Variant(SafeArray::vector(VT_VARIANT, 1)), &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    itemBytes(Variant(SafeArray::vector(VT_I4, 0)), &hr);
    EXPECT_EQ(hr, DISP_E_BADINDEX) << "no first element";
}

struct DamagedItem {
    const char* name;
    std::vector<uint8_t> bytes;
    HRESULT expected;
};

TEST(MethodStreamItems, DamagedItemsAreRefusedBeforeAnythingIsAllocated) {
    const DamagedItem cases[] = {
        {"UnknownTypeCode", Bytes().u16(0x0777).i32(1).i32(1).b, E_UNEXPECTED},
        {"ArrayOfUnknownElements", Bytes().u16(0x2004).i32(1).i32(1).b, E_UNEXPECTED},
        {"NineDimensions", Bytes().u16(0x2005).i32(9).b, E_UNEXPECTED},
        {"NoDimension", Bytes().u16(0x2005).i32(0).b, E_UNEXPECTED},
        {"TwoToTheThirtyFirstElements", Bytes().u16(0x2005).i32(1).i32(INT32_MIN).b, E_UNEXPECTED},
        {"ElementsBeyondTheStream", Bytes().u16(0x2003).i32(2).i32(65536).i32(65536).b,
         E_UNEXPECTED},
        {"NegativeStringCount", Bytes().u16(8).u16(0xFFFF).b, E_UNEXPECTED},
        {"ZeroStringCount", Bytes().u16(8).u16(0).b, E_UNEXPECTED},
        {"StringCut", Bytes().u16(8).u16(5).u16('a').b, STG_E_CANTSAVE},
        {"DoubleCut", Bytes().u16(5).i32(0).b, STG_E_CANTSAVE},
        {"ArrayCut", Bytes().u16(0x2003).i32(1).i32(3).i32(1).b, E_UNEXPECTED},
    };
    for (const DamagedItem& c : cases) {
        HRESULT hr = S_OK;
        const Variant value = readBack(c.bytes, &hr);
        EXPECT_EQ(hr, c.expected) << c.name;
        EXPECT_TRUE(value.isEmpty()) << c.name;
    }
    HRESULT hr = E_FAIL;
    EXPECT_EQ(readBack(Bytes().u16(8).u16(3).u16('a').u16(0).u16('b').b, &hr), Variant("a"));
    EXPECT_EQ(hr, S_OK) << "the text before the first zero";
    EXPECT_EQ(readBack(Bytes().u16(8).u16(2).u16('a').u16('b').b, &hr), Variant("ab"));
    EXPECT_EQ(hr, S_OK) << "no zero: all n units, none beyond";
}

// ---- the object's streams

class MethodFiles : public SmallConfigurationTest {
  protected:
    static CQvlMSSp& object(const ComPtr<IQvlMSSp>& sp) {
        return *static_cast<CQvlMSSp*>(sp.get());
    }
    static ComPtr<IQvlMSSetpoints> setpoints(const ComPtr<IQvlMSSp>& sp) {
        return as<IQvlMSSetpoints>(sp);
    }
    static Variant value(const ComPtr<IQvlMSSp>& sp, int32_t index, int32_t ts, int32_t ss) {
        Variant v;
        EXPECT_EQ(setpoints(sp)->get_SetpointValue(index, ts, ss, &v), S_OK);
        return v;
    }
    // The bytes InitNew writes into a storage in memory.
    static std::vector<uint8_t> methodBytes(const ComPtr<IQvlMSSp>& sp) {
        ComPtr<IStorage> storage;
        StgCreateDocfile(Bstr(), kCreate, 0, storage.put());
        EXPECT_EQ(as<IPersistStorage>(sp)->InitNew(storage.get()), S_OK);
        ComPtr<IStream> stream;
        as<IPersistStorage>(sp)->HandsOffStorage();
        storage->OpenStream(Bstr(kMethodStreamName), STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                            stream.put());
        return contents(stream.get());
    }
    static HRESULT loadBytes(const ComPtr<IQvlMSSp>& sp, const std::vector<uint8_t>& bytes) {
        ComPtr<IStorage> storage = storageWith(bytes);
        const HRESULT hr = as<IPersistStorage>(sp)->Load(storage.get());
        as<IPersistStorage>(sp)->HandsOffStorage();
        return hr;
    }

    // Three time segments of 1, 2 and 3 scan segments with values of their
    // own, data-dependent values, two signals with arrays, reference masses
    // of both polarities.
    ComPtr<IQvlMSSp> fullMethod() {
        ComPtr<IQvlMSSp> sp = create();
        const ComPtr<IQvlMSSetpoints> s = setpoints(sp);
        int32_t ts = 0;
        EXPECT_EQ(s->InsertTimeSegment(2.25, &ts), S_OK);
        EXPECT_EQ(s->InsertTimeSegment(5.5, &ts), S_OK);
        for (int i = 0; i < 1; ++i)
            EXPECT_EQ(s->AppendScanSegment(1), S_OK);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(s->AppendScanSegment(2), S_OK);
        EXPECT_EQ(s->put_SetpointValue(kPolarity, 2, 2, Variant(int16_t{1})), S_OK);
        EXPECT_EQ(s->put_SetpointValue(kMinRange, 1, 0, Variant(int32_t{150})), S_OK);
        EXPECT_EQ(s->put_SetpointValue(kGasTemp, 2, 0, Variant(123.0)), S_OK);
        EXPECT_EQ(s->put_SetpointValue(kStorageMode, 0, 0, Variant(int16_t{3})), S_OK);
        EXPECT_EQ(s->put_SetpointValue(kFastPolSwDel, 0, 0, Variant(7.5)), S_OK);
        EXPECT_EQ(s->put_SetpointValue(12, 0, 0, Variant("run.tune")), S_OK);
        const ComPtr<IQvlMSDataDependentExperiments> dde = as<IQvlMSDataDependentExperiments>(sp);
        EXPECT_EQ(dde->InsertDDESegment(3.0, &ts), S_OK);
        EXPECT_EQ(dde->put_DDEValues(1, kNumAbuns, Variant(int32_t{11})), S_OK);
        ComPtr<IQvlMSSignalObject> eic;
        EXPECT_EQ(createInstance(CLSID_MSSignalObject, eic, CLSCTX_INPROC_SERVER), S_OK);
        eic->put_Name(Bstr("EIC"));
        eic->put_Label(Bstr("m/z 301.1"));
        eic->put_IsMassRange(VARIANT_TRUE);
        eic->put_ArrayOfMassRanges(masses({{300.5, 301.5}, {400.0, 410.0}}));
        eic->PutArrayOfTimeSegments(numbers({0, 2}));
        eic->put_ArrayOfScanSegments(numbers({1}));
        eic->put_SpectrumType(2);
        eic->put_PolarityType(0);
        EXPECT_EQ(as<IQvlMSSignals>(sp)->PutSignal(4, eic.get()), S_OK);
        const ComPtr<IQvlMSCalibrations> c = as<IQvlMSCalibrations>(sp);
        EXPECT_EQ(c->PutReferenceMasses(1, masses({{1.0, 922.0098}})), S_OK);
        return sp;
    }

    // Everything of the acquisition method, through the interfaces.
    static std::vector<std::string> describe(const ComPtr<IQvlMSSp>& sp) {
        std::vector<std::string> out;
        const auto text = [](const Variant& v) {
            std::ostringstream s;
            PrintTo(v, &s);
            if (const SafeArray* a = v.parray())
                for (size_t i = 0; i < a->elementCount(); ++i) {
                    Variant e;
                    std::vector<int32_t> at(a->dims(), 0);
                    size_t rest = i;
                    for (uint32_t d = 0; d < a->dims(); ++d) {
                        at[d] = static_cast<int32_t>(rest % a->bounds()[d].elements);
                        rest /= a->bounds()[d].elements;
                    }
                    a->getElement(at, e);
                    PrintTo(e, &s);
                }
            return s.str();
        };
        const ComPtr<IQvlMSSetpoints> s = setpoints(sp);
        int32_t segments = 0;
        s->NumberOfTimeSegments(&segments);
        for (int32_t ts = 0; ts < segments; ++ts) {
            int32_t scans = 0;
            double start = 0.0;
            s->NumberOfScanSegments(ts, &scans);
            s->GetStartTimeSegment(ts, &start);
            out.push_back("ts " + std::to_string(ts) + " scans " + std::to_string(scans) +
                          " start " + std::to_string(start));
            for (int32_t p = 0; p < 20; ++p)
                for (int32_t ss = 0; ss < scans; ++ss) {
                    Variant v;
                    s->get_SetpointValue(p, ts, ss, &v);
                    out.push_back(std::to_string(p) + "," + std::to_string(ss) + " " + text(v));
                }
        }
        const ComPtr<IQvlMSDataDependentExperiments> dde = as<IQvlMSDataDependentExperiments>(sp);
        dde->NumberOfDDESegments(&segments);
        for (int32_t d = 0; d < segments; ++d)
            for (int32_t i = 0; i < 4; ++i) {
                Variant v;
                dde->get_DDEValues(d, i, &v);
                out.push_back("dde " + std::to_string(d) + "," + std::to_string(i) + " " + text(v));
            }
        Variant ids;
        as<IQvlMSSignals>(sp)->GetSignalIndexes(&ids);
        out.push_back("signals " + text(ids));
        CQvlMSSp& o = object(sp);
        CriticalSectionLock lock(o.dataLock());
        for (int32_t n = 0; n < o.acquisitionMethod()->GetNumberOfSignals(); ++n) {
            CSignalEntry e;
            o.acquisitionMethod()->GetSignalAt(n, &e);
            out.push_back("signal " + std::to_string(e.signalIndex) + " " + e.label.str() + " " +
                          std::to_string(e.nameIndex) + " " + std::to_string(e.spectrumType) +
                          std::to_string(e.polarityType) + std::to_string(e.signalTag) + " " +
                          text(e.massRanges) + text(e.timeSegments) + text(e.scanSegments));
        }
        for (int32_t polarity = 0; polarity < 2; ++polarity) {
            Variant m;
            o.acquisitionMethod()->GetReferenceMasses(polarity, &m);
            out.push_back("masses " + text(m));
        }
        return out;
    }
};

// A configuration whose acquisition setpoints all hold doubles but for the
// role setpoints, with three double data-dependent setpoints and no
// reference masses.
const char* const kDoubleSetpoints = R"(<Setpoints>
    <Setpoint index="0" name="Polarity" type="2" min="0" max="1" default="0" flags="time scan" role="0"/>
    <Setpoint index="1" name="Delay" type="4" default="1" role="1"/>
    <Setpoint index="2" name="Switch" type="1" default="false" role="2"/>
    <Setpoint index="3" name="PolarityTune" type="2" min="0" max="1" default="0" flags="tune" role="3"/>
    <Setpoint index="4" name="View" type="2" default="0" flags="tune" role="4"/>
    <Setpoint index="5" name="SwitchTune" type="1" default="false" flags="tune" role="5"/>
    <Setpoint index="6" name="A" type="4" default="1.5" flags="time"/>
    <Setpoint index="7" name="B" type="4" default="2.5" flags="time"/>
  </Setpoints>)";
const char* const kDoubleDDE = R"(<DataDependentSetpoints>
    <DataDependent index="0" name="X" type="4" default="1"/>
    <DataDependent index="1" name="Y" type="4" default="2"/>
    <DataDependent index="2" name="Z" type="4" default="3"/>
  </DataDependentSetpoints>)";

TEST_F(MethodFiles, DefaultMethodIsWrittenInItsExactSize) {
    std::string xml = smallConfigurationText("");
    xml = std::regex_replace(xml, std::regex("<Setpoints>[\\s\\S]*</Setpoints>"), kDoubleSetpoints);
    xml = std::regex_replace(
        xml, std::regex("<DataDependentSetpoints>[\\s\\S]*</DataDependentSetpoints>"), kDoubleDDE);
    xml = std::regex_replace(
        xml, std::regex("<ReferenceMasses polarity=\"0\">[\\s\\S]*?</ReferenceMasses>"),
        "<ReferenceMasses polarity=\"0\"/>");
    TempFolder folder;
    std::ofstream(folder.file("doubles.xml")) << xml;
    ScopedSetting configuration("QTOF_MS_CONFIGURATION", folder.file("doubles.xml").c_str());
    const std::vector<uint8_t> bytes = methodBytes(create());
    // Items of the acquisition setpoints: 16-bit 4, double 10, Boolean 4,
    // three tune-dependent VT_EMPTY 2 each, two doubles.
    const size_t setpointItems = 4 + 10 + 4 + 3 * 2 + 2 * 10;
    EXPECT_EQ(bytes.size(), 56u + 16 + setpointItems + 16 + 3 * 10 + 82 + 4);
    const std::vector<uint8_t> tic = Bytes()
                                         .u16(3)
                                         .i32(1) // signal index
                                         .u16(2)
                                         .u16(0xFFFF) // all scan segments
                                         .u16(2)
                                         .u16(0xFFFF) // all time segments
                                         .u16(2)
                                         .u16(0) // mass range
                                         .u16(2)
                                         .u16(0) // parameter
                                         .u16(8)
                                         .text(u"TIC")
                                         .u16(2)
                                         .u16(0) // name index
                                         .u16(5)
                                         .r8(15.0)
                                         .u16(5)
                                         .r8(10000000.0)
                                         .u16(3)
                                         .i32(-1) // parameter index
                                         .u16(3)
                                         .i32(0x7F0000)
                                         .u16(3)
                                         .i32(1) // spectrum type
                                         .u16(3)
                                         .i32(2) // polarity type
                                         .u16(0)
                                         .u16(0) // reference masses
                                         .b;
    ASSERT_GE(bytes.size(), tic.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - static_cast<long>(tic.size()), bytes.end()), tic);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 56),
              Bytes().header(1, 8, 1, 1, 3).b);
}

TEST_F(MethodFiles, FullMethodReloadsEqual) {
    TempFolder folder;
    const std::string path = folder.file("full.m");
    const ComPtr<IQvlMSSp> saved = fullMethod();
    ASSERT_EQ(saved->SaveMethod(Bstr(path)), S_OK);
    const ComPtr<IQvlMSSp> loaded = create();
    ASSERT_EQ(loaded->LoadMethod(Bstr(path)), S_OK);
    EXPECT_EQ(describe(loaded), describe(saved));
    CQvlMSSp& o = object(loaded);
    CriticalSectionLock lock(o.dataLock());
    Variant cell;
    ASSERT_EQ(o.acquisitionMethod()->GetValue(kMinRange, 2, 2, &cell), S_OK);
    EXPECT_EQ(cell, Variant(int32_t{100})) << "written three times with its scan segment 0 value";
    EXPECT_FALSE(o.acquisitionMethod()->IsModified());
}

TEST_F(MethodFiles, LoadingCorrectsValuesAndDropsTuneItems) {
    // One time segment, the first ten setpoints; the rest keep the new method's.
    Bytes b;
    b.header(1, 10, 0, 1, 2).head(20, 1, 0.0);
    b.u16(2).u16(5);       // 0 Polarity 0..1: becomes 1
    b.u16(5).r8(-3.0);     // 1 FastPolSwDel 0..60: becomes 0
    b.u16(0);              // 2 FastPolarityEnabled empty: the default false
    b.u16(2).u16(1);       // 3 PolarityTune: tune-dependent, dropped
    b.u16(2).u16(1);       // 4
    b.u16(11).u16(0xFFFF); // 5
    b.u16(5).r8(1234.0);   // 6 VPulse: dropped
    b.u16(3).i32(50000);   // 7 MinRange 20..20000: 20000
    b.u16(3).i32(30000);   // 8 MaxRange: 20000
    b.u16(5).r8(350.0);    // 9 GasTemp
    b.head(4, 1, 0.0).u16(5).r8(20.0).u16(3).i32(99); // numAbuns 1..20: 20
    b.u16(0).u16(0);
    const ComPtr<IQvlMSSp> sp = create();
    ASSERT_EQ(loadBytes(sp, b.b), S_OK);
    EXPECT_EQ(value(sp, kPolarity, 0, 0), Variant(int16_t{1}));
    EXPECT_EQ(value(sp, kFastPolSwDel, 0, 0), Variant(0.0));
    EXPECT_EQ(value(sp, 2, 0, 0), Variant::fromBool(false));
    EXPECT_EQ(value(sp, kVPulse, 0, 0), Variant(960.0)) << "from the tune method";
    EXPECT_EQ(value(sp, kMinRange, 0, 0), Variant(int32_t{20000}));
    EXPECT_EQ(value(sp, kGasTemp, 0, 0), Variant(350.0));
    EXPECT_EQ(value(sp, kStorageMode, 0, 0), Variant(int16_t{2})) << "not in the file: as new";
    Variant v;
    ASSERT_EQ(as<IQvlMSDataDependentExperiments>(sp)->get_DDEValues(0, kNumAbuns, &v), S_OK);
    EXPECT_EQ(v, Variant(int32_t{20}));
    ASSERT_EQ(as<IQvlMSSignals>(sp)->GetSignalIndexes(&v), S_OK);
    EXPECT_TRUE(v.isEmpty()) << "the file's signals replace the default one";
}

TEST_F(MethodFiles, HeaderWithMoreParametersThanTheConfigurationKeepsTheOldMethod) {
    const ComPtr<IQvlMSSp> sp = create();
    ASSERT_EQ(setpoints(sp)->put_SetpointValue(kGasTemp, 0, 0, Variant(111.0)), S_OK);
    Bytes b;
    b.header(1, 21, 0, 1, 0).head(21, 1, 0.0);
    for (int p = 0; p < 21; ++p)
        b.u16(0);
    b.head(4, 1, 0.0).u16(0).u16(0);
    EXPECT_EQ(loadBytes(sp, b.b), E_INVALIDARG);
    EXPECT_EQ(value(sp, kGasTemp, 0, 0), Variant(111.0));
}

TEST_F(MethodFiles, DamagedStreamsFailWithoutChangingTheMethod) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const ComPtr<IQvlMSSp> source = fullMethod();
    const std::vector<uint8_t> good = methodBytes(source);
    const auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    const auto withItem = [](std::vector<uint8_t> item) {
        Bytes b;
        b.header(1, 1, 0, 1, 0).head(20, 1, 0.0);
        b.b.insert(b.b.end(), item.begin(), item.end());
        return b.head(4, 1, 0.0).u16(0).u16(0).b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        HRESULT expected;
    } cases[] = {
        {"CutInsideTheHeader", cut(20), E_FAIL},
        {"CutRightAfterTheHeader", cut(56), STG_E_CANTSAVE},
        {"CutInsideAnItem", cut(56 + 16 + 3), STG_E_CANTSAVE},
        {"UnknownTypeCode", withItem(Bytes().u16(0x0777).b), E_UNEXPECTED},
        {"NineDimensions", withItem(Bytes().u16(0x2005).i32(9).b), E_UNEXPECTED},
        {"TwoToTheThirtyFirstElements", withItem(Bytes().u16(0x2005).i32(1).i32(INT32_MIN).b),
         E_UNEXPECTED},
        {"NegativeStringCount", withItem(Bytes().u16(8).u16(0x8000).b), E_UNEXPECTED},
        {"MillionsOfTimeSegments", Bytes().header(50'000'000, 20, 0, 1, 4).b, STG_E_CANTSAVE},
        // No writer stores a NaN or an infinity: a file holding one is damaged.
        {"NotANumber", withItem(Bytes().u16(5).r8(kNaN).b), STG_E_DOCFILECORRUPT},
        {"Infinity", withItem(Bytes().u16(5).r8(-kInfinity).b), STG_E_DOCFILECORRUPT},
        {"NotANumberInAnArray", withItem(Bytes().u16(0x2005).i32(1).i32(2).r8(1.0).r8(kNaN).b),
         STG_E_DOCFILECORRUPT},
        {"NotANumberAsAStartTime",
         Bytes().header(1, 1, 0, 1, 0).head(20, 1, kNaN).u16(0).head(4, 1, 0.0).u16(0).u16(0).b,
         STG_E_DOCFILECORRUPT},
        {"EmptyStream", {}, E_FAIL},
    };
    const ComPtr<IQvlMSSp> sp = create();
    ASSERT_EQ(setpoints(sp)->put_SetpointValue(kGasTemp, 0, 0, Variant(111.0)), S_OK);
    const std::vector<std::string> before = describe(sp);
    for (const Case& c : cases) {
        EXPECT_EQ(loadBytes(sp, c.bytes), c.expected) << c.name;
        EXPECT_EQ(describe(sp), before) << c.name;
    }
    EXPECT_EQ(loadBytes(sp, good), S_OK) << "and the good one still loads";
}

TEST_F(MethodFiles, SignalWithAFlagAndNoArraySavesAndReloads) {
    const ComPtr<IQvlMSSp> sp = create();
    ComPtr<IQvlMSSignalObject> bpc;
    ASSERT_EQ(createInstance(CLSID_MSSignalObject, bpc, CLSCTX_INPROC_SERVER), S_OK);
    bpc->put_Name(Bstr("BPC"));
    bpc->put_IsAllScanSegments(VARIANT_FALSE);
    ASSERT_EQ(as<IQvlMSSignals>(sp)->PutSignal(3, bpc.get()), S_OK);
    const ComPtr<IQvlMSSp> again = create();
    ASSERT_EQ(loadBytes(again, methodBytes(sp)), S_OK);
    EXPECT_EQ(describe(again), describe(sp));
}

// A stream that takes `room` bytes and then moves fewer than asked, or
// answers `error` for every write.
class FullStream : public ComObjectRoot, public IStream {
  public:
    using Interfaces =
        ComInterfaces<ComInterface<IStream>, ComInterface<ISequentialStream, IStream>>;
    FullStream(size_t room, HRESULT error) : room_(room), error_(error) {}
    HRESULT Read(void*, uint32_t, uint32_t* read) override {
        if (read)
            *read = 0;
        return S_OK;
    }
    HRESULT Write(const void*, uint32_t size, uint32_t* written) override {
        if (FAILED(error_))
            return error_;
        const uint32_t moved = static_cast<uint32_t>(std::min<size_t>(size, room_ - used_));
        used_ += moved;
        if (written)
            *written = moved;
        return S_OK;
    }
    HRESULT Seek(int64_t, uint32_t, uint64_t* position) override {
        if (position)
            *position = used_;
        return S_OK;
    }
    HRESULT SetSize(uint64_t) override { return S_OK; }
    HRESULT Commit(uint32_t) override { return S_OK; }
    HRESULT Stat(STATSTG* stat, uint32_t) override {
        stat->size = used_;
        return S_OK;
    }

  private:
    size_t room_;
    size_t used_ = 0;
    HRESULT error_;
};

TEST_F(MethodFiles, ShortOrFailingWritesEndTheSave) {
    const ComPtr<IQvlMSSp> sp = fullMethod();
    CQvlMSSp& o = object(sp);
    for (const size_t room : {size_t{10}, size_t{56}, size_t{80}, size_t{400}}) {
        const ComPtr<FullStream> stream = makeComObject<FullStream>(room, S_OK);
        EXPECT_EQ(o.SaveParameters(static_cast<IStream*>(stream.get())), STG_E_CANTSAVE) << room;
    }
    const ComPtr<FullStream> failing = makeComObject<FullStream>(0, STG_E_MEDIUMFULL);
    EXPECT_EQ(o.SaveTuneParameters(static_cast<IStream*>(failing.get())), STG_E_MEDIUMFULL);
    EXPECT_EQ(o.SaveCalibrationParameters(static_cast<IStream*>(failing.get())), STG_E_MEDIUMFULL);
    CriticalSectionLock lock(o.dataLock());
    EXPECT_TRUE(o.acquisitionMethod()->IsModified()) << "a failed save leaves the method changed";
}

// ---- persistence

TEST_F(MethodFiles, PersistenceProtocol) {
    const ComPtr<IQvlMSSp> first = fullMethod();
    const ComPtr<IPersistStorage> persist = as<IPersistStorage>(first);
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(Bstr(), kCreate, 0, storage.put()), S_OK);
    ASSERT_EQ(persist->InitNew(storage.get()), S_OK);
    ASSERT_EQ(persist->HandsOffStorage(), S_OK);

    const ComPtr<IQvlMSSp> second = create();
    const ComPtr<IPersistStorage> other = as<IPersistStorage>(second);
    ASSERT_EQ(other->Load(storage.get()), S_OK);
    EXPECT_EQ(describe(second), describe(first));

    ASSERT_EQ(setpoints(second)->put_SetpointValue(kGasTemp, 0, 0, Variant(55.0)), S_OK);
    EXPECT_EQ(other->IsDirty(), S_FALSE) << "right after a change";
    ASSERT_EQ(other->Save(nullptr, true), S_OK) << "into the held stream from its start";
    ASSERT_EQ(other->SaveCompleted(storage.get()), S_OK);
    {
        CriticalSectionLock lock(object(second).dataLock());
        EXPECT_FALSE(object(second).acquisitionMethod()->IsModified());
    }
    ASSERT_EQ(other->HandsOffStorage(), S_OK);
    ASSERT_EQ(other->HandsOffStorage(), S_OK) << "twice is harmless";
    EXPECT_EQ(other->Save(nullptr, true), E_UNEXPECTED);
    EXPECT_EQ(other->SaveCompleted(nullptr), E_UNEXPECTED);

    const ComPtr<IQvlMSSp> third = create();
    ASSERT_EQ(as<IPersistStorage>(third)->Load(storage.get()), S_OK);
    EXPECT_EQ(value(third, kGasTemp, 0, 0), Variant(55.0));
    as<IPersistStorage>(third)->HandsOffStorage();
}

TEST_F(MethodFiles, TuneAndCalibrationHaveTheirOwnLayouts) {
    const ComPtr<IQvlMSSp> sp = create();
    CQvlMSSp& o = object(sp);
    ComPtr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(Bstr(), kCreate, 0, storage.put()), S_OK);
    ASSERT_EQ(o.InitNewTune(storage.get()), S_OK);
    ASSERT_EQ(o.SaveTune(nullptr, true), S_OK);
    ASSERT_EQ(o.HandsOffTuneStorage(), S_OK);
    ComPtr<IStream> stream;
    ASSERT_EQ(storage->OpenStream(Bstr(kTuneStreamName), STGM_SHARE_EXCLUSIVE | STGM_READWRITE,
                                  stream.put()),
              S_OK);
    const std::vector<uint8_t> tune = contents(stream.get());
    ASSERT_GE(tune.size(), 72u);
    EXPECT_EQ(std::vector<uint8_t>(tune.begin() + 56, tune.begin() + 72),
              Bytes().head(20, 4, 0.0).b)
        << "one segment head, four banks";
    EXPECT_EQ(tune[4], 1) << "the tune kind";

    ComPtr<IStorage> calibration;
    ASSERT_EQ(StgCreateDocfile(Bstr(), kCreate, 0, calibration.put()), S_OK);
    ASSERT_EQ(o.InitNewCalibration(calibration.get()), S_OK);
    ASSERT_EQ(o.HandsOffCalibrationStorage(), S_OK);
    ASSERT_EQ(as<IQvlMSCalibrations>(sp)->PutCalibrationValue(2, 1, Variant(999.0)), S_OK);
    ASSERT_EQ(o.LoadCalibration(calibration.get()), S_OK);
    o.HandsOffCalibrationStorage();
    Variant v;
    ASSERT_EQ(as<IQvlMSCalibrations>(sp)->GetCalibrationValue(2, 1, &v), S_OK);
    EXPECT_EQ(v, Variant(120.0)) << "the saved value back";
    EXPECT_EQ(o.IsTuneDirty(), S_FALSE);
}

// ---- files

TEST_F(MethodFiles, FilesReplaceLoadAndNotify) {
    TempFolder folder;
    const std::string method = folder.file("a.m");
    const ComPtr<IQvlMSSp> sp = fullMethod();
    std::ofstream(method) << "not a compound file";
    ASSERT_EQ(sp->SaveMethod(Bstr(method)), S_OK) << "replaces what was there";
    const ComPtr<IQvlMSSp> other = create();
    const std::vector<std::string> fresh = describe(other);
    EXPECT_EQ(other->LoadMethod(Bstr(folder.file("missing.m"))), STG_E_FILENOTFOUND);
    EXPECT_EQ(describe(other), fresh);
    ::chmod(method.c_str(), 0444);
    EXPECT_EQ(other->LoadMethod(Bstr(method)), S_OK) << "a read-only file loads";
    EXPECT_EQ(describe(other), describe(sp));

    const std::string tuneFile = folder.file("t.tun");
    ASSERT_EQ(sp->QueryInterface(IQvlMSSTune::iid, nullptr), E_POINTER);
    const ComPtr<IQvlMSSTune> tune = as<IQvlMSSTune>(sp);
    ASSERT_EQ(tune->SaveTuneToFile(Bstr(tuneFile)), S_OK);
    Listener listener(sp.get());
    ASSERT_EQ(tune->LoadTuneFromFile(Bstr(tuneFile)), S_OK);
    ASSERT_EQ(listener.locations(), std::vector<std::string>{"LoadTuneParameters"});
    EXPECT_EQ(listener.log->entries[0].value, Variant("t.tun"));

    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    const HRESULT bare = tune->LoadTuneFromFile(Bstr("t.tun"));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(bare, S_OK);
    EXPECT_EQ(listener.locations().size(), 1u) << "a bare name loads silently";

    const std::string calibrationFile = folder.file("c.cal");
    const ComPtr<IQvlMSCalibrations> c = as<IQvlMSCalibrations>(sp);
    ASSERT_EQ(c->SaveCalibrationToFile(Bstr(calibrationFile)), S_OK);
    ASSERT_EQ(c->LoadCalibrationFromFile(Bstr(calibrationFile)), S_OK);
    EXPECT_EQ(listener.locations().back(), "Coefficients");
}

TEST_F(MethodFiles, LibgsfReadsTheSameStreamAndUserType) {
    TempFolder folder;
    const std::string path = folder.file("g.m");
    const ComPtr<IQvlMSSp> sp = fullMethod();
    const std::vector<uint8_t> inMemory = methodBytes(sp);
    ASSERT_EQ(sp->SaveMethod(Bstr(path)), S_OK);

    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(path.c_str(), &error);
    ASSERT_NE(input, nullptr);
    GsfInfile* file = gsf_infile_msole_new(input, &error);
    ASSERT_NE(file, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < gsf_infile_num_children(file); ++i)
        names.push_back(gsf_infile_name_by_index(file, i));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"\001CompObj", "MSMETHOD"}));
    const auto read = [&](const char* name) {
        GsfInput* child = gsf_infile_child_by_name(file, name);
        std::vector<uint8_t> bytes(static_cast<size_t>(gsf_input_size(child)));
        gsf_input_read(child, bytes.size(), bytes.data());
        g_object_unref(child);
        return bytes;
    };
    EXPECT_EQ(read("MSMETHOD"), inMemory);
    const std::vector<uint8_t> compObj = read("\001CompObj");
    const std::string text(compObj.begin(), compObj.end());
    EXPECT_NE(text.find("QvlMSMethod0.0"), std::string::npos);
    g_object_unref(file);
    g_object_unref(input);
}

} // namespace

} // namespace methodFileTest
