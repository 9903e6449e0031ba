// The sample optimisation table built from a sample's cells against a small
// method configuration: the item grammar and its limits, the segment rules,
// the parameter search by label, source and polarity with the fallback to
// the data-dependent setpoints, the value forms and the override reports.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "BrolNotify.h"
#include "QvlMSConfig.h"
#include "asciiText.h"
#include "criticalSection.h"
#include "messageCatalogue.h"
#include "parameters/CSampleChromData.h"
#include "parameters/printFormat.h"

namespace {

// Source APCI (SprayChamType 1), polarity positive. Two "Capillary"
// setpoints for two sources, a "Collision Energy" setpoint of a small range
// beside two data-dependent ones of wider ranges, and a text setpoint.
constexpr const char* kConfiguration = R"(<?xml version="1.0" encoding="UTF-8"?>
<QvlMSConfiguration version="ZIRI 2.5.17" maxExperiments="4" maxSignals="8">
  <SprayChambers>
    <SprayChamber name="ESI"/>
    <SprayChamber name="APCI"/>
  </SprayChambers>
  <Setpoints>
    <Setpoint index="0" name="Polarity" label="Ion Polarity" type="2" min="0" max="1" resolution="1" default="0" flags="time scan" role="0"/>
    <Setpoint index="1" name="FastPolSwDel" units="s" type="4" min="0" max="60" default="1" role="1"/>
    <Setpoint index="2" name="FastPolarityEnabled" type="1" default="false" role="2"/>
    <Setpoint index="3" name="PolarityTune" type="2" min="0" max="1" default="0" flags="tune" role="3"/>
    <Setpoint index="4" name="ViewContext" type="6" min="0" max="1" default="0" flags="tune excluded" role="4"/>
    <Setpoint index="5" name="FastPolarityTuneEnabled" type="1" default="false" flags="tune" role="5"/>
    <Setpoint index="6" name="SprayChamType" label="Ion Source" type="2" min="0" max="1" default="1"/>
    <Setpoint index="7" name="VCapES" label="Capillary" units="V" type="4" min="0" max="6000" default="4000" printFormat="%.0f" sources="ESI"/>
    <Setpoint index="8" name="VCapAPCI" label="Capillary" units="V" type="3" min="0" max="6000" default="4000" printFormat="%d" sources="APCI"/>
    <Setpoint index="9" name="Fragment" label="Fragmentor" units="V" type="4" min="0" max="400" default="175" printFormat="%.1f" flags="time scan optimizable"/>
    <Setpoint index="10" name="CollisionMS" label="Collision Energy" units="V" type="4" min="0" max="50" default="0" printFormat="%.1f"/>
    <Setpoint index="11" name="Mode" label="Mode" type="2" min="0" max="5" default="0" printFormat="%d"/>
    <Setpoint index="12" name="Switch" label="Switch" type="1" default="false"/>
    <Setpoint index="13" name="NegOnly" label="Negative Only" type="4" min="0" max="10" default="0" polarities="1"/>
    <Setpoint index="14" name="TuneFileName" label="Tune File" type="5" default="default.tune"/>
  </Setpoints>
  <DataDependentSetpoints>
    <DataDependent index="0" name="DDECollEng" label="Collision Energy" units="V" type="4" min="0" max="150" default="20" printFormat="%.2f"/>
    <DataDependent index="1" name="DDECollEngHigh" label="Collision Energy" units="V" type="4" min="100" max="200" default="150" printFormat="%.2f"/>
    <DataDependent index="2" name="numAbuns" label="Precursors" type="3" min="1" max="20" default="3"/>
  </DataDependentSetpoints>
</QvlMSConfiguration>
)";

// The configuration with the method's segments; every value is its default.
class SampleMethod : public CQvlMSConfig {
  public:
    SampleMethod(std::shared_ptr<const MSConfiguration> configuration, int32_t timeSegments)
        : CQvlMSConfig(std::move(configuration)), timeSegments_(timeSegments) {}
    HRESULT NumberOfTimeSegments(int32_t* count) override {
        *count = timeSegments_;
        return S_OK;
    }
    HRESULT get_SetpointValue(int32_t index, int32_t, int32_t, Variant* value) override {
        return SetpointDefaultValue(index, value);
    }

  private:
    int32_t timeSegments_;
};

// The framework's sample table: its rows of ParmNameID and ParmValue cells.
class SampleCells : public ComObjectRoot, public BrolDataAccessGetSet {
  public:
    using Interfaces = ComInterfaces<ComInterface<IBrolDataAccess>>;
    explicit SampleCells(std::vector<std::pair<Variant, Variant>> rows) : rows_(std::move(rows)) {}
    HRESULT Get(const Bstr& location, int32_t, Variant* value) override {
        const std::string text = upperAscii(location.str());
        if (text == "OBJ[1].NDR[MSOPTIMPARM].TABHDR[NUMBEROFROWS]") {
            *value = Variant(static_cast<int32_t>(rows_.size()));
            return S_OK;
        }
        for (size_t r = 0; r < rows_.size(); ++r) {
            const std::string row =
                "OBJ[1].NDR[MSOPTIMPARM].TABCELL[" + std::to_string(r + 1) + ",";
            if (text == row + "PARMNAMEID]") {
                *value = rows_[r].first;
                return S_OK;
            }
            if (text == row + "PARMVALUE]") {
                *value = rows_[r].second;
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    HRESULT Set(const Bstr&, int32_t, const Variant&) override { return E_NOTIMPL; }

  private:
    std::vector<std::pair<Variant, Variant>> rows_;
};

struct ExpectedRow {
    int32_t index;
    int32_t timeSegment;
    int32_t scanSegment;
    int32_t kind;
    int32_t type;
    VARTYPE vt;
    double value;
};

struct SampleCase {
    const char* name;
    const char* label;
    const char* value;
    int32_t timeSegments;
    std::vector<ExpectedRow> rows;
};

class SampleChromDataTest : public ::testing::Test {
  protected:
    SampleChromDataTest() {
        const MSConfigurationLoad load = parseMSConfiguration(kConfiguration);
        EXPECT_TRUE(load) << load.error.message;
        configuration = load.configuration;
    }
    HRESULT build(int32_t timeSegments, std::vector<std::pair<Variant, Variant>> rows) {
        method = makeComObject<SampleMethod>(configuration, timeSegments);
        sample = makeComObject<SampleCells>(std::move(rows));
        reports.clear();
        return table.CreateSampleChromDataTable(
            sample.get(), static_cast<IQvlMSSetpoints*>(method.get()),
            static_cast<IQvlMSDataDependentExperiments*>(method.get()), &messageCatalogue(), lock,
            [this](const std::string& text) { reports.push_back(text); });
    }
    HRESULT build(int32_t timeSegments, const char* label, const char* value) {
        return build(timeSegments, {{Variant(label), Variant(value)}});
    }

    std::shared_ptr<const MSConfiguration> configuration;
    ComPtr<SampleMethod> method;
    ComPtr<SampleCells> sample;
    CSampleChromData table;
    CriticalSection lock;
    std::vector<std::string> reports;
};

TEST_F(SampleChromDataTest, ItemsBecomeRowsByTheirSegmentsAndParameters) {
    const SampleCase cases[] = {
        {"segments", "Fragmentor", "5:2:120", 6, {{9, 4, 1, 0, 4, VT_R8, 120.0}}},
        {"value alone", "fragmentor", "120", 4, {{9, -1, -1, 0, 4, VT_R8, 120.0}}},
        {"list",
         "Fragmentor",
         "120;1:*:80",
         4,
         {{9, -1, -1, 0, 4, VT_R8, 120.0}, {9, 0, -1, 0, 4, VT_R8, 80.0}}},
        {"blanks and empty items",
         "Fragmentor",
         "  120 ; ;2:*:90  ",
         4,
         {{9, -1, -1, 0, 4, VT_R8, 120.0}, {9, 1, -1, 0, 4, VT_R8, 90.0}}},
        {"time segment beyond the method", "Fragmentor", "9:1:120", 4, {}},
        {"time segment 0", "Fragmentor", "0:1:120", 4, {}},
        {"two fields", "Fragmentor", "5:2", 6, {}},
        {"no number", "Fragmentor", "abc", 4, {}},
        {"value that is no number", "Fragmentor", "*:*:-", 4, {}},
        {"value outside every range", "Fragmentor", "500", 4, {}},
        // The pattern stops at the first character it does not take: what it read is the value.
        {"pattern's own reading", "Fragmentor", "1:5:120", 4, {{9, -1, -1, 0, 4, VT_R8, 1.0}}},
        {"29 characters",
         "Fragmentor",
         "1:1:1.00000000000000000000000",
         4,
         {{9, 0, 0, 0, 4, VT_R8, 1.0}}},
        {"30 characters", "Fragmentor", "1:1:1.000000000000000000000000", 4, {}},
        {"setpoint of the method's source",
         "Capillary",
         "3000.7",
         4,
         {{8, -1, -1, 0, 3, VT_I4, 3001.0}}},
        {"setpoint of the method's polarity only", "Negative Only", "5", 4, {}},
        {"setpoint range holds the value",
         "Collision Energy",
         "20",
         4,
         {{10, -1, -1, 0, 4, VT_R8, 20.0}}},
        {"data-dependent fallback",
         "Collision Energy",
         "120",
         4,
         {{0, -1, -1, 1, 4, VT_R8, 120.0}, {1, -1, -1, 1, 4, VT_R8, 120.0}}},
        {"16-bit value", "Mode", "3", 4, {{11, -1, -1, 0, 2, VT_I2, 3.0}}},
        {"unknown label", "Nothing", "1", 4, {}},
    };
    for (const SampleCase& c : cases) {
        ASSERT_EQ(build(c.timeSegments, c.label, c.value), S_OK) << c.name;
        ASSERT_EQ(table.m_nRows, static_cast<int32_t>(c.rows.size())) << c.name;
        ASSERT_EQ(table.m_rows.size(), c.rows.size()) << c.name;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const SampleChromRow& row = table.m_rows[i];
            const ExpectedRow& e = c.rows[i];
            EXPECT_EQ(row.parameterIndex, e.index) << c.name;
            EXPECT_EQ(row.timeSegment, e.timeSegment) << c.name;
            EXPECT_EQ(row.scanSegment, e.scanSegment) << c.name;
            EXPECT_EQ(row.kind, e.kind) << c.name;
            EXPECT_EQ(row.typeCode, e.type) << c.name;
            ASSERT_EQ(row.value.vt(), e.vt) << c.name;
            Variant number;
            ASSERT_EQ(Variant::changeType(number, row.value, VT_R8), S_OK);
            EXPECT_EQ(number.dblVal(), e.value) << c.name;
        }
        EXPECT_EQ(reports.size(), c.rows.size()) << c.name;
    }
}

TEST_F(SampleChromDataTest, EachOverrideIsReportedWithItsSegmentsValueAndUnits) {
    ASSERT_EQ(build(6, {{Variant("Fragmentor"), Variant("5:2:120;*:3:80")},
                        {Variant("Collision Energy"), Variant("120")}}),
              S_OK);
    const std::string all = *messageCatalogue().text(8713);
    const std::string format = *messageCatalogue().text(8712);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], substituteMessage(format, {"Fragmentor", "5", "2", "120.0", "V"}));
    EXPECT_EQ(reports[1], substituteMessage(format, {"Fragmentor", all, "3", "80.0", "V"}));
    EXPECT_EQ(reports[2], substituteMessage(format, {"Collision Energy", all, all, "120.00", "V"}));
}

TEST_F(SampleChromDataTest, CellsThatAreNoTextsAreSkippedAndTheOtherRowsKept) {
    ASSERT_EQ(build(4, {{Variant(int32_t{9}), Variant("120")},
                        {Variant("Fragmentor"), Variant(120.0)},
                        {Variant("Fragmentor"), Variant("100")}}),
              S_OK);
    ASSERT_EQ(table.m_nRows, 1);
    EXPECT_EQ(table.m_rows[0].value.dblVal(), 100.0);
}

TEST_F(SampleChromDataTest, AParameterTypeWithoutAValueFormEmptiesTheTable) {
    ASSERT_EQ(
        build(4, {{Variant("Fragmentor"), Variant("100")}, {Variant("Tune File"), Variant("1")}}),
        S_OK);
    EXPECT_EQ(table.m_nRows, 0);
    EXPECT_TRUE(table.m_rows.empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(SampleChromDataTest, AnEmptySampleTableLeavesNoRows) {
    table.AddRow(SampleChromRow{});
    EXPECT_EQ(build(4, {}), S_OK);
    EXPECT_EQ(table.m_nRows, 0);
    EXPECT_TRUE(table.m_rows.empty());
}

TEST(PrintFormatTest, AParametersPrintFormatIsRebuiltBeforeItPrints) {
    const struct {
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"%.1f", 120.0, "120.0"},
        {"%d", 3000.7, "3000"}, // an integer conversion takes the truncated value
        {"%5.2e V", 0.5, "5.00e-01 V"},
        {"%ld%%", 42.0, "42%"},
        {"%s", 1.5, "1.5"}, // no number conversion: "%g"
        {"%n", 1.5, "1.5"},
        {"%d %d", 2.0, "2"}, // two conversions
        {"%123d", 7.0, "7"}, // a width of three digits
        {"", 0.25, "0.25"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printWithFormat(c.format, c.value), c.text) << c.format;
}

} // namespace
