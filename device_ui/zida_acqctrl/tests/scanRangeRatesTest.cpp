// The mass range per instrument state and the rate arithmetic over the real
// driver and method object: each state's upper limit, both arrays written or
// neither, arrays of different bounds taken as no value, and rate, time and
// transients kept consistent within the driver's limits, with the cycle time.
#include "methodAccess/capabilities.h"
#include "segmentPagesSupport.h"

namespace scanRangeRatesTest {

namespace {

class ScanRangeRatesTest : public SegmentPagesTest {
  protected:
    static Variant range(std::vector<double> values, int32_t lowerBound = 0) {
        SafeArray array =
            SafeArray::vector(VT_R8, static_cast<uint32_t>(values.size()), lowerBound);
        std::copy(values.begin(), values.end(), array.data<double>().begin());
        return Variant(std::move(array));
    }
    std::vector<double> stored(const std::string& name) {
        Variant value;
        EXPECT_EQ(setpoints->get_SetpointValue(indexOf(name), 0, 0, &value), S_OK);
        std::vector<double> out;
        if (const SafeArray* array = value.parray())
            for (double v : array->data<double>())
                out.push_back(v);
        return out;
    }
    void setState(int16_t state) { setSetpoint("enumLenOfTrans", Variant(state)); }
    void writeMs() {
        acq->write_ScanRange(kSlot_MinRangeTOF, kSlot_MaxRangeTOF, false, box("txtMinRange"),
                             box("txtMaxRange"));
    }
    bool invalid(const char* name) { return box(name).backColor() == kColorInvalid; }
};

TEST_F(ScanRangeRatesTest, EachStatesUpperLimitHoldsAndARefusedUpperBoxWritesNeitherArray) {
    start();
    double tofMax = 0;
    ASSERT_EQ(setpoints->SetpointMax(indexOf("MaxRangeTOF"), &tofMax), S_OK);
    const struct {
        int16_t state;
        std::string lower, upper;
        bool written;
    } cases[] = {
        {0, "120", "1700", true},   {0, "120", "1700.01", false},
        {1, "120", "3200", true},   {1, "120", "3201", false},
        {2, "120", CStr(tofMax), true}, {2, "120", CStr(tofMax + 1), false},
        {1, "500", "500", false},   {1, "500", "300", false},
        {1, "120", "abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        SCOPED_TRACE(c.upper);
        setState(c.state);
        setSetpoint("MinRangeTOF", range({100, 100, 100}));
        setSetpoint("MaxRangeTOF", range({1000, 1000, 1000}));
        box("txtMinRange").setText(c.lower);
        box("txtMaxRange").setText(c.upper);
        writeMs();
        std::vector<double> lower = {100, 100, 100}, upper = {1000, 1000, 1000};
        if (c.written) {
            lower[c.state] = 120;
            upper[c.state] = CDbl(std::string_view(c.upper)).valueOr(0);
        }
        EXPECT_EQ(stored("MinRangeTOF"), lower);
        EXPECT_EQ(stored("MaxRangeTOF"), upper);
        EXPECT_FALSE(invalid("txtMinRange"));
        EXPECT_EQ(invalid("txtMaxRange"), !c.written);
    }
    // An empty lower box: painted, nothing written, the upper box left alone.
    box("txtMaxRange").setBackColor(kColorWindow);
    box("txtMinRange").setText("");
    box("txtMaxRange").setText("1700.01");
    writeMs();
    EXPECT_TRUE(invalid("txtMinRange"));
    EXPECT_FALSE(invalid("txtMaxRange"));
}

TEST_F(ScanRangeRatesTest, TheStateInForceChoosesTheEntryShownAndAStateOutsideTheArraysRaises) {
    start();
    setSetpoint("MinRangeTOF", range({100, 110, 120}));
    setSetpoint("MaxRangeTOF", range({1600, 3000, 9000}));
    setState(1);
    acq->update_ScanRange(kSlot_MinRangeTOF, kSlot_MaxRangeTOF, false, box("txtMinRange"),
                          box("txtMaxRange"));
    EXPECT_EQ(box("txtMinRange").text(), "110");
    EXPECT_EQ(box("txtMaxRange").text(), "3000");

    // A state for which the arrays hold no entry.
    setSetpoint("MinRangeTOF", range({100, 110}));
    setSetpoint("MaxRangeTOF", range({1600, 3000}));
    setState(2);
    box("txtMinRange").setText("150");
    acq->update_ScanRange(kSlot_MinRangeTOF, kSlot_MaxRangeTOF, false, box("txtMinRange"),
                          box("txtMaxRange"));
    EXPECT_EQ(box("txtMinRange").text(), "150");
    EXPECT_THROW(writeMs(), VbError);
    EXPECT_EQ(stored("MinRangeTOF"), (std::vector<double>{100, 110}));
}

TEST_F(ScanRangeRatesTest, ArraysOfDifferentBoundsAreTakenAsNoValue) {
    start();
    setState(1);
    setSetpoint("MinRangeTOF", range({100, 110, 120}));
    setSetpoint("MaxRangeTOF", range({1600, 3000}));
    box("txtMinRange").setText("150");
    box("txtMaxRange").setText("2000");
    acq->update_ScanRange(kSlot_MinRangeTOF, kSlot_MaxRangeTOF, false, box("txtMinRange"),
                          box("txtMaxRange"));
    EXPECT_EQ(box("txtMinRange").text(), "150");
    EXPECT_EQ(box("txtMaxRange").text(), "2000");
    EXPECT_THROW(writeMs(), VbError);
    EXPECT_EQ(stored("MinRangeTOF"), (std::vector<double>{100, 110, 120}));
    EXPECT_EQ(stored("MaxRangeTOF"), (std::vector<double>{1600, 3000}));
    EXPECT_TRUE(traced("differ in their bounds"));
}

TEST_F(ScanRangeRatesTest, RateTimeAndTransientsFollowTheBoxThatChanged) {
    start({}, {}, false);
    setState(1);
    box("txtMinRange").setText("100");
    box("txtMaxRange").setText("1000");
    double minRate = 0, maxRate = 0, minTime = 0, maxTime = 0;
    acq->GetMSScanRateAndTimeLimits(minRate, maxRate, minTime, maxTime, 100, 1000);
    EXPECT_LE(maxRate, 50.0);
    if (maxRate == 50.0) {
        EXPECT_EQ(minTime, 20.0);
    }
    ASSERT_LE(minRate, 4.0);

    box("txtTransients").setText("kept");
    for (const char* rate : {"0", "", "abc", "50.01"}) {
        SCOPED_TRACE(rate);
        box("txtRate").setText(rate);
        EXPECT_FALSE(acq->CalcForScanRateScanRangeAndNumTransients(ScanKind_MS, kScanBoxRate));
        EXPECT_TRUE(invalid("txtRate"));
        EXPECT_EQ(box("txtTransients").text(), "kept");
    }
    box("txtRate").setText(CStr(maxRate));
    EXPECT_TRUE(acq->CalcForScanRateScanRangeAndNumTransients(ScanKind_MS, kScanBoxRate));
    EXPECT_EQ(box("txtTime").text(), CStr(roundHalfEven(10000.0 / maxRate) / 10));

    // A time typed gives the rate; the transients follow the rate.
    box("txtTime").setText("250");
    EXPECT_TRUE(acq->CalcForScanRateScanRangeAndNumTransients(ScanKind_MS, kScanBoxTime));
    EXPECT_EQ(box("txtRate").text(), "4");
    EXPECT_EQ(box("txtTransients").text(),
              CStr(CalcNumTransientsForScanRate(state(), 4, 100, 1000, false)));

    // The operator typing in the rate box keeps what is typed.
    editor->form.setActiveControl(&box("txtRate"));
    box("txtRate").setText("4.");
    box("txtTime").setText("500");
    acq->CalcForScanRateScanRangeAndNumTransients(ScanKind_MS, kScanBoxTime);
    EXPECT_EQ(box("txtRate").text(), "4.");
    editor->form.setActiveControl(nullptr);
}

TEST_F(ScanRangeRatesTest, OfflineTheArithmeticAnswersTrueAndChangesNothing) {
    start();
    box("txtRate").setText("abc");
    box("txtTime").setText("");
    EXPECT_TRUE(acq->CalcForScanRateScanRangeAndNumTransients(ScanKind_MS, kScanBoxRate));
    EXPECT_EQ(box("txtTime").text(), "");
    EXPECT_FALSE(invalid("txtRate"));
}

TEST_F(ScanRangeRatesTest, TheCycleTimeOfEachExperimentType) {
    start({}, {2});
    Form& form = editor->form;
    if (!form.find(autoCtl::txtMaxPrecursors))
        form.add<TextBox>(autoCtl::txtMaxPrecursors);
    OptionGroup& type = form.getOptionGroup(ctl::grpExperiment);
    Label& cycle = form.get<Label>(ctl::CycleTime);
    type.select(0);
    box("txtTime").setText("250");
    acq->CalculateCycleTime();
    EXPECT_EQ(cycle.caption(), "0.5");
    box("txtTime").setText("");
    acq->CalculateCycleTime();
    EXPECT_EQ(cycle.caption(), "");

    stopDriver();
    start();
    Form& again = editor->form;
    if (!again.find(autoCtl::txtMaxPrecursors))
        again.add<TextBox>(autoCtl::txtMaxPrecursors);
    again.getOptionGroup(ctl::grpExperiment).select(2);
    box("txtAutoSurveyTime").setText("250");
    box("txtAutoMSMSTime").setText("250");
    box(autoCtl::txtMaxPrecursors).setText("3");
    acq->CalculateCycleTime();
    Label& caption = again.get<Label>(ctl::CycleTime);
    EXPECT_EQ(caption.caption(), "1.1");
    box(autoCtl::txtMaxPrecursors).setText("");
    box("txtAutoMSMSTime").setText("500");
    acq->CalculateCycleTime();
    EXPECT_EQ(caption.caption(), "1.1"); // kept
    again.getOptionGroup(ctl::grpExperiment).select(1);
    acq->CalculateCycleTime();
    EXPECT_EQ(caption.caption(), "");
}

} // namespace

} // namespace scanRangeRatesTest
