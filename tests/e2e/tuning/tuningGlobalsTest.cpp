// The tuning side's globals object and tune toolbox on the real driver of the
// tuning instrument (the READY emulated board): Init binds the registered
// driver, identity and time range agree with the driver's answers, a lens
// written with the settling wait comes back once a spectrum carries it, and
// the direct firmware access changes the quadrupole mass row of the
// containers past the driver's method.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "atom.h"
#include "clsTOFGlobals.h"
#include "dataContainer.h"
#include "linkwellSettings.h"
#include "parameterBlock.h"
#include "quistrelBinding.h"
#include "scopedSetting.h"
#include "shell/TuneGlobals.h"
#include "support/tuningInstrument.h"
#include "vbcompat.h"

namespace tuningGlobalsTest {

namespace {

using Words = std::vector<uint32_t>;

constexpr int kQuadAmuWord = 22; // the quadrupole mass row of the setpoint block

float blockFloatOf(const Words& container, int word) {
    return wordToFloat(container.at(static_cast<size_t>(kSetpointBlockWord + word)));
}

class TuningGlobalsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(instrument_.start(&why)) << why;
    }
    TuningInstrument instrument_;
};

TEST_F(TuningGlobalsTest, InitBindsTheRealDriverItsAnswersAgreeAndASettledLensIsInTheSpectra) {
    const ComPtr<clsTOFGlobals> globals = makeComObject<clsTOFGlobals>();
    ASSERT_EQ(globals->Init(), S_OK);
    ComPtr<IBrolDataAccess> bound;
    globals->get_IDriver(bound.put());
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound.as<IUnknown>(), instrument_.driver().as<IUnknown>());

    Variant model;
    ASSERT_EQ(bound->Get(Bstr("configuration.ndr[ComponentModel]"), 0, &model), S_OK);
    Bstr text;
    EXPECT_EQ(globals->GetInstrumentModelString(&text), S_OK);
    EXPECT_EQ(text.str(), CStr(model).valueOr("?"));
    EXPECT_FALSE(text.str().empty());

    double seconds = 0.0;
    EXPECT_EQ(globals->GetBinWidthInSecondsAsDouble(&seconds), S_OK);
    const double code = instrument_.setpointValue(SetpointIndexes::eBinWidth);
    EXPECT_EQ(seconds, code == 1 ? 1e-9 : code == 2 ? 5e-10 : code == 3 ? 2.5e-10 : 1.0);

    // The time range of the spectra the driver hands out.
    ComPtr<IMSControl> control;
    instrument_.driver().queryInterface(control);
    double startNs = 0.0;
    double endNs = 0.0;
    ASSERT_EQ(control->GetNextSpectrum(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       &startNs, &endNs),
              S_OK)
        << instrument_.driverLog();
    int32_t minimum = 0;
    int32_t maximum = 0;
    EXPECT_EQ(globals->GetMinSpectrumTimeInCurrentMassRange_usec(&minimum), S_OK);
    EXPECT_EQ(globals->GetMaxSpectrumTimeInCurrentMassRange_usec(&maximum), S_OK);
    EXPECT_EQ(minimum, CLng(startNs / 1000.0).value());
    EXPECT_EQ(maximum, CLng(endNs / 1000.0).value());
    EXPECT_LT(minimum, maximum);

    // A lens written with the settling wait returns once a spectrum carries it.
    const ComPtr<TuneGlobals> tune = makeComObject<TuneGlobals>();
    const double before = instrument_.setpointValue(SetpointIndexes::eLens1);
    const double wanted = before >= 0.0 ? before - 1.5 : before + 1.5;
    double value = 0.0;
    ASSERT_EQ(
        tune->SetMSSetpointValueByIdx(SetpointIndexes::eLens1, wanted, 0.0, 0.0f, true, &value),
        S_OK)
        << instrument_.driverLog();
    EXPECT_DOUBLE_EQ(value, wanted);
    // The next spectrum carries it too.
    double carried = 0.0;
    EXPECT_EQ(tune->GetMetaValue(Bstr("Lens1"), &carried), S_OK);
    EXPECT_NEAR(carried, wanted, 0.01);
}

TEST_F(TuningGlobalsTest, TheDirectFirmwareWordChangesTheContainersButNotTheDriversMethod) {
    ScopedSetting library(kQuistrelLibraryVariable, QUISTREL_LIBRARY_PATH);
    ScopedSetting host("QUISTREL_HOST", "127.0.0.1");
    // A link of its own beside the driver's (which runs from 127.0.0.2).
    ScopedLinkwellSettings link(LinkwellSettings{instrument_.server().atomPort(), "127.0.0.3",
                                                 kLinkwellDefaultReceiveTimeoutMs});
    const ComPtr<clsTOFGlobals> globals = makeComObject<clsTOFGlobals>();
    ASSERT_EQ(globals->Init(), S_OK);
    const double methodAmu = instrument_.setpointValue(SetpointIndexes::eQuadAMU);

    double before = 0.0;
    ASSERT_EQ(globals->GetSetpointValueDirectToFW(kQuadAmuWord, &before), S_OK);
    ASSERT_FALSE(std::isnan(before));
    const float wanted = static_cast<float>(before) + 7.25f;
    // The direct word lasts until the driver sends its method again (it may
    // still do so right after coming online): write it until a container
    // carries it.
    Words later;
    for (int attempt = 0; attempt < 8 && later.empty(); ++attempt) {
        float written = 0.0f;
        EXPECT_EQ(globals->SetSetpointValueDirectToFW(kQuadAmuWord, wanted, &written), S_OK);
        EXPECT_EQ(written, wanted);
        later = instrument_.client().receiveWhere(
            [&](const Words& a) {
                return a[CAtom::ulType] == static_cast<uint32_t>(eDataContainer) &&
                       blockFloatOf(a, kQuadAmuWord) == wanted;
            },
            4.0);
    }
    ASSERT_FALSE(later.empty()) << instrument_.server().log();
    double read = 0.0;
    EXPECT_EQ(globals->GetSetpointValueDirectToFW(kQuadAmuWord, &read), S_OK);
    EXPECT_EQ(read, wanted);
    EXPECT_EQ(instrument_.setpointValue(SetpointIndexes::eQuadAMU), methodAmu);
}

} // namespace

} // namespace tuningGlobalsTest
