// The setpoint field map over the simulated driver and the real method
// object: the by-index update of each row, the rows that show the driver's
// value or hand the index on, the refresh-all's conditions, the write-all
// as a golden list of puts with its quad check and its Yes/No trap, and a
// setpoint put by another client reaching its field through the buffer.
#include <span>

#include "setpoints/setpointFieldMap.h"
#include "shell/tuneText.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace {

class SetpointTransfersTest : public TunePanelTest {
  protected:
    SetpointTransfersTest() {
        EXPECT_EQ(driver.status(), S_OK);
        writePreferences({{"LogSetpointTraffic", "Yes"}, {"RunTuneUIInTellurbeckApp", "No"}});
        panel = createPanel();
        ComboBox& widths = panel->form.get<ComboBox>("cmbSelectPeakWidth");
        for (const char* width : {"Narrow", "Medium", "Wide"})
            widths.addItem(width);
        widths.setListIndex(1);
        // The Pusher Offset row starts hidden; its Shift+Ctrl gesture on the
        // TOF frame shows it, so that the tables below cover all fields.
        panel->fraTOFSPs_MouseUp(1, 3, 0, 0);
        EXPECT_TRUE(panel->form.get<TextBox>("txtMS2Value(9)").visible());
    }
    Variant setpoint(int32_t index) {
        Variant value;
        EXPECT_EQ(driver.as<IQvlMSSetpoints>()->get_SetpointValue(index, 0, 0, &value), S_OK);
        return value;
    }
    std::string field(const std::string& name) { return panel->form.get<TextBox>(name).text(); }
    std::vector<int32_t> putsSince(size_t from) {
        std::vector<int32_t> indexes;
        const auto writes = driver.instrument().setpointWrites();
        for (size_t i = from; i < writes.size(); ++i)
            indexes.push_back(writes[i].index);
        return indexes;
    }
    size_t putCount() { return driver.instrument().setpointWrites().size(); }
    static Variant doubles(std::vector<double> values) {
        SafeArray array(VT_R8, {{static_cast<uint32_t>(values.size()), 0}});
        for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i)
            array.putElement(std::span<const int32_t>(&i, 1), Variant(values[i]));
        return Variant(std::move(array));
    }
    // The golden order of the write-all's puts on this instrument.
    std::vector<int32_t> expectedPuts(bool withGas) {
        int32_t capillary = 0;
        EXPECT_EQ(panel->m_TuneLibFunctions->GetSourceSpecificVCapSetpointIndex(&capillary), S_OK);
        const bool ibc = panel->fieldConditionHolds(FieldCondition::HasIBC);
        const bool slits = panel->fieldConditionHolds(FieldCondition::WithHVSlits);
        std::vector<int32_t> puts = {
            148, 97, 99, 100, capillary, 167, 169, 171, 187, 188, 190, 189, 191, 101, 102, 103, 51,
            77,  70, 90, 91,  115,       80,  81,  78,  79,  82,  53,  83,  92,  50,  85,  86,  84};
        if (ibc)
            puts.insert(puts.end(), {175, 176, 177});
        puts.push_back(95);
        if (withGas)
            puts.push_back(94);
        puts.insert(puts.end(), {52, 93, 54, 56, 57, 58, 59});
        if (slits)
            puts.insert(puts.end(), {193, 192, 194});
        else
            puts.push_back(60);
        if (ibc)
            puts.insert(puts.end(), {178, 179});
        puts.push_back(201);
        // The range, then the transients of the sampling rate and the rate.
        int32_t transients = 0;
        EXPECT_EQ(panel->m_TuneLibFunctions->GetNumTransTuneSPForCurrentSamplingRate(&transients),
                  S_OK);
        puts.insert(puts.end(), {63, 64, 65, 62, 61, 66, 67, 180, 135, 136, transients, 172, 68, 75,
                                 152, 74, 153, 151});
        return puts;
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
};

TEST_F(SetpointTransfersTest, EachFieldRowShowsItsIndexAsItsRuleSays) {
    ASSERT_TRUE(panel);
    for (const SetpointFieldRow& row : setpointFieldMap()) {
        for (int32_t index : row.byIndex) {
            SCOPED_TRACE(std::string(row.field) + " by " + std::to_string(index));
            const std::string name(row.field);
            switch (row.rule) {
            case ByIndexRule::Value:
            case ByIndexRule::Pusher:
                panel->UpdateAllSetpoints(index, Variant(12.5));
                EXPECT_EQ(field(name), "12.5");
                break;
            case ByIndexRule::Driver:
            case ByIndexRule::Driver10:
                // The driver's value, not the one passed.
                panel->UpdateAllSetpoints(index, Variant(-12345.0));
                EXPECT_EQ(field(name), tuneValueText(setpoint(index)));
                EXPECT_NE(field(name), "-12345");
                break;
            case ByIndexRule::QuadElement:
                panel->UpdateAllSetpoints(index, doubles({1.5, 2.5, 3.5})); // "Medium": b
                EXPECT_EQ(field(name), "2.5");
                break;
            case ByIndexRule::CheckState:
                panel->UpdateAllSetpoints(index, Variant(int16_t(1)));
                EXPECT_EQ(panel->form.get<CheckBox>(name).value(), CheckValue::Checked);
                break;
            case ByIndexRule::Format3:
                panel->UpdateAllSetpoints(index, Variant(0.5));
                EXPECT_EQ(field(name), "0.500");
                break;
            case ByIndexRule::Format6:
                panel->UpdateAllSetpoints(index, Variant(0.5));
                EXPECT_EQ(field(name), "0.500000");
                break;
            case ByIndexRule::TuneFile:
                panel->UpdateAllSetpoints(index, Variant("Autotune.tun"));
                EXPECT_EQ(field("txtTuneFileName"), "Autotune.tun");
                EXPECT_EQ(field("txtCurrentTuneFile"), "Autotune.tun");
                break;
            case ByIndexRule::Range:
                panel->UpdateAllSetpoints(index, setpoint(index));
                EXPECT_FALSE(field("txtAdvancedMS2Value(2)").empty());
                EXPECT_FALSE(field("txtAdvancedMS2Value(3)").empty());
                break;
            case ByIndexRule::PeakWidth:
                panel->UpdateAllSetpoints(index, Variant(int16_t(2)));
                EXPECT_EQ(panel->form.get<ComboBox>(name).listIndex(), 2);
                panel->form.get<ComboBox>(name).setListIndex(1);
                break;
            case ByIndexRule::Transients:
            case ByIndexRule::RefreshAll:
                ADD_FAILURE() << "a row without by-index indexes lists one";
            }
        }
    }
    // Corona and capillary by index whatever the source selected, none included.
    panel->form.get<ComboBox>("SelectSourceType").setListIndex(-1);
    EXPECT_EQ(panel->GetSelectedIonSource(), -1);
    for (int32_t corona : {4, 5}) {
        panel->UpdateAllSetpoints(corona, Variant(double(corona) * 100));
        EXPECT_EQ(field("txtSource(5)"), std::to_string(corona * 100));
    }
}

TEST_F(SetpointTransfersTest, IndexesNoRowAnswersRunTheRefreshAll) {
    ASSERT_TRUE(panel);
    for (double index : {-999.0, 125.0, 126.0, 162.0, 94.0, 192.0, 101.5}) {
        SCOPED_TRACE(index);
        const TraceMark mark;
        panel->UpdateAllSetpoints(index, Variant(1.0));
        EXPECT_EQ(mark.count("> UpdateAllSetpoints.RefreshAll"), 1u);
    }
    // The refresh-all shows the driver's values.
    EXPECT_EQ(field("txtOptics1Value(0)"), tuneValueText(setpoint(101)));
    EXPECT_EQ(field("txtMS2Value(0)"), tuneValueText(setpoint(63)));
    EXPECT_EQ(field("txtDetectorValue(101)"), Format(setpoint(153), "0.000").value());
}

TEST_F(SetpointTransfersTest, HandedOnIndexesAndFieldsThatAreNotThere) {
    ASSERT_TRUE(panel);
    struct Case {
        Variant value;
        bool highRes; // 1.0 handed on only for true
    };
    for (const Case& c : {Case{Variant::fromBool(true), true}, Case{Variant(int16_t(-1)), true},
                          Case{Variant(1.0), false}, Case{Variant::fromBool(false), false}}) {
        SCOPED_TRACE(tuneValueText(c.value));
        panel->m_bHighResEnabled = !c.highRes;
        panel->UpdateAllSetpoints(150, c.value);
        EXPECT_EQ(panel->m_bHighResEnabled, c.highRes);
    }
    // Pusher Offset hidden: neither shown, refreshed nor written.
    TextBox& pusher = panel->form.get<TextBox>("txtMS2Value(9)");
    pusher.setText("7");
    pusher.setVisible(false);
    panel->UpdateAllSetpoints(201, Variant(9.0));
    panel->UpdateAllSetpoints(-999);
    EXPECT_EQ(pusher.text(), "7");
    const size_t before = putCount();
    panel->WriteAllSetpoints();
    const std::vector<int32_t> puts = putsSince(before);
    EXPECT_EQ(std::count(puts.begin(), puts.end(), 201), 0);

    // The compressor's fields by index on any instrument; refreshed only with one.
    panel->UpdateAllSetpoints(175, Variant(3.5));
    EXPECT_EQ(field("txtCellValue(8)"), "3.5");
    if (!panel->fieldConditionHolds(FieldCondition::HasIBC)) {
        panel->UpdateAllSetpoints(-999);
        EXPECT_EQ(field("txtCellValue(8)"), "3.5");
        EXPECT_EQ(std::count(puts.begin(), puts.end(), 175), 0);
    }
}

TEST_F(SetpointTransfersTest, TheProfileOptionFollowsOnlyAChangeOfFastPolaritySwitching) {
    ASSERT_TRUE(panel);
    OptionButton& profile = panel->form.get<OptionButton>("optMS1Mode(2)");
    ASSERT_EQ(driver.putSetpoint(162, Variant::fromBool(true)), S_OK);
    panel->UpdateAllSetpoints(-999);
    EXPECT_FALSE(profile.enabled());
    profile.setEnabled(true); // someone else enabled it meanwhile
    panel->UpdateAllSetpoints(-999);
    EXPECT_TRUE(profile.enabled()); // 162 unchanged: left alone
    ASSERT_EQ(driver.putSetpoint(162, Variant::fromBool(false)), S_OK);
    profile.setEnabled(false);
    panel->UpdateAllSetpoints(-999);
    EXPECT_TRUE(profile.enabled());
}

TEST_F(SetpointTransfersTest, TheWriteAllPutsInItsOrderAndStopsQuietlyAtARefusedQuadValue) {
    ASSERT_TRUE(panel);
    panel->UpdateAllSetpoints(-999);
    ASSERT_NE(panel->form.getOptionGroup("optSelectedGas").selectedIndex(), -1);
    size_t before = putCount();
    panel->WriteAllSetpoints();
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_EQ(putsSince(before), expectedPuts(true));

    // No gas option: no 94.
    panel->form.getOptionGroup("optSelectedGas").select(-1);
    before = putCount();
    panel->WriteAllSetpoints();
    EXPECT_EQ(putsSince(before), expectedPuts(false));

    // A refused Width Gain: 148 to 115 written, then the light-red field and its message.
    TextBox& widthGain = panel->form.get<TextBox>("txtMS1Value(4)");
    widthGain.setText("wide");
    before = putCount();
    EXPECT_NO_THROW(panel->WriteAllSetpoints());
    std::vector<int32_t> upToPeakWidth = expectedPuts(false);
    upToPeakWidth.resize(22); // 148 ... 115
    EXPECT_EQ(putsSince(before), upToPeakWidth);
    EXPECT_EQ(widthGain.backColor(), kColorInvalid);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0],
              "Invalid input for Width Gain in Manual Tune - Quad tab, input = wide");

    // Before the initialisation: nothing.
    panel->m_bUIInitialized = false;
    before = putCount();
    panel->WriteAllSetpoints();
    EXPECT_EQ(putCount(), before);
}

TEST_F(SetpointTransfersTest, AnEmptyGasTempAsksAndYesSkipsItWhileNoRaises) {
    ASSERT_TRUE(panel);
    panel->UpdateAllSetpoints(-999);
    panel->form.get<TextBox>("txtSource(0)").setText("");
    prompts.answer(PromptAnswer::Yes);
    size_t before = putCount();
    panel->WriteAllSetpoints();
    std::vector<int32_t> expected = expectedPuts(true);
    expected.erase(expected.begin() + 1); // 97
    EXPECT_EQ(putsSince(before), expected);
    ASSERT_EQ(prompts.count(), 1u);
    const PromptRequest asked = prompts.requests()[0];
    EXPECT_EQ(asked.caption, "Q-TOF Apply Error");
    EXPECT_EQ(asked.buttons, PromptButtons::YesNo);
    EXPECT_EQ(asked.text.rfind("Error writing setpoint: ", 0), 0u);
    EXPECT_NE(asked.text.find("\r\n\r\nIgnore error?"), std::string::npos);

    prompts.answer(PromptAnswer::No);
    before = putCount();
    EXPECT_THROW(panel->WriteAllSetpoints(), VbError);
    EXPECT_EQ(putsSince(before), std::vector<int32_t>{148});
}

TEST_F(SetpointTransfersTest, ASetpointPutByAnotherClientReachesItsFieldThroughTheBuffer) {
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->m_DDNotifier);
    panel->UpdateAllSetpoints(-999);
    const double fragmentor = CDbl(setpoint(101)).value() + 1.0;
    ASSERT_EQ(driver.putSetpoint(101, Variant(fragmentor)), S_OK);
    for (int tick = 0; tick < 20 && field("txtOptics1Value(0)") != CStr(fragmentor); ++tick) {
        ui->pump();
        timer().tick();
    }
    EXPECT_EQ(field("txtOptics1Value(0)"), CStr(fragmentor));

    // The echoes of a write-all leave every field as written.
    panel->form.get<TextBox>("txtOptics1Value(1)").setText(CStr(CDbl(setpoint(102)).value() + 2));
    std::map<std::string, std::string> written;
    for (const SetpointFieldRow& row : setpointFieldMap()) {
        if (auto* box = panel->form.findAs<TextBox>(std::string(row.field)))
            written[box->name()] = box->text();
    }
    panel->WriteAllSetpoints();
    for (int tick = 0; tick < 400 && panel->m_DDNotifier->changesQueued() > 0; ++tick) {
        ui->pump();
        timer().tick();
    }
    EXPECT_EQ(panel->m_DDNotifier->changesQueued(), 0u);
    for (const auto& [name, text] : written)
        EXPECT_EQ(field(name), text) << name;
}

} // namespace
