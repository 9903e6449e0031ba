// The tuning side's end-to-end instrument as the tuning side finds it: the
// real driver registered as "442_1" on the READY emulated board, the tune
// folder of the system information a copy of config/tune, and spectra whose
// mass axis follows a board law passed through to the server together with
// the same law stored as the method's calibration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>

#include "InstrumentManager.h"
#include "SystemInfo.h"
#include "spectrumModel.h"
#include "support/tuningInstrument.h"

namespace tuningInstrumentTest {

namespace {

constexpr double kBoardT0Ns = 200.5;
constexpr double kBoardNsPerSqrtMz = 1400.0;

TEST(TuningInstrumentTest, TheRegisteredDriverDeliversSpectraOnTheBoardsMassAxis) {
    TuningInstrumentOptions options;
    options.onMassAxis(kBoardT0Ns, kBoardNsPerSqrtMz);
    TuningInstrument instrument(options);
    std::string why;
    ASSERT_TRUE(instrument.start(&why)) << why;

    Variant registered;
    ASSERT_EQ(acquisitionEngine()->GetDevice(Bstr(kQTofDeviceId), &registered), S_OK);
    ASSERT_EQ(registered.vt(), VT_UNKNOWN);
    EXPECT_EQ(ComPtr<IUnknown>(registered.punkVal()), instrument.driver());
    std::string tuneFolder;
    systemInfoItem(kSystemInfoTuneFolder, &tuneFolder);
    EXPECT_EQ(tuneFolder, instrument.tuneFolder());
    EXPECT_TRUE(std::filesystem::exists(tuneFolder + "TunePreferences.xml"));

    ComPtr<IMSControl> control;
    ASSERT_EQ(instrument.driver().queryInterface(control), S_OK);
    Variant masses;
    Variant abundances;
    Variant metadata;
    double startNs = 0.0;
    double endNs = 0.0;
    ASSERT_EQ(control->GetNextSpectrum(nullptr, nullptr, nullptr, &masses, &abundances, &metadata,
                                       &startNs, &endNs),
              S_OK)
        << instrument.driverLog();
    const std::span<const double> mz = std::as_const(*masses.parray()).data<double>();
    const std::span<const int32_t> y = std::as_const(*abundances.parray()).data<int32_t>();
    ASSERT_FALSE(mz.empty());
    EXPECT_LT(startNs, endNs);
    EXPECT_EQ(std::as_const(*metadata.parray()).data<Variant>().size(), 770u);
    // The tallest point lies on a cluster of the board's law.
    SpectrumConfig config;
    config.calibration = MassCalibration{kBoardT0Ns, kBoardNsPerSqrtMz};
    const SpectrumModel model(config);
    const double top = mz[static_cast<size_t>(std::max_element(y.begin(), y.end()) - y.begin())];
    bool onACluster = false;
    for (const SpectrumModel::Peak& peak : model.peaks())
        onACluster = onACluster || std::abs(peak.mz - top) <= 40e-6 * peak.mz;
    EXPECT_TRUE(onACluster) << top;
}

} // namespace

} // namespace tuningInstrumentTest
