// Direct firmware setpoint access: libQuistrel.so bound by dlopen as the
// tuning side binds it, its own link connected from 127.0.0.2 to the real
// Velmond on the healthy emulated instrument at READY, and a second client
// of the atom server watching the containers every client gets.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "atom.h"
#include "atomClient.h"
#include "dataContainer.h"
#include "hollisarBinding.h"
#include "linkwellSettings.h"
#include "parameterBlock.h"
#include "quistrelBinding.h"
#include "readyInstrument.h"
#include "scopedSetting.h"
#include "spectrumModel.h"
#include "velmondServer.h"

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

// libHollisar over its own link: the mean single-ion pulse height at the
// tallest calibrant peak of the healthy instrument, whose model gives every
// ion kDefaultCountsPerIon counts.
TEST(HollisarFirmware, TheMeasuredPulseHeightIsTheModelsCountsPerIon) {
    VelmondServer server;
    ASSERT_TRUE(server.start(healthyBoardOptions(server))) << server.log();
    AtomClient observer;
    ASSERT_TRUE(observer.connectTo(server.atomPort()));
    ASSERT_FALSE(reachReady(server, observer).empty()) << server.log();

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
    const double g = measure(static_cast<int32_t>(std::lround(tallest->timeNs)), 100);
    EXPECT_NEAR(g, kDefaultCountsPerIon, 0.05 * kDefaultCountsPerIon)
        << "at " << tallest->mz << " m/z, " << tallest->timeNs << " ns";
    // No signal where no ion arrives: nothing to fit.
    EXPECT_EQ(measure(1000, 5), -1.0);
}

} // namespace

} // namespace quistrelTest
