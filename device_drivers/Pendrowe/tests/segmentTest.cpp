// Segment operations of the method object: inserting, moving and deleting
// time segments with the least gap between start times, matching a start to
// the second, scan segments, the data-dependent twins (which notify
// nothing) and data-dependent values.
#include <gtest/gtest.h>

#include "CQvlMSSp.h"
#include "pendroweTestSupport.h"

namespace segmentTest {

namespace {

class Segments : public SmallConfigurationTest {
  protected:
    Segments()
        : sp_(create()), s_(as<IQvlMSSetpoints>(sp_)),
          dde_(as<IQvlMSDataDependentExperiments>(sp_)),
          log_(std::make_shared<RecordingSink::Log>()),
          sink_(makeComObject<RecordingSink>("sink", log_)),
          advised_(sp_.get(), static_cast<IBrolNotifySink*>(sink_.get())) {}

    // Time segments at 0, 1, 2 ..., each holding its number as StorageMode.
    void makeTimeSegments(int32_t count) {
        for (int32_t i = 1; i < count; ++i) {
            int32_t ts = -1;
            ASSERT_EQ(s_->InsertTimeSegment(i, &ts), S_OK);
            ASSERT_EQ(s_->put_SetpointValue(kStorageMode, ts, 0, Variant(static_cast<int16_t>(i))),
                      S_OK);
        }
        log_->entries.clear();
    }
    std::vector<double> starts() {
        std::vector<double> out;
        int32_t count = 0;
        EXPECT_EQ(s_->NumberOfTimeSegments(&count), S_OK);
        for (int32_t ts = 0; ts < count; ++ts) {
            double start = -1.0;
            EXPECT_EQ(s_->GetStartTimeSegment(ts, &start), S_OK);
            out.push_back(start);
        }
        return out;
    }
    int16_t mark(int32_t ts) {
        Variant v;
        EXPECT_EQ(s_->get_SetpointValue(kStorageMode, ts, 0, &v), S_OK);
        return v.iVal();
    }
    std::vector<std::string> notified() {
        std::vector<std::string> out;
        for (const auto& n : log_->entries)
            out.push_back(n.location);
        return out;
    }
    bool modified() {
        CQvlMSSp& o = *static_cast<CQvlMSSp*>(sp_.get());
        CriticalSectionLock lock(o.dataLock());
        return o.acquisitionMethod()->IsModified();
    }

    ComPtr<IQvlMSSp> sp_;
    ComPtr<IQvlMSSetpoints> s_;
    ComPtr<IQvlMSDataDependentExperiments> dde_;
    std::shared_ptr<RecordingSink::Log> log_;
    ComPtr<RecordingSink> sink_;
    Advised advised_;
};

TEST_F(Segments, InsertKeepsTheLeastGapAndCopiesThePrecedingSegment) {
    makeTimeSegments(3);
    int32_t ts = -1;
    EXPECT_EQ(s_->InsertTimeSegment(1.05, &ts), E_ACCESSDENIED);
    EXPECT_EQ(s_->InsertTimeSegment(1.95, &ts), E_ACCESSDENIED) << "too near the following one";
    EXPECT_EQ(s_->InsertTimeSegment(0.0, &ts), E_INVALIDARG);
    EXPECT_EQ(s_->InsertTimeSegment(1.0, nullptr), E_POINTER);
    EXPECT_TRUE(log_->entries.empty());

    ASSERT_EQ(s_->InsertTimeSegment(1.5, &ts), S_OK);
    EXPECT_EQ(ts, 2);
    EXPECT_EQ(starts(), (std::vector<double>{0.0, 1.0, 1.5, 2.0}));
    EXPECT_EQ(mark(2), 1) << "a copy of segment 1";
    EXPECT_EQ(mark(3), 2) << "the old segment 2 is now 3";
    ASSERT_EQ(log_->entries.size(), 1u);
    EXPECT_EQ(log_->entries[0].location, "AddTimeSegment(2)");
    EXPECT_EQ(log_->entries[0].value, Variant(1.5));

    log_->entries.clear();
    ASSERT_EQ(s_->InsertTimeSegment(1.0, &ts), S_OK);
    EXPECT_EQ(ts, 1) << "an existing start answers its segment";
    EXPECT_EQ(starts().size(), 4u);
    EXPECT_TRUE(log_->entries.empty());
    EXPECT_TRUE(modified());
}

TEST_F(Segments, PutStartMovesTheSegmentWithItsValues) {
    makeTimeSegments(4);
    ASSERT_EQ(s_->PutStartTimeSegment(1, 2.5), S_OK);
    EXPECT_EQ(starts(), (std::vector<double>{0.0, 2.0, 2.5, 3.0}));
    EXPECT_EQ(mark(2), 1) << "segment 1's values went with it";
    EXPECT_EQ(mark(1), 2);
    ASSERT_EQ(log_->entries.size(), 1u);
    EXPECT_EQ(log_->entries[0].location, "StartTimeSegment(1)");
    EXPECT_EQ(log_->entries[0].value, Variant(2.5));

    log_->entries.clear();
    EXPECT_EQ(s_->PutStartTimeSegment(2, 2.0), E_ACCESSDENIED) << "on the start of segment 1";
    EXPECT_EQ(s_->PutStartTimeSegment(0, 1.0), E_INVALIDARG);
    EXPECT_EQ(s_->PutStartTimeSegment(4, 5.0), E_INVALIDARG);
    EXPECT_EQ(s_->PutStartTimeSegment(1, -1.0), E_INVALIDARG);
    EXPECT_TRUE(log_->entries.empty());
    EXPECT_EQ(starts(), (std::vector<double>{0.0, 2.0, 2.5, 3.0}));

    ASSERT_EQ(s_->PutStartTimeSegment(2, 2.6), S_OK) << "its own place";
    ASSERT_EQ(s_->PutStartTimeSegment(3, 0.5), S_OK) << "before every other";
    EXPECT_EQ(starts(), (std::vector<double>{0.0, 0.5, 2.0, 2.6}));
    EXPECT_EQ(mark(1), 3);
}

TEST_F(Segments, PutStartRefusesToComeTooNearANeighbour) {
    makeTimeSegments(4);
    EXPECT_EQ(s_->PutStartTimeSegment(1, 2.0), E_ACCESSDENIED);
    EXPECT_EQ(s_->PutStartTimeSegment(1, 2.95), E_ACCESSDENIED);
    EXPECT_EQ(s_->PutStartTimeSegment(2, 1.05), E_ACCESSDENIED);
    EXPECT_EQ(starts(), (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
}

TEST_F(Segments, DeleteTimeSegmentKeepsSegmentZeroAtZero) {
    makeTimeSegments(2);
    ASSERT_EQ(s_->PutCurrentTimeSegment(1), S_OK);
    EXPECT_EQ(s_->PutCurrentTimeSegment(2), E_INVALIDARG);
    ASSERT_EQ(s_->DeleteTimeSegment(0), S_OK);
    EXPECT_EQ(starts(), std::vector<double>{0.0});
    EXPECT_EQ(mark(0), 1) << "the former segment 1";
    EXPECT_EQ(static_cast<CQvlMSSp*>(sp_.get())->currentTimeSegment(), 0);
    EXPECT_EQ(notified(), std::vector<std::string>{"DeleteTimeSegment(0)"});
    EXPECT_EQ(s_->DeleteTimeSegment(0), E_INVALIDARG) << "the last one stays";
    makeTimeSegments(2);
    EXPECT_EQ(s_->DeleteTimeSegment(2), E_INVALIDARG);
}

TEST_F(Segments, StartTimeSegmentIndexMatchesToTheSecond) {
    makeTimeSegments(2);
    int32_t ts = -1;
    ASSERT_EQ(s_->InsertTimeSegment(1.5, &ts), S_OK);
    for (const double start : {1.5, 1.5001, 1.4999}) {
        ts = -1;
        ASSERT_EQ(s_->StartTimeSegmentIndex(start, &ts), S_OK) << start;
        EXPECT_EQ(ts, 2) << start;
    }
    EXPECT_EQ(s_->StartTimeSegmentIndex(1.52, &ts), E_INVALIDARG);
    EXPECT_EQ(s_->StartTimeSegmentIndex(1.5, nullptr), E_POINTER);
    double start = 7.0;
    EXPECT_EQ(s_->GetStartTimeSegment(5, &start), E_INVALIDARG);
    EXPECT_EQ(start, 0.0);
}

TEST_F(Segments, ScanSegmentsGrowToCapacityAndNeverBelowOne) {
    for (int i = 1; i < 4; ++i)
        ASSERT_EQ(s_->AppendScanSegment(0), S_OK);
    EXPECT_EQ(s_->AppendScanSegment(0), E_INVALIDARG) << "four experiments at most";
    EXPECT_EQ(s_->AppendScanSegment(3), E_INVALIDARG);
    ASSERT_EQ(s_->RemoveScanSegment(0), S_OK);
    int32_t count = 0;
    ASSERT_EQ(s_->NumberOfScanSegments(0, &count), S_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(notified(), (std::vector<std::string>{"AddScanSegment(0)", "AddScanSegment(0)",
                                                    "AddScanSegment(0)", "DeleteScanSegment(0)"}));
    ASSERT_EQ(s_->RemoveScanSegment(0), S_OK);
    ASSERT_EQ(s_->RemoveScanSegment(0), S_OK);
    log_->entries.clear();
    EXPECT_EQ(s_->RemoveScanSegment(0), E_INVALIDARG) << "the only scan segment stays";
    ASSERT_EQ(s_->NumberOfScanSegments(0, &count), S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(s_->RemoveScanSegment(7), E_OUTOFMEMORY);
    EXPECT_TRUE(log_->entries.empty());
    Variant v;
    EXPECT_EQ(s_->get_SetpointValue(kStorageMode, 0, 0, &v), S_OK) << "still usable";
}

TEST_F(Segments, DataDependentSegmentsNotifyNothing) {
    int32_t segment = -1;
    ASSERT_EQ(dde_->InsertDDESegment(1.0, &segment), S_OK);
    EXPECT_EQ(segment, 1);
    ASSERT_EQ(dde_->InsertDDESegment(2.0, &segment), S_OK);
    EXPECT_EQ(dde_->InsertDDESegment(2.05, &segment), E_ACCESSDENIED);
    ASSERT_EQ(dde_->PutStartDDESegment(1, 3.0), S_OK);
    int32_t count = 0;
    ASSERT_EQ(dde_->NumberOfDDESegments(&count), S_OK);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(dde_->RemoveDDESegment(0), S_OK);
    ASSERT_EQ(dde_->RemoveDDESegment(0), S_OK);
    EXPECT_EQ(dde_->RemoveDDESegment(0), E_INVALIDARG) << "the last one stays";
    EXPECT_TRUE(log_->entries.empty());
}

TEST_F(Segments, DataDependentValueThatChangesIsNotified) {
    ASSERT_EQ(dde_->put_DDEValues(0, kNumAbuns, Variant(int32_t{7})), S_OK);
    ASSERT_EQ(dde_->put_DDEValues(0, kNumAbuns, Variant(int32_t{7})), S_OK);
    EXPECT_EQ(dde_->put_DDEValues(0, kNumAbuns, Variant(int32_t{70})), E_INVALIDARG);
    EXPECT_EQ(dde_->put_DDEValues(1, kNumAbuns, Variant(int32_t{7})), E_INVALIDARG);
    ASSERT_EQ(log_->entries.size(), 1u);
    EXPECT_EQ(log_->entries[0].location, "DDEValues(0,1)");
    EXPECT_EQ(log_->entries[0].value, Variant(int32_t{7}));
    Variant v;
    ASSERT_EQ(dde_->get_DDEValues(0, kNumAbuns, &v), S_OK);
    EXPECT_EQ(v, Variant(int32_t{7}));
    EXPECT_TRUE(modified());
}

} // namespace

} // namespace segmentTest
