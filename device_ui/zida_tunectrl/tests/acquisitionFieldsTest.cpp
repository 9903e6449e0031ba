// The TOF sub-tab's acquisition boxes over the simulated driver: the rate
// and time with their limits worked out from the transients setpoint of the
// sampling rate, the linked boxes, the writes of Apply, Enter, the mass
// range checks, and the default rate.
#include "describedSetpoints.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"

namespace acquisitionFieldsTest {

constexpr int kEnter = 13;
constexpr int32_t kBinWidth = 18;
constexpr int32_t kTuneMinRange = 112;
constexpr int32_t kAcquisitionRate = 172;
constexpr OleColor kUntouched = 0x00123456u;

class AcquisitionFieldsTest : public TunePanelTest {
  protected:
    AcquisitionFieldsTest() {
        EXPECT_EQ(driver.status(), S_OK);
        panel = createPanel();
        if (!panel)
            return;
        described = makeComObject<DescribedSetpoints>(driver.as<IQvlMSSetpoints>());
        EXPECT_EQ(panel->m_Globals->put_ISetpoints(described.get()), S_OK);
        (*described)[kTuneMinRange].min = 50;
        panel->UpdateAllSetpoints(-999);
        prompts.clear();
    }
    TextBox& box(int element) {
        return panel->form.get<TextBox>("txtAdvancedMS2Value(" + std::to_string(element) + ")");
    }
    // Validate of one element with its text: Cancel, and the colour.
    bool refused(int element, const std::string& text) {
        box(element).setText(text);
        box(element).setBackColor(kUntouched);
        bool cancel = false;
        panel->txtAdvancedMS2Value_Validate(static_cast<int16_t>(element), cancel);
        EXPECT_EQ(box(element).backColor(), cancel ? kColorInvalid : kColorWindow) << text;
        return cancel;
    }
    double rateOf(double transients) {
        double rate = 0.0;
        EXPECT_EQ(panel->m_Globals->CalcScanRateBasedOnNumTransients(transients, &rate), S_OK);
        return rate;
    }
    std::string transientsFor(double rate) {
        double transients = 0.0;
        EXPECT_EQ(panel->m_Globals->CalcNumTransientsForScanRate(rate, &transients), S_OK);
        return CStr(Round(transients, 0).value());
    }
    int32_t transientsSetpoint() {
        int32_t index = 0;
        EXPECT_EQ(panel->m_TuneLibFunctions->GetNumTransTuneSPForCurrentSamplingRate(&index), S_OK);
        return index;
    }
    std::vector<int32_t> writesSince(size_t from) {
        std::vector<int32_t> out;
        const auto all = driver.instrument().setpointWrites();
        for (size_t i = from; i < all.size(); ++i)
            out.push_back(all[i].index);
        return out;
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    ComPtr<DescribedSetpoints> described;
};

TEST_F(AcquisitionFieldsTest, RateAndTimeAreCheckedAgainstTheTransientLimitsAndFillTheLinkedBoxes) {
    ASSERT_TRUE(panel);
    double minTrans = 0.0;
    double maxTrans = 0.0;
    ASSERT_EQ(driver.as<IQvlMSSetpoints>()->SetpointMin(transientsSetpoint(), &minTrans), S_OK);
    ASSERT_EQ(driver.as<IQvlMSSetpoints>()->SetpointMax(transientsSetpoint(), &maxTrans), S_OK);
    const double minRate = rateOf(maxTrans);
    const double maxRate = rateOf(minTrans);
    ASSERT_GT(minRate, 0.0);

    // Refused without a box; the linked boxes stay.
    box(7).setText("999");
    box(0).setText("888");
    for (const std::string& text : {std::string("0"), std::string(""), std::string("abc"),
                                    CStr(minRate / 2), CStr(maxRate * 2)})
        EXPECT_TRUE(refused(6, text)) << text;
    EXPECT_EQ(box(7).text(), "999");
    EXPECT_EQ(box(0).text(), "888");
    box(6).setText("777");
    for (const std::string& text : {std::string("0"), std::string(""), std::string("abc"),
                                    CStr(500 / maxRate), CStr(2000 / minRate)})
        EXPECT_TRUE(refused(7, text)) << text;
    EXPECT_EQ(box(6).text(), "777");
    EXPECT_EQ(box(0).text(), "888");
    EXPECT_EQ(prompts.count(), 0u);

    // The limits themselves pass.
    EXPECT_FALSE(refused(6, CStr(minRate)));
    EXPECT_FALSE(refused(6, CStr(maxRate)));
    EXPECT_FALSE(refused(7, CStr(1000 / maxRate)));
    EXPECT_FALSE(refused(7, CStr(1000 / minRate)));

    // Rate 4: 250 ms and the transients of 4 a second.
    EXPECT_FALSE(refused(6, "4"));
    EXPECT_EQ(box(7).text(), "250");
    EXPECT_EQ(box(0).text(), transientsFor(4));
    // Time 300: 3.33 a second, the transients of 3.333..., not of 3.33.
    EXPECT_FALSE(refused(7, "300"));
    EXPECT_EQ(box(6).text(), "3.33");
    EXPECT_EQ(box(0).text(), transientsFor(1000.0 / 300.0));
    EXPECT_NE(transientsFor(1000.0 / 300.0), transientsFor(3.33));

    // Skipped: nothing checked, coloured or linked.
    writePreferences({{"SkipAllTuneUISetpointValidation", "Yes"}});
    box(6).setText("0");
    box(6).setBackColor(kUntouched);
    bool cancel = false;
    panel->txtAdvancedMS2Value_Validate(6, cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(box(6).backColor(), kUntouched);
    EXPECT_EQ(box(7).text(), "300");
}

TEST_F(AcquisitionFieldsTest, EnterAppliesAnAcceptedRateAndApplyWritesTheTransientsAndTheRate) {
    ASSERT_TRUE(panel);
    box(6).setText("abc");
    TraceMark mark;
    box(6).raiseKeyUp({kEnter, 0});
    EXPECT_EQ(mark.count("> cmdApply_Click"), 0u);
    box(6).setText("4");
    mark = TraceMark();
    box(6).raiseKeyUp({'4', 0});
    EXPECT_EQ(mark.count("> txtAdvancedMS2Value_Validate"), 0u);
    box(6).raiseKeyUp({kEnter, 0});
    EXPECT_EQ(mark.count("> cmdApply_Click"), 1u);
    EXPECT_EQ(box(7).text(), "250");

    // Apply's write: the transients of the sampling rate, then the rate at two decimals.
    box(0).setText("1234");
    box(6).setText("3.335");
    const size_t before = driver.instrument().setpointWrites().size();
    panel->WriteNumTransientsToDD();
    EXPECT_EQ(writesSince(before), (std::vector<int32_t>{transientsSetpoint(), kAcquisitionRate}));
    EXPECT_EQ(driver.setpointValue(transientsSetpoint()), 1234.0);
    EXPECT_EQ(driver.setpointValue(kAcquisitionRate), 3.34); // the half to the even neighbour
    // A box that is no number: raised to the caller with its number.
    box(0).setText("abc");
    EXPECT_THROW(panel->WriteNumTransientsToDD(), VbError);
}

TEST_F(AcquisitionFieldsTest, AnUnknownBinWidthUsesTheTuneTransientsSetpoint) {
    ASSERT_TRUE(panel);
    for (const auto& [width, setpoint] :
         {std::pair{1, 127}, std::pair{2, 160}, std::pair{3, 161}, std::pair{4, 127}}) {
        SCOPED_TRACE(width);
        ASSERT_EQ(driver.putSetpoint(kBinWidth, Variant(static_cast<int16_t>(width))), S_OK);
        box(0).setText("2000");
        box(6).setText("1");
        const size_t before = driver.instrument().setpointWrites().size();
        panel->WriteNumTransientsToDD();
        EXPECT_EQ(writesSince(before), (std::vector<int32_t>{setpoint, kAcquisitionRate}));
    }
}

TEST_F(AcquisitionFieldsTest, TheMassRangeSpansAtLeastOneHundredWithinTheLimits) {
    ASSERT_TRUE(panel);
    double maxMass = 0.0;
    ASSERT_EQ(panel->m_TuneLibFunctions->GetMaxMassForCurrentMassRange(&maxMass), S_OK);
    const std::string limit = CStr(maxMass);
    struct Case {
        std::string min;
        std::string max;
        bool minValid;
        bool maxValid;
    };
    for (const Case& c :
         {Case{"50", "150", true, true}, Case{"50", "149.9", true, false},
          Case{"100", limit, true, true}, Case{"100", CStr(maxMass + 1), true, false},
          Case{"49", "1000", false, true}, Case{limit, limit, false, false},
          Case{"10", "", true, false}, Case{"", "10", false, true}, Case{"abc", "10", false, true},
          Case{"10", "abc", true, false}}) {
        SCOPED_TRACE(c.min + " to " + c.max);
        box(2).setText(c.min);
        box(3).setText(c.max);
        EXPECT_EQ(panel->InputMinRange_IsValid(kTuneMinRange, c.min, c.max), c.minValid);
        EXPECT_EQ(panel->InputMaxRange_IsValid(c.max, c.min), c.maxValid);
        EXPECT_EQ(refused(2, c.min), !c.minValid);
        EXPECT_EQ(refused(3, c.max), !c.maxValid);
    }
    // A failing driver call: traced and raised with its number.
    (*described)[kTuneMinRange].failure = E_FAIL;
    const TraceMark mark;
    EXPECT_THROW(panel->InputMinRange_IsValid(kTuneMinRange, "100", "200"), VbError);
    EXPECT_EQ(mark.count("Error in InputMinRange_IsValid - "), 1u);
}

TEST_F(AcquisitionFieldsTest, TheDefaultRateIsOneOrTheRateForFastPolaritySwitching) {
    ASSERT_TRUE(panel);
    panel->m_bAutotuneInProgress = true; // checked all the same
    panel->SetDefaultScanRate();
    EXPECT_EQ(box(6).text(), "1");
    EXPECT_EQ(box(7).text(), "1000");
    EXPECT_EQ(box(0).text(), transientsFor(1));
    EXPECT_EQ(driver.setpointValue(kAcquisitionRate), 1.0);
    EXPECT_TRUE(panel->m_bAutotuneInProgress);

    // Fast polarity switching by scan on this 160 cm instrument: the tune
    // parameter's rate (3 here).
    ASSERT_EQ(driver.putSetpoint(162, Variant::fromBool(true)), S_OK);
    std::string params = read("TuneParams.xml");
    const std::string shipped = "<FPSDefaultScanRate_160cm>2</FPSDefaultScanRate_160cm>";
    ASSERT_NE(params.find(shipped), std::string::npos);
    params.replace(params.find(shipped), shipped.size(),
                   "<FPSDefaultScanRate_160cm>3</FPSDefaultScanRate_160cm>");
    write("TuneParams.xml", params);
    ComPtr<zida_tunecntrl> other = createPanel(); // the parameters read at creation
    ASSERT_TRUE(other);
    other->SetDefaultScanRate();
    EXPECT_EQ(other->form.get<TextBox>("txtAdvancedMS2Value(6)").text(), "3");
    EXPECT_EQ(driver.setpointValue(kAcquisitionRate), 3.0);
}

} // namespace acquisitionFieldsTest
