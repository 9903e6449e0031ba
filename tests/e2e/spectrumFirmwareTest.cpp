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

#include "CDataInstance.h"
#include "FakeDriverObject.h"
#include "FakeMethodObject.h"
#include "atom.h"
#include "atomClient.h"
#include "dataContainer.h"
#include "driverFirmwareFixture.h"
#include "eventually.h"
#include "parameterBlock.h"
#include "readyInstrument.h"
#include "spectrumModel.h"

namespace {

using Words = std::vector<uint32_t>;

// Not the firmware's default axis, so that a method left at its defaults misses.
constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;
constexpr double kPpm = 1e-6;
// The start-up's faults stay until the vacuum is up; the driver tries a
// recovery every 10 s of a not-ready instrument.
constexpr double kReadySeconds = 60.0;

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

class SpectrumFirmwareTest : public DriverFirmwareTest {
  protected:
    SpectrumFirmwareTest() {
        // Every method object carries the board's law in both polarities:
        // sqrt(m/z) = A (t - B) with A = 1/k and B = t0, no further terms.
        methodObjects_.onCreate([](CFakeMethodObject& method) {
            const MSConfiguration& configuration = method.configuration();
            const auto put = [&](const char* name, double value) {
                const int32_t index = configuration.indexOf(MSParameterKind::Calibration, name);
                for (const int32_t polarity : {0, 1})
                    method.PutCalibrationValue(index, polarity, Variant(value));
            };
            put("CoefA", 1.0 / kBoardNsPerSqrtMz);
            put("CoefB", kBoardT0Ns);
            put("CalReserved1", 0.0);
        });
    }
    ServerOptions boardOptions() {
        ServerOptions options = healthyBoardOptions(server_);
        options.extraArgs.push_back("--mass-calibration");
        options.extraArgs.push_back(std::to_string(kBoardT0Ns) + "," +
                                    std::to_string(kBoardNsPerSqrtMz));
        return options;
    }
    AtomClient observer_;
};

TEST_F(SpectrumFirmwareTest, TheDriversRecoveryAndMethodGiveCalibratedSpectraAfterOperate) {
    ASSERT_TRUE(server_.start(boardOptions())) << server_.log();
    attachDriver();
    auto method = methodObjects_.last();
    ASSERT_TRUE(method);
    // The method's calibration into the driver's mass axis, as the driver
    // object does on the method's "Coefficients" notice (the fake driver
    // object routes no notices).
    for (const int32_t polarity : {0, 1})
        ASSERT_EQ(instance().UpdateCalibrationCoefficients(polarity), S_OK);
    // One segment of 100 to 1700 m/z keeps the spectra short.
    ASSERT_EQ(method->put_SetpointValueForViewContext(method->indexOf("enumLenOfTrans"), 0, 0, 0,
                                                      Variant(int16_t{0})),
              S_OK);
    instance().SetIonSourceType(instance().GetSetpointSprayChamber());
    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    ASSERT_TRUE(eventually([&] { return instance().LinkUp(); }, 10.0)) << server_.log();
    ASSERT_TRUE(eventually([&] { return instance().SlicerRunTimes().has_value(); }, 15.0))
        << server_.log();
    ASSERT_EQ(instance().UpdateNewMethod(), S_OK);
    ASSERT_EQ(instance().NewTimeSegment(0), S_OK);

    // No recover command but the driver's own: the fault hold ends on READY.
    ASSERT_TRUE(eventually(
        [&] {
            return !instance().FaultHold() && instance().GetInstrumentRunState() == kTofStandby;
        },
        kReadySeconds))
        << driverLog() << server_.log();
    // Operate once the firmware names the method's ion source (its identity
    // scans end some 20 s after start-up); until then the driver refuses.
    ASSERT_TRUE(eventually([&] { return instance().PutControlState(ACQ_Operate) == S_OK; }, 40.0))
        << driverLog();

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
