// Signals and reference masses: the signal object's defaults and checks,
// the method's signal list (created, replaced, deleted, moved to the end),
// the default signal of a new method, the signal notifications, and the
// reference masses of both polarities.
#include <gtest/gtest.h>

#include "CMSSignalObject.h"
#include "CQvlMSSp.h"
#include "CSignals.h"
#include "pendroweTestSupport.h"

namespace {

Variant massRanges(std::vector<std::pair<double, double>> rows) {
    SafeArray a(VT_R8, {{static_cast<uint32_t>(rows.size()), 0}, {2, 0}});
    for (int32_t r = 0; r < static_cast<int32_t>(rows.size()); ++r) {
        const int32_t low[] = {r, 0}, high[] = {r, 1};
        a.putElement(low, Variant(rows[static_cast<size_t>(r)].first));
        a.putElement(high, Variant(rows[static_cast<size_t>(r)].second));
    }
    return Variant(std::move(a));
}

Variant segments(std::vector<int32_t> numbers) {
    SafeArray a = SafeArray::vector(VT_I4, static_cast<uint32_t>(numbers.size()));
    std::copy(numbers.begin(), numbers.end(), a.data<int32_t>().begin());
    return Variant(std::move(a));
}

std::vector<int32_t> idList(const Variant& v) {
    if (v.isEmpty())
        return {};
    const auto span = v.parray()->data<int32_t>();
    return {span.begin(), span.end()};
}

class Signals : public SmallConfigurationTest {
  protected:
    ComPtr<IQvlMSSignalObject> newSignal() {
        ComPtr<IQvlMSSignalObject> signal;
        EXPECT_EQ(createInstance(CLSID_MSSignalObject, signal, CLSCTX_INPROC_SERVER), S_OK);
        return signal;
    }
    // An extracted ion chromatogram over the given ranges.
    ComPtr<IQvlMSSignalObject> eic(std::vector<std::pair<double, double>> ranges) {
        ComPtr<IQvlMSSignalObject> signal = newSignal();
        EXPECT_EQ(signal->put_Name(Bstr("EIC")), S_OK);
        EXPECT_EQ(signal->put_Label(Bstr("eic")), S_OK);
        EXPECT_EQ(signal->put_IsMassRange(VARIANT_TRUE), S_OK);
        EXPECT_EQ(signal->put_ArrayOfMassRanges(massRanges(std::move(ranges))), S_OK);
        EXPECT_EQ(signal->put_IsAllTimeSegments(VARIANT_FALSE), S_OK);
        EXPECT_EQ(signal->PutArrayOfTimeSegments(segments({0, 2})), S_OK);
        EXPECT_EQ(signal->put_IsAllScanSegments(VARIANT_TRUE), S_OK);
        return signal;
    }
};

TEST_F(Signals, FreshSignalObjectAnswersItsDefaults) {
    const ComPtr<IQvlMSSignalObject> s = newSignal();
    int32_t value = 0;
    double real = 0.0;
    ASSERT_EQ(s->get_PolarityType(&value), S_OK);
    EXPECT_EQ(value, 2);
    ASSERT_EQ(s->get_SpectrumType(&value), S_OK);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(s->get_OffsetYMinimum(&real), S_OK);
    EXPECT_EQ(real, 10.0);
    ASSERT_EQ(s->get_RangeYMaximum(&real), S_OK);
    EXPECT_EQ(real, 100.0);
    ASSERT_EQ(s->get_ParameterIndex(&value), S_OK);
    EXPECT_EQ(value, -1);
    Variant array;
    ASSERT_EQ(s->get_ArrayOfMassRanges(&array), S_OK);
    EXPECT_TRUE(array.isEmpty());
    EXPECT_EQ(s->get_Name(nullptr), E_POINTER);
    EXPECT_EQ(s->get_SignalTag(nullptr), E_POINTER);
    EXPECT_EQ(s->GetArrayOfScanSegments(nullptr), E_POINTER);
    void* raw = nullptr;
    EXPECT_EQ(s->QueryInterface(IQvlMSSp::iid, &raw), E_NOINTERFACE);
}

TEST_F(Signals, NameMustBeAConfiguredNameWithItsCase) {
    const ComPtr<IQvlMSSignalObject> s = newSignal();
    ASSERT_EQ(s->put_Name(Bstr("BPC")), S_OK);
    EXPECT_EQ(s->put_Name(Bstr("tic")), E_INVALIDARG);
    EXPECT_EQ(s->put_Name(Bstr("Nothing")), E_INVALIDARG);
    Bstr name;
    ASSERT_EQ(s->get_Name(&name), S_OK);
    EXPECT_EQ(name, Bstr("BPC")) << "the selection stays";
}

TEST_F(Signals, ArraysOfTheWrongShapeAreRefusedAndTheOldOnesStay) {
    const ComPtr<IQvlMSSignalObject> s = newSignal();
    const Variant good = massRanges({{100.0, 200.0}});
    ASSERT_EQ(s->put_ArrayOfMassRanges(good), S_OK);
    EXPECT_EQ(s->put_ArrayOfMassRanges(massRanges({{100.0, 200.0}, {300.0, 250.0}})), E_INVALIDARG);
    EXPECT_EQ(s->put_ArrayOfMassRanges(massRanges({{300.0, 300.0}})), E_INVALIDARG);
    SafeArray threeColumns(VT_R8, {{1, 0}, {3, 0}});
    EXPECT_EQ(s->put_ArrayOfMassRanges(Variant(std::move(threeColumns))), E_INVALIDARG);
    EXPECT_EQ(s->put_ArrayOfMassRanges(Variant(SafeArray::vector(VT_R8, 2))), E_INVALIDARG);
    EXPECT_EQ(s->put_ArrayOfMassRanges(segments({1, 2})), E_INVALIDARG);
    Variant ranges;
    ASSERT_EQ(s->get_ArrayOfMassRanges(&ranges), S_OK);
    EXPECT_EQ(ranges, good);

    EXPECT_EQ(s->PutArrayOfTimeSegments(Variant(SafeArray::vector(VT_I2, 2))), E_INVALIDARG);
    EXPECT_EQ(s->put_ArrayOfScanSegments(Variant(SafeArray(VT_I4, {{1, 0}, {1, 0}}))),
              E_INVALIDARG);
    ASSERT_EQ(s->put_ArrayOfScanSegments(segments({1})), S_OK);
    ASSERT_EQ(s->put_ArrayOfScanSegments(Variant()), S_OK);
    ASSERT_EQ(s->GetArrayOfScanSegments(&ranges), S_OK);
    EXPECT_TRUE(ranges.isEmpty());
}

TEST_F(Signals, NewAcquisitionMethodHasTheDefaultSignal) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSignals> signals = as<IQvlMSSignals>(sp);
    Variant ids;
    ASSERT_EQ(signals->GetSignalIndexes(&ids), S_OK);
    EXPECT_EQ(idList(ids), std::vector<int32_t>{1});
    ComPtr<IQvlMSSignalObject> tic;
    ASSERT_EQ(signals->GetSignal(1, tic.put()), S_OK);
    Bstr text;
    ASSERT_EQ(tic->get_Name(&text), S_OK);
    EXPECT_EQ(text, Bstr("TIC"));
    ASSERT_EQ(tic->get_Label(&text), S_OK);
    EXPECT_EQ(text, Bstr("TIC"));
    int32_t tag = 0;
    ASSERT_EQ(tic->get_SignalTag(&tag), S_OK);
    EXPECT_EQ(tag, 0x7F0000);
    VARIANT_BOOL all = VARIANT_FALSE;
    ASSERT_EQ(tic->get_IsAllTimeSegments(&all), S_OK);
    EXPECT_EQ(all, VARIANT_TRUE);
    double y = 0.0;
    ASSERT_EQ(tic->get_RangeYMaximum(&y), S_OK);
    EXPECT_EQ(y, 10000000.0);
    ComPtr<IQvlMSSignalObject> none;
    EXPECT_EQ(signals->GetSignal(2, none.put()), E_INVALIDARG);
    EXPECT_EQ(signals->GetSignal(1, nullptr), E_POINTER);
}

TEST_F(Signals, PutSignalCreatesReplacesAndDeletesWithItsChangeCode) {
    const ComPtr<CQvlMSConfig> config = makeComObject<CQvlMSConfig>(smallConfiguration());
    CSignals named(static_cast<IQvlMSSignals*>(config.get()));
    EXPECT_EQ(named.names().size(), 5u);
    int32_t code = 0;
    ASSERT_EQ(named.PutSignal(4, eic({{100.0, 200.0}}).get(), &code), S_OK);
    EXPECT_EQ(code, kSignalCreated);
    code = 0;
    ASSERT_EQ(named.PutSignal(4, eic({{100.0, 200.0}}).get(), &code), S_OK);
    EXPECT_EQ(code, 0) << "an identical definition changes nothing";
    ASSERT_EQ(named.PutSignal(4, eic({{100.0, 201.0}}).get(), &code), S_OK);
    EXPECT_EQ(code, kSignalReplaced) << "only the last mass-range end differs";
    code = 0;
    ASSERT_EQ(named.PutSignal(4, nullptr, &code), S_OK);
    EXPECT_EQ(code, kSignalDeleted);
    code = 0;
    ASSERT_EQ(named.PutSignal(9, nullptr, &code), S_OK);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(named.count(), 0);

    for (const int32_t index : {1, 2, 3})
        ASSERT_EQ(named.PutSignal(index, eic({{100.0 * index, 150.0 * index}}).get(), &code), S_OK);
    ASSERT_EQ(named.PutSignal(1, eic({{5.0, 6.0}}).get(), &code), S_OK);
    Variant ids;
    ASSERT_EQ(named.GetSignalIdList(&ids), S_OK);
    EXPECT_EQ(idList(ids), (std::vector<int32_t>{2, 3, 1})) << "a replaced entry moves to the end";

    CSignalEntry entry;
    ASSERT_EQ(named.GetSignalAt(2, &entry), S_OK);
    EXPECT_EQ(entry.signalIndex, 1);
    EXPECT_EQ(entry.nameIndex, 1) << "EIC is the second name";
    EXPECT_TRUE(IsSameArray(entry.massRanges, massRanges({{5.0, 6.0}})));
    EXPECT_TRUE(IsSameArray(entry.timeSegments, segments({0, 2})));
    EXPECT_EQ(named.GetSignalAt(3, &entry), E_INVALIDARG);
    EXPECT_EQ(named.GetSignalAt(0, nullptr), E_POINTER);

    ComPtr<IQvlMSSignalObject> back;
    ASSERT_EQ(named.GetSignal(1, back.put()), S_OK);
    Variant ranges;
    ASSERT_EQ(back->get_ArrayOfMassRanges(&ranges), S_OK);
    EXPECT_EQ(ranges, massRanges({{5.0, 6.0}}));
    Bstr name;
    ASSERT_EQ(back->get_Name(&name), S_OK);
    EXPECT_EQ(name, Bstr("EIC"));
}

TEST_F(Signals, SignalOperationsNotifyByTheirChange) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSignals> signals = as<IQvlMSSignals>(sp);
    Listener listener(sp.get());
    const auto& log = listener.log;
    ASSERT_EQ(signals->PutSignal(5, eic({{1.0, 2.0}}).get()), S_OK);
    ASSERT_EQ(signals->PutSignal(5, eic({{1.0, 2.0}}).get()), S_OK);
    ASSERT_EQ(signals->PutSignal(5, eic({{1.0, 3.0}}).get()), S_OK);
    ASSERT_EQ(signals->PutSignal(5, nullptr), S_OK);
    ASSERT_EQ(signals->PutSignal(5, nullptr), S_OK);
    std::vector<std::string> seen;
    for (const auto& n : log->entries)
        seen.push_back(n.location);
    EXPECT_EQ(seen, (std::vector<std::string>{"AddSignal", "ModifiedSignal", "DeleteSignal(5)"}));
    EXPECT_EQ(log->entries[0].value, Variant(5.0));
}

TEST_F(Signals, ReferenceMassesByPolarity) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSCalibrations> c = as<IQvlMSCalibrations>(sp);
    Variant masses;
    ASSERT_EQ(c->GetReferenceMasses(0, &masses), S_OK);
    EXPECT_EQ(masses, massRanges({{-1.0, 100.5}, {0.0, 200.25}})) << "the configuration's defaults";
    ASSERT_EQ(c->GetReferenceMasses(1, &masses), S_OK);
    EXPECT_TRUE(masses.isEmpty());

    ASSERT_EQ(c->PutReferenceMasses(1, massRanges({{1.0, 100.5}, {0.0, 200.25}})), S_OK);
    ASSERT_EQ(c->GetReferenceMasses(7, &masses), S_OK);
    EXPECT_EQ(masses, massRanges({{-1.0, 100.5}, {0.0, 200.25}}));
    EXPECT_EQ(c->PutReferenceMasses(0, segments({1, 2})), E_INVALIDARG);
    EXPECT_EQ(c->PutReferenceMasses(0, Variant(SafeArray(VT_R8, {{1, 0}, {3, 0}}))), E_INVALIDARG);
    ASSERT_EQ(c->PutReferenceMasses(0, Variant()), S_OK);
    ASSERT_EQ(c->GetReferenceMasses(0, &masses), S_OK);
    EXPECT_TRUE(masses.isEmpty());
    EXPECT_EQ(c->GetReferenceMasses(0, nullptr), E_POINTER);

    CReferenceMasses list;
    bool changed = false;
    ASSERT_EQ(list.Put(massRanges({{1.0, 100.5}, {0.0, 200.25}}), &changed), S_OK);
    EXPECT_TRUE(changed);
    ASSERT_EQ(list.Put(massRanges({{-1.0, 100.5}, {0.0, 200.25}}), &changed), S_OK);
    EXPECT_FALSE(changed) << "the same entries again";
    ASSERT_EQ(list.Put(Variant(), &changed), S_OK);
    EXPECT_TRUE(changed);
    ASSERT_EQ(list.Put(Variant(), &changed), S_OK);
    EXPECT_FALSE(changed) << "empty into empty";
}

} // namespace
