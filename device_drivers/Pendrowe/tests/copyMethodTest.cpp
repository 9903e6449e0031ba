// Copying a whole acquisition method from another object answering the
// parameter interfaces: segments, values, data-dependent values, signals and
// reference masses arrive exactly; the old method stays when the copy fails.
#include <gtest/gtest.h>

#include "CMSSignalObject.h"
#include "CQvlMSSp.h"
#include "pendroweTestSupport.h"

namespace copyMethodTest {

namespace {

// An object that answers IQvlMSSp and none of the parameter interfaces.
class NotAMethod : public ComObjectRoot, public IQvlMSSp {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlMSSp>>;
    HRESULT CopyMethod(IQvlMSSp*) override { return E_NOTIMPL; }
    HRESULT SaveMethod(const Bstr&) override { return E_NOTIMPL; }
    HRESULT LoadMethod(const Bstr&) override { return E_NOTIMPL; }
};

class CopyMethod : public SmallConfigurationTest {
  protected:
    static CQvlMSSp& object(const ComPtr<IQvlMSSp>& sp) {
        return *static_cast<CQvlMSSp*>(sp.get());
    }
    static Variant get(const ComPtr<IQvlMSSp>& sp, int32_t index, int32_t ts, int32_t ss) {
        Variant v;
        EXPECT_EQ(as<IQvlMSSetpoints>(sp)->get_SetpointValue(index, ts, ss, &v), S_OK);
        return v;
    }
    // Two time segments (at 0 and 1.5) of 2 and 1 scan segments with values
    // of their own, a second data-dependent segment, an extracted ion signal
    // 7 in place of the default one, and reference masses of polarity 1.
    ComPtr<IQvlMSSp> source() {
        ComPtr<IQvlMSSp> sp = create();
        const ComPtr<IQvlMSSetpoints> s = as<IQvlMSSetpoints>(sp);
        int32_t ts = -1;
        EXPECT_EQ(s->InsertTimeSegment(1.5, &ts), S_OK);
        EXPECT_EQ(s->AppendScanSegment(0), S_OK);
        EXPECT_EQ(s->put_SetpointValue(kPolarity, 0, 1, Variant(int16_t{1})), S_OK);
        EXPECT_EQ(s->put_SetpointValue(kStorageMode, 1, 0, Variant(int16_t{3})), S_OK);
        EXPECT_EQ(s->put_SetpointValue(kGasTemp, 1, 0, Variant(180.0)), S_OK);
        const ComPtr<IQvlMSDataDependentExperiments> dde = as<IQvlMSDataDependentExperiments>(sp);
        int32_t segment = -1;
        EXPECT_EQ(dde->InsertDDESegment(2.0, &segment), S_OK);
        EXPECT_EQ(dde->put_DDEValues(1, kNumAbuns, Variant(int32_t{9})), S_OK);
        const ComPtr<IQvlMSSignals> signals = as<IQvlMSSignals>(sp);
        ComPtr<IQvlMSSignalObject> eic;
        EXPECT_EQ(createInstance(CLSID_MSSignalObject, eic, CLSCTX_INPROC_SERVER), S_OK);
        EXPECT_EQ(eic->put_Name(Bstr("EIC")), S_OK);
        EXPECT_EQ(eic->put_Label(Bstr("m/z 301")), S_OK);
        EXPECT_EQ(signals->PutSignal(7, eic.get()), S_OK);
        EXPECT_EQ(signals->PutSignal(1, nullptr), S_OK);
        SafeArray masses(VT_R8, {{1, 0}, {2, 0}});
        masses.data<double>()[0] = -1.0;
        masses.data<double>()[1] = 922.0098;
        EXPECT_EQ(as<IQvlMSCalibrations>(sp)->PutReferenceMasses(1, Variant(std::move(masses))),
                  S_OK);
        return sp;
    }
};

TEST_F(CopyMethod, CopyGivesExactlyTheSourcesMethod) {
    const ComPtr<IQvlMSSp> from = source();
    const ComPtr<IQvlMSSp> to = create();
    Listener listener(to.get());
    const auto& log = listener.log;
    ASSERT_EQ(to->CopyMethod(from.get()), S_OK);

    const ComPtr<IQvlMSSetpoints> s = as<IQvlMSSetpoints>(to);
    int32_t count = 0;
    ASSERT_EQ(s->NumberOfTimeSegments(&count), S_OK);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(s->NumberOfScanSegments(0, &count), S_OK);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(s->NumberOfScanSegments(1, &count), S_OK);
    EXPECT_EQ(count, 1);
    double start = 0.0;
    ASSERT_EQ(s->GetStartTimeSegment(1, &start), S_OK);
    EXPECT_EQ(start, 1.5);
    EXPECT_EQ(get(to, kPolarity, 0, 1), Variant(int16_t{1}));
    EXPECT_EQ(get(to, kStorageMode, 1, 0), Variant(int16_t{3}));
    EXPECT_EQ(get(to, kGasTemp, 1, 0), Variant(180.0));
    EXPECT_EQ(get(to, kGasTemp, 0, 0), Variant(300.0));

    const ComPtr<IQvlMSDataDependentExperiments> dde = as<IQvlMSDataDependentExperiments>(to);
    ASSERT_EQ(dde->NumberOfDDESegments(&count), S_OK);
    EXPECT_EQ(count, 2);
    Variant v;
    ASSERT_EQ(dde->get_DDEValues(1, kNumAbuns, &v), S_OK);
    EXPECT_EQ(v, Variant(int32_t{9}));

    ASSERT_EQ(as<IQvlMSSignals>(to)->GetSignalIndexes(&v), S_OK);
    ASSERT_EQ(v.vt(), VT_ARRAY | VT_I4);
    const auto ids = v.parray()->data<int32_t>();
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), std::vector<int32_t>{7});
    ComPtr<IQvlMSSignalObject> eic;
    ASSERT_EQ(as<IQvlMSSignals>(to)->GetSignal(7, eic.put()), S_OK);
    Bstr label;
    ASSERT_EQ(eic->get_Label(&label), S_OK);
    EXPECT_EQ(label, Bstr("m/z 301"));

    Variant masses, expected;
    ASSERT_EQ(as<IQvlMSCalibrations>(to)->GetReferenceMasses(1, &masses), S_OK);
    ASSERT_EQ(as<IQvlMSCalibrations>(from)->GetReferenceMasses(1, &expected), S_OK);
    EXPECT_EQ(masses, expected);
    ASSERT_EQ(as<IQvlMSCalibrations>(to)->GetReferenceMasses(0, &masses), S_OK);
    EXPECT_EQ(masses.parray()->elementCount(), 4u) << "polarity 0 as the source has it";

    ASSERT_EQ(log->entries.size(), 1u);
    EXPECT_EQ(log->entries[0].location, "<exchanged>");
    CQvlMSSp& o = object(to);
    CriticalSectionLock lock(o.dataLock());
    EXPECT_FALSE(o.acquisitionMethod()->IsModified()) << "the source answers IPersistStorage";
}

TEST_F(CopyMethod, FailedCopyKeepsTheOldMethodAndFiresNothing) {
    const ComPtr<IQvlMSSp> to = create();
    ASSERT_EQ(as<IQvlMSSetpoints>(to)->put_SetpointValue(kGasTemp, 0, 0, Variant(222.0)), S_OK);
    Listener listener(to.get());
    const auto& log = listener.log;
    const ComPtr<NotAMethod> stranger = makeComObject<NotAMethod>();
    EXPECT_EQ(to->CopyMethod(static_cast<IQvlMSSp*>(stranger.get())), E_NOINTERFACE);
    EXPECT_EQ(to->CopyMethod(nullptr), E_POINTER);
    EXPECT_TRUE(log->entries.empty());
    EXPECT_EQ(get(to, kGasTemp, 0, 0), Variant(222.0));
}

TEST_F(CopyMethod, ObjectCopiesItselfWithoutDeadlock) {
    const ComPtr<IQvlMSSp> sp = source();
    ASSERT_EQ(sp->CopyMethod(sp.get()), S_OK);
    EXPECT_EQ(get(sp, kGasTemp, 1, 0), Variant(180.0));
}

} // namespace

} // namespace copyMethodTest
