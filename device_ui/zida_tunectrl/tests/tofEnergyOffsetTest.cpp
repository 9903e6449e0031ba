// The TOF energy offset over the simulated driver in the tune view, every
// member setpoint described by the test (-100 to 100 V, no polarity sign):
// Enter moves the members by the difference from the offset applied, all or
// nothing with its messages in order; Apply's quiet pass moves what stays
// in range; the box's own range check lets the focus go; the mouse makes
// the group the ramp parameter; nothing acts before the instrument-state
// controls are ready; the members follow the instrument's capabilities.
#include "describedSetpoints.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace tofEnergyOffsetTest {

constexpr int kEnter = 13;
constexpr OleColor kUntouched = 0x00123456u;
constexpr const char* kOffsetMessage =
    "The offset you entered is out of range, \r\nie. if applied, it would force one of the "
    "individual voltages out of range.\r\nPlease enter a valid value.";

struct Member {
    const char* field;
    int32_t setpoint;
};
const Member kMembers[] = {
    {"txtCellValue(1)", 50},     {"txtCellValue(5)", 84},     {"txtCellValue(8)", 175},
    {"txtOptics2Value(8)", 178}, {"txtOptics2Value(9)", 179}, {"txtOptics2Value(0)", 52},
    {"txtOptics2Value(1)", 54},  {"txtOptics2Value(2)", 56},  {"txtOptics2Value(3)", 57},
    {"txtOptics2Value(4)", 58},  {"txtOptics2Value(5)", 59},  {"txtCollisionEnergy", 148},
};

SimulatedInstrumentOptions modelOptions(const char* model) {
    SimulatedInstrumentOptions options;
    options.model = model;
    return options;
}

class OffsetFixture : public TunePanelTest {
  protected:
    explicit OffsetFixture(const char* model) : driver(modelOptions(model), &time_.clock()) {
        EXPECT_EQ(driver.status(), S_OK);
        panel = createPanel();
        if (!panel)
            return;
        described = makeComObject<DescribedSetpoints>(driver.as<IQvlMSSetpoints>());
        EXPECT_EQ(panel->m_Globals->put_ISetpoints(described.get()), S_OK);
        for (const Member& member : kMembers) {
            DescribedSetpoints::Descriptor& d = (*described)[member.setpoint];
            d.type = 4;
            d.min = -100;
            d.max = 100;
            d.defaultValue = Variant(5.0);
            d.toggle = false;
            d.label = member.field;
            box(member.field).setText("0");
        }
        EXPECT_EQ(driver.putSetpoint(119, Variant(int16_t(0))), S_OK);
        EXPECT_EQ(driver.as<IMSControl>()->put_ViewContext(ViewContext_Tune), S_OK);
        panel->form.getOptionGroup("optIonPolarity").select(0);
        panel->m_bInstrumentStateUIReady = true;
        prompts.clear();
    }
    TextBox& box(const std::string& name) { return panel->form.get<TextBox>(name); }
    TextBox& offset() { return box("txtTOFEnergyOffSet"); }
    void enter(const std::string& text) {
        offset().setText(text);
        offset().raiseKeyUp({kEnter, 0});
    }
    // The members' texts, in the table's order.
    std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const Member& member : kMembers)
            out.push_back(box(member.field).text());
        return out;
    }
    // Every member at `moved` but those not taking part on this instrument
    // (at `kept`) and the one given.
    std::vector<std::string> expected(const std::string& moved, const std::string& kept = "0",
                                      const char* other = nullptr,
                                      const std::string& otherText = "") {
        std::vector<std::string> out;
        for (const Member& member : kMembers) {
            const bool takesPart =
                std::find(partOf.begin(), partOf.end(), member.setpoint) != partOf.end();
            if (other && member.field == std::string(other))
                out.push_back(otherText);
            else
                out.push_back(takesPart ? moved : kept);
        }
        return out;
    }

    SimulatedDriver driver;
    ComPtr<zida_tunecntrl> panel;
    ComPtr<DescribedSetpoints> described;
    // The 160 cm Q-TOF with the ion beam compressor and without Oct2 DC.
    std::vector<int32_t> partOf = {50, 175, 178, 179, 54, 58, 59, 148};
};

class TOFEnergyOffsetTest : public OffsetFixture {
  protected:
    TOFEnergyOffsetTest() : OffsetFixture("R4807A") {}
};

TEST_F(TOFEnergyOffsetTest, EnterMovesTheMembersByTheDifferenceFromTheOffsetApplied) {
    ASSERT_TRUE(panel);
    enter("2");
    EXPECT_EQ(texts(), expected("2"));
    EXPECT_EQ(panel->m_TOFEnergyOffsetApplied, 2.0);
    enter("5");
    EXPECT_EQ(texts(), expected("5"));
    EXPECT_EQ(panel->m_TOFEnergyOffsetApplied, 5.0);
    // The same again: nothing moves, every member is checked and coloured anew.
    box("txtOptics2Value(1)").setBackColor(kUntouched);
    enter("5");
    EXPECT_EQ(texts(), expected("5"));
    EXPECT_EQ(box("txtOptics2Value(1)").backColor(), kColorWindow);
    // An empty box: nothing; any key clears a red box.
    offset().setBackColor(kColorInvalid);
    const TraceMark mark;
    enter("");
    EXPECT_EQ(mark.count("> ApplyNewTOFEnergyOffset"), 0u);
    EXPECT_EQ(offset().backColor(), kColorWindow);
    offset().setBackColor(kColorInvalid);
    offset().raiseKeyUp({'7', 0});
    EXPECT_EQ(offset().backColor(), kColorWindow);
    EXPECT_EQ(texts(), expected("5"));
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    // Beyond the box's own -10 to 10: applied when the members allow it.
    enter("15");
    EXPECT_EQ(texts(), expected("15"));
    EXPECT_EQ(panel->m_TOFEnergyOffsetApplied, 15.0);
}

TEST_F(TOFEnergyOffsetTest, ARefusedMemberStopsTheEntryWithItsMessagesWhileApplyMovesTheRest) {
    ASSERT_TRUE(panel);
    box("txtOptics2Value(1)").setText("95"); // Ion Focus: 105 would be beyond 100
    enter("10");
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_EQ(prompts.texts()[0].rfind("Invalid input for txtOptics2Value(1).", 0), 0u)
        << prompts.texts()[0];
    EXPECT_EQ(prompts.texts()[1], kOffsetMessage);
    EXPECT_EQ(prompts.requests()[1].caption, "Invalid Input");
    EXPECT_EQ(texts(), expected("0", "0", "txtOptics2Value(1)", "95"));
    EXPECT_EQ(panel->m_TOFEnergyOffsetApplied, 0.0);
    EXPECT_EQ(offset().backColor(), kColorInvalid);
    EXPECT_EQ(offset().text(), "10");

    // No number: the offset message alone, nothing moves.
    prompts.clear();
    enter("abc");
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0], kOffsetMessage);
    EXPECT_EQ(texts(), expected("0", "0", "txtOptics2Value(1)", "95"));

    // Apply's quiet pass: the others move, the refused one stays red; no message.
    prompts.clear();
    offset().setText("10");
    panel->ApplyTOFEnergyOffsetEntry(kEnter, 0, false);
    EXPECT_EQ(texts(), expected("10", "0", "txtOptics2Value(1)", "95"));
    EXPECT_EQ(box("txtOptics2Value(1)").backColor(), kColorInvalid);
    EXPECT_EQ(panel->m_TOFEnergyOffsetApplied, 10.0);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

TEST_F(TOFEnergyOffsetTest, TheBoxChecksItsRangeLetsTheFocusGoAndGivesTheRampTheGroup) {
    ASSERT_TRUE(panel);
    for (const auto& [text, valid] :
         {std::pair{"-10", true}, std::pair{"10", true}, std::pair{"10.5", false},
          std::pair{"", false}, std::pair{"abc", false}}) {
        SCOPED_TRACE(text);
        offset().setText(text);
        prompts.clear();
        bool cancel = false;
        panel->txtTOFEnergyOffSet_Validate(cancel);
        EXPECT_FALSE(cancel);
        EXPECT_EQ(offset().backColor(), valid ? kColorWindow : kColorInvalid);
        ASSERT_EQ(prompts.count(), valid ? 0u : 1u);
        if (!valid) {
            EXPECT_EQ(prompts.texts()[0],
                      "Invalid input for TOF Energy Offset.\r\nInput must be between -10 and 10.");
        }
    }
    EXPECT_EQ(texts(), expected("0")); // nothing applied
    // Skipped, anything passes; Enter is not affected.
    writePreferences({{"SkipAllTuneUISetpointValidation", "Yes"}});
    offset().setText("99");
    offset().setBackColor(kUntouched);
    prompts.clear();
    EXPECT_TRUE(offset().raiseValidate());
    EXPECT_EQ(offset().backColor(), kUntouched);
    EXPECT_EQ(prompts.count(), 0u);

    box("txtRampParamFrom").setText("1");
    offset().raiseMouseDown({kRightButton, 0, 1, 1});
    EXPECT_EQ(panel->form.get<Label>("lblRampParamName").caption(), "TOF Energy Offset");
    EXPECT_EQ(panel->form.get<Frame>("frmRamp").caption(), "Ramp Parameter:  TOF Energy Offset");
    EXPECT_EQ(box("txtRampParamFrom").text(), "-10");
    EXPECT_EQ(box("txtRampParamTo").text(), "10");
    EXPECT_EQ(box("txtRampParamStep").text(), "0.1");
}

TEST_F(TOFEnergyOffsetTest, NothingActsBeforeTheInstrumentStateControlsAreReady) {
    ASSERT_TRUE(panel);
    panel->m_bInstrumentStateUIReady = false;
    enter("2");
    offset().setText("abc");
    panel->ApplyTOFEnergyOffsetEntry(kEnter, 0, false);
    EXPECT_EQ(texts(), expected("0"));
    EXPECT_EQ(panel->m_TOFEnergyOffsetApplied, 0.0);
    EXPECT_EQ(prompts.count(), 0u);
    // Outside the tune view every member check accepts.
    panel->m_bInstrumentStateUIReady = true;
    ASSERT_EQ(driver.as<IMSControl>()->put_ViewContext(ViewContext_Acquisition), S_OK);
    box("txtOptics2Value(1)").setText("95");
    enter("10");
    EXPECT_EQ(texts(), expected("10", "0", "txtOptics2Value(1)", "105"));
}

// A refresh from the driver between the entry and Apply (a notification of
// a setpoint no box shows refreshes them all; one of a member, its box)
// keeps the moves not yet written on the driver's values, so that Apply
// writes the members the offset moved; a member the panel wrote carries what
// it wrote, and the reset takes the members as they are.
TEST_F(TOFEnergyOffsetTest, AMoveNotYetWrittenSurvivesARefreshFromTheDriverUntilWritten) {
    ASSERT_TRUE(panel);
    for (const int32_t member : partOf)
        ASSERT_EQ(driver.putSetpoint(member, Variant(1.0)), S_OK) << member;
    const auto memberTexts = [&] {
        std::vector<std::string> out;
        for (const Member& member : kMembers)
            if (std::find(partOf.begin(), partOf.end(), member.setpoint) != partOf.end())
                out.push_back(box(member.field).text());
        return out;
    };
    const auto all = [&](const std::string& text) {
        return std::vector<std::string>(partOf.size(), text);
    };
    enter("2");
    ASSERT_EQ(memberTexts(), all("2"));
    panel->UpdateAllSetpoints(139, Variant(2.5)); // no box: the refresh-all
    EXPECT_EQ(memberTexts(), all("3"));
    EXPECT_EQ(panel->m_TOFEnergyOffsetApplied, 2.0);
    panel->UpdateAllSetpoints(54, Variant(1.0)); // a member's own, an older value
    EXPECT_EQ(box("txtOptics2Value(1)").text(), "3");
    // Apply's pass finds nothing left to move; the panel writes the boxes.
    panel->ApplyTOFEnergyOffsetEntry(kEnter, 0, false);
    EXPECT_EQ(memberTexts(), all("3"));
    for (const Member& member : kMembers)
        if (std::find(partOf.begin(), partOf.end(), member.setpoint) != partOf.end())
            panel->writeSetpoint(member.setpoint, Variant(std::stod(box(member.field).text())));
    panel->UpdateAllSetpoints(54, Variant(3.0));
    panel->UpdateAllSetpoints(-999);
    EXPECT_EQ(memberTexts(), all("3"));

    // A move typed after the write, then the reset: the members as they are
    // are the new zero, and a refresh shows the driver's values.
    enter("4");
    ASSERT_EQ(memberTexts(), all("5"));
    panel->ResetEnergyOffets();
    EXPECT_EQ(panel->m_TOFEnergyOffsetApplied, 0.0);
    panel->UpdateAllSetpoints(-999);
    std::vector<std::string> reset = all("3");
    reset.back() = "0"; // the reset writes the collision energy 0
    EXPECT_EQ(memberTexts(), reset);
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

// The members by instrument: a short Q-TOF with Oct2 DC moves the cell exit
// and the two quadrupole lenses; the compressor's 160 cm one its own three.
class TOFEnergyOffsetMembersTest : public OffsetFixture,
                                   public ::testing::WithParamInterface<const char*> {
  protected:
    TOFEnergyOffsetMembersTest() : OffsetFixture(GetParam()) {
        if (std::string(GetParam()) == "R4802A")
            partOf = {50, 84, 52, 54, 56, 57, 58, 59, 148};
    }
};

TEST_P(TOFEnergyOffsetMembersTest, OnlyTheMembersOfThisInstrumentMove) {
    ASSERT_TRUE(panel);
    enter("3");
    EXPECT_EQ(texts(), expected("3"));
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
}

INSTANTIATE_TEST_SUITE_P(Instruments, TOFEnergyOffsetMembersTest,
                         ::testing::Values("R4807A", "R4802A"));

} // namespace tofEnergyOffsetTest
