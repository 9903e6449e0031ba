// Calibrated spectra from the real Velmond: the data instance is online
// over its own firmware link (libLinkwell.so in this process, from
// 127.0.0.2) before the healthy emulated instrument is ready; its own fault
// recovery clears the start-up's faults, it sends the method on READY, and
// after Operate its profile spectra reach the registered driver object. The
// board runs a mass axis of its own (--mass-calibration), and the method
// carries the same law, so the base peak lands on a sodium formate cluster
// of the board's spectrum model. A second client of the atom server watches
// the containers the firmware sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "FakeDriverObject.h"
#include "FakeMethodObject.h"
#include "atom.h"
#include "dataContainer.h"
#include "driver/calibratedBoardFixture.h"
#include "instance/CDataInstance.h"
#include "parameterBlock.h"
#include "spectrumModel.h"
#include "support/atomClient.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"

namespace {

using Words = std::vector<uint32_t>;

constexpr double kPpm = 1e-6;

// The m/z of a profile's tallest point, refined by a parabola through the
// logarithms of it and its neighbours (a Gaussian peak's top).
double basePeakMz(const RecordedSpectrum& s) {
    const auto top = std::max_element(s.abundances.begin(), s.abundances.end());
    const auto i = static_cast<size_t>(top - s.abundances.begin());
    if (i == 0 || i + 1 >= s.abundances.size() || s.abundances[i - 1] <= 0 ||
        s.abundances[i + 1] <= 0)
        return s.masses.at(i);
    const double left = std::log(s.abundances[i - 1]);
    const double mid = std::log(s.abundances[i]);
    const double right = std::log(s.abundances[i + 1]);
    const double denominator = left - 2.0 * mid + right;
    const double shift = denominator < 0.0 ? 0.5 * (left - right) / denominator : 0.0;
    const double step = shift < 0.0 ? s.masses[i] - s.masses[i - 1] : s.masses[i + 1] - s.masses[i];
    return s.masses[i] + shift * step;
}

} // namespace

class SpectrumFirmwareTest : public CalibratedBoardTest {
  protected:
    AtomClient observer_;
};

TEST_F(SpectrumFirmwareTest, TheDriversRecoveryAndMethodGiveCalibratedSpectraAfterOperate) {
    ASSERT_TRUE(server_.start(boardOptions())) << server_.log();
    attachDriver();
    auto method = methodObjects_.last();
    ASSERT_TRUE(method);
    operate(*method);
    if (HasFatalFailure())
        return;

    // The firmware sends every client containers with the method's data range.
    ASSERT_TRUE(observer_.connectTo(server_.atomPort()));
    const Words container = observer_.receiveWhere(
        [](const Words& a) {
            return a[CAtom::ulType] == eDataContainer && a.size() > kContainerHeadWords &&
                   a[CAtom::m_ulDataFormat] == 1 &&
                   blockInt(a.data() + kSetpointBlockWord, e_numberOfDataRanges) > 0;
        },
        15.0);
    ASSERT_FALSE(container.empty()) << server_.log();
    const auto boardPoints = static_cast<size_t>(
        std::lround(blockFloat(container.data() + kReadbackBlockWord, e_numberOfPoints)));
    ASSERT_GT(boardPoints, 0u);

    const auto withIons = [](const RecordedSpectrum& s) {
        return std::any_of(s.abundances.begin(), s.abundances.end(),
                           [](int32_t a) { return a > 0; });
    };
    ASSERT_TRUE(driver_->waitFor(
        [&](const FakeDriverObject& d) {
            const auto spectra = d.spectra();
            return std::any_of(spectra.begin(), spectra.end(), withIons);
        },
        20000))
        << driverLog();
    const std::vector<RecordedSpectrum> spectra = driver_->spectra();
    const RecordedSpectrum& last = *std::find_if(spectra.rbegin(), spectra.rend(), withIons);
    EXPECT_EQ(last.masses.size(), boardPoints);
    EXPECT_EQ(last.abundances.size(), boardPoints);
    EXPECT_EQ(instance().NumberOfLastDataPoints(), static_cast<int32_t>(boardPoints));
    EXPECT_TRUE(std::is_sorted(last.masses.begin(), last.masses.end()));

    // The base peak is one of the model's cluster peaks on the board's axis.
    SpectrumConfig config;
    config.calibration = MassCalibration{kBoardT0Ns, kBoardNsPerSqrtMz};
    const SpectrumModel model(config);
    ASSERT_TRUE(model.error().empty()) << model.error();
    const double mz = basePeakMz(last);
    double nearest = 0.0;
    for (const SpectrumModel::Peak& peak : model.peaks())
        if (nearest == 0.0 || std::abs(peak.mz - mz) < std::abs(nearest - mz))
            nearest = peak.mz;
    EXPECT_NEAR(mz, nearest, 5.0 * kPpm * nearest) << "base peak at " << mz << " m/z";
}
