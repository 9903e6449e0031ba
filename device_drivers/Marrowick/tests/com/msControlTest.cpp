// IMSControl on the driver object over the real data instance and method
// object: method files through a temporary method object, the spectrum
// hand-over of GetNextSpectrum with its metadata, the slicer run times, and
// the state members that pass through to the data instance.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include "RecordingCommDrv.h"
#include "configuration/Config_File.h"
#include "instance/CMSStates.h"
#include "parameterBlock.h"
#include "tests/driverOperationsFixture.h"

namespace {

using Values = std::map<std::tuple<int32_t, int32_t, int32_t>, Variant>;

// A class factory that makes the method object's class and keeps a
// reference of every object it made (another holder of the temporary object).
class HoldingFactory : public ComObjectRoot, public IClassFactory {
  public:
    using Interfaces = ComInterfaces<ComInterface<IClassFactory>>;
    explicit HoldingFactory(ComPtr<IClassFactory> real) : real_(std::move(real)) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        const HRESULT hr = real_->CreateInstance(outer, iid, object);
        if (SUCCEEDED(hr))
            held.emplace_back(static_cast<IUnknown*>(*object));
        return hr;
    }
    HRESULT LockServer(bool) override { return S_OK; }
    std::vector<ComPtr<IUnknown>> held;

  private:
    ComPtr<IClassFactory> real_;
};

class MSControlTest : public DriverOperationsTest {
  protected:
    std::string file(const char* name) const { return (folders.base.path() / name).string(); }

    // Every setpoint value of every segment of the driver's method.
    Values allValues() {
        Values values;
        int32_t count = 0;
        int32_t segments = 0;
        EXPECT_EQ(setpoints->NumberOfSetpoints(&count), S_OK);
        EXPECT_EQ(setpoints->NumberOfTimeSegments(&segments), S_OK);
        for (int32_t ts = 0; ts < segments; ++ts) {
            int32_t scans = 0;
            EXPECT_EQ(setpoints->NumberOfScanSegments(ts, &scans), S_OK);
            for (int32_t ss = 0; ss < scans; ++ss)
                for (int32_t i = 0; i < count; ++i) {
                    Variant value;
                    if (SUCCEEDED(setpoints->get_SetpointValue(i, ts, ss, &value)))
                        values[{i, ts, ss}] = value;
                }
        }
        return values;
    }
    void put(const char* name, int32_t ts, int32_t ss, const Variant& value) {
        ASSERT_EQ(setpoints->put_SetpointValue(index(name), ts, ss, value), S_OK) << name;
    }
    void toReady() {
        ASSERT_TRUE(instance().put_InternalTofState(kTofConnecting));
        ASSERT_TRUE(instance().put_InternalTofState(kTofReady));
    }
    // Serves the next spectrum request with `package` from another thread.
    std::thread serve(SpectrumPackage package) {
        return std::thread([this, package = std::move(package)] {
            for (int i = 0; i < 5000 && !instance().NextSpectrumRequested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            instance().ServeNextSpectrumRequest([&](SpectrumPackage& out) { out = package; });
        });
    }
};

TEST_F(MSControlTest, SavedMethodLoadsBackWithEveryValueAndOneExchange) {
    int32_t added = 0;
    ASSERT_EQ(setpoints->InsertTimeSegment(3.0, &added), S_OK);
    ASSERT_EQ(setpoints->AppendScanSegment(added), S_OK);
    put("SheathGasFlow", 0, 0, Variant(5.0));
    put("SheathGasFlow", 1, 0, Variant(6.0));
    const Values saved = allValues();
    ASSERT_FALSE(saved.empty());
    ASSERT_EQ(control->SaveMethod(Bstr(file("first.m"))), S_OK);
    EXPECT_EQ(exchanges(), 0u);

    // The method changes; the file brings it back.
    put("SheathGasFlow", 0, 0, Variant(3.0));
    ASSERT_EQ(setpoints->DeleteTimeSegment(1), S_OK);
    ASSERT_EQ(control->LoadMethod(Bstr(file("first.m"))), S_OK);
    EXPECT_EQ(exchanges(), 1u);
    EXPECT_EQ(allValues(), saved);
    EXPECT_FALSE(instance().FirstLoad());

    // Saved again and loaded into a fresh object, the file holds the same method.
    ASSERT_EQ(control->SaveMethod(Bstr(file("second.m"))), S_OK);
    ComPtr<IQvlMSSp> other = callerMethod();
    ASSERT_EQ(other->LoadMethod(Bstr(file("second.m"))), S_OK);
    const ComPtr<IQvlMSSetpoints> otherSetpoints =
        as<IQvlMSSetpoints>(ComPtr<IUnknown>(other.get()));
    EXPECT_EQ(number(*otherSetpoints, index("SheathGasFlow"), 1, 0), 6.0);
}

TEST_F(MSControlTest, ALoadedMethodGetsThePointsOfItsMassRangeNotThoseItWasSavedWith) {
    // Saved with the configuration's default points (some 105 us of
    // transient); the low mass range needs the flight time of 1,700 m/z.
    put("enumLenOfTrans", 0, 0, Variant(int16_t{0}));
    put("numPts", 0, 0, Variant(104992.0));
    ASSERT_EQ(control->SaveMethod(Bstr(file("saved.m"))), S_OK);
    ASSERT_EQ(control->LoadMethod(Bstr(file("saved.m"))), S_OK);
    CTimeToMassTable* table = instance().TimeToMassTable();
    ASSERT_TRUE(table && table->Usable());
    double upper = 0.0;
    double binWidth = 0.0;
    ASSERT_EQ(table->Calculator(0)->ConvertMassToTime(1700.0, &upper), S_OK);
    ASSERT_EQ(table->Calculator(0)->GetBinWidth(&binWidth), S_OK);
    EXPECT_NEAR(valueOf("numPts"), upper / binWidth, 1.0);
    EXPECT_LT(valueOf("numPts"), 104992.0);
}

TEST_F(MSControlTest, AReadOnlyMethodFileLoads) {
    put("SheathGasFlow", 0, 0, Variant(5.5));
    const std::string path = file("readonly.m");
    ASSERT_EQ(control->SaveMethod(Bstr(path)), S_OK);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    put("SheathGasFlow", 0, 0, Variant(2.0));
    EXPECT_EQ(control->LoadMethod(Bstr(path)), S_OK);
    EXPECT_EQ(valueOf("SheathGasFlow"), 5.5);
}

TEST_F(MSControlTest, MethodFilesThatCannotBeOpenedChangeNothing) {
    put("SheathGasFlow", 0, 0, Variant(4.5));
    EXPECT_EQ(control->LoadMethod(Bstr(file("missing.m"))), STG_E_FILENOTFOUND);
    EXPECT_EQ(valueOf("SheathGasFlow"), 4.5);
    EXPECT_EQ(exchanges(), 0u);
    EXPECT_TRUE(instance().FirstLoad());
    EXPECT_EQ(control->SaveMethod(Bstr(file("no/such/folder/x.m"))), STG_E_PATHNOTFOUND);
    // A file that is no compound file.
    std::ofstream(file("text.m")) << "not a method";
    EXPECT_TRUE(FAILED(control->LoadMethod(Bstr(file("text.m")))));
    EXPECT_EQ(valueOf("SheathGasFlow"), 4.5);
}

TEST_F(MSControlTest, SaveMethodLeavesAnotherHoldersTemporaryObjectAlive) {
    ComPtr<IClassFactory> real;
    ASSERT_EQ(ClassRegistry::instance().getClassObject(CLSID_QvlMSSp, IClassFactory::iid,
                                                       reinterpret_cast<void**>(real.put())),
              S_OK);
    const auto holding = makeComObject<HoldingFactory>(real);
    const auto cookie = ClassRegistry::instance().registerClass(
        *ClassRegistry::instance().info(CLSID_QvlMSSp),
        ComPtr<IClassFactory>(static_cast<IClassFactory*>(holding.get())));
    put("SheathGasFlow", 0, 0, Variant(7.0));
    const HRESULT saved = control->SaveMethod(Bstr(file("held.m")));
    const HRESULT loaded = control->LoadMethod(Bstr(file("held.m")));
    ClassRegistry::instance().revoke(cookie);
    ASSERT_EQ(saved, S_OK);
    ASSERT_EQ(loaded, S_OK);
    ASSERT_EQ(holding->held.size(), 2u);
    // The save's object still holds the copied method, and only the holder keeps it.
    ComPtr<IQvlMSSetpoints> kept = as<IQvlMSSetpoints>(holding->held[0]);
    ASSERT_TRUE(kept);
    EXPECT_EQ(number(*kept, index("SheathGasFlow"), 0, 0), 7.0);
    kept.reset();
    for (const ComPtr<IUnknown>& object : holding->held) {
        object->AddRef();
        EXPECT_EQ(object->Release(), 1u) << "only the holder keeps it";
    }
}

TEST_F(MSControlTest, NextSpectrumIsRefusedAtOnceOutsideTheReadyState) {
    double tic = -1.0;
    Variant x;
    EXPECT_EQ(
        control->GetNextSpectrum(&tic, nullptr, nullptr, &x, nullptr, nullptr, nullptr, nullptr),
        E_ACCESSDENIED);
    EXPECT_FALSE(instance().NextSpectrumRequested());
    EXPECT_EQ(tic, -1.0);
    EXPECT_TRUE(x.isEmpty());
}

TEST_F(MSControlTest, NextSpectrumTimesOutWithSFalseAndNothingWritten) {
    toReady();
    double tic = -1.0;
    int32_t experiment = -1;
    Variant metadata;
    EXPECT_EQ(control->GetNextSpectrum(&tic, nullptr, &experiment, nullptr, nullptr, &metadata,
                                       nullptr, nullptr),
              S_FALSE);
    EXPECT_EQ(tic, -1.0);
    EXPECT_EQ(experiment, -1);
    EXPECT_TRUE(metadata.isEmpty());
    EXPECT_FALSE(instance().NextSpectrumRequested());
}

// An instrument leaving READY (its link lost) while a client waits ends the
// wait at once, refused as a request made then would be: no spectrum can
// come (the time-out would answer S_FALSE only after its whole wait).
TEST_F(MSControlTest, NextSpectrumWaitEndsRefusedWhenTheLinkIsLost) {
    toReady();
    std::thread loss([this] {
        for (int i = 0; i < 5000 && !instance().NextSpectrumRequested(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        instance().put_InternalTofState(kTofOffline);
    });
    double tic = -1.0;
    const HRESULT hr = control->GetNextSpectrum(&tic, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
    loss.join();
    EXPECT_EQ(hr, E_ACCESSDENIED);
    EXPECT_EQ(tic, -1.0);
    EXPECT_FALSE(instance().NextSpectrumRequested());
}

TEST_F(MSControlTest, NextSpectrumOfTwoScanSegmentsFillsTheirMetadataOnly) {
    Variant names;
    ASSERT_EQ(control->get_MetadataDescription(&names), S_OK);
    ASSERT_EQ(names.vt(), VT_ARRAY | VT_BSTR);
    const std::span<const Bstr> labels = std::as_const(*names.parray()).data<Bstr>();
    ASSERT_EQ(labels.size(), 770u);
    // The fragmentor's per-segment words carry the setpoint's name.
    ASSERT_FALSE(labels[e_fragment].empty());
    ASSERT_FALSE(labels[e_fragment + 1].empty());
    ASSERT_FALSE(labels[e_fragment + 2].empty());

    SpectrumPackage package;
    package.m_dTic = 1234.0;
    package.m_dMinutes = 0.5;
    package.m_nScanSegment = 1;
    package.m_nPoints = 3;
    package.m_Masses = {100.0, 200.0, 300.0};
    package.m_Abundances = {5, 6, 7};
    package.m_Blocks.assign(770, 0);
    package.m_Blocks[e_experiment_tag] = 2;
    package.m_Blocks[e_fragment] = std::bit_cast<uint32_t>(120.0f);
    package.m_Blocks[e_fragment + 1] = std::bit_cast<uint32_t>(150.0f);
    package.m_Blocks[e_fragment + 2] = std::bit_cast<uint32_t>(175.0f);
    package.m_Blocks[kBlockWords + 77] = std::bit_cast<uint32_t>(2.5f);
    package.m_Blocks[kBlockWords + 109] = std::bit_cast<uint32_t>(3.25f);
    package.m_dOverallStartNs = 1000.0;
    package.m_dOverallEndNs = 9000.0;
    toReady();
    std::thread server = serve(package);
    double tic = 0.0, minutes = 0.0, start = 0.0, end = 0.0;
    int32_t experiment = -1;
    Variant x, y, metadata;
    const HRESULT hr =
        control->GetNextSpectrum(&tic, &minutes, &experiment, &x, &y, &metadata, &start, &end);
    server.join();
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(tic, 1234.0);
    EXPECT_EQ(minutes, 0.5);
    EXPECT_EQ(experiment, 1);
    EXPECT_EQ(start, 1000.0);
    EXPECT_EQ(end, 9000.0);
    ASSERT_EQ(x.vt(), VT_ARRAY | VT_R8);
    EXPECT_EQ(
        std::vector<double>(x.parray()->data<double>().begin(), x.parray()->data<double>().end()),
        (std::vector<double>{100.0, 200.0, 300.0}));
    ASSERT_EQ(y.vt(), VT_ARRAY | VT_I4);
    EXPECT_EQ(y.parray()->data<int32_t>()[2], 7);
    ASSERT_EQ(metadata.vt(), VT_ARRAY | VT_VARIANT);
    const std::span<const Variant> values = std::as_const(*metadata.parray()).data<Variant>();
    ASSERT_EQ(values.size(), 770u);
    ASSERT_EQ(values[e_fragment].vt(), VT_R4);
    EXPECT_EQ(values[e_fragment].fltVal(), 120.0f);
    ASSERT_EQ(values[e_fragment + 1].vt(), VT_R4);
    EXPECT_EQ(values[e_fragment + 1].fltVal(), 150.0f);
    EXPECT_TRUE(values[e_fragment + 2].isEmpty());
    // Entries 4 to 7 of the firmware's own readback arrays are filled beyond
    // the scan segments whenever named: readback word 109 is, 77 (element
    // 462) is not in the shipped configuration.
    ASSERT_FALSE(labels[kBlockWords + 109].empty());
    ASSERT_EQ(values[kBlockWords + 109].vt(), VT_R4);
    EXPECT_EQ(values[kBlockWords + 109].fltVal(), 3.25f);
    EXPECT_EQ(values[kBlockWords + 77].isEmpty(), labels[kBlockWords + 77].empty());
    // A word without a name stays empty.
    for (size_t i = 0; i < labels.size(); ++i) {
        if (labels[i].empty()) {
            EXPECT_TRUE(values[i].isEmpty()) << i;
        }
    }
}

TEST_F(MSControlTest, NextSpectrumWithoutArraysStillFillsTheNumbers) {
    SpectrumPackage package;
    package.m_dTic = 42.0;
    package.m_nPoints = 0;
    package.m_Blocks.assign(770, 0);
    toReady();
    std::thread server = serve(package);
    double tic = 0.0;
    const HRESULT hr = control->GetNextSpectrum(&tic, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
    server.join();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(tic, 42.0);
}

TEST_F(MSControlTest, SlicerRunTimesArePendingUntilTwentyHaveArrived) {
    const auto commDrv = std::make_shared<RecordingCommDrv>();
    instance().SetCommDrv(commDrv);
    Variant runtimes;
    EXPECT_EQ(control->get_SlicerRuntime(&runtimes), E_PENDING);
    ASSERT_EQ(runtimes.vt(), VT_ARRAY | VT_R8);
    ASSERT_EQ(runtimes.parray()->elementCount(), 1u);
    EXPECT_EQ(runtimes.parray()->data<double>()[0], -1.0);
    EXPECT_EQ(commDrv->count("SendSlicerRunTimes"), 1u);

    SlicerHours hours{};
    for (size_t i = 0; i < hours.size(); ++i)
        hours[i] = 10.0 * static_cast<double>(i);
    instance().SetSlicerRunTimes(hours);
    EXPECT_EQ(control->get_SlicerRuntime(&runtimes), S_OK);
    ASSERT_EQ(runtimes.parray()->elementCount(), 20u);
    EXPECT_EQ(runtimes.parray()->data<double>()[19], 190.0);
    EXPECT_EQ(commDrv->count("SendSlicerRunTimes"), 2u);

    // The reset writes the time it happened and asks with the reset flag.
    ASSERT_EQ(control->ResetAutoSlicer(), S_OK);
    const std::vector<std::string> calls = commDrv->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SendSlicerRunTimes(0)"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SendSlicerRunTimes(1)"), 1);
    char text[64] = {};
    ASSERT_TRUE(g_ConfigFile.GetValue("SlicerTime0", text, sizeof text));
    EXPECT_EQ(std::strlen(text), 24u) << text; // "Wed Jun 30 21:49:08 1993"
    instance().SetCommDrv(nullptr);
}

TEST_F(MSControlTest, StateMembersPassThroughToTheDataInstance) {
    Bstr state("x");
    ASSERT_EQ(control->get_RunState(&state), S_OK);
    EXPECT_EQ(state.str(), "OFFLINE");
    toReady();
    ASSERT_EQ(control->get_RunState(&state), S_OK);
    EXPECT_FALSE(state.isNull());

    // NotReady: the host's bit only, and -1 while any bit is set.
    int32_t notReady = 5;
    ASSERT_EQ(control->put_NotReady(5), S_OK);
    {
        CriticalSectionLock lock(g_csGlobal);
        EXPECT_TRUE(instance().States().IsNotReady(kNotReadyHost));
    }
    ASSERT_EQ(control->get_NotReady(&notReady), S_OK);
    EXPECT_EQ(notReady, -1);
    ASSERT_EQ(control->put_NotReady(0), S_OK);
    {
        CriticalSectionLock lock(g_csGlobal);
        EXPECT_FALSE(instance().States().IsNotReady(kNotReadyHost));
    }

    EXPECT_EQ(control->put_NumberOfFindPeaks(-1), E_INVALIDARG);
    ASSERT_EQ(control->put_NumberOfFindPeaks(12), S_OK);
    int32_t peaks = 0;
    ASSERT_EQ(control->get_NumberOfFindPeaks(&peaks), S_OK);
    EXPECT_EQ(peaks, 12);

    int32_t changed = 7;
    EXPECT_EQ(control->get_MethodChanged(&changed), E_NOTIMPL);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(control->PrepareToRun(Bstr("x")), E_NOTIMPL);
    EXPECT_EQ(control->get_ControlState(nullptr), E_POINTER);
    EXPECT_EQ(control->get_MetadataDescription(nullptr), E_POINTER);
    Variant faults(int32_t{3});
    EXPECT_EQ(control->get_FakeFaults(&faults), S_OK);
    EXPECT_EQ(faults.lVal(), 3); // left as it was
    int32_t ionSource = 0;
    instance().SetIonSourceType(-3);
    ASSERT_EQ(control->get_InstrumentIonSource(reinterpret_cast<InstrumentIonSources*>(&ionSource)),
              S_OK);
    EXPECT_EQ(ionSource, -1);
}

} // namespace
