// A whole run through the real Velmond with the reference-mass correction:
// the healthy emulated board runs a mass axis of its own (--mass-calibration)
// and the method's calibration is 20 ppm off it, with two sodium formate
// clusters of the board's spectrum model as the positive reference masses.
// The run's data files go to a recording writer; the correction's pair
// written for each scan must put the board's clusters back within 3 ppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeDriverObject.h"
#include "FakeMethodObject.h"
#include "RecordingDataWriter.h"
#include "atom.h"
#include "calibration/CQTofISTD.h"
#include "dataContainer.h"
#include "driver/calibratedBoardFixture.h"
#include "instance/CDataInstance.h"
#include "messageCatalogue.h"
#include "safeArray.h"
#include "spectrumModel.h"
#include "support/atomClient.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"

namespace referenceMassRunTest {

namespace {

constexpr double kMethodOffPpm = 20.0;
constexpr size_t kCorrectedScans = 6;

// The recording writer that also keeps each scan's identifier and each
// written pair (scan, A, B) in order.
struct RunRecord {
    std::mutex mutex;
    std::vector<int32_t> scans;
    struct Pair {
        int32_t scanId;
        double a, b;
    };
    std::vector<Pair> pairs;
    size_t pairCount() {
        std::lock_guard lock(mutex);
        return pairs.size();
    }
};

class KeepingWriter : public RecordingDataWriter {
  public:
    KeepingWriter(std::shared_ptr<CallRecord> calls, std::shared_ptr<RunRecord> run)
        : RecordingDataWriter(std::move(calls)), run_(std::move(run)) {}
    HRESULT WriteIRMCoefficients(int32_t scanId, int32_t polarity, double a, double b) override {
        {
            std::lock_guard lock(run_->mutex);
            run_->pairs.push_back({scanId, a, b});
        }
        return RecordingDataWriter::WriteIRMCoefficients(scanId, polarity, a, b);
    }
    HRESULT WriteProfileData(const MSScanRecord& r, double first, double width, int32_t points,
                             const int32_t* samples) override {
        keep(r.scanId);
        return RecordingDataWriter::WriteProfileData(r, first, width, points, samples);
    }
    HRESULT WritePeakData(const MSScanRecord& r, int32_t peaks, const double* times,
                          const double* heights) override {
        keep(r.scanId);
        return RecordingDataWriter::WritePeakData(r, peaks, times, heights);
    }
    HRESULT WriteBothProfilePeakData(const MSScanRecord& r, double first, double width,
                                     int32_t points, const int32_t* samples, int32_t peaks,
                                     const double* times, const double* heights) override {
        keep(r.scanId);
        return RecordingDataWriter::WriteBothProfilePeakData(r, first, width, points, samples,
                                                             peaks, times, heights);
    }

  private:
    void keep(int32_t id) {
        std::lock_guard lock(run_->mutex);
        run_->scans.push_back(id);
    }
    std::shared_ptr<RunRecord> run_;
};

// The tallest cluster of the board's model between two m/z.
SpectrumModel::Peak tallestCluster(const SpectrumModel& model, double low, double high) {
    SpectrumModel::Peak best{};
    for (const SpectrumModel::Peak& p : model.peaks())
        if (p.mz > low && p.mz < high && p.height > best.height)
            best = p;
    return best;
}

// Reports of one id: its text up to its "%s", the argument in its place.
size_t reportsOf(const FakeDriverObject& driver, int32_t id) {
    const std::string text = messageCatalogue().text(id).value_or("?");
    const std::string head = text.substr(0, text.find("%s"));
    size_t n = 0;
    for (const RecordedReport& r : driver.reports()) {
        const std::string message = r.fields.message.str();
        n += message.rfind(head, 0) == 0 && message.find("%s") == std::string::npos ? 1 : 0;
    }
    return n;
}

} // namespace

class ReferenceMassRunTest : public CalibratedBoardTest {
  protected:
    ReferenceMassRunTest() : CalibratedBoardTest(kMethodOffPpm) {
        SpectrumConfig config;
        config.calibration = MassCalibration{kBoardT0Ns, kBoardNsPerSqrtMz};
        model_ = std::make_unique<SpectrumModel>(config);
    }
    void set(CFakeMethodObject& method, const char* name, double value) {
        ASSERT_EQ(method.put_SetpointValue(method.indexOf(name), 0, 0, Variant(value)), S_OK)
            << name;
    }

    std::unique_ptr<SpectrumModel> model_;
};

TEST_F(ReferenceMassRunTest, ARunCorrectsEachScanOntoTheBoardsClustersAndReportsBothIonsFound) {
    ASSERT_TRUE(model_->error().empty()) << model_->error();
    const SpectrumModel::Peak low = tallestCluster(*model_, 200, 300);
    const SpectrumModel::Peak high = tallestCluster(*model_, 900, 1200);
    ASSERT_GT(low.mz, 0.0);
    ASSERT_GT(high.mz, 0.0);

    ASSERT_TRUE(server_.start(boardOptions())) << server_.log();
    attachDriver();
    auto method = methodObjects_.last();
    ASSERT_TRUE(method);
    set(*method, "RefMasses", 1);
    set(*method, "ScansToAvg", 1);
    set(*method, "PeakDetWin", 100);
    set(*method, "PeakDetThrsld", 2000);
    SafeArray rows(VT_R8, {{2, 0}, {2, 0}});
    const double references[] = {low.mz, high.mz};
    for (int32_t r = 0; r < 2; ++r) {
        const int32_t enabled[2] = {r, 0}, mz[2] = {r, 1};
        rows.putElement(enabled, Variant(1.0));
        rows.putElement(mz, Variant(references[r]));
    }
    ASSERT_EQ(method->PutReferenceMasses(0, Variant(std::move(rows))), S_OK);
    operate(*method);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually([&] { return instance().GetInstrumentRunState() == kTofReady; }, 20.0))
        << driverLog();

    auto calls = std::make_shared<CallRecord>();
    auto run = std::make_shared<RunRecord>();
    instance().QTofISTD()->SetWriterFactory(
        [calls, run] { return std::make_unique<KeepingWriter>(calls, run); });
    instance().PutDataPath(Bstr((base_.path() / "data" / "run1").string()));
    ASSERT_EQ(instance().PrepareRun(0), S_OK);
    ASSERT_TRUE(eventually([&] { return instance().GetInstrumentRunState() == kTofWaiting; }, 20.0))
        << driverLog();
    ASSERT_TRUE(instance().QTofISTD()->CorrectionActive());
    ASSERT_EQ(instance().StartRun(0), S_OK);
    // Once the firmware runs, its spectra take the driver from waiting to
    // run; where the first has not yet, the test does.
    AtomClient observer;
    ASSERT_TRUE(observer.connectTo(server_.atomPort()));
    const std::vector<uint32_t> running = observer.receiveWhere(
        [](const std::vector<uint32_t>& a) {
            return a[CAtom::ulType] == eDataContainer && a.size() > kContainerHeadWords &&
                   a[kReadbackBlockWord + e_run_state] == 4;
        },
        20.0);
    ASSERT_FALSE(running.empty()) << server_.log();
    if (instance().GetInstrumentRunState() == kTofWaiting)
        instance().UpdateRunStates(kTofRun);
    ASSERT_TRUE(eventually([&] { return instance().GetInstrumentRunState() == kTofRun; }, 10.0));
    ASSERT_TRUE(eventually([&] { return run->pairCount() >= kCorrectedScans; }, 30.0))
        << driverLog();
    ASSERT_EQ(instance().StopRun(), S_OK);
    ASSERT_TRUE(eventually([&] { return instance().GetInstrumentRunState() == kTofReady; }, 10.0));

    std::lock_guard lock(run->mutex);
    // Every scan is the container's time stamp (s) x 1000 + 8: rising, one a spectrum.
    ASSERT_FALSE(run->scans.empty());
    EXPECT_TRUE(std::adjacent_find(run->scans.begin(), run->scans.end(), std::greater_equal<>()) ==
                run->scans.end());
    // Each written pair converts the board's cluster flight times within 3 ppm.
    const MassCalibration board{kBoardT0Ns, kBoardNsPerSqrtMz};
    for (const RunRecord::Pair& pair : run->pairs) {
        EXPECT_NE(std::find(run->scans.begin(), run->scans.end(), pair.scanId), run->scans.end());
        for (const SpectrumModel::Peak& ion : {low, high}) {
            const double root = pair.a * (board.flightTimeNs(ion.mz) - pair.b);
            EXPECT_NEAR((root * root - ion.mz) / ion.mz * 1e6, 0.0, 3.0)
                << "scan " << pair.scanId << " at " << ion.mz << " m/z";
        }
    }
    const std::vector<RecordedNotification> found =
        driver_->notificationsAt("REG[ACTUAL].OBJ[1].NDR[REFMASSESIONSFOUND]");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().value, Variant(int32_t{2}));
    EXPECT_GE(reportsOf(*driver_, 8446), 1u);
}

} // namespace referenceMassRunTest
