// The group parameters over the simulated driver on every kind of
// instrument: the members' internal names as the driver reports them, in
// order, for each group; the exact-name test; the lists a failure leaves.
#include <optional>

#include "classRegistry.h"
#include "groupParameters.h"
#include "rampTestSupport.h"
#include "scopedSetting.h"
#include "simulatedDriver.h"

namespace {

constexpr int32_t kEmpty = -1; // an entry the list holds as an empty name

struct Instrument {
    const char* what;
    const char* model;
    const char* type; // the system's instrument type: "TOF" or "ZIRI" (Q-TOF)
    std::vector<int32_t> tofEnergy, collisionEnergy, everythingBefore;
};

const Instrument kInstruments[] = {
    {"tiny TOF", "R4703A", "TOF", {101, 102, 51, 54, 56, 57, 58, 59},
     {101, 102, 51, 77, 70, 82, 53, 86}, {101, 102, 51}},
    {"TOF", "R4701A", "TOF", {101, 102, 51, 54, 56, 57, 58, 59, 59},
     {101, 102, 51, 77, 70, 82, 53, 86}, {101, 102, 51}},
    {"Q-TOF", "R4701A", "ZIRI", {101, 102, 51, 54, 56, 57, 58, 59, 59, 77, 70, 82, 53, 86, 50, 84},
     {101, 102, 51, 77, 70, 82, 53, 86}, {101, 102, 51, 77, 70, 82, 53, 86, 50}},
    {"Q-TOF, 160 cm, Corvane", "R4805B", "ZIRI",
     {101, 102, 51, 54, 58, 59, 77, 70, 82, 53, 86, 50, 175, 178, 179},
     {101, 102, 51, 77, 70, 82, 53, 86}, {101, 102, 51, 77, 70, 82, 53, 86, 50}},
    {"Q-TOF, 160 cm, R4807", "R4807A", "ZIRI", {51, 77, 70, 82, 53, 86, 50, 175, 178},
     {187, 51, 77, 70, 82, 53, 86}, {51, 77, 70, 82, 53, 86, 50}},
    // Sized as a TOF, filled as a 160 cm Corvane: the last three stay empty.
    {"Corvane TOF", "R4805B", "TOF", {101, 102, 51, 54, 58, 59, kEmpty, kEmpty, kEmpty},
     {101, 102, 51, 77, 70, 82, 53, 86}, {101, 102, 51}},
    {"R4807 TOF", "R4807A", "TOF", {51, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
                                    kEmpty},
     {187, 51, 77, 70, 82, 53, 86}, {51}},
};

class GroupParametersTest : public RampTest {
  protected:
    void standUp(const Instrument& i) {
        instrument.reset(); // its globals hold the driver
        driver.reset();
        type.emplace("QTOF_INSTRUMENT_TYPE", i.type);
        SimulatedInstrumentOptions options;
        options.model = std::string(i.model);
        driver.emplace(options, &time_.clock());
        ASSERT_EQ(driver->status(), S_OK);
        ComPtr<_clsTOFGlobals> globals;
        ASSERT_EQ(createInstance(CLSID_clsTOFGlobals, globals), S_OK);
        ASSERT_EQ(globals->Init(), S_OK);
        instrument.emplace(globals);
    }
    std::vector<std::string> names(const std::vector<int32_t>& indexes) {
        std::vector<std::string> out;
        for (const int32_t index : indexes) {
            Bstr name;
            if (index != kEmpty) {
                EXPECT_EQ(driver->as<IQvlMSSetpoints>()->SetpointName(index, &name), S_OK);
            }
            out.push_back(name.str());
        }
        return out;
    }
    std::vector<std::string> members(const std::string& group) {
        std::vector<std::string> list = {"untouched"};
        CreateSetpointInternalNameArrayFromGroupParamName(*instrument, group, list);
        return list;
    }

    std::optional<ScopedSetting> type;
    std::optional<SimulatedDriver> driver;
    std::optional<TofGlobalsGroupInstrument> instrument;
};

TEST_F(GroupParametersTest, EveryGroupListsItsMembersForEachKindOfInstrument) {
    for (const Instrument& i : kInstruments) {
        SCOPED_TRACE(i.what);
        standUp(i);
        EXPECT_EQ(members("TOF Energy Offset"), names(i.tofEnergy));
        EXPECT_EQ(members("Collision Energy Offset"), names(i.collisionEnergy));
        EXPECT_EQ(members("EverythingBeforeCompressor Offset"), names(i.everythingBefore));
        EXPECT_EQ(members("DC Quad Offset"), names({56, 57}));
        EXPECT_EQ(members("Slits Offset"), names({58, 59}));
        EXPECT_EQ(members("Octopole Offset"), names({51, 59}));
        EXPECT_EQ(members("Compressor Offset"), names({177, 178}));
    }
}

TEST_F(GroupParametersTest, TheMemberListIgnoresCaseTheGroupTestDoesNot) {
    standUp(kInstruments[2]);
    EXPECT_EQ(members("tof energy offset"), names(kInstruments[2].tofEnergy));
    EXPECT_FALSE(IsSupportedGroupParam("tof energy offset"));
    EXPECT_FALSE(IsSupportedGroupParam("TOF Energy Offset "));
    for (const char* group :
         {"TOF Energy Offset", "Collision Energy Offset", "DC Quad Offset", "Slits Offset",
          "Octopole Offset", "Compressor Offset", "EverythingBeforeCompressor Offset"})
        EXPECT_TRUE(IsSupportedGroupParam(group)) << group;
}

TEST_F(GroupParametersTest, AFailureIsTracedAndLeavesTheListAsItWasThen) {
    standUp(kInstruments[2]);
    const TraceMark mark;
    EXPECT_EQ(members("Lens Offset"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(mark.count("Error[-22]: Invalid group ramp parameter name"), 1u);

    // A Q-TOF with the 160 cm tube that is neither Corvane nor R4807 (so
    // far only by the research overrides) has no size.
    writePreferences({{"UseRnDInstrComponentFlagOverrides", "Yes"},
                      {"RnDOverride_ThisInstrIsZIDA", "Yes"},
                      {"RnDOverride_ThisInstrHas160cmFlightTube", "Yes"},
                      {"RnDOverride_ThisInstrIsACorvane", "No"}});
    standUp({"Q-TOF, 160 cm", "R4701A", "ZIRI", {}, {}, {}});
    EXPECT_EQ(members("TOF Energy Offset"), (std::vector<std::string>{"untouched"}));

    // Without a driver the first name fails: two empty entries remain.
    instrument.reset();
    driver.reset();
    ComPtr<_clsTOFGlobals> unbound;
    ASSERT_EQ(createInstance(CLSID_clsTOFGlobals, unbound), S_OK);
    instrument.emplace(unbound);
    EXPECT_EQ(members("Slits Offset"), (std::vector<std::string>{"", ""}));
}

} // namespace
