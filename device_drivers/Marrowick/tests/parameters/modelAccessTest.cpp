// Setpoint, actual value and instrument model access of the data instance
// against the fake method object (the shipped instrument configuration):
// actuals from the last readback block, the parameter arrays, the MS-option
// update as one table of cases, the digitizer and resolution texts, the
// serial number text and the checked conversion of firmware floats.
#include <bit>
#include <cmath>
#include <limits>

#include "configuration/Config_File.h"
#include "configuration/driverStrings.h"
#include "link/firmwareFloat.h"
#include "parameters/modelAccess.h"
#include "privateProfile.h"
#include "safeArray.h"
#include "tests/dataInstanceFixture.h"

namespace modelAccessTest {

namespace {

const std::string kComponentModel = "REG[CONFIGURATION].OBJ[1].NDR[COMPONENTMODEL]";

Variant doubles(std::initializer_list<double> values) {
    SafeArray array = SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()));
    std::copy(values.begin(), values.end(), array.data<double>().begin());
    return Variant(std::move(array));
}

std::vector<double> doublesOf(const Variant& value) {
    if (value.vt() != (VT_ARRAY | VT_R8))
        return {};
    const auto data = value.parray()->data<double>();
    return {data.begin(), data.end()};
}

class ModelAccessTest : public DataInstanceTest {
  protected:
    void start(const std::vector<std::string>& config = {}) {
        std::vector<std::string> lines = config;
        lines.push_back("TraceFile=" + logPath());
        writeConfig(lines);
        driver = &addDriver();
        ASSERT_TRUE(instance().Initialized());
        method = methodObjects.last();
        driver->clear();
    }
    int32_t setpoint(const char* name) const { return method->indexOf(name); }
    int32_t actual(const char* name) const {
        return method->configuration().indexOf(MSParameterKind::Actual, name);
    }
    Variant value(const char* name, int16_t view = 0) const {
        Variant v;
        method->get_SetpointValueForViewContext(setpoint(name), 0, 0, view, &v);
        return v;
    }
    void put(const char* name, const Variant& v) {
        ASSERT_EQ(method->put_SetpointValue(setpoint(name), 0, 0, v), S_OK) << name;
    }
    void setReadback(int32_t word, uint32_t bits) {
        CriticalSectionLock lock(g_csGlobal);
        instance().ControlBlockCopy().at(static_cast<size_t>(kReadbackOffset + word)) = bits;
    }
    std::string configured(const char* key) const {
        char text[256] = {};
        GetPrivateProfileString("ZIRI", key, "", text, sizeof text, configPath().c_str());
        return text;
    }

    FakeDriverObject* driver = nullptr;
    ComPtr<CFakeMethodObject> method;
};

// ------------------------------------------------------------------- actuals

TEST_F(ModelAccessTest, ActualsAnswerTheLastReadbacksInTheirUnits) {
    start();
    setReadback(e_roughVac, std::bit_cast<uint32_t>(2.0f));
    setReadback(e_coronaVol, std::bit_cast<uint32_t>(1.5f));
    setReadback(e_fault_registers, 0xFFFFFFFFu);
    setReadback(e_highVac, std::bit_cast<uint32_t>(4.0f));
    struct Case {
        const char* name;
        int32_t modelClass;
        double expected;
    } cases[] = {
        {"RoughVac", 0, 1.52}, // TOF gauges read in another unit
        {"HighVac", 0, 3.04},     {"RoughVac", 1, 2.0},          {"RoughVac", 2, 2.0},
        {"CoronaVol", 1, 1500.0}, {"FaultReg", 1, 4294967295.0}, // an integer word, unsigned
        {"Turbo3Spd", 1, 0.0},                                   // no block word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " class " + std::to_string(c.modelClass));
        globalEnumMSInstumentType = c.modelClass;
        Variant v;
        ASSERT_EQ(instance().ActualValueFromKeelboard(actual(c.name), &v), S_OK);
        ASSERT_EQ(v.vt(), VT_R8);
        EXPECT_DOUBLE_EQ(v.dblVal(), c.expected);
    }
}

TEST_F(ModelAccessTest, ActualsOutsideTheListAreEmptyAndBeforeDataZero) {
    start();
    int32_t count = 0;
    ASSERT_EQ(method->NumberOfActuals(&count), S_OK);
    for (const int32_t index : {count, -1}) {
        Variant v(5.0);
        EXPECT_EQ(instance().ActualValueFromKeelboard(index, &v), S_OK);
        EXPECT_TRUE(v.isEmpty()) << index;
    }
    Variant v;
    EXPECT_EQ(instance().ActualValueFromKeelboard(actual("RoughVac"), &v), S_OK);
    EXPECT_EQ(v.dblVal(), 0.0);
    // The source the instance holds answers the spray chamber's actual.
    instance().SetIonSourceType(13);
    EXPECT_EQ(instance().ActualValueFromKeelboard(actual("SprayChamType"), &v), S_OK);
    EXPECT_EQ(v.dblVal(), 10.0);
}

// ------------------------------------------------------------- method values

TEST_F(ModelAccessTest, ModifyMethodPutsEverySegmentAScanDependentValueHas) {
    start();
    int32_t ts = 0;
    ASSERT_EQ(method->InsertTimeSegment(1.0, &ts), S_OK);
    ASSERT_EQ(method->AppendScanSegment(0), S_OK);
    const auto puts = [&](const char* name) {
        std::vector<std::string> out;
        for (const std::string& c : method->calls())
            if (c.rfind("IQvlMSSetpoints.46(" + std::to_string(setpoint(name)) + ",", 0) == 0)
                out.push_back(c);
        return out;
    };
    EXPECT_EQ(instance().ModifyMethod(setpoint("VCapES"), Variant(3500.0), -1, -1), S_OK);
    const int32_t vcap = setpoint("VCapES");
    EXPECT_EQ(puts("VCapES"),
              (std::vector<std::string>{cFormat("IQvlMSSetpoints.46(%d,0,0)", vcap),
                                        cFormat("IQvlMSSetpoints.46(%d,0,1)", vcap),
                                        cFormat("IQvlMSSetpoints.46(%d,1,0)", vcap)}));
    // Not scan dependent: scan segment 0 only, whatever was asked.
    EXPECT_EQ(instance().ModifyMethod(setpoint("GasTemp"), Variant(250.0), 1, 1), S_OK);
    EXPECT_EQ(puts("GasTemp"), (std::vector<std::string>{
                                   cFormat("IQvlMSSetpoints.46(%d,1,0)", setpoint("GasTemp"))}));
    method->failSlot(IQvlMSSetpoints::iid, 46, E_ACCESSDENIED);
    EXPECT_EQ(instance().ModifyMethod(setpoint("VCapES"), Variant(3.0), 0, 1), E_ACCESSDENIED);
}

TEST_F(ModelAccessTest, ReadParmsArrayTakesTheElementOfTheTransientLength) {
    start();
    globalNewGenerationFlag = 1;
    put("MassDAC", Variant(7.0));
    put("AcqHoldOffDelayTime", Variant(int32_t{5}));
    put("MassDACArray", doubles({10, 20, 30, 40.5}));
    put("AcqHoldOffDelayTimeArray", doubles({100, 200, 300, 400.9}));
    EXPECT_EQ(instance().ReadParmsArray(3), S_OK);
    EXPECT_EQ(value("MassDAC").dblVal(), 40.5);
    ASSERT_EQ(value("AcqHoldOffDelayTime").vt(), VT_I4) << "a 32-bit scalar gets an integer";
    EXPECT_EQ(value("AcqHoldOffDelayTime").lVal(), 400);

    // Three elements hold no element 3; without the extended models the
    // hold-off pair is left alone.
    globalNewGenerationFlag = 0;
    put("MassDACArray", doubles({1, 2, 3}));
    put("AcqHoldOffDelayTimeArray", doubles({1, 2, 3, 4}));
    EXPECT_EQ(instance().ReadParmsArray(3), S_OK);
    EXPECT_EQ(value("MassDAC").dblVal(), 40.5);
    EXPECT_EQ(value("AcqHoldOffDelayTime").lVal(), 400);
    EXPECT_EQ(instance().ReadParmsArray(-1), S_OK);
    EXPECT_EQ(value("MassDAC").dblVal(), 40.5);
}

TEST_F(ModelAccessTest, WriteParmsArrayFillsACopyOfTheDefaultWhenTheArrayIsEmpty) {
    start();
    method->overrideDefault("MassDACArray", doubles({1, 2, 3}));
    put("enumLenOfTrans", Variant(int16_t{1}));
    put("MassDAC", Variant(123.5));
    EXPECT_EQ(instance().WriteParmsArray(setpoint("MassDAC")), S_OK);
    EXPECT_EQ(doublesOf(value("MassDACArray")), (std::vector<double>{1, 123.5, 3}));

    // An empty array is filled from the scalar by ReadParmsArray too.
    put("MassDACArray", Variant());
    put("MassDAC", Variant(9.0));
    EXPECT_EQ(instance().ReadParmsArray(1), S_OK);
    EXPECT_EQ(doublesOf(value("MassDACArray")), (std::vector<double>{1, 9, 3}));
}

TEST_F(ModelAccessTest, WriteParmsArrayOutsideTheArrayWritesNothing) {
    start();
    put("MassDACArray", doubles({1, 2, 3}));
    put("MassDAC", Variant(50.0));
    for (const int16_t k : {int16_t{3}, int16_t{-1}, int16_t{2000}}) {
        put("enumLenOfTrans", Variant(k));
        const size_t putsBefore =
            method->callCount(cFormat("IQvlMSSetpoints.46(%d,", setpoint("MassDACArray")));
        EXPECT_EQ(instance().WriteParmsArray(setpoint("MassDAC")), S_OK);
        EXPECT_EQ(method->callCount(cFormat("IQvlMSSetpoints.46(%d,", setpoint("MassDACArray"))),
                  putsBefore)
            << k;
    }
    EXPECT_EQ(doublesOf(value("MassDACArray")), (std::vector<double>{1, 2, 3}));
    // The hold-off pair belongs to the extended models only.
    globalNewGenerationFlag = 0;
    put("enumLenOfTrans", Variant(int16_t{0}));
    put("AcqHoldOffDelayTimeArray", doubles({1, 2}));
    EXPECT_EQ(instance().WriteParmsArray(setpoint("AcqHoldOffDelayTime")), S_OK);
    EXPECT_EQ(doublesOf(value("AcqHoldOffDelayTimeArray")), (std::vector<double>{1, 2}));
}

TEST_F(ModelAccessTest, TuneMassRangeIsTheElementOfTheTransientLength) {
    start();
    double minimum = -1;
    double maximum = -1;
    EXPECT_EQ(instance().GetTuneMassRange(&minimum, &maximum), S_OK);
    EXPECT_EQ(minimum, 100.0);
    EXPECT_EQ(maximum, 3200.0);
    put("enumLenOfTrans", Variant(int16_t{7}));
    minimum = maximum = -1;
    EXPECT_EQ(instance().GetTuneMassRange(&minimum, &maximum), E_UNEXPECTED);
    EXPECT_EQ(minimum, -1);
    method->failSetpoint(45, "enumLenOfTrans", E_FAIL);
    EXPECT_EQ(instance().GetTuneMassRange(&minimum, &maximum), E_UNEXPECTED);
    EXPECT_EQ(maximum, -1);
}

TEST_F(ModelAccessTest, CalibrationAccessorsUseTheSelectedPolarity) {
    start();
    MethodValueAccessors& a = instance().Accessors();
    double value = -1;
    EXPECT_TRUE(a.GetCalibrationDoubleByName(Bstr("CoefB"), &value));
    EXPECT_EQ(value, 120.0);
    a.SetPolarity(1);
    EXPECT_TRUE(a.PutPolarityCalibrationDoubleByName(Bstr("CoefA"), 0.5));
    EXPECT_TRUE(a.PutPolarityCalibrationLong(3, 7));
    a.SetPolarity(0);
    EXPECT_TRUE(a.GetPolarityCalibrationDoubleByName(Bstr("CoefA"), &value));
    EXPECT_EQ(value, 0.000689655172413793) << "positive keeps the default";
    a.SetPolarity(1);
    EXPECT_TRUE(a.GetPolarityCalibrationDoubleByName(Bstr("CoefA"), &value));
    EXPECT_EQ(value, 0.5);
    EXPECT_TRUE(a.GetPolarityCalibrationDouble(3, &value));
    EXPECT_EQ(value, 7.0);

    std::vector<double> coefficients{42};
    EXPECT_FALSE(a.GetPolarityCalibrationArrayByName(Bstr("CoefA"), &coefficients));
    EXPECT_EQ(coefficients, std::vector<double>{42}) << "a scalar is no array";
    int32_t index = 0;
    ASSERT_EQ(method->CalibrationIndex(Bstr("CoefA_Array"), &index), S_OK);
    ASSERT_EQ(method->PutCalibrationValue(index, 1, doubles({1.5, 2.5})), S_OK);
    EXPECT_TRUE(a.GetPolarityCalibrationArrayByName(Bstr("CoefA_Array"), &coefficients));
    EXPECT_EQ(coefficients, (std::vector<double>{1.5, 2.5}));

    // A failing call answers false and leaves the value.
    value = -3;
    EXPECT_FALSE(a.GetPolarityCalibrationDoubleByName(Bstr("NoSuchValue"), &value));
    method->failSlot(IQvlMSCalibrations::iid, 15, E_FAIL);
    EXPECT_FALSE(a.GetPolarityCalibrationDouble(3, &value));
    EXPECT_EQ(value, -3);
    double element = -3;
    EXPECT_FALSE(a.GetSetpointArrayElement(setpoint("MinRangeTuneEx"), 3, &element));
    EXPECT_FALSE(a.GetSetpointArrayElement(setpoint("numPts"), 0, &element)) << "no array";
    EXPECT_TRUE(a.GetSetpointArrayElement(setpoint("MaxRangeTuneEx"), 0, &element));
    EXPECT_EQ(element, 1700.0);
}

// ------------------------------------------------------- digitizer, resolution

TEST_F(ModelAccessTest, DigitizerDescriptionFollowsRateGainAndResolution) {
    start();
    struct Case {
        int16_t saveDelta;
        int16_t gainChannel;    // -1: cannot be read
        int32_t highResolution; // -1: cannot be read
        int32_t newGeneration;
        const char* text;
        int32_t mode;
    } cases[] = {
        {2, 0, 0, 1, "2 GHz, ExtMass", 1},
        {2, 0, 0, 0, "2 GHz, Disabled", 1},
        {2, 1, 0, 0, "2 GHz, HiGain", 2},
        {2, 2, 0, 0, "2 GHz, LoGain", 2},
        {2, 3, 0, 0, "2 GHz, Ext Dyn Range", 4},
        {3, 0, 1, 0, "4 GHz, HiRes", 8},
        {3, 0, 0, 0, "4 GHz", 8},
        {1, 1, 1, 1, "1 GHz", 1},
        {4, 1, 1, 1, "1 GHz", 1},
        // From here on a setpoint stays unreadable once it failed.
        {2, -1, 0, 0, "2 GHz, Disabled", 1},
        {2, -1, 0, 1, "2 GHz, ExtMass", 1},
        {3, -1, -1, 0, "4 GHz", 8},
        {1, -1, -1, 0, "1 GHz", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.gainChannel < 0)
            method->failSetpoint(45, "GainChannel", E_FAIL);
        if (c.highResolution < 0)
            method->failSetpoint(45, "HighResolutionEnabled", E_FAIL);
        put("SaveDelta", Variant(c.saveDelta));
        if (c.gainChannel >= 0)
            put("GainChannel", Variant(c.gainChannel));
        if (c.highResolution >= 0)
            put("HighResolutionEnabled", Variant::fromBool(c.highResolution > 0));
        globalNewGenerationFlag = c.newGeneration;
        Bstr text;
        EXPECT_EQ(instance().GetDigitizerModeDescription(&text), c.mode);
        EXPECT_EQ(text.str(), c.text);
    }
}

TEST_F(ModelAccessTest, NominalResolutionDependsOnOptionSlicerAndResolutionMode) {
    start();
    instance().SetFrameworkInstrumentClass(1);
    struct Case {
        int32_t reported; // readback word 109
        double slicer;
        int32_t highResolution; // -1: cannot be read
        int32_t newGeneration;  // after the update
        double expected;
    } cases[] = {
        {40, 3, 1, 1, 32000},
        {40, 3, 0, 1, 26000},
        {40, 4, 1, 1, 40000},
        {40, 9, 0, 1, 30000},
        {50, 3, 1, 1, 32000},
        {27, 3, 1, 0, 20000},
        {27, 3, 0, 0, 14000},
        {27, 3, 1, 1, 40000},
        {27, 3, 0, 1, 30000},
        // Unreadable from here on: the high-resolution value.
        {27, 3, -1, 0, 20000},
        {40, 3, -1, 1, 32000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.reported) + " slicer " + std::to_string(c.slicer));
        instance().UpdateMSFlavors(c.reported, 1);
        globalNewGenerationFlag = c.newGeneration;
        put("SlicerPositionTune", Variant(c.slicer));
        if (c.highResolution < 0)
            method->failSetpoint(45, "HighResolutionEnabled", E_FAIL);
        else
            put("HighResolutionEnabled", Variant::fromBool(c.highResolution > 0));
        EXPECT_EQ(instance().GetNominalMassResolution(), c.expected);
    }
}

TEST_F(ModelAccessTest, MassRangeChangeNotifiesTheFirstInstrumentState) {
    start();
    EXPECT_EQ(instance().NotifyMassRangeChanged(), S_OK);
    const auto notified = driver->notificationsAt("REG[ACTUAL].OBJ[1].NDR[INSTRUMENTSTATE1]");
    ASSERT_EQ(notified.size(), 1u);
    EXPECT_EQ(notified[0].value.bstrVal().str(), "Standard (3200)");
}

// ------------------------------------------------------------- MS options

struct FlavorCase {
    const char* name;
    std::vector<std::string> config; // lines of [ZIRI]
    int32_t frameworkClass;
    int32_t modelClassBefore;
    int32_t reported; // readback word 109 (added to 4416)
    // After:
    int32_t storedId;
    const char* model;
    int32_t modelClass;
    int32_t newGeneration;
    int32_t report;         // the error id reported and listed, 0 none
    const char* logCaption; // the operator's message in the log, null none
    const char* msOptions;  // the configuration's MSOptions afterwards
    int32_t applied;        // ApplyMSOption calls
};

class MSFlavorsTest : public ModelAccessTest, public ::testing::WithParamInterface<FlavorCase> {};

TEST_P(MSFlavorsTest, FollowsTheOptionTable) {
    const FlavorCase& c = GetParam();
    start(c.config);
    instance().SetFrameworkInstrumentClass(c.frameworkClass);
    globalEnumMSInstumentType = c.modelClassBefore;
    globalNewGenerationFlag = 0;
    const std::string modelBefore = instance().ModelName().str();
    EXPECT_EQ(instance().UpdateMSFlavors(c.reported, 1), S_OK);

    EXPECT_EQ(instance().MSOptionId(), c.storedId);
    EXPECT_EQ(globalModelName().str(), c.model);
    EXPECT_EQ(instance().ModelName().str(), c.model);
    EXPECT_EQ(globalEnumMSInstumentType, c.modelClass);
    EXPECT_EQ(globalNewGenerationFlag, c.newGeneration);
    EXPECT_EQ(instance().ModelError(), c.report != 0);
    EXPECT_TRUE(instance().MSOptionsKnown());
    EXPECT_TRUE(instance().WaitForMSOptions(0));
    if (c.report) {
        EXPECT_EQ(reportsOf(*driver, c.report), 1u) << "the report reaches the host";
        const auto strings = instance().ErrorStrings();
        ASSERT_EQ(strings.size(), 1u);
        EXPECT_EQ(strings[0].m_nResourceId, c.report);
        EXPECT_EQ(strings[0].m_nPriority, 900);
        EXPECT_EQ(strings[0].m_bErrorState, 1);
    } else {
        EXPECT_TRUE(driver->reports().empty());
        EXPECT_TRUE(instance().ErrorStrings().empty());
    }
    const std::string log = logText();
    for (const char* caption : {"Error: ", "Device Error: "}) {
        const bool expected = c.logCaption && std::string(c.logCaption) + ": " == caption;
        EXPECT_EQ(log.find(std::string("\n") + caption) != std::string::npos ||
                      log.rfind(caption, 0) == 0,
                  expected)
            << caption << "\n"
            << log;
    }
    EXPECT_EQ(configured("MSOptions"), c.msOptions);
    EXPECT_EQ(method->callCount("IQvlMSGeneral.12"), static_cast<size_t>(c.applied));
    const auto models = driver->notificationsAt(kComponentModel);
    EXPECT_EQ(configured("Model"), c.model);
    ASSERT_EQ(models.size(), modelBefore == c.model ? 0u : 1u);
    if (!models.empty()) {
        EXPECT_EQ(models[0].value.bstrVal().str(), c.model);
    }
}

const std::string kOverride = "MSOptionsOverride=1";

// Columns: name; [ZIRI] lines; framework class, model class before; word 109;
// then stored id, model, model class, extended flag, reported error, the
// operator's message in the log, MSOptions afterwards, ApplyMSOption calls.
// clang-format off
const FlavorCase kFlavorCases[] = {
    {"Qtof4805AExpected", {}, 1, 1, 29, 4445, "R4805A", 1, 1, 0, nullptr, "MSOptions_ZIDA_4805A", 1},
    {"Qtof4805AWhereTheFrameworkHasATof", {}, 0, 1, 29, 4445, "R4805A", 1, 1, 20491, "Device Error", "MSOptions_ZIDA_4805A", 1},
    {"Qtof4807AOfTheHealthyInstrument", {}, 1, 1, 40, 4456, "R4807A", 1, 1, 0, nullptr, "MSOptions_ZIDA_4807A", 1},
    {"UnsupportedAlreadyStored", {}, 1, 1, 0, 4416, "", 1, 0, 20492, "Error", "", 0},
    {"UnsupportedAfterAnother", {"MSOptions=MSOptions_ZIDA_4807A", "Model=R4807A"}, 1, 1, 0, 4416, "R4807A", 1, 0, 20492, "Error", "MSOptions_Unsupported", 1},
    {"AnIdWithoutAName", {}, 1, 1, 5, 4421, "", 1, 0, 20492, nullptr, "", 0},
    {"NegativeValueHasNoName", {}, 1, 1, -7, 4409, "", 1, 0, 20492, nullptr, "", 0},
    {"OneGigahertzTofIsSupportedInPart", {}, 0, 0, 2, 4418, "R4701A", 0, 0, 20493, nullptr, "MSOptions_TOF_KB4_1GHz", 1},
    {"SecondFamilyTofWhereTheFrameworkHasATof", {}, 0, 0, 32, 4448, "R4704A", 2, 0, 0, nullptr, "MSOptions_TOF_4704A", 1},
    {"ExtendedTof", {}, -1, 2, 35, 4451, "R4705A", 2, 1, 0, nullptr, "MSOptions_TOF_4705A", 1},
    {"ForcedWhenNothingIsKnownYet", {}, -1, -1, 40, 4456, "R4807A", 1, 1, 20492, nullptr, "MSOptions_ZIDA_4807A", 1},
    {"ClassDiffersFromTheModelClassBefore", {}, -1, 0, 40, 4456, "R4807A", 1, 1, 20491, nullptr, "MSOptions_ZIDA_4807A", 1},
    {"OverrideWins", {kOverride, "MSOptions=MSOptions_TOF_4704A"}, 0, 0, 40, 4448, "R4704A", 2, 0, 0, nullptr, "MSOptions_TOF_4704A", 0},
    {"OverrideNeedsTheExactName", {kOverride, "MSOptions=msoptions_tof_4704a"}, 1, 1, 40, 4456, "R4807A", 1, 1, 0, nullptr, "MSOptions_ZIDA_4807A", 1},
    {"OverrideOffUsesTheReport", {"MSOptions=MSOptions_TOF_4704A"}, 1, 1, 40, 4456, "R4807A", 1, 1, 0, nullptr, "MSOptions_ZIDA_4807A", 1},
    {"AValueBeyondTheIntegerRange", {}, 1, 1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), "", 1, 0, 20492, nullptr, "", 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Options, MSFlavorsTest, ::testing::ValuesIn(kFlavorCases),
                         [](const ::testing::TestParamInfo<FlavorCase>& p) {
                             return std::string(p.param.name);
                         });

TEST_F(ModelAccessTest, ASecondReportOfTheSameOptionWritesNothingButSetsTheModelAgain) {
    start();
    instance().SetFrameworkInstrumentClass(1);
    ASSERT_EQ(instance().UpdateMSFlavors(40, 1), S_OK);
    ASSERT_TRUE(instance().WaitForMSOptions(0));
    std::filesystem::remove(configPath());
    setGlobalModelName(Bstr("R4801A"));
    globalEnumMSInstumentType = 1;
    globalNewGenerationFlag = 0;
    driver->clear();
    EXPECT_EQ(instance().UpdateMSFlavors(40, 1), S_OK);
    EXPECT_FALSE(std::filesystem::exists(configPath()));
    EXPECT_EQ(method->callCount("IQvlMSGeneral.12"), 1u);
    EXPECT_EQ(globalModelName().str(), "R4807A");
    EXPECT_EQ(globalNewGenerationFlag, 1);
    EXPECT_TRUE(instance().WaitForMSOptions(0));
    EXPECT_TRUE(driver->notificationsAt(kComponentModel).empty());
    // The host's own id, without the base, is the same option.
    EXPECT_EQ(instance().UpdateMSFlavors(4456, 0), S_OK);
    EXPECT_EQ(instance().MSOptionId(), 4456);
}

// A fresh settings file names no model, so the start-up builds the plain
// Q-TOF's rows; the first report of an extended model (the R4807A) brings
// its hexapole rows into the block words from then on, not from the next
// start. The table a pass took before stays readable.
TEST_F(ModelAccessTest, TheFirstReportOfAnExtendedModelTakesItsBlockWordsAtOnce) {
    globalEnumMSInstumentType = 1;
    globalNewGenerationFlag = 0;
    start();
    instance().SetFrameworkInstrumentClass(1);
    const CParameterKeelboardTable* before = instance().ParameterTable();
    ASSERT_NE(before, nullptr);
    EXPECT_FALSE(before->ExtendedQTofNames());
    const auto wordOf = [&](const CParameterKeelboardTable& table, const char* name) {
        int32_t word = -1;
        return table.FromParameterIndexToKeelboardIndex(setpoint(name), ScanTimeParameters,
                                                        &word) == S_OK
                   ? word
                   : -1;
    };
    EXPECT_EQ(wordOf(*before, "OctDC2"), 233);
    EXPECT_EQ(wordOf(*before, "Hex3DC"), -1);

    ASSERT_EQ(instance().UpdateMSFlavors(40, 1), S_OK); // R4807A
    const CParameterKeelboardTable* after = instance().ParameterTable();
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(after->ExtendedQTofNames());
    for (const auto& [name, word] :
         std::vector<std::pair<const char*, int32_t>>{{"Hex2RF", 42},
                                                      {"Hex2DC", 233},
                                                      {"Hex2DV", 257},
                                                      {"Hex3DC", 265},
                                                      {"ExtractorDC", 333}})
        EXPECT_EQ(wordOf(*after, name), word) << name;
    EXPECT_EQ(wordOf(*after, "OctDC2"), -1);
    // The spectra's metadata names the hexapoles where the tunes look for them.
    Variant labels;
    ASSERT_EQ(instance().MetadataDescription(&labels), S_OK);
    const auto texts = labels.parray()->data<Bstr>();
    EXPECT_NE(
        std::find_if(texts.begin(), texts.end(),
                     [](const Bstr& t) { return t.str().find("Hex3DC") != std::string::npos; }),
        texts.end());
    EXPECT_EQ(wordOf(*before, "OctDC2"), 233); // the old table still whole
    EXPECT_EQ(configured("Model"), "R4807A");

    // The same model again builds nothing new.
    ASSERT_EQ(instance().UpdateMSFlavors(40, 1), S_OK);
    EXPECT_EQ(instance().ParameterTable(), after);
}

TEST_F(ModelAccessTest, TheApplyResultIsTheUpdatesResult) {
    start();
    instance().SetFrameworkInstrumentClass(1);
    method->failSlot(IQvlMSGeneral::iid, 12, E_ACCESSDENIED);
    EXPECT_EQ(instance().UpdateMSFlavors(40, 1), E_ACCESSDENIED);
    EXPECT_EQ(globalModelName().str(), "R4807A");
}

TEST(MSOptions, TheConfiguredOptionIsTheExactName) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "Instr" / "default");
    ASSERT_TRUE(
        g_ConfigFile.Init((folder.path().string() + kConfigFolder).c_str(), kConfigFileName));
    struct Case {
        const char* text; // null: no key
        bool known;
        int32_t id;
    } cases[] = {
        {"MSOptions_ZIDA_4807A", true, 4456},
        {"MSOptions_Unsupported", true, 4416},
        {"MSOptions_ZIDA_4808A", true, 4466},
        {"msoptions_zida_4807a", false, -5},
        {"MSOptions_ZIDA_4807A ;x", false, -5},
        {"MSOptions_Nothing", false, -5},
        {nullptr, false, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        std::ofstream(g_ConfigFile.Path())
            << "[ZIRI]\r\n"
            << (c.text ? std::string("MSOptions=") + c.text : "") << "\r\n";
        int32_t id = -5;
        EXPECT_EQ(GetConfiguredMSOption(&id), c.known);
        EXPECT_EQ(id, c.id);
    }
    g_ConfigFile.Init(nullptr, nullptr);
    for (int32_t id = kMSOptionsFirstId; id <= kMSOptionsLastId; ++id)
        EXPECT_EQ(driverString(id).isNull(), msOptionName(id) == nullptr) << id;
    EXPECT_EQ(driverString(4456).str(), "MSOptions_ZIDA_4807A");
}

// ------------------------------------------------------------ small texts

TEST(SerialNumber, PackedCharactersAndTheNumberMakeTheText) {
    const auto packed = [](char c0, char c1, char c2, char c3) {
        return static_cast<uint32_t>(static_cast<unsigned char>(c0)) |
               static_cast<uint32_t>(static_cast<unsigned char>(c1)) << 8 |
               static_cast<uint32_t>(static_cast<unsigned char>(c2)) << 16 |
               static_cast<uint32_t>(static_cast<unsigned char>(c3)) << 24;
    };
    struct Case {
        uint32_t characters;
        int32_t number;
        const char* text;
    } cases[] = {
        {packed('C', 'N', 'A', 'B'), (4 << 16) + 42, "CN0004AB42"},
        {packed('U', 'S', 'X', 'Y'), (2011 << 16) + 7, "US2011XY07"},
        {0, 1234, "US00001234"},
        {packed(0, 'N', 'A', 'B'), 99999999, "US99999999"},
        {packed('D', 'E', 'F', 'G'), static_cast<int32_t>(0xFFFFFFFFu), "DE65535FG65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatSerialNumber(c.characters, c.number), c.text);
}

TEST(CheckedConversions, FirmwareFloatsBecomeDefinedIntegers) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr int32_t max = std::numeric_limits<int32_t>::max();
    constexpr int32_t min = std::numeric_limits<int32_t>::min();
    struct Case {
        float value;
        int32_t expected;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), -9},
        {-std::numeric_limits<float>::quiet_NaN(), -9},
        {inf, max},
        {-inf, min},
        {2147483648.0f, max},
        {1e20f, max},
        {-2147483648.0f, min},
        {-1e20f, min},
        {2147483520.0f, 2147483520}, // the largest float below 2^31
        {40.0f, 40},
        {3.9f, 3},
        {-3.9f, -3},
        {-0.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firmwareFloatToInt(c.value, -9), c.expected) << c.value;
}

} // namespace

} // namespace modelAccessTest
