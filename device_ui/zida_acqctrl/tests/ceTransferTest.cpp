// The fixed collision energies and the formula of both MS/MS pages between
// their grids and the real method: what is written (real arrays from 0, in
// row order), what is read back (the single values while an array holds
// none, the defaults for empty arrays, "Unk" for unknown codes), what a
// failed read leaves, the display format, and the two grids' checks.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "autoMsmsFixture.h"
#include "ceTestSupport.h"
#include "collisionEnergy/ceTransfer.h"
#include "safeArray.h"
#include "scopedSetting.h"
#include "shell/editorControls.h"
#include "tempFolder.h"

namespace ceTransferTest {

namespace {

class CETransferTest : public AutoMsmsTest {
  protected:
    Variant dde(const char* name) { return ddeValue(*editor, name); }
    void putDde(const char* name, const Variant& value) { putDdeValue(*editor, name, value); }
};

TEST_F(CETransferTest, AFormulaIsWrittenAsParallelRealArraysFromZeroAndReadBackAlike) {
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.name);
        const CEPageParameters& names = ceParameters(p.autoPage);
        GridModel& formula = table(names.formulaGrid);
        setRows(formula, {{Variant("All"), Variant(0.5), Variant(10.0)},
                          {Variant(">3"), Variant(0.4), Variant(20.0)}});
        acq->WriteSlopeOffsets(p.autoPage);
        for (const auto& [parameter, values] :
             {std::pair{names.charges, std::vector<double>{0, 4}},
              std::pair{names.slopes, std::vector<double>{0.5, 0.4}},
              std::pair{names.offsets, std::vector<double>{10, 20}}}) {
            const Variant stored = dde(parameter);
            EXPECT_EQ(stored.vt(), VT_ARRAY | VT_R8) << parameter;
            EXPECT_EQ(lowerBound(stored), 0) << parameter;
            expectReals(stored, values);
        }
        setRows(formula, {{Variant("1"), Variant(9.0), Variant(9.0)}});
        acq->UpdateSlopeOffsets(p.autoPage);
        ASSERT_EQ(formula.rowCount(), 2);
        EXPECT_EQ(formula.cellText(0, 0), "All");
        EXPECT_EQ(formula.cellText(1, 0), ">3");
        const double shown[2][2] = {{0.5, 10}, {0.4, 20}};
        for (int row = 0; row < 2; ++row)
            for (int column = 1; column < 3; ++column)
                EXPECT_NEAR(CDbl(formula.cellValue(row, column)).value(), shown[row][column - 1],
                            kStoreResolution);
        // The charge list stays on the rebound grid.
        EXPECT_TRUE(formula.column(formula.columnIndex("Charge")).valueList.has_value());
    }
}

TEST_F(CETransferTest, FixedEnergiesAreWrittenInRowOrderAndReadBackAsStored) {
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.name);
        const CEPageParameters& names = ceParameters(p.autoPage);
        GridModel& fixed = table(names.fixedGrid);
        setRows(fixed, {{Variant(15.0)}, {Variant(25.5)}, {Variant(35.0)}});
        acq->WriteFixedCEs(p.autoPage);
        const Variant stored = dde(names.fixedEnergies);
        EXPECT_EQ(stored.vt(), VT_ARRAY | VT_R8);
        EXPECT_EQ(lowerBound(stored), 0);
        EXPECT_EQ(reals(stored), (std::vector<double>{15, 25.5, 35}));
        setRows(fixed, {});
        acq->UpdateFixedCEs(p.autoPage);
        EXPECT_EQ(texts(fixed), (Rows{{"15"}, {"25.5"}, {"35"}}));
    }
    // An array stored from 1 is read from its lower to its upper bound.
    putDde("AutoMultipleCE", realsFrom(1, {7, 8}));
    acq->UpdateFixedCEs(true);
    EXPECT_EQ(texts(table(grid::AutoFixedCEs)), (Rows{{"7"}, {"8"}}));
}

TEST_F(CETransferTest, ChargeCodesReadAsTheirTextsAndUnknownOnesAsUnk) {
    putDde("CESlopesAuto", realsFrom(0, {1, 2, 3, 4, 5, 6, 7}));
    putDde("CEOffsetsAuto", realsFrom(0, {0, 0, 0, 0, 0, 0, 0}));
    putDde("CERampChargeAuto", realsFrom(0, {0, 1, 2, 3, 4, 7, -1}));
    acq->UpdateSlopeOffsets(true);
    std::vector<std::string> charges;
    for (const auto& row : texts(table(grid::AutoSlopeOffsets)))
        charges.push_back(row[0]);
    EXPECT_EQ(charges, (std::vector<std::string>{"All", "1", "2", "3", ">3", "Unk", "Unk"}));
    acq->WriteSlopeOffsets(true);
    EXPECT_EQ(reals(dde("CERampChargeAuto")), (std::vector<double>{0, 1, 2, 3, 4, -1, -1}));

    // Codes round to the nearest whole number, halves to even.
    const std::pair<double, const char*> codes[] = {{0.5, "All"}, {1.5, "2"},    {2.5, "2"},
                                                    {3.6, ">3"},  {-0.6, "Unk"}, {32767, "Unk"}};
    for (const auto& [code, text] : codes)
        EXPECT_EQ(AcqPages::getChargeStateText(code), text) << code;
    EXPECT_THROW(AcqPages::getChargeStateText(40000), VbError);
}

TEST_F(CETransferTest, MissingArraysFallBackToTheSingleValuesAndEmptyOnesToTheDefaults) {
    const struct {
        bool autoPage;
        const char* slope;
        const char* offset;
        const char* energy;
    } singles[] = {{true, "CollEngSlope", "CollEngOffset", "DDECollEng"},
                   {false, "CollEngSlopeTarget", "CollEngOffsetTarget", "CollEngTarget"}};
    for (const auto& s : singles) {
        SCOPED_TRACE(s.slope);
        const CEPageParameters& names = ceParameters(s.autoPage);
        ASSERT_TRUE(dde(names.slopes).isEmpty());
        ASSERT_TRUE(dde(names.fixedEnergies).isEmpty());
        putDde(s.slope, Variant(2.5));
        putDde(s.offset, Variant(12.0));
        putDde(s.energy, Variant(42.0));
        acq->UpdateSlopeOffsets(s.autoPage);
        acq->UpdateFixedCEs(s.autoPage);
        EXPECT_EQ(texts(table(names.formulaGrid)), (Rows{{"All", "2.5", "12"}}));
        EXPECT_EQ(texts(table(names.fixedGrid)), (Rows{{"42"}}));

        putDde(names.slopes, realsFrom(0, {}));
        putDde(names.offsets, realsFrom(0, {}));
        putDde(names.charges, realsFrom(0, {}));
        putDde(names.fixedEnergies, realsFrom(0, {}));
        acq->UpdateSlopeOffsets(s.autoPage);
        acq->UpdateFixedCEs(s.autoPage);
        EXPECT_EQ(texts(table(names.formulaGrid)), (Rows{{"All", "0", "30"}}));
        EXPECT_EQ(texts(table(names.fixedGrid)), (Rows{{"30"}}));
    }
}

TEST_F(CETransferTest, AFormulaThatCannotBeReadLeavesTheGridsPreviousRows) {
    GridModel& formula = table(grid::AutoSlopeOffsets);
    setRows(formula, {{Variant("2"), Variant(1.0), Variant(5.0)}});
    const auto before = formula.dataSource();
    const struct {
        const char* what;
        Variant slopes, offsets, charges;
    } cases[] = {
        {"a charge array shorter than the slopes", realsFrom(0, {1, 2, 3}), realsFrom(0, {1, 2, 3}),
         realsFrom(0, {1, 2})},
        {"an offset array shorter than the slopes", realsFrom(0, {1, 2}), realsFrom(0, {1}),
         realsFrom(0, {1, 2})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t traced = countTraced(traces, "UpdateSlopeOffsets - ");
        putDde("CESlopesAuto", c.slopes);
        putDde("CEOffsetsAuto", c.offsets);
        putDde("CERampChargeAuto", c.charges);
        acq->UpdateSlopeOffsets(true); // no error escapes
        EXPECT_EQ(formula.dataSource(), before);
        EXPECT_EQ(texts(formula), (Rows{{"2", "1", "5"}}));
        EXPECT_EQ(countTraced(traces, "UpdateSlopeOffsets - "), traced + 1);
    }
}

TEST_F(CETransferTest, AGridThatCannotBeReadIsNotWrittenAndItsErrorReachesTheWriter) {
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.name);
        const CEPageParameters& names = ceParameters(p.autoPage);
        GridModel& formula = table(names.formulaGrid);
        GridModel& fixed = table(names.fixedGrid);
        setRows(formula, {{Variant("1"), Variant(1.0), Variant(5.0)}});
        setRows(fixed, {{Variant(11.0)}});
        acq->WriteSlopeOffsets(p.autoPage);
        acq->WriteFixedCEs(p.autoPage);

        // The second row's offset and the second energy hold no number.
        setRows(formula, {{Variant("2"), Variant(2.0), Variant(6.0)},
                          {Variant("3"), Variant(3.0), Variant()}});
        setRows(fixed, {{Variant(12.0)}, {Variant()}});
        EXPECT_THROW(acq->WriteSlopeOffsets(p.autoPage), VbError);
        EXPECT_THROW(acq->WriteFixedCEs(p.autoPage), VbError);
        EXPECT_TRUE(traced("GetSlopeOffsets - "));
        EXPECT_TRUE(traced("GetFixedCEs - "));
        EXPECT_EQ(reals(dde(names.charges)), std::vector<double>{1});
        EXPECT_EQ(reals(dde(names.slopes)), std::vector<double>{1});
        EXPECT_EQ(reals(dde(names.offsets)), std::vector<double>{5});
        EXPECT_EQ(reals(dde(names.fixedEnergies)), std::vector<double>{11});
    }
}

TEST_F(CETransferTest, EmptyGridsAreWrittenAsOneZeroEach) {
    for (const auto& p : kPages) {
        SCOPED_TRACE(p.name);
        const CEPageParameters& names = ceParameters(p.autoPage);
        setRows(table(names.formulaGrid), {});
        setRows(table(names.fixedGrid), {});
        // Neither mode selected: the checks pass without looking at the grids.
        if (p.autoPage)
            page().OptCE2_Click(CEMode_Table);
        else
            page().TargetOptCE2_Click(CEMode_Table);
        prompts.clear();
        EXPECT_TRUE(acq->ValidateCESlopeOffsets(p.autoPage));
        EXPECT_TRUE(acq->ValidateFixedCEs(p.autoPage));
        EXPECT_EQ(prompts.count(), 0u);
        std::vector<double> charges, slopes, offsets, energies;
        EXPECT_EQ(acq->GetSlopeOffsets(p.autoPage, charges, slopes, offsets), 1);
        EXPECT_EQ(acq->GetFixedCEs(p.autoPage, energies), 1);
        acq->WriteSlopeOffsets(p.autoPage);
        acq->WriteFixedCEs(p.autoPage);
        for (const char* parameter :
             {names.charges, names.slopes, names.offsets, names.fixedEnergies})
            EXPECT_EQ(reals(dde(parameter)), std::vector<double>{0}) << parameter;
    }
}

TEST_F(CETransferTest, TheChecksCountTheRowsAndNameTheirFaults) {
    const struct {
        CEMode mode;
        int rows;
        bool valid;
        const char* message; // "" none
    } cases[] = {
        {CEMode_Fixed, 10, true, ""},
        {CEMode_Fixed, 11, false,
         "Too many Fixed Collision Energies, maximum number of Fixed CEs is 10"},
        {CEMode_Fixed, 0, false, "Must have at least one Collision Energy."},
        {CEMode_Formula, 30, true, ""},
        {CEMode_Formula, 31, false, "Too many Slope/Offset, maximum number of row is 30"},
        {CEMode_Formula, 0, false, "Must have at least one Slope/Offset."},
    };
    for (const auto& p : kPages) {
        const CEPageParameters& names = ceParameters(p.autoPage);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " mode " + std::to_string(c.mode) + " rows " +
                         std::to_string(c.rows));
            if (p.autoPage)
                page().OptCE2_Click(c.mode);
            else
                page().TargetOptCE2_Click(c.mode);
            const bool fixedMode = c.mode == CEMode_Fixed;
            GridModel& g = table(fixedMode ? names.fixedGrid : names.formulaGrid);
            Table rows;
            for (int i = 0; i < c.rows; ++i)
                rows.push_back(fixedMode ? std::vector<Variant>{Variant(20.0 + i)}
                                         : std::vector<Variant>{Variant("1"), Variant(1.0),
                                                                Variant(10.0 + i)});
            setRows(g, rows);
            prompts.clear();
            const bool valid = fixedMode ? acq->ValidateFixedCEs(p.autoPage)
                                         : acq->ValidateCESlopeOffsets(p.autoPage);
            EXPECT_EQ(valid, c.valid);
            EXPECT_EQ(prompts.texts(), *c.message ? std::vector<std::string>{c.message}
                                                  : std::vector<std::string>{});
        }
    }
}

TEST_F(CETransferTest, EveryFaultyFormulaCellIsPaintedAndTheOthersStayClear) {
    page().OptCE2_Click(CEMode_Formula);
    GridModel& formula = table(grid::AutoSlopeOffsets);
    // Slopes and offsets of CESlopesAuto and CEOffsetsAuto lie within -1000..1000.
    setRows(formula, {{Variant("all"), Variant(1.0), Variant(10.0)},
                      {Variant(">3"), Variant(2000.0), Variant(10.0)},
                      {Variant("Unk"), Variant(1.0), Variant(-1001.0)},
                      {Variant("2"), Variant(1000.0), Variant(-1000.0)}});
    prompts.clear();
    EXPECT_FALSE(acq->ValidateCESlopeOffsets(true));
    EXPECT_EQ(prompts.count(), 0u);
    const Rows expected = {{"red", "", ""}, {"", "red", ""}, {"", "", "red"}, {"", "", ""}};
    EXPECT_EQ(paints(formula), expected);
    EXPECT_EQ(acq->getChargeState(formula, 0), 0.0);
    bool valid = true;
    EXPECT_EQ(acq->getChargeState(formula, 2, &valid), -1.0);
    EXPECT_TRUE(valid);
    acq->getChargeState(formula, 0, &valid);
    EXPECT_FALSE(valid);
    // The targeted grid's check leaves the auto grid's colours alone.
    page().TargetOptCE2_Click(CEMode_Formula);
    setRows(table(grid::TargetSlopeOffsets), {{Variant("1"), Variant(1.0), Variant(1.0)}});
    EXPECT_TRUE(acq->ValidateCESlopeOffsets(false));
    EXPECT_EQ(paints(formula), expected);
}

// A configuration whose formula arrays show two decimals, in force while
// the fixture's driver starts.
struct TwoDecimalFormulaConfiguration {
    TwoDecimalFormulaConfiguration() {
        std::ifstream in(std::string(QTOF_CONFIG_DIR) + "/qvlmsconfiguration.xml");
        std::stringstream text;
        text << in.rdbuf();
        std::string xml = text.str();
        for (const char* name : {"name=\"CESlopesAuto\"", "name=\"CEOffsetsAuto\""}) {
            const size_t at = xml.find(name);
            if (at != std::string::npos)
                xml.insert(at, "format=\"0.00\" ");
        }
        std::ofstream(folder.file("qvlmsconfiguration.xml")) << xml;
    }
    TempFolder folder;
    ScopedSetting setting{"QTOF_MS_CONFIGURATION", folder.file("qvlmsconfiguration.xml").c_str()};
};

class CEFormatTest : public TwoDecimalFormulaConfiguration, public CETransferTest {};

// The formula grid shows the parameters' decimals and keeps the stored
// values whole: a load and a save change nothing in the method.
TEST_F(CEFormatTest, AStoredSlopeShowsTheFormatsDecimalsAndIsSavedWhole) {
    putDde("CESlopesAuto", realsFrom(0, {0.4567}));
    putDde("CEOffsetsAuto", realsFrom(0, {10.125}));
    putDde("CERampChargeAuto", realsFrom(0, {2}));
    acq->UpdateSlopeOffsets(true);
    GridModel& formula = table(grid::AutoSlopeOffsets);
    EXPECT_EQ(texts(formula), (Rows{{"2", "0.46", "10.13"}}));
    acq->WriteSlopeOffsets(true);
    expectReals(dde("CESlopesAuto"), {0.4567});
    expectReals(dde("CEOffsetsAuto"), {10.125});
    // An edit stores what was typed; a cell left as shown keeps its value.
    page().OptCE2_Click(CEMode_Formula);
    edit(formula, 0, "Offset", "10.13");
    edit(formula, 0, "Slope", "0.5");
    acq->WriteSlopeOffsets(true);
    expectReals(dde("CESlopesAuto"), {0.5});
    expectReals(dde("CEOffsetsAuto"), {10.125});
}

} // namespace

} // namespace ceTransferTest
