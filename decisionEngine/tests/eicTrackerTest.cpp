// Chromatogram tracking: EICs followed over surveys, the falling zone, the
// ppm window of the merge and its exact edge, expiry, a tracker's memory
// over a long run, and the tracker against a plain merge of its lists, made
// up and of rendered surveys.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "decision/ddeState.h"
#include "decision/doPeakFind.h"
#include "decision/massTime.h"
#include "engineFixture.h"
#include "isotopes/eicTracker.h"
#include "renderedSurvey.h"

namespace eicTrackerTest {

// A survey's peak table of (m/z, height) in ascending m/z.
std::vector<s_PeakLoc> survey(const std::vector<std::pair<double, double>>& peaks) {
    std::vector<s_PeakLoc> rows;
    for (const auto& [mz, height] : peaks) {
        s_PeakLoc row{};
        row.mzAccurate = mz;
        row.peakHeight = height;
        rows.push_back(row);
    }
    return rows;
}

void update(EICTracker& tracker, float rt, const std::vector<s_PeakLoc>& rows) {
    tracker.updateTracker(rt, rows.data(), static_cast<int>(rows.size()));
}

TEST(EIC, KeepsSumsMaximumAndLastPoint) {
    s_PeakLoc row{};
    row.mzAccurate = 500.0;
    row.peakHeight = 100.0;
    EIC eic(mzPeak(1.0f, row, 4));
    row.mzAccurate = 500.01;
    row.peakHeight = 300.0;
    eic.addPeak(mzPeak(2.0f, row, 7));
    row.peakHeight = 150.0;
    eic.addPeak(mzPeak(3.0f, row, 2));
    EXPECT_EQ(eic.lastID(), 2);
    EXPECT_FLOAT_EQ(eic.lastRT(), 3.0f);
    EXPECT_DOUBLE_EQ(eic.maxRT(), 2.0);
    EXPECT_DOUBLE_EQ(eic.lastAbundance(), 150.0);
    EXPECT_NEAR(eic.centroidMz(), (100 * 500.0 + 450 * 500.01) / 550.0, 1e-9);
    EXPECT_NEAR(eic.errorPpm(eic.centroidMz() * (1 + 10e-6)), 10.0, 1e-6);
    EXPECT_DOUBLE_EQ(eic.fractionOfMax(), 0.5);
    EXPECT_TRUE(eic.isDecreasing(60.0));
    EXPECT_FALSE(eic.isDecreasing(50.0));
    EXPECT_EQ(eic.numConsecutiveScans(), 3u);
    eic.incMissedScan();
    EXPECT_EQ(eic.numConsecutiveScans(), 0u);
    EXPECT_EQ(eic.totalMissedScans(), 1u);
    eic.invalidateLastID();
    EXPECT_EQ(eic.lastID(), -1);
    eic.resetEIC();
    EXPECT_EQ(eic.totalMissedScans(), 0u);
    EXPECT_EQ(eic.numConsecutiveScans(), 0u);
    EXPECT_DOUBLE_EQ(eic.lastAbundance(), 0.0);
    EXPECT_DOUBLE_EQ(eic.errorPpm(500.0), 0.0) << "no centroid, no error";
}

TEST(EICTracker, APeakSeenForTheFirstTimeIsNotHandedOn) {
    for (float percent : {50.0f, 100.0f}) {
        EICTracker tracker(0.0f, percent);
        update(tracker, 1.0f, survey({{500.0, 1000.0}}));
        EXPECT_TRUE(tracker.getPeakList(FALLING).empty()) << percent;
        EXPECT_EQ(tracker.getPeakList(UNFILTERED).size(), 1u);
    }
}

TEST(EICTracker, AFallingPeakIsHandedOnOnceBelowThePercentageOfItsMaximum) {
    EICTracker tracker(0.0f, 50.0f);
    const double heights[] = {100, 400, 900, 600, 400};
    for (int scan = 0; scan < 5; ++scan) {
        update(tracker, static_cast<float>(scan), survey({{300.0, 50.0}, {500.0, heights[scan]}}));
        const std::vector<IsotopeGrouper::Peak> falling = tracker.getPeakList(FALLING);
        if (scan < 4) {
            EXPECT_TRUE(falling.empty()) << "scan " << scan;
            continue;
        }
        ASSERT_EQ(falling.size(), 1u);
        EXPECT_DOUBLE_EQ(falling[0].MZ, 500.0);
        EXPECT_DOUBLE_EQ(falling[0].Height, 400.0);
        EXPECT_EQ(falling[0].ID, 1) << "its row in this survey's table";
    }
    EXPECT_EQ(tracker.EICCount(), 2u);
}

TEST(EICTracker, ThePpmWindowDecidesBetweenExtendingAndANewChromatogram) {
    EICTracker tracker(0.0f, 50.0f);
    update(tracker, 0.0f, survey({{500.0, 100.0}, {800.0, 100.0}}));
    update(tracker, 1.0f, survey({{500.0 * (1 + 15e-6), 100.0}, {800.0, 100.0}}));
    EXPECT_EQ(tracker.EICCount(), 2u) << "15 ppm extends";

    // 25 ppm above its centroid: a new EIC after the old one, which missed
    // this scan.
    const double centroid = (500.0 + 500.0 * (1 + 15e-6)) / 2.0;
    update(tracker, 2.0f, survey({{centroid * (1 + 25e-6), 100.0}, {800.0, 100.0}}));
    ASSERT_EQ(tracker.EICCount(), 3u);
    const std::vector<IsotopeGrouper::Peak> seen = tracker.getPeakList(UNFILTERED);
    ASSERT_EQ(seen.size(), 2u) << "the passed-over EIC is not of this scan";
    EXPECT_DOUBLE_EQ(seen[0].MZ, centroid * (1 + 25e-6));
    EXPECT_DOUBLE_EQ(seen[1].MZ, 800.0);

    // 25 ppm below every EIC: a new one in front, in ascending m/z.
    update(tracker, 3.0f, survey({{499.98, 100.0}, {800.0, 100.0}}));
    ASSERT_EQ(tracker.EICCount(), 4u);
    const std::vector<IsotopeGrouper::Peak> all = tracker.getPeakList(UNFILTERED);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_DOUBLE_EQ(all[0].MZ, 499.98);
    EXPECT_EQ(all[0].ID, 0);
    EXPECT_EQ(all[1].ID, 1);
}

TEST(EICTracker, AChromatogramNotSeenInThisScanIsNotHandedOnEvenWhenFalling) {
    EICTracker tracker(0.0f, 50.0f);
    update(tracker, 0.0f, survey({{500.0, 1000.0}, {900.0, 10.0}}));
    update(tracker, 1.0f, survey({{500.0, 100.0}, {900.0, 10.0}}));
    ASSERT_EQ(tracker.getPeakList(FALLING).size(), 1u);
    update(tracker, 2.0f, survey({{900.0, 10.0}})); // 500 passed over, still at 10 %
    EXPECT_TRUE(tracker.getPeakList(FALLING).empty());
}

TEST(EICTracker, ChromatogramsExpireAfterTheExpiryTimeUnlessItIsZero) {
    EICTracker expiring(60.0f, 50.0f);
    EICTracker keeping(0.0f, 50.0f);
    for (EICTracker* t : {&expiring, &keeping}) {
        update(*t, 0.0f, survey({{300.0, 10.0}, {500.0, 10.0}}));
        update(*t, 50.0f, survey({{500.0, 10.0}}));
        update(*t, 100.0f, survey({{500.0, 10.0}}));
    }
    EXPECT_EQ(expiring.EICCount(), 1u);
    EXPECT_EQ(expiring.expiredEICCount(), 1u);
    EXPECT_EQ(keeping.EICCount(), 2u);
    EXPECT_EQ(keeping.expiredEICCount(), 0u);
    update(expiring, 101.0f, survey({{500.0, 10.0}}));
    EXPECT_EQ(expiring.expiredEICCount(), 0u) << "counts the last update only";
    expiring.resetTracker();
    EXPECT_EQ(expiring.EICCount(), 0u);
}

TEST(EICTracker, MemoryStaysFlatOverTenThousandSurveysOfTheSamePeaks) {
    EICTracker tracker(0.0f, 50.0f);
    std::vector<std::pair<double, double>> peaks;
    for (int i = 0; i < 200; ++i)
        peaks.push_back({200.0 + 7.0 * i, 1000.0 + i});
    const std::vector<s_PeakLoc> rows = survey(peaks);
    update(tracker, 0.0f, rows);
    update(tracker, 1.0f, rows);
    const size_t held = tracker.bytesHeld();
    for (int scan = 2; scan < 10'000; ++scan)
        update(tracker, static_cast<float>(scan), rows);
    EXPECT_EQ(tracker.EICCount(), 200u);
    EXPECT_EQ(tracker.bytesHeld(), held);
}

// The largest centroid whose error for mz is above 20 ppm, by bisection
// over the doubles below mz.
double lastCentroidPassedOver(double mz) {
    uint64_t lo = std::bit_cast<uint64_t>(mz / 2.0); // passed over
    uint64_t hi = std::bit_cast<uint64_t>(mz);       // not
    while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        (EIC::ppmError(mz, std::bit_cast<double>(mid)) > 20.0 ? lo : hi) = mid;
    }
    return std::bit_cast<double>(lo);
}

TEST(EICTracker, APeakExtendsAChromatogramExactlyWhenItsErrorIsNotAbove20Ppm) {
    for (double mz : {50.0, 123.456789, 500.0, 999.99999, 2999.5}) {
        const double passed = lastCentroidPassedOver(mz);
        const double extended = std::nextafter(passed, mz);
        ASSERT_GT(EIC::ppmError(mz, passed), 20.0);
        ASSERT_LE(EIC::ppmError(mz, extended), 20.0);
        for (const double centroid : {passed, extended}) {
            EICTracker tracker(0.0f, 50.0f);
            update(tracker, 0.0f, survey({{centroid, 1.0}})); // a centroid of exactly that
            update(tracker, 1.0f, survey({{mz, 1.0}}));
            EXPECT_EQ(tracker.EICCount(), centroid == passed ? 2u : 1u)
                << "m/z " << mz << ", centroid " << centroid;
        }
    }
}

// The merge as its rule reads: every EIC visited, every passed-over one
// counted, the list copied whole.
class PlainTracker {
  public:
    PlainTracker(float expiry, float percent) : expiry_(expiry), percent_(percent) {}
    void update(float rt, const std::vector<s_PeakLoc>& rows) {
        expired_ = 0;
        if (eics_.empty()) {
            for (size_t i = 0; i < rows.size(); ++i)
                eics_.emplace_back(mzPeak(rt, rows[i], static_cast<int>(i)));
            return;
        }
        for (EIC& e : eics_)
            e.invalidateLastID();
        if (expiry_ > 0.0f) {
            const size_t before = eics_.size();
            std::erase_if(eics_, [&](const EIC& e) { return rt - e.lastRT() > expiry_; });
            expired_ = static_cast<unsigned>(before - eics_.size());
        }
        std::vector<EIC> merged;
        size_t cursor = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            const mzPeak point(rt, rows[i], static_cast<int>(i));
            while (cursor < eics_.size() && eics_[cursor].errorPpm(point.MZ) > 20.0) {
                eics_[cursor].incMissedScan();
                merged.push_back(eics_[cursor++]);
            }
            if (cursor == eics_.size() || eics_[cursor].errorPpm(point.MZ) < -20.0) {
                merged.emplace_back(point);
            } else {
                eics_[cursor].addPeak(point);
                merged.push_back(eics_[cursor++]);
            }
        }
        merged.insert(merged.end(), eics_.begin() + static_cast<std::ptrdiff_t>(cursor),
                      eics_.end());
        eics_.swap(merged);
    }
    std::vector<IsotopeGrouper::Peak> peakList(PeakZone zone) const {
        std::vector<IsotopeGrouper::Peak> list;
        for (const EIC& e : eics_) {
            if (e.lastID() == -1 || e.numConsecutiveScans() == 0)
                continue;
            if (zone == FALLING && !e.isDecreasing(percent_))
                continue;
            IsotopeGrouper::Peak p;
            p.MZ = e.centroidMz();
            p.Height = e.lastAbundance();
            p.ID = e.lastID();
            list.push_back(p);
        }
        return list;
    }
    size_t count() const { return eics_.size(); }
    unsigned expired() const { return expired_; }

  private:
    std::vector<EIC> eics_;
    float expiry_;
    float percent_;
    unsigned expired_ = 0;
};

bool samePeaks(const std::vector<IsotopeGrouper::Peak>& a,
               const std::vector<IsotopeGrouper::Peak>& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const auto& p, const auto& q) {
               return std::bit_cast<uint64_t>(p.MZ) == std::bit_cast<uint64_t>(q.MZ) &&
                      std::bit_cast<uint64_t>(p.Height) == std::bit_cast<uint64_t>(q.Height) &&
                      p.ID == q.ID;
           });
}

// Runs of surveys as a chromatography run makes them: ions seen again a few
// ppm off, noise peaks seen once, gaps, empty surveys, a clock that now and
// then steps back or gives no time, with and without expiry.
TEST(EICTracker, TrackerGivesWhatAPlainMergeOfItsListsGives) {
    std::mt19937_64 random(5);
    const auto uniform = [&](double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(random);
    };
    int compared = 0;
    for (int run = 0; run < 20; ++run) {
        const float expiry = run % 2 ? 0.0f : static_cast<float>(uniform(1.0, 15.0));
        const float percent = static_cast<float>(uniform(5.0, 100.0));
        EICTracker tracker(expiry, percent);
        PlainTracker plain(expiry, percent);
        std::vector<double> ions;
        for (int k = 0; k < 150; ++k)
            ions.push_back(uniform(50.0, 3000.0));
        float rt = 0.0f;
        for (int scan = 0; scan < 100; ++scan) {
            rt += static_cast<float>(random() % 12 == 0 ? uniform(-2.0, 6.0) : uniform(0.0, 1.0));
            // Now and then a survey without a time: its chromatograms never expire.
            const bool timeless = (scan == 0 && run % 4 == 0) || random() % 30 == 0;
            const float at = timeless ? std::numeric_limits<float>::quiet_NaN() : rt;
            std::vector<s_PeakLoc> rows;
            for (double mz : ions) {
                if (random() % 3 == 0)
                    continue;
                s_PeakLoc r{};
                r.mzAccurate = mz * (1.0 + uniform(-25e-6, 25e-6));
                r.peakHeight = random() % 40 == 0 ? 0.0 : uniform(10.0, 1e5);
                rows.push_back(r);
            }
            for (int k = static_cast<int>(random() % 80); k > 0; --k) {
                s_PeakLoc r{};
                r.mzAccurate = uniform(50.0, 3000.0);
                r.peakHeight = uniform(10.0, 1e4);
                rows.push_back(r);
            }
            std::sort(rows.begin(), rows.end(), [](const s_PeakLoc& a, const s_PeakLoc& b) {
                return a.mzAccurate < b.mzAccurate;
            });
            if (random() % 25 == 0)
                rows.clear();
            update(tracker, at, rows);
            plain.update(at, rows);
            ASSERT_EQ(tracker.EICCount(), plain.count()) << "run " << run << ", scan " << scan;
            ASSERT_EQ(tracker.expiredEICCount(), plain.expired())
                << "run " << run << ", scan " << scan;
            for (PeakZone zone : {UNFILTERED, FALLING})
                ASSERT_TRUE(samePeaks(tracker.getPeakList(zone), plain.peakList(zone)))
                    << "run " << run << ", scan " << scan << ", zone " << zone;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 20 * 100);
}

struct RenderedRun {
    uint64_t seed;
    int ions;
    float expiry;  // s; 0: none
    float percent; // of the maximum, for the falling zone
};

class EICTrackerSurveys : public EngineStateTest {};

// The peak tables of rendered surveys as the engine finds them, over a run
// in which ions rise and fall and the noise peaks come and go: few, the
// usual and many ions, with and without expiry, one survey a second and the
// clock stepping back once.
TEST_F(EICTrackerSurveys, TrackerOverRenderedSurveysGivesWhatAPlainMergeGives) {
    constexpr int kRunSurveys = 2'000;
    constexpr int kStride = 30;
    constexpr int kSurveys = 30;
    constexpr int kClockStepsBackAt = 17;
    const RenderedRun runs[] = {
        {41, 60, 0.0f, 50.0f}, {42, 240, 4.0f, 30.0f}, {43, 10, 2.5f, 80.0f}};
    for (const RenderedRun& r : runs) {
        const std::vector<std::vector<double>> profiles =
            elutionProfiles(r.seed, kRunSurveys, r.ions);
        EICTracker tracker(r.expiry, r.percent);
        PlainTracker plain(r.expiry, r.percent);
        float rt = 0.0f;
        size_t peaksSeen = 0;
        unsigned expired = 0;
        for (int k = 0; k < kSurveys; ++k) {
            SurveyRecipe recipe;
            recipe.seed = r.seed;
            recipe.firstBin = 40'000; // m/z 180 to 1290
            recipe.bins = 65'536;
            recipe.ions = r.ions;
            recipe.containerNumber = 1000 + static_cast<uint64_t>(k);
            recipe.ionScale = profiles[static_cast<size_t>(k * kStride)];
            const RenderedSurvey s = renderSurvey(recipe);
            setEngineCalibration(s.calibration);
            const int found = DoPeakFind(static_cast<long>(s.samples.size()), s.samples.data(),
                                         s.firstNs, 0.0, 0.0, 5.0 * s.noiseCounts, 0.001, s.binNs);
            ASSERT_GT(found, 0) << "seed " << r.seed << ", survey " << k;
            std::vector<s_PeakLoc> rows(pg_PeakLoc, pg_PeakLoc + found);
            for (s_PeakLoc& row : rows)
                row.mzAccurate = time2mass(row.peakCenter);
            rt += k == kClockStepsBackAt ? -3.0f : 1.0f;
            update(tracker, rt, rows);
            plain.update(rt, rows);
            ASSERT_EQ(tracker.EICCount(), plain.count()) << "seed " << r.seed << ", survey " << k;
            ASSERT_EQ(tracker.expiredEICCount(), plain.expired())
                << "seed " << r.seed << ", survey " << k;
            for (PeakZone zone : {UNFILTERED, FALLING})
                ASSERT_TRUE(samePeaks(tracker.getPeakList(zone), plain.peakList(zone)))
                    << "seed " << r.seed << ", survey " << k << ", zone " << zone;
            peaksSeen += tracker.getPeakList(FALLING).size();
            expired += tracker.expiredEICCount();
        }
        EXPECT_GT(peaksSeen, 0u) << "seed " << r.seed << ": falling chromatograms";
        EXPECT_EQ(expired > 0, r.expiry > 0.0f) << "seed " << r.seed << ": expired chromatograms";
    }
}

TEST(EICTracker, DestroyingNoTrackerDoesNothing) {
    std::unique_ptr<EICTracker> none;
    destroyEICTracker(none);
    EXPECT_EQ(none, nullptr);
    auto some = std::make_unique<EICTracker>(0.0f, 50.0f);
    destroyEICTracker(some);
    EXPECT_EQ(some, nullptr);
}

} // namespace eicTrackerTest
