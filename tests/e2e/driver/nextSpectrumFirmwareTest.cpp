// GetNextSpectrum through the real driver object against the real Velmond:
// the driver class makes the data instance (libLinkwell.so in this process,
// from 127.0.0.2), which comes online on the healthy emulated instrument,
// clears the start-up's faults itself and sends the method on READY. Before
// the instrument is ready the call is refused at once; after Operate through
// the driver's IMSControl the next calibrated spectrum comes back with its
// masses, abundances and 770 metadata elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "com/CMarrowick.h"
#include "driver/driverFirmwareFixture.h"
#include "instance/CDataInstance.h"
#include "parameterBlock.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"

namespace {

// The start-up's faults stay until the vacuum is up; the driver tries a
// recovery every 10 s of a not-ready instrument.
constexpr double kReadySeconds = 60.0;
// The firmware names the method's ion source some 20 s after start-up; until
// then the driver refuses Operate.
constexpr double kOperateSeconds = 40.0;

} // namespace

class NextSpectrumFirmwareTest : public DriverFirmwareTest {
  protected:
    // The driver object goes before the fixture deletes the data instance.
    ~NextSpectrumFirmwareTest() override {
        control_.reset();
        driverObject_.reset();
    }
    void makeDriverObject() {
        link_ = std::make_unique<ScopedLinkwellSettings>(
            LinkwellSettings{server_.atomPort(), "127.0.0.2", kLinkwellDefaultReceiveTimeoutMs});
        // Named through the class's registry entry, which links the class in.
        ASSERT_EQ(createInstance(marrowickClassInfo().clsid, driverObject_, CLSCTX_INPROC_SERVER),
                  S_OK);
        ASSERT_EQ(driverObject_.queryInterface(control_), S_OK);
    }
    ComPtr<IUnknown> driverObject_;
    ComPtr<IMSControl> control_;
};

TEST_F(NextSpectrumFirmwareTest, TheDriverObjectHandsOutTheNextSpectrumOnceTheInstrumentIsReady) {
    ASSERT_TRUE(server_.start(healthyBoardOptions(server_))) << server_.log();
    makeDriverObject();
    auto method = methodObjects_.last();
    ASSERT_TRUE(method);
    for (const int32_t polarity : {0, 1})
        ASSERT_EQ(instance().UpdateCalibrationCoefficients(polarity), S_OK);
    // One segment of 100 to 1700 m/z keeps the spectra short.
    ASSERT_EQ(method->put_SetpointValueForViewContext(method->indexOf("enumLenOfTrans"), 0, 0, 0,
                                                      Variant(int16_t{0})),
              S_OK);
    instance().SetIonSourceType(instance().GetSetpointSprayChamber());

    double tic = -1.0;
    EXPECT_EQ(control_->GetNextSpectrum(&tic, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr),
              E_ACCESSDENIED);
    EXPECT_EQ(tic, -1.0);

    ASSERT_EQ(instance().ReconnectKeelboard(), S_OK);
    ASSERT_TRUE(eventually([&] { return instance().LinkUp(); }, 10.0)) << server_.log();
    ASSERT_EQ(instance().UpdateNewMethod(), S_OK);
    ASSERT_EQ(instance().NewTimeSegment(0), S_OK);
    ASSERT_TRUE(eventually(
        [&] {
            return !instance().FaultHold() && instance().GetInstrumentRunState() == kTofStandby;
        },
        kReadySeconds))
        << driverLog() << server_.log();
    ASSERT_TRUE(eventually([&] { return control_->put_ControlState(ACQ_Operate) == S_OK; },
                           kOperateSeconds))
        << driverLog();
    ASSERT_TRUE(eventually([&] { return instance().GetInstrumentRunState() == kTofReady; }, 15.0))
        << driverLog();

    double minutes = -1.0;
    double startNs = 0.0;
    double endNs = 0.0;
    int32_t experiment = -1;
    Variant masses;
    Variant abundances;
    Variant metadata;
    ASSERT_EQ(control_->GetNextSpectrum(&tic, &minutes, &experiment, &masses, &abundances,
                                        &metadata, &startNs, &endNs),
              S_OK)
        << driverLog();
    ASSERT_EQ(masses.vt(), VT_ARRAY | VT_R8);
    ASSERT_EQ(abundances.vt(), VT_ARRAY | VT_I4);
    const std::span<const double> mz = std::as_const(*masses.parray()).data<double>();
    ASSERT_GT(mz.size(), 0u);
    EXPECT_EQ(std::as_const(*abundances.parray()).data<int32_t>().size(), mz.size());
    EXPECT_TRUE(std::is_sorted(mz.begin(), mz.end()));
    EXPECT_GE(tic, 0.0);
    EXPECT_GE(minutes, 0.0);
    EXPECT_LT(startNs, endNs);
    EXPECT_EQ(experiment, 0);
    ASSERT_EQ(metadata.vt(), VT_ARRAY | VT_VARIANT);
    const std::span<const Variant> values = std::as_const(*metadata.parray()).data<Variant>();
    ASSERT_EQ(values.size(), 770u);
    // Only named words carry values, and the spectrum fills some.
    Variant names;
    ASSERT_EQ(control_->get_MetadataDescription(&names), S_OK);
    const std::span<const Bstr> labels = std::as_const(*names.parray()).data<Bstr>();
    size_t filled = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        filled += !values[i].isEmpty();
        if (labels[i].empty()) {
            EXPECT_TRUE(values[i].isEmpty()) << i;
        }
    }
    EXPECT_GT(filled, 0u);
}
