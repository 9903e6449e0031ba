// Setpoint values through the parameter interfaces and the change
// notifications they fire: where a value lives (time and scan segments,
// tune banks by polarity and fast switching), the spreading of a put over
// the segments a setpoint does not depend on, the location words and their
// order over several sinks, sinks that call back into the object, and
// threads that put and read back at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "CQvlMSSp.h"
#include "pendroweTestSupport.h"
#include "tempFolder.h"

namespace setpointValueTest {

namespace {

constexpr int32_t kToggledCount = 20; // this test's: tune, polarity, toggled, no fast banks

const char* const kExtraSetpoints = R"(
    <Setpoint index="20" name="ToggledCount" type="3" min="-99" max="99" default="5" flags="tune polarity toggle"/>
)";

class SetpointValues : public SmallConfigurationTest {
  protected:
    static CQvlMSSp& object(const ComPtr<IQvlMSSp>& sp) {
        return *static_cast<CQvlMSSp*>(sp.get());
    }
    static Variant get(const ComPtr<IQvlMSSetpoints>& s, int32_t index, int32_t ts, int32_t ss) {
        Variant v;
        EXPECT_EQ(s->get_SetpointValue(index, ts, ss, &v), S_OK) << index << "," << ts << "," << ss;
        return v;
    }
    static std::vector<std::string> locations(const RecordingSink::Log& log) {
        std::vector<std::string> out;
        for (const auto& n : log.entries)
            out.push_back(n.sink + ":" + n.location);
        return out;
    }
    // Time segments starting at 0, 1, 2 ...
    static void makeTimeSegments(const ComPtr<IQvlMSSetpoints>& s, int32_t count) {
        for (int32_t i = 1; i < count; ++i) {
            int32_t ts = -1;
            ASSERT_EQ(s->InsertTimeSegment(i, &ts), S_OK);
            ASSERT_EQ(ts, i);
        }
    }
};

TEST_F(SetpointValues, ChangedPutNotifiesBothSinksInPlaceOrder) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSetpoints> s = as<IQvlMSSetpoints>(sp);
    makeTimeSegments(s, 3);
    auto log = std::make_shared<RecordingSink::Log>();
    const auto first = makeComObject<RecordingSink>("first", log);
    const auto second = makeComObject<RecordingSink>("second", log);
    Advised a(sp.get(), static_cast<IBrolNotifySink*>(first.get()));
    Advised b(sp.get(), static_cast<IBrolNotifySink*>(second.get()));

    ASSERT_EQ(s->put_SetpointValue(kStorageMode, 2, 0, Variant(int16_t{3})), S_OK);
    EXPECT_EQ(locations(*log),
              (std::vector<std::string>{"first:ParameterValueFromIndex(11,2,0)",
                                        "second:ParameterValueFromIndex(11,2,0)"}));
    for (const auto& n : log->entries) {
        EXPECT_EQ(n.type, "VARIANT");
        EXPECT_EQ(n.value, Variant(int16_t{3}));
    }
    EXPECT_EQ(get(s, kStorageMode, 2, 0), Variant(int16_t{3}));
    EXPECT_EQ(get(s, kStorageMode, 1, 0), Variant(int16_t{2})) << "other time segments keep theirs";

    log->entries.clear();
    ASSERT_EQ(s->put_SetpointValue(kStorageMode, 2, 0, Variant(int16_t{3})), S_OK);
    EXPECT_TRUE(log->entries.empty()) << "the same value again changes nothing";
    EXPECT_EQ(s->put_SetpointValue(kStorageMode, 2, 0, Variant(int16_t{9})), E_INVALIDARG);
    EXPECT_EQ(s->put_SetpointValue(kStorageMode, 2, 0, Variant(3.0)), E_INVALIDARG);
    EXPECT_TRUE(log->entries.empty()) << "a refused value fires nothing";
}

TEST_F(SetpointValues, PutOfSetpointWithoutSegmentDependenceFillsEveryCell) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSetpoints> s = as<IQvlMSSetpoints>(sp);
    makeTimeSegments(s, 2);
    ASSERT_EQ(s->AppendScanSegment(1), S_OK);
    Listener listener(sp.get());
    const auto& log = listener.log;

    ASSERT_EQ(s->put_SetpointValue(kFastPolSwDel, 1, 1, Variant(2.5)), S_OK);
    EXPECT_EQ(locations(*log), std::vector<std::string>{"sink:ParameterValueFromIndex(1,0,0)"});
    CQvlMSSp& o = object(sp);
    CriticalSectionLock lock(o.dataLock());
    for (const auto& [ts, ss] : {std::pair{0, 0}, {1, 0}, {1, 1}}) {
        Variant cell;
        ASSERT_EQ(o.acquisitionMethod()->GetValue(kFastPolSwDel, ts, ss, &cell), S_OK);
        EXPECT_EQ(cell, Variant(2.5)) << ts << "," << ss;
    }
    EXPECT_TRUE(o.acquisitionMethod()->IsModified());
}

TEST_F(SetpointValues, ReadsOfSegmentsASetpointDoesNotDependOnComeFromTheFirst) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSetpoints> s = as<IQvlMSSetpoints>(sp);
    makeTimeSegments(s, 2);
    ASSERT_EQ(s->put_SetpointValue(kMinRange, 1, 0, Variant(int32_t{150})), S_OK);
    EXPECT_EQ(get(s, kMinRange, 1, 3), Variant(int32_t{150})) << "not scan dependent";
    EXPECT_EQ(get(s, kFastPolSwDel, 1, 2), Variant(1.0)) << "no dependence: segment 0";
    Variant v;
    EXPECT_EQ(s->get_SetpointValue(kPolarity, 1, 1, &v), E_INVALIDARG) << "scan segment 1 unused";
    EXPECT_EQ(s->get_SetpointValue(kPolarity, 0, 0, nullptr), E_POINTER);
}

TEST_F(SetpointValues, AppendScanSegmentNotifiesTheNewCount) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSetpoints> s = as<IQvlMSSetpoints>(sp);
    makeTimeSegments(s, 2);
    ASSERT_EQ(s->AppendScanSegment(1), S_OK);
    Listener listener(sp.get());
    const auto& log = listener.log;
    ASSERT_EQ(s->AppendScanSegment(1), S_OK);
    ASSERT_EQ(log->entries.size(), 1u);
    EXPECT_EQ(log->entries[0].location, "AddScanSegment(1)");
    EXPECT_EQ(log->entries[0].value, Variant(int32_t{3}));
    EXPECT_EQ(get(s, kPolarity, 1, 2), Variant(int16_t{0})) << "copied from scan segment 1";
}

TEST_F(SetpointValues, SinkMayReadAndWriteFromInsideItsNotification) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSetpoints> s = as<IQvlMSSetpoints>(sp);
    Listener listener(sp.get());
    const auto& log = listener.log;
    const auto& sink = listener.sink;
    std::vector<Variant> readBack;
    sink->reaction = [&](const std::string& location, const Variant&) {
        if (location != "ParameterValueFromIndex(9,0,0)")
            return;
        Variant v;
        s->get_SetpointValue(kGasTemp, 0, 0, &v);
        readBack.push_back(v);
        s->put_SetpointValue(kMinRange, 0, 0, Variant(int32_t{120})); // nests one more
    };
    ASSERT_EQ(s->put_SetpointValue(kGasTemp, 0, 0, Variant(250.0)), S_OK);
    EXPECT_EQ(readBack, std::vector<Variant>{Variant(250.0)});
    EXPECT_EQ(locations(*log), (std::vector<std::string>{"sink:ParameterValueFromIndex(9,0,0)",
                                                         "sink:ParameterValueFromIndex(7,0,0)"}));
}

TEST_F(SetpointValues, ThreadsPuttingWhileASinkReadsBackStayConsistent) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSetpoints> s = as<IQvlMSSetpoints>(sp);
    Listener listener(sp.get());
    const auto& log = listener.log;
    const auto& sink = listener.sink;
    std::atomic<int> mismatches{0};
    sink->reaction = [&](const std::string& location, const Variant& value) {
        // Each thread writes its own setpoint, so the read-back is the notified value.
        const int32_t index = location == "ParameterValueFromIndex(7,0,0)" ? kMinRange : kGasTemp;
        Variant v;
        if (FAILED(s->get_SetpointValue(index, 0, 0, &v)) || !(v == value))
            ++mismatches;
    };
    constexpr int kPuts = 200;
    std::thread ranges([&] {
        for (int i = 0; i < kPuts; ++i)
            s->put_SetpointValue(kMinRange, 0, 0, Variant(int32_t{100 + i % 2}));
    });
    std::thread temperatures([&] {
        for (int i = 0; i < kPuts; ++i)
            s->put_SetpointValue(kGasTemp, 0, 0, Variant(200.0 + i % 2));
    });
    ranges.join();
    temperatures.join();
    EXPECT_EQ(mismatches.load(), 0);
    std::lock_guard lock(log->mutex);
    EXPECT_EQ(log->entries.size(), static_cast<size_t>(2 * kPuts - 1)) << "every change, once";
}

TEST_F(SetpointValues, NoSinkNoNotificationSameBehaviour) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSetpoints> s = as<IQvlMSSetpoints>(sp);
    ASSERT_EQ(s->put_SetpointValue(kGasTemp, 0, 0, Variant(210.0)), S_OK);
    EXPECT_EQ(get(s, kGasTemp, 0, 0), Variant(210.0));
}

// ---- tune banks

class TuneBanks : public SetpointValues {
  protected:
    TuneBanks() {
        std::ofstream(folder_.file("config.xml")) << smallConfigurationText(kExtraSetpoints);
        path_ = folder_.file("config.xml");
        extended_.emplace("QTOF_MS_CONFIGURATION", path_.c_str());
    }
    // Distinct values in the four banks of a tune setpoint: 10, 11, 12, 13.
    static void markBanks(CQvlMSSp& o, int32_t index, bool isDouble) {
        CriticalSectionLock lock(o.dataLock());
        for (int32_t bank = 0; bank < kTuneBanks; ++bank) {
            const Variant v = isDouble ? Variant(10.0 + bank) : Variant(int32_t{10 + bank});
            ASSERT_EQ(o.tuneMethod()->PutValue(index, 0, bank, v, kStoreTune, nullptr, false),
                      S_OK);
        }
    }
    static int bankOf(const Variant& v) {
        return v.vt() == VT_R8 ? static_cast<int>(v.dblVal()) - 10 : v.lVal() - 10;
    }

    TempFolder folder_;
    std::string path_;
    std::optional<ScopedSetting> extended_;
};

TEST_F(TuneBanks, FastSwitchingGivesTheOppositePolarityAtScanSegmentOne) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSetpoints> s = as<IQvlMSSetpoints>(sp);
    markBanks(object(sp), kToggledCount, false);
    markBanks(object(sp), kVPulse, true);
    EXPECT_EQ(bankOf(get(s, kToggledCount, 0, 0)), 0);
    EXPECT_EQ(bankOf(get(s, kToggledCount, 0, 1)), 0) << "no switching: the tune polarity";

    ASSERT_EQ(s->put_SetpointValue(kFastPolarityTuneEnabled, 0, 0, Variant::fromBool(true)), S_OK);
    EXPECT_EQ(bankOf(get(s, kToggledCount, 0, 0)), 0);
    EXPECT_EQ(bankOf(get(s, kToggledCount, 0, 1)), 1);
    EXPECT_EQ(bankOf(get(s, kVPulse, 0, 0)), 2) << "separate switching values";
    EXPECT_EQ(bankOf(get(s, kVPulse, 0, 1)), 3);

    ASSERT_EQ(s->put_SetpointValue(kPolarityTune, 0, 0, Variant(int16_t{1})), S_OK);
    EXPECT_EQ(bankOf(get(s, kToggledCount, 0, 0)), 1);
    EXPECT_EQ(bankOf(get(s, kToggledCount, 0, 1)), 0);

    ASSERT_EQ(s->put_SetpointValue(kToggledCount, 0, 1, Variant(int32_t{-42})), S_OK);
    CriticalSectionLock lock(object(sp).dataLock());
    Variant cell;
    ASSERT_EQ(object(sp).tuneMethod()->GetValue(kToggledCount, 0, 0, &cell), S_OK);
    EXPECT_EQ(cell, Variant(int32_t{-42})) << "the put took the same bank";
    EXPECT_TRUE(object(sp).acquisitionMethod()->IsModified());
}

TEST_F(TuneBanks, PlainValueUsesTheTuneViewAndViewContextZeroTheAcquisitionPolarity) {
    const ComPtr<IQvlMSSp> sp = create();
    const ComPtr<IQvlMSSetpoints> s = as<IQvlMSSetpoints>(sp);
    markBanks(object(sp), kToggledCount, false);
    ASSERT_EQ(s->put_SetpointValue(kPolarity, 0, 0, Variant(int16_t{1})), S_OK);
    EXPECT_EQ(bankOf(get(s, kToggledCount, 0, 0)), 0) << "tune polarity 0";
    Variant v;
    ASSERT_EQ(s->get_SetpointValueForViewContext(kToggledCount, 0, 0, 0, &v), S_OK);
    EXPECT_EQ(bankOf(v), 1) << "acquisition polarity 1";
    ASSERT_EQ(s->get_SetpointValueForViewContext(kToggledCount, 0, 0, 1, &v), S_OK);
    EXPECT_EQ(bankOf(v), 0);
    ASSERT_EQ(s->put_SetpointValueForViewContext(kToggledCount, 0, 0, 0, Variant(int32_t{-7})),
              S_OK);
    ASSERT_EQ(s->get_SetpointValueForViewContext(kToggledCount, 0, 0, 0, &v), S_OK);
    EXPECT_EQ(v, Variant(int32_t{-7}));
    EXPECT_EQ(bankOf(get(s, kToggledCount, 0, 0)), 0) << "bank 0 untouched";
}

} // namespace

} // namespace setpointValueTest
