// The framework's instrument operations on the driver object over the real
// data instance and method object: initialisation with and without the
// framework's signal buffer service, the IO items, the extended commands
// that set the calibrant and divert valves, the setpoint verification, the
// setpoint load with the configuration's control state, and the codes that
// do nothing.
#include <memory>

#include "CallRecord.h"
#include "RecordingSignalBuffer.h"
#include "tests/driverOperationsFixture.h"

namespace {

constexpr int32_t kNotVerified = 134217728;

class InstrumentOperationsTest : public DriverOperationsTest {
  protected:
    HRESULT loadSetpoints(const ComPtr<IQvlMSSp>& method, Variant third, int32_t* code) {
        Variant first = objectArgument(method);
        Variant second;
        return operation(3, &first, &second, &third, code);
    }
    HRESULT extendedCommand(int32_t command) {
        Variant first(command);
        int32_t code = -1;
        const HRESULT hr = operation(22, &first, nullptr, nullptr, &code);
        EXPECT_EQ(code, 0);
        return hr;
    }
};

TEST_F(InstrumentOperationsTest, InitWithoutAServiceServesAnOfflineEditorAndStillAnswers) {
    Variant first;
    Variant second(Bstr("left by the caller"));
    Variant third(3.5);
    Variant fourth;
    int32_t code = -1;
    ASSERT_EQ(component->DoOperation(Bstr("any"), 0, &first, &second, &third, &fourth, &code),
              S_OK);
    EXPECT_EQ(code, 0);
    int32_t offline = 0;
    ASSERT_EQ(control->IsDDInOfflineMethodEditorMode(&offline), S_OK);
    EXPECT_EQ(offline, 1);
    ASSERT_EQ(second.vt(), VT_I4);
    EXPECT_NE(second.lVal(), 0);
    ASSERT_EQ(third.vt(), VT_BSTR);
    EXPECT_EQ(third.bstrVal().str(), "US00-00-00-00");
    ASSERT_EQ(fourth.vt(), VT_BSTR);
    EXPECT_EQ(fourth.bstrVal().str(), "RTof");
    // No bridge: the real-time switch has nothing to reach.
    int32_t rtp = -1;
    EXPECT_EQ(control->get_EnableRTP(&rtp), S_FALSE);
    EXPECT_EQ(rtp, 0);
}

TEST_F(InstrumentOperationsTest, InitTwiceWithTheServiceMakesTheBridgeOnce) {
    auto record = std::make_shared<CallRecord>();
    int made = 0;
    instance().SetSignalBufferFactory([&](IQvlMSSetpoints*, IUnknown* service, CSampleChromData*) {
        EXPECT_EQ(service, static_cast<IUnknown*>(static_cast<IBrolNotifySink*>(host.get())));
        ++made;
        return std::make_unique<RecordingSignalBuffer>(record);
    });
    Variant service(ComPtr<IUnknown>(static_cast<IBrolNotifySink*>(host.get())));
    Variant offlineFirst;
    int32_t code = -1;
    ASSERT_EQ(operation(0, &offlineFirst, nullptr, nullptr, &code), S_OK);
    for (int i = 0; i < 2; ++i) {
        Variant second;
        ASSERT_EQ(operation(0, &service, &second, nullptr, &code), S_OK) << i;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(second.vt(), VT_I4);
    }
    EXPECT_EQ(made, 1);
    int32_t offline = 1;
    control->IsDDInOfflineMethodEditorMode(&offline);
    EXPECT_EQ(offline, 0);
    // The real-time switch now reaches the bridge.
    ASSERT_EQ(control->put_EnableRTP(0), S_OK);
    int32_t rtp = -1;
    ASSERT_EQ(control->get_EnableRTP(&rtp), S_OK);
    EXPECT_EQ(rtp, 0);
    EXPECT_EQ(record->count("EnableRTP"), 1u);
}

TEST_F(InstrumentOperationsTest, IOItemsCheckTheirArguments) {
    int32_t item4711 = 4711;
    struct Case {
        const char* what;
        Variant item;
        Variant first;
        Variant third;
        HRESULT expected;
    };
    const Case cases[] = {
        {"601 without a table", Variant(int32_t{601}), Variant(), Variant(), E_INVALIDARG},
        {"601 with an unknown", Variant(int32_t{601}),
         Variant(ComPtr<IUnknown>(static_cast<IBrolNotifySink*>(host.get()))), Variant(),
         E_POINTER},
        {"601 with a number", Variant(int32_t{601}), Variant(int32_t{1}), Variant(), E_POINTER},
        {"20000 with a number", Variant(int32_t{20000}), Variant(), Variant(int32_t{7}),
         E_UNEXPECTED},
        {"20000 without a path", Variant(int32_t{20000}), Variant(), Variant(), E_UNEXPECTED},
        {"20000 with a path", Variant(int32_t{20000}), Variant(), Variant("D:\\Data\\run1.d"),
         S_OK},
        {"20001 with a short", Variant(int32_t{20001}), Variant(), Variant(int16_t{1}), S_OK},
        {"20002 with a long", Variant(int32_t{20002}), Variant(), Variant(int32_t{1}),
         E_UNEXPECTED},
        {"4711", Variant(int32_t{4711}), Variant(), Variant(), E_NOTIMPL},
        {"4711 by reference", Variant::byRef(VT_I4, &item4711), Variant(), Variant(), E_NOTIMPL},
        {"an item as text", Variant("601"), Variant(), Variant(), E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        Variant first = c.first;
        Variant item = c.item;
        Variant third = c.third;
        int32_t code = -1;
        EXPECT_EQ(operation(13, &first, &item, &third, &code), c.expected) << c.what;
        EXPECT_EQ(code, c.expected) << c.what;
    }
}

TEST_F(InstrumentOperationsTest, CalibrantCommandsSetTheValvesInEverySegment) {
    int32_t added = 0;
    ASSERT_EQ(setpoints->InsertTimeSegment(2.0, &added), S_OK);
    ASSERT_EQ(setpoints->AppendScanSegment(added), S_OK);
    instance().SetCalibrateSolution(1);
    const auto everywhere = [&](const char* name, double expected) {
        for (const auto& [ts, ss] : {std::pair{0, 0}, {1, 0}, {1, 1}})
            EXPECT_EQ(valueOf(name, ts, ss), expected) << name << " " << ts << "," << ss;
    };
    ASSERT_EQ(extendedCommand(1026), S_OK);
    everywhere("CDS", 2.0);
    everywhere("DivertValve", 0.0);
    int32_t selection = -1;
    ASSERT_EQ(instance().GetCalibrateSolution(&selection), S_OK);
    EXPECT_EQ(selection, 1); // 1026 leaves the calibrant selection alone

    ASSERT_EQ(extendedCommand(1015), S_OK);
    everywhere("CDS", 0.0);
    everywhere("DivertValve", 1.0);
    ASSERT_EQ(instance().GetCalibrateSolution(&selection), S_OK);
    EXPECT_EQ(selection, 0);

    // A command that is no number ends the call with the conversion's error.
    Variant text("calibrate");
    int32_t code = -1;
    EXPECT_TRUE(FAILED(operation(22, &text, nullptr, nullptr, &code)));
    // Unknown and missing commands do nothing.
    EXPECT_EQ(extendedCommand(4711), S_OK);
    EXPECT_EQ(operation(22, nullptr, nullptr, nullptr, &code), S_OK);
}

TEST_F(InstrumentOperationsTest, VerificationChecksSprayChamberThenFastPolarity) {
    ComPtr<IQvlMSSp> method = callerMethod();
    const ComPtr<IQvlMSSetpoints> caller = as<IQvlMSSetpoints>(ComPtr<IUnknown>(method.get()));
    Variant chamber;
    ASSERT_EQ(caller->get_SetpointValue(index("SprayChamType"), 0, 0, &chamber), S_OK);
    ASSERT_EQ(chamber.vt(), VT_I2);
    const int32_t matching = CDataInstance::GetFWSprayChamType(chamber.iVal());
    const std::string invalid = instance().MessageText(8448).value();
    const std::string mismatch = instance().MessageText(8595).value();

    struct Case {
        const char* what;
        int32_t configuredSource;
        int32_t instrumentFastPolarity;
        int32_t expectedCode;
        std::string expectedText; // empty: the second argument is left alone
    };
    const Case cases[] = {
        {"another source", matching == 1 ? 2 : 1, 1, kNotVerified, invalid},
        {"source and polarity agree", matching, 0, 0, ""},
        {"the instrument switches polarity", matching, 1, kNotVerified, mismatch},
    };
    for (const Case& c : cases) {
        instance().SetIonSourceType(c.configuredSource);
        instance().SetTuneFastPolarity(c.instrumentFastPolarity);
        Variant first = objectArgument(method);
        Variant second;
        int32_t code = -1;
        EXPECT_EQ(operation(27, &first, &second, nullptr, &code), S_OK) << c.what;
        EXPECT_EQ(code, c.expectedCode) << c.what;
        if (c.expectedText.empty()) {
            EXPECT_TRUE(second.isEmpty()) << c.what;
        } else {
            ASSERT_EQ(second.vt(), VT_BSTR) << c.what;
            EXPECT_EQ(second.bstrVal().str(), c.expectedText) << c.what;
        }
    }
    Variant notAnObject(int32_t{5});
    int32_t code = -1;
    EXPECT_EQ(operation(27, &notAnObject, nullptr, nullptr, &code), E_POINTER);
    EXPECT_EQ(code, kNotVerified);
}

TEST_F(InstrumentOperationsTest, FirstSetpointLoadAppliesTheConfiguredControlStateOnce) {
    // The driver is restarted on a configuration that asks for a vent.
    control.reset();
    component.reset();
    setpoints.reset();
    driver.reset();
    folders.writeConfig({"ControlState=8"});
    startDriver();
    ComPtr<IQvlMSSp> method = callerMethod();
    int32_t code = -1;
    ASSERT_EQ(loadSetpoints(method, Variant(int16_t{0}), &code), S_OK);
    EXPECT_EQ(code, S_OK);
    EXPECT_EQ(instance().VentPumpRequest(), 1);
    EXPECT_FALSE(instance().SetpointsDirty());
    EXPECT_EQ(exchanges(), 1u);

    ASSERT_EQ(control->put_ControlState(ACQ_Standby), S_OK);
    ASSERT_EQ(instance().VentPumpRequest(), 0);
    ASSERT_EQ(loadSetpoints(method, Variant::fromBool(true), &code), S_OK);
    EXPECT_EQ(instance().VentPumpRequest(), 0);
    EXPECT_TRUE(instance().SetpointsDirty());
    EXPECT_EQ(exchanges(), 2u);
}

TEST_F(InstrumentOperationsTest, AnOfflineEditorsSetpointLoadLeavesTheControlStateAlone) {
    control.reset();
    component.reset();
    setpoints.reset();
    driver.reset();
    folders.writeConfig({"ControlState=8"});
    startDriver();
    Variant none;
    int32_t code = -1;
    ASSERT_EQ(operation(0, &none, nullptr, nullptr, &code), S_OK);
    ASSERT_EQ(loadSetpoints(callerMethod(), Variant(), &code), S_OK);
    EXPECT_EQ(instance().VentPumpRequest(), 0);
    EXPECT_FALSE(instance().FirstLoad());
}

TEST_F(InstrumentOperationsTest, SetpointLoadAndSaveCopyTheMethodBothWays) {
    ComPtr<IQvlMSSp> method = callerMethod();
    const ComPtr<IQvlMSSetpoints> caller = as<IQvlMSSetpoints>(ComPtr<IUnknown>(method.get()));
    const int32_t flow = index("SheathGasFlow");
    ASSERT_EQ(caller->put_SetpointValue(flow, 0, 0, Variant(6.0)), S_OK);
    int32_t code = -1;
    ASSERT_EQ(loadSetpoints(method, Variant(), &code), S_OK);
    EXPECT_EQ(valueOf("SheathGasFlow"), 6.0);
    EXPECT_TRUE(instance().SetpointsDirty()); // an empty third argument leaves it

    ASSERT_EQ(setpoints->put_SetpointValue(flow, 0, 0, Variant(4.0)), S_OK);
    Variant first = objectArgument(method);
    ASSERT_EQ(operation(5, &first, nullptr, nullptr, &code), S_OK);
    EXPECT_EQ(code, S_OK);
    EXPECT_EQ(number(*caller, flow, 0, 0), 4.0);

    // Without an object neither copy happens.
    Variant none;
    EXPECT_EQ(operation(5, &none, nullptr, nullptr, &code), E_POINTER);
    EXPECT_EQ(code, E_POINTER);
    EXPECT_EQ(operation(3, &none, nullptr, nullptr, &code), E_POINTER);
    EXPECT_EQ(exchanges(), 1u);
}

TEST_F(InstrumentOperationsTest, CodesWithoutAnEffectOfTheirOwnAnswerSOkAndZero) {
    for (const int32_t operationCode : {4, 6, 7, 8, 14, 15, 21, 23, 24, 25, 26, 28, 99}) {
        int32_t code = -1;
        EXPECT_EQ(operation(operationCode, nullptr, nullptr, nullptr, &code), S_OK)
            << operationCode;
        EXPECT_EQ(code, 0) << operationCode;
    }
    EXPECT_EQ(operation(4, nullptr, nullptr, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(component->Reserved9(), S_OK);
    EXPECT_EQ(component->Reserved10(1, 2, 3, 4, 5), S_OK);
    EXPECT_EQ(component->Abort(), S_OK);
}

} // namespace
