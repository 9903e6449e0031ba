// The method's values of a time segment as the parameter atom's block:
// golden words of the fake method object's values per case, the results
// that send nothing, and the ion-source helpers.
#include <bit>
#include <functional>
#include <utility>
#include <variant>

#include "parameters/setpointDefinitions.h"
#include "tests/dataInstanceFixture.h"

namespace parameterAtomTest {

namespace {

// A calibration for the cases: 100 m/z at 8000.5 ns, 1700 m/z at 30001.2 ns,
// linear between and beyond.
HRESULT caseMassToTime(int32_t, double mz, double* timeNs) {
    *timeNs = 8000.5 + (mz - 100.0) * (30001.2 - 8000.5) / 1600.0;
    return S_OK;
}

using Expected = std::variant<float, int32_t>;

struct AtomCase {
    const char* name;
    std::function<void(CFakeMethodObject&, CDataInstance&)> setup;
    int32_t timeSegment = 0;
    HRESULT result = S_OK;
    std::vector<std::pair<int32_t, Expected>> words;
    const char* reported = nullptr; // an id the driver log must show
};

class ParameterAtomTest : public DataInstanceTest {
  protected:
    void SetUp() override {
        writeConfig({"TraceFile=" + logPath()});
        driver = &addDriver();
        ASSERT_EQ(driver->addResult(), S_OK);
        method = methodObjects.last();
        ASSERT_TRUE(method);
        instance().SetMassToTime(caseMassToTime);
        instance().States().SetControlBit(kControlOperating, 1);
        put("enumLenOfTrans", Variant(int16_t{0})); // 100 to 1700 m/z
    }
    void put(const char* name, const Variant& value, int32_t ts = 0, int32_t ss = 0,
             int16_t view = 0) {
        ASSERT_EQ(
            method->put_SetpointValueForViewContext(method->indexOf(name), ts, ss, view, value),
            S_OK)
            << name;
    }
    static float floatWord(const std::vector<uint32_t>& atom, int32_t word) {
        return std::bit_cast<float>(atom.at(kParmSetpointWord + word));
    }
    static int32_t intWord(const std::vector<uint32_t>& atom, int32_t word) {
        return static_cast<int32_t>(atom.at(kParmSetpointWord + word));
    }

    FakeDriverObject* driver = nullptr;
    ComPtr<CFakeMethodObject> method;
};

void putIn(CFakeMethodObject& m, const char* name, const Variant& value, int32_t ts = 0,
           int32_t ss = 0, int16_t view = 0) {
    EXPECT_EQ(m.put_SetpointValueForViewContext(m.indexOf(name), ts, ss, view, value), S_OK)
        << name;
}

TEST_F(ParameterAtomTest, GoldenBlockWordsOfTheFakeMethod) {
    const AtomCase cases[] = {
        {"the 100 to 1700 m/z range at 1 ns",
         [](CFakeMethodObject& m, CDataInstance&) { putIn(m, "GasTemp", Variant(250.0)); },
         0,
         S_OK,
         {{361, 8000},
          {369, 22000},
          {55, 1},
          {64, 1},
          {27, 250.0f},
          {73, 4000.0f},
          {72, 1.0f},
          {12, 0.0f},
          {26, 18.0f}}},
        {"StandingBy: gas temperature 300 and capillaries 0",
         [](CFakeMethodObject& m, CDataInstance& d) {
             putIn(m, "GasTemp", Variant(250.0));
             d.States().SetControlBit(kControlStandingBy, 1);
         },
         0,
         S_OK,
         {{27, 300.0f}, {73, 0.0f}}},
        {"SaveDelta 3 with GainChannel 3 sends nothing",
         [](CFakeMethodObject& m, CDataInstance&) {
             putIn(m, "SaveDelta", Variant(int16_t{3}));
             putIn(m, "GainChannel", Variant(int16_t{3}));
         },
         0,
         S_FALSE,
         {}},
        // The MS scan's transients are the parameter of its sampling rate.
        {"SaveDelta 2: the MS scan's transients are numTrans2GHz's",
         [](CFakeMethodObject& m, CDataInstance&) {
             putIn(m, "SaveDelta", Variant(int16_t{2}));
             putIn(m, "numTrans", Variant(100.0));
             putIn(m, "numTrans2GHz", Variant(222.0));
         },
         0,
         S_OK,
         {{17, 222.0f}}},
        {"SaveDelta 3: the MS scan's transients are numTrans4GHz's",
         [](CFakeMethodObject& m, CDataInstance&) {
             putIn(m, "SaveDelta", Variant(int16_t{3}));
             putIn(m, "numTrans", Variant(100.0));
             putIn(m, "numTrans4GHz", Variant(252.0));
         },
         0,
         S_OK,
         {{72, 4.0f}, {17, 252.0f}}},
        {"SaveDelta 4 is 10 samples per ns and 0.1 ns points",
         [](CFakeMethodObject& m, CDataInstance&) { putIn(m, "SaveDelta", Variant(int16_t{4})); },
         0,
         S_OK,
         {{72, 10.0f}, {369, 220006}, {16, 300012.0f}}},
        {"corona per polarity with an APCI source",
         [](CFakeMethodObject& m, CDataInstance& d) {
             d.SetIonSourceType(1);
             ASSERT_EQ(m.AppendScanSegment(0), S_OK);
             putIn(m, "Polarity", Variant(int16_t{1}), 0, 1);
             putIn(m, "CoronaPositive", Variant(4.0), 0, 0);
             putIn(m, "CoronaNegative", Variant(15.0), 0, 1);
         },
         0,
         S_OK,
         {{121, 4.0f}, {122, 15.0f}, {64, 2}}},
        {"corona is 0 with an electrospray source",
         [](CFakeMethodObject& m, CDataInstance& d) {
             d.SetIonSourceType(0);
             putIn(m, "CoronaPositive", Variant(4.0));
         },
         0,
         S_OK,
         {{121, 0.0f}}},
        {"CCGas 0 clears word 26 whatever CCFlow holds",
         [](CFakeMethodObject& m, CDataInstance&) {
             putIn(m, "CCGas", Variant(int16_t{0}));
             putIn(m, "CCFlow", Variant(40.0));
         },
         0,
         S_OK,
         {{26, 0.0f}}},
        {"an operate request goes into word 12 once",
         [](CFakeMethodObject&, CDataInstance& d) { d.SetOperatePending(true); },
         0,
         S_OK,
         {{12, 1.0f}}},
        {"a multimode source clears the corona of its ESI experiments",
         [](CFakeMethodObject& m, CDataInstance& d) {
             d.SetIonSourceType(3);
             ASSERT_EQ(m.AppendScanSegment(0), S_OK);
             for (int32_t ss = 0; ss < 2; ++ss) {
                 putIn(m, "MultimodeSource", Variant(int16_t{0}), 0, ss);
                 putIn(m, "CoronaPositive", Variant(4.0), 0, ss);
                 putIn(m, "ChargingVolt", Variant(int32_t{1500}), 0, ss);
             }
         },
         0,
         S_OK,
         {{121, 0.0f}, {122, 0.0f}, {105, 1500.0f}, {106, 1500.0f}}},
        {"each experiment's word, and experiment 0 also in the single word",
         [](CFakeMethodObject& m, CDataInstance&) {
             ASSERT_EQ(m.AppendScanSegment(0), S_OK);
             ASSERT_EQ(m.AppendScanSegment(0), S_OK);
             for (int32_t ss = 0; ss < 3; ++ss)
                 putIn(m, "VLiner", Variant(6000.0 + ss), 0, ss);
         },
         0,
         S_OK,
         {{81, 6000.0f}, {82, 6001.0f}, {83, 6002.0f}, {84, 0.0f}, {2, 6000.0f}, {64, 3}}},
        {"a set flag's word is 1, a clear one's 0",
         [](CFakeMethodObject& m, CDataInstance&) {
             putIn(m, "L2RFEnable", Variant::fromBool(true));
             putIn(m, "Lens2RFTableEnabled", Variant::fromBool(true));
             putIn(m, "HighResolutionEnabled", Variant(int16_t{1}));
             putIn(m, "Lens2DCTableEnabled", Variant::fromBool(false));
         },
         0,
         S_OK,
         {{329, 1.0f}, {326, 1.0f}, {70, 1.0f}, {230, 0.0f}}},
        {"a time segment equal to the count sends nothing", {}, 1, S_FALSE, {}},
        {"a negative time segment sends nothing", {}, -1, S_FALSE, {}},
        {"fast polarity in tune: two experiments",
         [](CFakeMethodObject& m, CDataInstance& d) {
             d.SetViewContext(1);
             putIn(m, "FastPolarityTuneEnabled", Variant::fromBool(true), 0, 0, 1);
             putIn(m, "PolarityTune", Variant(int16_t{0}), 0, 0, 1);
         },
         0,
         S_OK,
         {{64, 2}}},
        {"fast polarity settings that disagree in acquisition",
         [](CFakeMethodObject& m, CDataInstance&) {
             putIn(m, "FastPolarityEnabled", Variant::fromBool(true));
         },
         0,
         S_FALSE,
         {}},
    };
    for (const AtomCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh data instance and method object per case.
        drivers.clear();
        CDataInstance::DeleteShared();
        SetUp();
        if (c.setup)
            c.setup(*method, instance());
        std::vector<uint32_t> atom(kDriverAtomWords, 0xFFFFFFFFu);
        const size_t logBefore = logText().size();
        EXPECT_EQ(instance().CopySafeArrayToKeelboard(0, c.timeSegment, &atom), c.result);
        for (const auto& [word, expected] : c.words) {
            SCOPED_TRACE("block word " + std::to_string(word));
            if (const float* f = std::get_if<float>(&expected)) {
                EXPECT_FLOAT_EQ(floatWord(atom, word), *f);
            } else {
                EXPECT_EQ(intWord(atom, word), std::get<int32_t>(expected));
            }
        }
        if (c.result == S_FALSE) {
            EXPECT_EQ(logText().substr(logBefore).find("Error "), std::string::npos);
        }
        EXPECT_FALSE(instance().OperatePending());
    }
}

TEST_F(ParameterAtomTest, OutsideOperatingTheStreamAndCalibrantAreReset) {
    instance().States().SetControlBit(kControlStandingBy, 1);
    instance().SetLCStreamToMS(1);
    instance().SetCalibrateSolution(2);
    std::vector<uint32_t> atom(kDriverAtomWords, 0);
    EXPECT_EQ(instance().CopySafeArrayToKeelboard(0, 0, &atom), S_OK);
    EXPECT_EQ(instance().LCStreamToMS(), 0);
    EXPECT_EQ(instance().CalibrateSolution(), 0);
    // Without an atom the reads and checks still run.
    EXPECT_EQ(instance().CopySafeArrayToKeelboard(0, 0, nullptr), S_OK);
    EXPECT_TRUE(instance().TakeDisplayRangeStale());
}

TEST_F(ParameterAtomTest, AnUnreadableArrayElementIsReportedAndItsWordStaysZero) {
    put("PeakWidth", Variant(int16_t{3}));
    SafeArray one = SafeArray::vector(VT_R8, 1);
    one.data<double>()[0] = 1.5;
    put("MassGain", Variant(one));
    std::vector<uint32_t> atom(kDriverAtomWords, 0);
    EXPECT_EQ(instance().CopySafeArrayToKeelboard(0, 0, &atom), S_OK);
    EXPECT_EQ(atom.at(kParmSetpointWord + 21), 0u);
    EXPECT_NE(logText().find("Error 8546"), std::string::npos);
    EXPECT_EQ(intWord(atom, 55), 1); // the loop went on to the range
}

TEST_F(ParameterAtomTest, AFailingSegmentCountIsReportedAsError8559) {
    method->failSlot(IQvlMSSetpoints::iid, 8, E_FAIL);
    std::vector<uint32_t> atom(kDriverAtomWords, 0);
    EXPECT_EQ(instance().CopySafeArrayToKeelboard(0, 0, &atom), E_FAIL);
    EXPECT_NE(logText().find("Error 8559"), std::string::npos);
}

TEST(IonSourceHelpersTest, FrameworkSprayChamberCodesAndCapillarySetpoints) {
    const std::pair<int32_t, int32_t> codes[] = {{0, 0},   {1, 5},   {2, 4},   {3, 7},  {4, 3},
                                                 {5, 6},   {6, 9},   {7, 1},   {8, 2},  {9, 10},
                                                 {10, 13}, {11, 14}, {12, -1}, {-1, -1}};
    for (const auto& [framework, driver] : codes)
        EXPECT_EQ(CDataInstance::GetFWSprayChamType(framework), driver) << framework;
    EXPECT_STREQ(CDataInstance::GetVCapParameterName(13, 0), "VCapGCAPCI");
    EXPECT_STREQ(CDataInstance::GetVCapParameterName(13, 1), "VCapAPCITune");
    EXPECT_STREQ(CDataInstance::GetVCapParameterName(4, 1), "VCapNanoESTune");
    EXPECT_STREQ(CDataInstance::GetVCapParameterName(-3, 0), "VCapES");
    EXPECT_STREQ(CDataInstance::GetVCapParameterName(11, 1), "VCapESTune");
}

TEST_F(ParameterAtomTest, MetadataDescriptionAnswers770LabelsReadbacksFirst) {
    Variant labels;
    ASSERT_EQ(instance().MetadataDescription(&labels), S_OK);
    ASSERT_EQ(labels.vt(), VT_ARRAY | VT_BSTR);
    const std::span<const Bstr> texts = std::as_const(*labels.parray()).data<Bstr>();
    ASSERT_EQ(texts.size(), 770u);
    // numPts has no readback: its setpoint label is bare, its readback empty.
    EXPECT_EQ(texts[385 + 16].str(), "Number of Points");
    EXPECT_TRUE(texts[16].empty());
    // A word no row describes: both labels empty.
    EXPECT_TRUE(texts[1].empty());
    EXPECT_TRUE(texts[385 + 1].empty());
    EXPECT_EQ(instance().MetadataDescription(nullptr), E_POINTER);
}

TEST_F(ParameterAtomTest, ANameTheMethodObjectDoesNotKnowLeavesEmptyTextsAndOneReport) {
    SetpointDefinitions records;
    ComPtr<IQvlMSActuals> actuals;
    ASSERT_EQ(method.queryInterface(actuals), S_OK);
    EXPECT_TRUE(FAILED(
        LoadOneReadbackDefs(records.data(), 28, actuals.get(), Bstr("NoSuchActual"), true, 1)));
    EXPECT_TRUE(records[28].label.empty());
    EXPECT_EQ(records[28].displayKind, 1);
    EXPECT_EQ(records[28].experiment, 0);
    EXPECT_TRUE(records[29].label.empty());
    EXPECT_EQ(records[29].experiment, -1);
    ComPtr<IQvlMSSetpoints> setpoints;
    ASSERT_EQ(method.queryInterface(setpoints), S_OK);
    EXPECT_TRUE(FAILED(LoadOneSetpointDefs(records.data(), 30, setpoints.get(),
                                           Bstr("NoSuchSetpoint"), false, 0)));
    const std::string log = logText();
    EXPECT_NE(log.find("Information 8316"), std::string::npos);
    EXPECT_NE(log.find("Information 8315"), std::string::npos);
    // Definitions never leave the block: a word past 384 is refused.
    EXPECT_EQ(LoadOneSetpointDefs(records.data(), 385, setpoints.get(), Bstr("Polarity"), true, 0),
              E_INVALIDARG);
}

} // namespace

} // namespace parameterAtomTest
