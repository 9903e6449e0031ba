// The auto MS/MS page's fill and reader: a varied page written and read into
// a fresh editor over the real driver and method object shows the same
// page; over the recording double (which keeps values of any kind) the
// reader's conversions, codes and messages, the lists' field rules and
// greying, the developer pairs, and that a failing list keeps its rows.
#include "autoMsmsPlan.h"
#include "safeArray.h"

namespace autoMsmsReaderTest {

namespace {

template <class T>
Variant vectorOf(VARTYPE vt, std::vector<T> values, int32_t lowerBound = 0) {
    SafeArray array = SafeArray::vector(vt, static_cast<uint32_t>(values.size()), lowerBound);
    for (size_t i = 0; i < values.size(); ++i) {
        const int32_t at[] = {lowerBound + static_cast<int32_t>(i)};
        EXPECT_EQ(array.putElement(at, Variant(values[i])), S_OK);
    }
    return Variant(std::move(array));
}

std::vector<double> elements(const Variant& value) {
    std::vector<double> out;
    const SafeArray* array = value.parray();
    int32_t low = 0, high = -1;
    if (array && SUCCEEDED(array->lowerBound(1, &low)) && SUCCEEDED(array->upperBound(1, &high)))
        for (int32_t i = low; i <= high; ++i) {
            Variant element;
            const int32_t at[] = {i};
            array->getElement(at, element);
            out.push_back(CDbl(element).valueOr(-999));
        }
    return out;
}

std::vector<std::string> itemsOf(const ListBox& list) {
    std::vector<std::string> items;
    for (const ListItem& item : list.items())
        items.push_back(item.text);
    return items;
}

} // namespace

TEST_F(AutoMsmsTest, AWrittenPageReadIntoAFreshEditorShowsTheSamePage) {
    setSetpoint("MSMSMode", Variant(int16_t{2}));
    fillVariedPage(*editor);
    prompts.clear();
    editor->pages().WriteAutoMSMSmode();
    ASSERT_EQ(prompts.count(), 0u) << prompts.texts()[0];
    const std::vector<std::string> written = pageSnapshot(*editor, false);

    AutoMsmsCountingPages* freshPages = nullptr;
    ComPtr<UserControl1> fresh =
        makeComObject<UserControl1>(UserControl1::PagesFactory([&](UserControl1& c) {
            auto made = std::make_shared<AutoMsmsCountingPages>(c);
            freshPages = made.get();
            return made;
        }));
    bind(*fresh);
    ASSERT_NE(pageSnapshot(*fresh, false), written);
    prompts.clear();
    fresh->pages().UpdateUIAutotMSMSmode();
    EXPECT_EQ(prompts.count(), 0u) << (prompts.count() ? prompts.texts()[0] : "");
    EXPECT_EQ(pageSnapshot(*fresh, false), written);
    // The excluded row's unused cells are greyed, the fill marks the method changed.
    GridModel& list = fresh->form.get<GridModel>(grid::AutoMSMS);
    EXPECT_EQ(list.cellBackColor(1, list.columnIndex("Z")), kColorButtonFace);
    EXPECT_EQ(list.cellBackColor(0, list.columnIndex("Z")), kColorWindow);
    EXPECT_EQ(fresh->m_dAutoDefDeltaMass, 12.0);
    EXPECT_EQ(fresh->m_dAutoDefDeltaRT, -1.0);
    EXPECT_TRUE(fresh->shared().g_bApplyDirty && fresh->shared().g_bSaveDirty);
    EXPECT_TRUE(fresh->form.get<TextBox>(autoCtl::txtTargetMS2TIC).enabled()); // scan speed varied
}

class AutoMsmsReaderTest : public AutoMsmsPlanTest {
  protected:
    AutoMsmsReaderTest() {
        start();
        putMSMSRanges();
    }
    // The fill as the shell runs it; the raised error, if any.
    std::optional<VbError> fill() {
        prompts.clear();
        return raisedBy([&] { editor->pages().UpdateUIAutotMSMSmode(); });
    }
    ListBox& list(const char* name) { return editor->form.get<ListBox>(name); }
    GridModel& table(const char* name) { return editor->form.get<GridModel>(name); }
    bool checked(const char* name) { return editor->form.get<CheckBox>(name).checked(); }
    int selected(const char* group) { return editor->form.getOptionGroup(group).selectedIndex(); }
};

TEST_F(AutoMsmsReaderTest, EmptyValuesAndTheCEModeAsTheReaderShowsThem) {
    // Nothing stored: counted values show -2147483648, reals 0, all charges inactive.
    ASSERT_FALSE(fill());
    EXPECT_EQ(box(autoCtl::txtMaxPrecursors).text(), "-2147483648");
    EXPECT_EQ(box(autoCtl::txtReleasedAfter).text(), "0");
    EXPECT_EQ(itemsOf(list(autoCtl::PVListBox1)),
              (std::vector<std::string>{"1", "2", "3", ">3", "Unk"}));
    EXPECT_TRUE(itemsOf(list(autoCtl::PVListBox2)).empty());

    // "Use Table" without a table: the option with its empty grid.
    putDDE("DDECollEngEnable", Variant(int16_t{1}));
    ASSERT_FALSE(fill());
    EXPECT_EQ(selected(autoCtl::grpOptCE2), CEMode_Table);
    EXPECT_EQ(table(grid::CE2).rowCount(), 0);
    EXPECT_TRUE(table(grid::CE2).visible());

    // Mode 3: no option, no CE grid.
    putDDE("DDECollEngEnable", Variant(int16_t{3}));
    ASSERT_FALSE(fill());
    EXPECT_EQ(selected(autoCtl::grpOptCE2), -1);
    for (const char* name : {grid::AutoFixedCEs, grid::CE2, grid::AutoSlopeOffsets})
        EXPECT_FALSE(table(name).visible()) << name;

    // A table array of 2 rows and 4 columns, an Empty element 0.
    SafeArray ce(VT_VARIANT, {{2, 0}, {4, 0}});
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < 4; ++c) {
            const int32_t at[] = {r, c};
            ce.putElement(at, r == 1 && c == 2 ? Variant() : Variant(100.0 * (r + 1) + c));
        }
    putDDE("DDECIDTable", Variant(std::move(ce)));
    ASSERT_FALSE(fill());
    GridModel& rows = table(grid::CE2);
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.cellText(1, 0), "200");
    EXPECT_EQ(rows.cellText(1, 2), "0");
    EXPECT_EQ(rows.cellText(0, 4), "");
}

TEST_F(AutoMsmsReaderTest, IsolationWidthChargeCodesAndTrueValuesAreConverted) {
    const struct {
        Variant width;
        const char* shown;
        std::vector<std::string> messages;
    } widths[] = {
        {Variant(int16_t{5}), "Medium (~4 m/z)",
         {"Invalid input in for MS/MS Scan tab Isolation width from device driver:5"}},
        {Variant(2.5), "Narrow (~1.3 m/z)", {}},
        {Variant(int16_t{0}), "Wide (~9 m/z)", {}},
    };
    for (const auto& w : widths) {
        SCOPED_TRACE(w.shown);
        putDDE("Isolation Width", w.width);
        ASSERT_FALSE(fill());
        EXPECT_EQ(editor->form.get<ComboBox>(autoCtl::Combo2).text(), w.shown);
        EXPECT_EQ(prompts.texts(), w.messages);
    }

    putDDE("AutoPrefState", vectorOf<int16_t>(VT_I2, {3, 0}));
    ASSERT_FALSE(fill());
    EXPECT_EQ(itemsOf(list(autoCtl::PVListBox2)), (std::vector<std::string>{">3", "1"}));
    EXPECT_EQ(itemsOf(list(autoCtl::PVListBox1)), (std::vector<std::string>{"2", "3", "Unk"}));
    putDDE("AutoPrefState", vectorOf<int16_t>(VT_I2, {4, 7, 1}, 1));
    ASSERT_FALSE(fill());
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Invalid input from device driver for "
                                                        "Auto MS/MS More tab preferred charge "
                                                        "state: 7"});
    EXPECT_EQ(itemsOf(list(autoCtl::PVListBox2)), (std::vector<std::string>{"Unk", "2"}));
    EXPECT_EQ(itemsOf(list(autoCtl::PVListBox1)), (std::vector<std::string>{"1", "3", ">3"}));

    // A real 1 is True for the Boolean reads, not for the "equal to True" ones.
    const struct {
        Variant stored;
        bool boolean;
        bool equalToTrue;
    } truths[] = {{Variant(1.0), true, false},
                  {Variant(-1.0), true, true},
                  {Variant::fromBool(true), true, true},
                  {Variant(0.0), false, false},
                  {Variant(), false, false}};
    for (const auto& t : truths) {
        SCOPED_TRACE(CStr(t.stored).valueOr("Empty"));
        for (const char* name :
             {"ActiveExclusionEnabled", "AutoSortCharge", "PrecursorAbundBasedScanSpeed",
              "ExclMediumAndWideIsolationRange", "AutoMSMSPreferredOnly", "UseMS2AccLimit",
              "UseDynPrecursorRejection"})
            putDDE(name, t.stored);
        ASSERT_FALSE(fill());
        EXPECT_EQ(checked(autoCtl::chkAutoMSMSActiveExclusion), t.boolean);
        EXPECT_EQ(selected(autoCtl::grpSortChargeOrAbund), t.boolean ? 0 : 1);
        for (const char* box : {autoCtl::chkVaryScanSpeed, autoCtl::chkActiveExclusionOfIsolationRanges,
                                autoCtl::chkPreferredOnly, autoCtl::chkUseMS2AccLimit,
                                autoCtl::chkUseDynPrecursorRejection})
            EXPECT_EQ(checked(box), t.equalToTrue) << box;
        EXPECT_EQ(editor->form.get<TextBox>(autoCtl::txtTargetMS2TIC).enabled(), t.equalToTrue);
    }
}

TEST_F(AutoMsmsReaderTest, DeveloperPairsIsotopeModelAndAFailingReadKeepWhatIsShown) {
    putDDE("DEDeveloperParameters", vectorOf<double>(VT_R8, {11, 1.5, 12, 2.5, 13, 3.5}));
    Recordset& developer = *table(grid::DEParams).dataSource();
    ASSERT_EQ(developer.setValueAt(2, 0, Variant(int32_t{99})), S_OK);
    ASSERT_FALSE(fill());
    // (6 - 1) / 2 rounds to 2 pairs: the third is not read.
    EXPECT_EQ(table(grid::DEParams).cellText(0, 0), "11");
    EXPECT_EQ(table(grid::DEParams).cellText(1, 1), "2.5");
    EXPECT_EQ(table(grid::DEParams).cellText(2, 0), "99");
    EXPECT_EQ(table(grid::DEParams).rowCount(), 10);

    ComboBox& model = editor->form.get<ComboBox>(autoCtl::ComboIsotopeModel);
    putDDE("IsotopeModel", Variant(int16_t{-1}));
    ASSERT_FALSE(fill());
    EXPECT_EQ(model.listIndex(), -1);
    // 3 is no item: the read fails, the later values keep what they showed.
    box(autoCtl::txtPurityCutoff).setText("shown before");
    putDDE("IsotopeModel", Variant(int16_t{3}));
    EXPECT_TRUE(fill());
    EXPECT_EQ(box(autoCtl::txtPurityCutoff).text(), "shown before");
}

TEST_F(AutoMsmsReaderTest, TheListsFollowTheirFieldRulesAndAFailingListKeepsItsRows) {
    putDDE("AutoDefDeltaMass", Variant(9.0));
    putDDE("AutoDefDeltaRT", Variant(-1.0));
    putDDE("AutoOn", vectorOf<int16_t>(VT_I2, {-1, 0, -1}));
    putDDE("PrecMass", vectorOf<double>(VT_R8, {500, 600, 700}));
    putDDE("PrecDeltaMass", vectorOf<double>(VT_R8, {5, 6, 7}));
    putDDE("AutoMS2Charge", vectorOf<int32_t>(VT_I4, {2, 3, 1}));
    putDDE("AutoMS2PrecType", vectorOf<int16_t>(VT_I2, {0, 1, 5}));
    putDDE("AutoMS2RetTime", vectorOf<double>(VT_R8, {1.5, -1, 0}));
    putDDE("AutoMS2DeltaRetTime", vectorOf<double>(VT_R8, {-1, 0.5, 0}));
    putDDE("IAutoMS2IosWidth", vectorOf<int16_t>(VT_I2, {2, 7, 0}));
    putDDE("AutoCollEng", vectorOf<double>(VT_R8, {-1, 30, 0}));
    ASSERT_FALSE(fill());
    EXPECT_EQ(box(autoCtl::txtAutoDefDeltaRT).text(), "");
    EXPECT_EQ(editor->m_dAutoDefDeltaRT, -1.0);
    EXPECT_EQ(editor->m_dAutoDefDeltaMass, 9.0);
    GridModel& rows = table(grid::AutoMSMS);
    ASSERT_EQ(rows.rowCount(), 3);
    const auto cell = [&](int row, const char* column) {
        return rows.cellText(row, rows.columnIndex(column));
    };
    const std::vector<std::vector<std::string>> expected = {
        {"True", "500", "5", "2", "Preferred", "1.5", "", "Narrow (~1.3 m/z)", ""},
        {"False", "600", "6", "3", "Exclude", "-1", "0.5", "Medium (~4 m/z)", "30"},
        {"True", "700", "7", "1", "Preferred", "0", "0", "Wide (~9 m/z)", "0"}};
    const char* columns[] = {"On", "Prec. m/z", "Delta m/z (ppm)", "Z", "Prec. Type",
                             "Ret. Time (min)", "Delta Ret. Time (min)", "Iso. Width",
                             "Collision Energy"};
    for (int row = 0; row < 3; ++row)
        for (size_t c = 0; c < std::size(columns); ++c)
            EXPECT_EQ(cell(row, columns[c]), expected[row][c]) << row << " " << columns[c];
    // A retention time of -1 (no window) stays, so that the list can be written again.
    prompts.clear();
    driver->set("MSMSMode", Variant(int16_t{2}));
    recorder().recording = true;
    EXPECT_FALSE(raisedBy([&] { editor->pages().WriteAutoMSMSmode(); }));
    recorder().recording = false;
    const std::vector<std::string> written = recorder().names();
    EXPECT_EQ(std::count(written.begin(), written.end(), "AutoMS2RetTime"), 1);
    EXPECT_EQ(elements(storedDDE("AutoMS2RetTime")), (std::vector<double>{1.5, -1, 0}));
    for (const char* greyed : {"Z", "Iso. Width", "Collision Energy"}) {
        EXPECT_EQ(rows.cellBackColor(1, rows.columnIndex(greyed)), kColorButtonFace) << greyed;
        EXPECT_EQ(rows.cellBackColor(2, rows.columnIndex(greyed)), kColorWindow) << greyed;
    }

    // Three static ranges from 1; an end array one short fails the fill at the
    // third range, and the list keeps what it showed.
    putDDE("ExclusionMinMass", vectorOf<double>(VT_R8, {100, 200, 300}, 1));
    putDDE("ExclusionMaxMass", vectorOf<double>(VT_R8, {150, 250, 350}, 1));
    ASSERT_FALSE(fill());
    GridModel& ranges = table(grid::InExMassList);
    ASSERT_EQ(ranges.rowCount(), 3);
    EXPECT_EQ(ranges.cellText(2, 1), "350");
    putDDE("ExclusionMaxMass", vectorOf<double>(VT_R8, {150, 250}, 1));
    const std::optional<VbError> failed = fill();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->number(), 9);
    EXPECT_EQ(table(grid::InExMassList).rowCount(), 3);
    EXPECT_TRUE(traced("Q-TOFUI Error - "));
    // Without starts the list is empty whatever the ends hold.
    putDDE("ExclusionMinMass", Variant());
    ASSERT_FALSE(fill());
    EXPECT_EQ(table(grid::InExMassList).rowCount(), 0);
}

} // namespace autoMsmsReaderTest
