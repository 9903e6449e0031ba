// Direct firmware setpoint access: libQuistrel.so bound by dlopen as the
// tuning side binds it, its own link connected from 127.0.0.2 to the real
// Velmond on the healthy emulated instrument at READY, and a second client
// of the atom server watching the containers every client gets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "atom.h"
#include "dataContainer.h"
#include "hollisarBinding.h"
#include "linkwellSettings.h"
#include "parameterBlock.h"
#include "pulseHeightEstimate.h"
#include "quistrelBinding.h"
#include "scopedSetting.h"
#include "spectrumModel.h"
#include "support/atomClient.h"
#include "support/readyInstrument.h"
#include "support/velmondServer.h"

namespace quistrelTest {

namespace {

using Words = std::vector<uint32_t>;

constexpr int kQuadAmuWord = 22; // the quadrupole mass row of the setpoint block

float blockFloatOf(const Words& container, int word) {
    return wordToFloat(container.at(static_cast<size_t>(kSetpointBlockWord + word)));
}

TEST(QuistrelBinding, AMissingLibraryOrFunctionFailsTheCallThatNeedsIt) {
    std::string error;
    QuistrelBinding missing("libQuistrelNotThere.so");
    EXPECT_EQ(missing.functions(&error), nullptr);
    EXPECT_NE(error.find("libQuistrelNotThere.so"), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(missing.functions(&error), nullptr); // tried again, fails again
    EXPECT_FALSE(error.empty());

    QuistrelBinding other(LINKWELL_LIBRARY_PATH); // a library without the four names
    EXPECT_EQ(other.functions(&error), nullptr);
    EXPECT_NE(error.find("lacks one of"), std::string::npos) << error;

    QuistrelBinding real(QUISTREL_LIBRARY_PATH);
    const QuistrelFunctions* f = real.functions(&error);
    ASSERT_NE(f, nullptr) << error;
    EXPECT_EQ(real.functions(), f);
    // No controller: the open answers 0, reads give no value, nothing to close.
    ScopedSetting host("QUISTREL_HOST", "none");
    EXPECT_EQ(f->OpenInstrumentConnection(), 0);
    EXPECT_TRUE(std::isnan(f->GetSetpointValue(kQuadAmuWord)));
    EXPECT_TRUE(std::isnan(f->SetSetpointValue(kQuadAmuWord, 1.0f)));
    EXPECT_EQ(f->CloseInstrumentConnection(), 0);
}

TEST(QuistrelFirmware, ASetWordComesBackInTheNextContainersAndInTheLibrarysReads) {
    VelmondServer server;
    ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
    AtomClient observer;
    ASSERT_TRUE(observer.connectTo(server.atomPort()));
    const Words ready = reachReady(server, observer);
    ASSERT_FALSE(ready.empty()) << server.log();

    ScopedSetting library(kQuistrelLibraryVariable, QUISTREL_LIBRARY_PATH);
    ScopedSetting host("QUISTREL_HOST", "127.0.0.1");
    ScopedLinkwellSettings link(
        LinkwellSettings{server.atomPort(), "127.0.0.2", kLinkwellDefaultReceiveTimeoutMs});
    std::string error;
    const QuistrelFunctions* f = quistrelBinding().functions(&error);
    ASSERT_NE(f, nullptr) << error;

    ASSERT_EQ(f->OpenInstrumentConnection(), 1);
    ASSERT_EQ(f->OpenInstrumentConnection(), 1); // a second owner shares the connection
    const double before = f->GetSetpointValue(kQuadAmuWord);
    ASSERT_FALSE(std::isnan(before));
    EXPECT_EQ(before, blockFloatOf(observer.receiveType(eDataContainer), kQuadAmuWord));
    EXPECT_EQ(f->GetSetpointValue(e_numberOfPoints),
              blockFloatOf(ready, e_numberOfPoints)); // an unchanged word reads as it is
    EXPECT_TRUE(std::isnan(f->GetSetpointValue(kBlockWords)));
    EXPECT_TRUE(std::isnan(f->GetSetpointValue(-1)));

    const float wanted = static_cast<float>(before) + 7.25f;
    EXPECT_EQ(f->SetSetpointValue(kQuadAmuWord, wanted), wanted);
    EXPECT_EQ(f->GetSetpointValue(kQuadAmuWord), wanted);
    const Words later = observer.receiveWhere(
        [&](const Words& a) {
            return a[CAtom::ulType] == static_cast<uint32_t>(eDataContainer) &&
                   blockFloatOf(a, kQuadAmuWord) == wanted;
        },
        15.0);
    ASSERT_FALSE(later.empty()) << server.log();
    // The method in force went out whole: the other words stayed.
    EXPECT_EQ(blockFloatOf(later, e_numberOfPoints), blockFloatOf(ready, e_numberOfPoints));
    // Later blocks from the firmware keep it.
    ASSERT_FALSE(observer.receiveType(eDataContainer).empty());
    EXPECT_EQ(f->GetSetpointValue(kQuadAmuWord), wanted);

    EXPECT_EQ(f->CloseInstrumentConnection(), 1);
    EXPECT_EQ(f->GetSetpointValue(kQuadAmuWord), wanted); // still one owner
    EXPECT_EQ(f->CloseInstrumentConnection(), 1);
    EXPECT_TRUE(std::isnan(f->GetSetpointValue(kQuadAmuWord)));
    EXPECT_EQ(f->CloseInstrumentConnection(), 0);
}

// The standard deviation of the pulse-height estimate over `scans` containers
// of the model at `peak`, sampled every `spacingNs`: the estimate is a slope
// of sample variances, so it scatters with the counting noise of the
// containers it happens to get (about 3.5 % at 0.25 ns and 100 containers,
// more at coarser sampling). Drawn from independent runs of the same noise
// model.
double pulseHeightSpread(const SpectrumModel& model, const SpectrumModel::Peak& peak,
                         double spacingNs, int scans) {
    constexpr int kRuns = 60;
    constexpr uint32_t kTransients = 10; // the spread does not depend on it
    const uint64_t first = static_cast<uint64_t>((peak.timeNs - 100.0) / spacingNs);
    const uint32_t count = static_cast<uint32_t>(200.0 / spacingNs);
    const PulseHeightWindow window = pulseHeightWindow(peak.timeNs, first, spacingNs);
    std::vector<double> estimates;
    for (int run = 0; run < kRuns; ++run) {
        std::vector<std::vector<uint32_t>> containers(static_cast<size_t>(scans),
                                                      std::vector<uint32_t>(count));
        for (int c = 0; c < scans; ++c)
            model.render(containers[static_cast<size_t>(c)].data(), first, count, spacingNs,
                         kTransients, 1'000'000 + static_cast<uint64_t>(run * scans + c), false);
        if (const auto g = estimatePulseHeight(containers, window, kTransients * kAdcFullScale))
            estimates.push_back(*g);
    }
    if (estimates.size() < 2)
        return 0.0;
    double mean = 0.0;
    for (const double g : estimates)
        mean += g / static_cast<double>(estimates.size());
    double squares = 0.0;
    for (const double g : estimates)
        squares += (g - mean) * (g - mean);
    return std::sqrt(squares / static_cast<double>(estimates.size() - 1));
}

// libHollisar over its own link: the mean single-ion pulse height at the
// tallest calibrant peak of the healthy instrument, whose model gives every
// ion kDefaultCountsPerIon counts.
TEST(HollisarFirmware, TheMeasuredPulseHeightIsTheModelsCountsPerIon) {
    VelmondServer server;
    ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
    AtomClient observer;
    ASSERT_TRUE(observer.connectTo(server.atomPort()));
    const Words ready = reachReady(server, observer);
    ASSERT_FALSE(ready.empty()) << server.log();
    const float rateCode = blockFloatOf(ready, kBlockSampleSpacing); // GHz: 1, 2 or 4
    ASSERT_TRUE(rateCode == 1.0f || rateCode == 2.0f || rateCode == 4.0f) << rateCode;

    SpectrumConfig config;
    // the board's own mass axis is the model's default
    const SpectrumModel model(config);
    const SpectrumModel::Peak* tallest = &model.peaks().front();
    for (const SpectrumModel::Peak& p : model.peaks())
        if (p.height > tallest->height)
            tallest = &p;

    ScopedSetting host("HOLLISAR_HOST", "127.0.0.1");
    ScopedLinkwellSettings link(
        LinkwellSettings{server.atomPort(), "127.0.0.3", kLinkwellDefaultReceiveTimeoutMs});
    HollisarBinding binding(HOLLISAR_LIBRARY_PATH);
    std::string error;
    const MeasureTOFDetectorGainFunction measure = binding.measure(&error);
    ASSERT_NE(measure, nullptr) << error;
    constexpr int kScans = 100;
    const double g = measure(static_cast<int32_t>(std::lround(tallest->timeNs)), kScans);
    // Four standard deviations of the estimate: a run that is right fails
    // about once in 15,000; a wrong scale (per transient, per sample, the
    // other gain channel) is off by far more.
    const double spread = pulseHeightSpread(model, *tallest, 1.0 / rateCode, kScans);
    ASSERT_GT(spread, 0.0);
    EXPECT_NEAR(g, kDefaultCountsPerIon, 4.0 * spread)
        << "at " << tallest->mz << " m/z, " << tallest->timeNs << " ns, spread " << spread;
    // No signal where no ion arrives: nothing to fit.
    EXPECT_EQ(measure(1000, 5), -1.0);
}

} // namespace

} // namespace quistrelTest
