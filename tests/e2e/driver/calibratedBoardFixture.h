// The driver against the real Velmond on the healthy emulated board with a
// mass axis of its own (--mass-calibration, not the firmware's default, so
// that a method left at its defaults misses): every method object carries
// the board's law in both polarities, sqrt(m/z) = A (t - B) with A = 1/k
// (raised by methodOffPpm / 2 ppm, so that every m/z reads that much high)
// and B = t0, no further terms. operate() brings the driver online, lets its
// own fault recovery end the start-up's hold and asks for Operate.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "FakeMethodObject.h"
#include "driver/driverFirmwareFixture.h"
#include "instance/CDataInstance.h"
#include "support/eventually.h"
#include "support/readyInstrument.h"

class CalibratedBoardTest : public DriverFirmwareTest {
  protected:
    static constexpr double kBoardT0Ns = 200.5;
    static constexpr double kBoardNsPerSqrtMz = 1400.0;
    // The start-up's faults stay until the vacuum is up; the driver tries a
    // recovery every 10 s of a not-ready instrument.
    static constexpr double kReadySeconds = 60.0;

    explicit CalibratedBoardTest(double methodOffPpm = 0.0) {
        methodObjects_.onCreate([methodOffPpm](CFakeMethodObject& method) {
            const MSConfiguration& configuration = method.configuration();
            const auto put = [&](const char* name, double value) {
                const int32_t index = configuration.indexOf(MSParameterKind::Calibration, name);
                for (const int32_t polarity : {0, 1})
                    method.PutCalibrationValue(index, polarity, Variant(value));
            };
            put("CoefA", (1.0 + 0.5e-6 * methodOffPpm) / kBoardNsPerSqrtMz);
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
    // The method's calibration into the driver's mass axis (as the driver
    // object does on the method's "Coefficients" notice), one segment of 100
    // to 1700 m/z, online, the method sent, and Operate once the firmware
    // names the method's ion source (its identity scans end some 20 s after
    // start-up; until then the driver refuses).
    void operate(CFakeMethodObject& method) {
        for (const int32_t polarity : {0, 1})
            ASSERT_EQ(instance().UpdateCalibrationCoefficients(polarity), S_OK);
        ASSERT_EQ(method.put_SetpointValueForViewContext(method.indexOf("enumLenOfTrans"), 0, 0, 0,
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
        ASSERT_TRUE(
            eventually([&] { return instance().PutControlState(ACQ_Operate) == S_OK; }, 40.0))
            << driverLog();
    }
};
