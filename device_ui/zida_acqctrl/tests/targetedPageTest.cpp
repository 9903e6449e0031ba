// The targeted MS/MS page over the real driver and method object: the list
// grid's new row and events, the default boxes and the MS1 time limit box;
// the writer's plan of puts, its modes, its stops and refusals; the reader's
// field rules and a written page read back into a fresh editor; the list
// check and the page check with the tab each failure shows.
#include <array>
#include <optional>

#include "methodAccess/inputValidation.h"
#include "shell/editorControls.h"
#include "targetedFixture.h"

namespace targetedPageTest {

namespace {

using Write = RecordingParameterWrites::Write;
constexpr VARTYPE kRealArray = VT_ARRAY | VT_R8;
constexpr VARTYPE kShortArray = VT_ARRAY | VT_I2;
constexpr VARTYPE kLongArray = VT_ARRAY | VT_I4;

struct ListRow {
    bool on = true;
    double mass = 200;
    int32_t z = 2;
    std::optional<double> rt = 0.0;
    std::string deltaRT, width = "Medium (~4 m/z)", energy, time;
};

// A default row with one field of its own.
template <class T, class V>
ListRow with(T ListRow::*field, V value) {
    ListRow row;
    row.*field = value;
    return row;
}

std::vector<double> elementsAsReals(const Variant& value) {
    std::vector<double> out;
    const SafeArray* array = value.parray();
    if (!array || array->dims() != 1)
        return out;
    int32_t low = 0, high = -1;
    array->lowerBound(1, &low);
    array->upperBound(1, &high);
    for (int32_t i = low; i <= high; ++i) {
        Variant element;
        array->getElement(std::vector<int32_t>{i}, element);
        out.push_back(CDbl(element).valueOr(-999));
    }
    return out;
}

std::pair<int32_t, int32_t> bounds(const Variant& value, uint32_t dim = 1) {
    int32_t low = -99, high = -99;
    if (const SafeArray* array = value.parray()) {
        array->lowerBound(dim, &low);
        array->upperBound(dim, &high);
    }
    return {low, high};
}

bool shown(const ScopedScriptedPrompt& prompts, const std::string& text) {
    for (const std::string& t : prompts.texts())
        if (t == text)
            return true;
    return false;
}

} // namespace

class TargetedPageTest : public TargetedTest {
  public:
    void addListRow(const ListRow& row) {
        Recordset& rs = *table(grid::TargetMSMS).dataSource();
        ASSERT_EQ(rs.addNew(), S_OK);
        rs.setValue("On", Variant::fromBool(row.on));
        rs.setValue("Prec. m/z", Variant(row.mass));
        rs.setValue("Z", Variant(row.z));
        rs.setValue("Ret. Time (min)", row.rt ? Variant(*row.rt) : Variant::null());
        rs.setValue("Delta Ret. Time (min)", Variant(row.deltaRT.c_str()));
        rs.setValue("Iso. Width", Variant(row.width.c_str()));
        rs.setValue("Collision Energy", Variant(row.energy.c_str()));
        rs.setValue("Acquisition Time (ms/spec)", Variant(row.time.c_str()));
        ASSERT_EQ(rs.update(), S_OK);
    }
    void addCERow(std::array<double, 5> cells) {
        Recordset& rs = *table(grid::TargetCE2).dataSource();
        ASSERT_EQ(rs.addNew(), S_OK);
        for (int c = 0; c < 5; ++c)
            rs.setValue(c, Variant(cells[c]));
        ASSERT_EQ(rs.update(), S_OK);
    }
    void selectCEMode(int16_t mode) {
        editor->form.getOptionGroup(targetCtl::grpTargetOptCE2).option(mode).setValue(true);
    }
    void setText(const char* name, const std::string& text) { box(name).setText(text); }
    ComboBox& widthList() { return get<ComboBox>(targetCtl::comboTargetDefIsoWidth); }
    GridModel& list() { return table(grid::TargetMSMS); }

    // Every box, the CE table in table mode and two list rows (one off).
    void fillPage() {
        editor->m_bOfflineMethodEditor = false;
        setSetpoint("MSMSMode", Variant(int16_t{1}));
        setSetpoint("SaveDelta", Variant(int16_t{1}));
        editor->m_bReadingMethod = true; // the scan boxes recompute nothing
        setText(surveyScanBox(kScanBoxTargetMin), "100");
        setText(surveyScanBox(kScanBoxTargetMax), "1000");
        setText(surveyScanBox(kScanBoxTargetRate), "2");
        setText(surveyScanBox(kScanBoxTargetTransients), "5000");
        setText(targetCtl::txtMaxTimeMS1, "5");
        setText(msmsAcquireBox(kScanBoxTargetMin), "50");
        setText(msmsAcquireBox(kScanBoxTargetMax), "1500");
        setText(msmsAcquireBox(kScanBoxTargetRate), "4");
        setText(msmsAcquireBox(kScanBoxTargetTransients), "3000");
        editor->m_bReadingMethod = false;
        get<CheckBox>(targetCtl::EnableIRMScan).setChecked(true);
        setText(targetCtl::txtTargetDefZ, "3");
        setText(targetCtl::txtTargetedDefDeltaRT, "0.75");
        widthList().setText("Narrow (~1.3 m/z)");
        for (double mz : {100.0, 500.0, 1000.0})
            addCERow({mz, 10 + mz / 100, 12 + mz / 100, 14 + mz / 100, 16 + mz / 100});
        selectCEMode(CEMode_Table);
        addListRow({true, 322.05, 2, 1.5, "0.5", "Narrow (~1.3 m/z)", "25", "250"});
        addListRow({false, 500.5, 3, 4.0, "", "1", "", ""});
        clean();
        acq->ceCalls.clear();
    }
    std::vector<std::string> writtenNames() const {
        std::vector<std::string> names;
        for (const Write& w : recorder->writes)
            names.push_back(w.parameter);
        return names;
    }
    bool written(const std::string& name) const {
        for (const Write& w : recorder->writes)
            if (w.parameter == name)
                return true;
        return false;
    }
};

// ---- controls

TEST_F(TargetedPageTest, ANewRowTakesTheDefaultsAndAnEditChecksTheList) {
    EXPECT_EQ(widthList().text(), "Medium (~4 m/z)");
    EXPECT_EQ(table(grid::TargetMSMS).rowCount(), 0);
    setText(targetCtl::txtTargetDefZ, "2");
    setText(targetCtl::txtTargetedDefDeltaRT, "0.5");
    widthList().setText("Narrow (~1.3 m/z)");
    editor->m_ActiveTableType = TableKind_Targeted;
    editor->mnuTableAdd_Click();
    GridModel& list = table(grid::TargetMSMS);
    ASSERT_EQ(list.rowCount(), 1);
    const auto cell = [&](const char* column) { return list.cellText(0, list.columnIndex(column)); };
    EXPECT_EQ(list.cellValue(0, list.columnIndex("On")).vt(), VT_BOOL);
    EXPECT_TRUE(CBool(list.cellValue(0, list.columnIndex("On"))).value());
    EXPECT_EQ(cell("Prec. m/z"), "200");
    EXPECT_EQ(cell("Z"), "2");
    EXPECT_EQ(cell("Ret. Time (min)"), "0");
    EXPECT_EQ(cell("Delta Ret. Time (min)"), "0.5");
    EXPECT_EQ(cell("Iso. Width"), "Narrow (~1.3 m/z)");
    EXPECT_EQ(cell("Collision Energy"), "");
    EXPECT_EQ(cell("Acquisition Time (ms/spec)"), "");

    // An edited cell is checked at once.
    clean();
    ASSERT_TRUE(edit(list, 0, "Collision Energy", "abc"));
    EXPECT_EQ(colour(list, 0, "Collision Energy"), kColorInvalid);
    EXPECT_TRUE(dirty());
    ASSERT_TRUE(edit(list, 0, "Collision Energy", ""));
    EXPECT_EQ(colour(list, 0, "Collision Energy"), kColorWindow);
    // A text in a real column is refused with the list's pending message.
    editor->m_strGridErrorMessage.clear();
    edit(list, 0, "Prec. m/z", "abc");
    EXPECT_EQ(editor->m_strGridErrorMessage, kTargetedListInvalidInput);
    EXPECT_EQ(cell("Prec. m/z"), "200");
}

TEST_F(TargetedPageTest, AWidthPickedFromTheListIsTakenAtOnceCheckedAndMarksTheMethod) {
    addListRow({true, 322.05, 2, 1.5, "0.5", "Medium (~4 m/z)", "abc", ""});
    GridModel& grid = list();
    const int width = grid.columnIndex("Iso. Width");
    clean();
    ASSERT_TRUE(grid.activateCell(0, width));
    ASSERT_TRUE(grid.pickListItem(2)); // "Narrow (~1.3 m/z)", from the drop-down
    EXPECT_FALSE(grid.isEditing()) << "the list handler ends the edit";
    EXPECT_EQ(grid.cellText(0, width), "Narrow (~1.3 m/z)");
    EXPECT_EQ(CLng(grid.cellValue(0, width)).value(), 3) << "the list's value for the code 2";
    EXPECT_TRUE(dirty());
    EXPECT_TRUE(traced("SSUltraGrid1_TargetMSMS_CellListSelect"));
    // The update it stores checks the list: the energy that is no number turns red.
    EXPECT_TRUE(traced("SSUltraGrid1_TargetMSMS_AfterCellUpdate"));
    EXPECT_EQ(colour(grid, 0, "Collision Energy"), kColorInvalid);
}

TEST_F(TargetedPageTest, DefaultBoxesPaintThemselvesAndTheCheckBoxEnablesItsBox) {
    const struct {
        const char* box;
        const char* text;
        bool valid;
    } cases[] = {
        {targetCtl::txtTargetDefZ, "", false},     {targetCtl::txtTargetDefZ, "2.5", false},
        {targetCtl::txtTargetDefZ, "0", false},    {targetCtl::txtTargetDefZ, "100", true},
        {targetCtl::txtTargetedDefDeltaRT, "", true}, {targetCtl::txtTargetedDefDeltaRT, "x", false},
        {targetCtl::txtTargetedDefDeltaRT, "1000", true},
        {targetCtl::txtTargetedDefDeltaRT, "1001", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box) + " '" + c.text + "'");
        setText(c.box, "7");
        clean();
        setText(c.box, c.text);
        EXPECT_EQ(box(c.box).backColor(), c.valid ? kColorWindow : kColorInvalid);
        // The charge marks the method changed only when valid; the delta always.
        EXPECT_EQ(dirty(), c.valid || std::string(c.box) == targetCtl::txtTargetedDefDeltaRT);
    }
    CheckBox& limit = get<CheckBox>(targetCtl::EnableIRMScan);
    setText(targetCtl::txtMaxTimeMS1, "5");
    limit.setChecked(true);
    EXPECT_TRUE(box(targetCtl::txtMaxTimeMS1).enabled());
    clean();
    limit.setChecked(false);
    EXPECT_FALSE(box(targetCtl::txtMaxTimeMS1).enabled());
    EXPECT_EQ(box(targetCtl::txtMaxTimeMS1).text(), "5");
    EXPECT_TRUE(dirty());
}

TEST_F(TargetedPageTest, TheDefaultBoxesAndTheListPassTheirKeysToTheHost) {
    std::vector<int16_t> seen;
    editor->OnKeyPress.push_back([&](int16_t& key) {
        seen.push_back(key);
        key = 'Z';
    });
    for (const char* control :
         {targetCtl::txtTargetDefZ, targetCtl::txtTargetedDefDeltaRT, grid::TargetMSMS}) {
        SCOPED_TRACE(control);
        seen.clear();
        int16_t key = 'a';
        editor->form.get<Control>(control).raiseKeyPress(key);
        EXPECT_EQ(seen, std::vector<int16_t>{'a'});
    }
}

// ---- writer

TEST_F(TargetedPageTest, AFilledPageIsWrittenInItsOrderWithItsTypes) {
    fillPage();
    acq->runCE = true;
    acq->WriteTargetMSMS();
    const std::vector<Write> golden = {
        {"MinRangeTargetMS1", kRealArray},  {"MaxRangeTargetMS1", kRealArray},
        {"numTransTarget", VT_R8},          {"AcquisitionRateMS", VT_R8},
        {"TargetMSFreqEnabled", VT_BOOL},   {"TargetMSFreq", VT_R8},
        {"CIDTableTarget", kRealArray},     {"DDECollEngEnableTarget", VT_I2},
        // the fixed energies and the formula, whatever the mode
        {"TargetMultipleCE", kRealArray},   {"CERampChargeTarget", kRealArray},
        {"CESlopesTarget", kRealArray},     {"CEOffsetsTarget", kRealArray},
        // the table chart's fitted lines, one per charge
        {"TargetSlope+1", VT_R8},           {"TargetOffset+1", VT_R8},
        {"TargetSlope+2", VT_R8},           {"TargetOffset+2", VT_R8},
        {"TargetSlope+3", VT_R8},           {"TargetOffset+3", VT_R8},
        {"TargetSlope>+3", VT_R8},          {"TargetOffset>+3", VT_R8},
        {"MinRangeTargetMS2", kRealArray},  {"MaxRangeTargetMS2", kRealArray},
        {"numTransTargetIon", VT_R8},       {"AcquisitionRateMSMS", VT_R8},
        {"TargetDefDeltaRT", VT_R8},        {"TargetDefZ", VT_I4},
        {"TargetDefIsoWidth", VT_I2},       {"TargetOn", kShortArray},
        {"TargetMass", kRealArray},         {"TargetCharge", kLongArray},
        {"TargetRetTime", kRealArray},      {"TargetDeltaRetTime", kRealArray},
        {"TargetTableIsoWidth", kShortArray}, {"TargetCollEng", kRealArray},
        {"TargetScanRate", kRealArray},
    };
    EXPECT_EQ(recorder->writes, golden) << ::testing::PrintToString(writtenNames());
    EXPECT_EQ(acq->ceCalls, (std::vector<std::string>{"WriteFixedCEs(False)",
                                                      "WriteSlopeOffsets(False)",
                                                      "UpdateTargetCEPlot"}));
    EXPECT_TRUE(prompts.texts().empty()) << ::testing::PrintToString(prompts.texts());
    EXPECT_EQ(CInt(dde("DDECollEngEnableTarget")).value(), CEMode_Table);
    EXPECT_EQ(CLng(dde("TargetDefZ")).value(), 3);
    EXPECT_EQ(editor->m_lTargetDefCharge, 3);
    EXPECT_EQ(editor->m_iTargetDefIsoWidthIndex, 2);
    EXPECT_EQ(elementsAsReals(dde("TargetOn")), (std::vector<double>{-1, 0}));
    EXPECT_EQ(elementsAsReals(dde("TargetMass")), (std::vector<double>{322.05, 500.5}));
    EXPECT_EQ(elementsAsReals(dde("TargetCharge")), (std::vector<double>{2, 3}));
    EXPECT_EQ(elementsAsReals(dde("TargetDeltaRetTime")), (std::vector<double>{0.5, -1}));
    EXPECT_EQ(elementsAsReals(dde("TargetTableIsoWidth")), (std::vector<double>{2, 0}));
    EXPECT_EQ(elementsAsReals(dde("TargetCollEng")), (std::vector<double>{25, -1}));
    // The acquisition time stays in ms per spectrum.
    EXPECT_EQ(elementsAsReals(dde("TargetScanRate")), (std::vector<double>{250, -1}));
    EXPECT_EQ(bounds(dde("TargetMass")), std::make_pair(1, 2));
    const Variant ce = dde("CIDTableTarget");
    EXPECT_EQ(bounds(ce, 1), std::make_pair(0, 2));
    EXPECT_EQ(bounds(ce, 2), std::make_pair(0, 4));
    Variant cell;
    ASSERT_EQ(ce.parray()->getElement(std::vector<int32_t>{2, 0}, cell), S_OK);
    EXPECT_EQ(CDbl(cell).value(), 1000.0);
}

TEST_F(TargetedPageTest, AnotherModeWritesNothingAndOfflineSkipsTheScanBlocks) {
    fillPage();
    for (int16_t mode : {int16_t{0}, int16_t{2}}) {
        SCOPED_TRACE(mode);
        setSetpoint("MSMSMode", Variant(mode));
        const size_t before = countTraced(traces, "Current mode is not TargetedMSMS");
        clean();
        acq->WriteTargetMSMS();
        EXPECT_TRUE(recorder->writes.empty());
        EXPECT_EQ(countTraced(traces, "Current mode is not TargetedMSMS"), before + 1);
    }
    setSetpoint("MSMSMode", Variant(int16_t{1}));
    editor->m_bOfflineMethodEditor = true;
    clean();
    acq->WriteTargetMSMS();
    for (const char* skipped :
         {"MinRangeTargetMS1", "MaxRangeTargetMS1", "numTransTarget", "AcquisitionRateMS",
          "MinRangeTargetMS2", "MaxRangeTargetMS2", "numTransTargetIon", "AcquisitionRateMSMS"})
        EXPECT_FALSE(written(skipped)) << skipped;
    EXPECT_EQ(recorder->writes.size(), 23u - 8u);
}

TEST_F(TargetedPageTest, TheSamplingRateChoosesTheTransientsParameters) {
    fillPage();
    const struct {
        int16_t saveDelta;
        const char* ms;
        const char* msms;
    } cases[] = {{1, "numTransTarget", "numTransTargetIon"},
                 {2, "numTransTarget2GHz", "numTransTargetIon2GHz"},
                 {3, "numTransTarget4GHz", "numTransTargetIon4GHz"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saveDelta);
        setSetpoint("SaveDelta", Variant(c.saveDelta));
        clean();
        acq->WriteTargetMSMS();
        const std::vector<std::string> names = writtenNames();
        ASSERT_GE(names.size(), 12u);
        EXPECT_EQ(names[2], c.ms);
        EXPECT_EQ(names[10], c.msms);
    }
}

TEST_F(TargetedPageTest, UseTableWithoutRowsKeepsTheModeShowsTheMessageAndWritesTheRest) {
    fillPage();
    putDDE("DDECollEngEnableTarget", Variant(int16_t{2}));
    table(grid::TargetCE2).setDataSource(editor->GetRecordSet(TableKind_TargetCE));
    selectCEMode(CEMode_Table);
    clean();
    acq->WriteTargetMSMS();
    EXPECT_TRUE(dde("CIDTableTarget").isEmpty());
    EXPECT_FALSE(written("DDECollEngEnableTarget"));
    EXPECT_EQ(CInt(dde("DDECollEngEnableTarget")).value(), CEMode_Formula);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{InstrumentTypeString(editor->shared()) +
                                                        kTargetCETableEmpty});
    for (const char* later : {"AcquisitionRateMSMS", "TargetDefZ", "TargetScanRate"})
        EXPECT_TRUE(written(later)) << later;
}

TEST_F(TargetedPageTest, ListArraysKeepTheBoundOfTheStoredList) {
    fillPage();
    putDDE("TargetMass", Variant());
    addListRow({});
    acq->WriteTargetMSMS();
    for (const TargetedColumn& c : kTargetedColumns)
        EXPECT_EQ(bounds(dde(c.parameter)), std::make_pair(1, 3)) << c.parameter;

    SafeArray stored = SafeArray::vector(VT_R8, 5, 0);
    putDDE("TargetMass", Variant(std::move(stored)));
    table(grid::TargetMSMS).setDataSource(editor->GetRecordSet(TableKind_Targeted));
    addListRow(with(&ListRow::mass, 300.0));
    addListRow(with(&ListRow::mass, 400.0));
    acq->WriteTargetMSMS();
    for (const TargetedColumn& c : kTargetedColumns)
        EXPECT_EQ(bounds(dde(c.parameter)), std::make_pair(0, 1)) << c.parameter;
    EXPECT_EQ(elementsAsReals(dde("TargetMass")), (std::vector<double>{300, 400}));

    // An empty list empties all eight.
    table(grid::TargetMSMS).setDataSource(editor->GetRecordSet(TableKind_Targeted));
    clean();
    acq->WriteTargetMSMS();
    for (const TargetedColumn& c : kTargetedColumns)
        EXPECT_TRUE(dde(c.parameter).isEmpty()) << c.parameter;
}

TEST_F(TargetedPageTest, ListCellsBecomeTheirElementsOrTheirFallbacks) {
    const struct {
        ListRow row;
        const char* parameter;
        double element;
        const char* message; // null: none
    } cases[] = {
        {with(&ListRow::width, "3"), "TargetTableIsoWidth", 2, nullptr},
        {with(&ListRow::width, "Medium (~4 m/z)"), "TargetTableIsoWidth", 1, nullptr},
        {with(&ListRow::width, "Wide (~9 m/z)"), "TargetTableIsoWidth", 0, nullptr},
        {with(&ListRow::width, "4"), "TargetTableIsoWidth", 1,
         "Invalid input in Targeted List tab Iso.width column"},
        {with(&ListRow::deltaRT, ""), "TargetDeltaRetTime", -1, nullptr},
        {with(&ListRow::energy, ""), "TargetCollEng", -1, nullptr},
        {with(&ListRow::energy, "abc"), "TargetCollEng", -1, "Invalid input for Targeted List tab CE Column"},
        {with(&ListRow::time, ""), "TargetScanRate", -1, nullptr},
        {with(&ListRow::time, "250"), "TargetScanRate", 250, nullptr},
        {with(&ListRow::time, "x"), "TargetScanRate", -1,
         "Invalid input for Targeted List tab Acquisition Time column"},
        {with(&ListRow::on, false), "TargetOn", 0, nullptr},
    };
    fillPage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameter);
        table(grid::TargetMSMS).setDataSource(editor->GetRecordSet(TableKind_Targeted));
        addListRow(c.row);
        clean();
        acq->WriteTargetMSMS();
        EXPECT_EQ(elementsAsReals(dde(c.parameter)), std::vector<double>{c.element});
        EXPECT_EQ(prompts.texts(),
                  c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
}

TEST_F(TargetedPageTest, AStopShowsItsMessageRaisesAndKeepsWhatWasWrittenBefore) {
    const auto emptyMassInRow5 = [](TargetedPageTest& t) {
        for (int i = 0; i < 3; ++i)
            t.addListRow({});
        Recordset& rs = *t.table(grid::TargetMSMS).dataSource();
        rs.setValueAt(4, rs.fieldIndex("Prec. m/z"), Variant::null());
    };
    const struct {
        const char* name;
        std::function<void(TargetedPageTest&)> spoil;
        std::string message;
        bool ceWritten;
        bool defaultsWritten;
    } cases[] = {
        {"empty m/z in row 5", emptyMassInRow5,
         "Invalid input for Targeted List tab Prec. m/z column: ", true, true},
        {"delta RT abc",
         [](TargetedPageTest& t) { t.addListRow(with(&ListRow::deltaRT, "abc")); },
         "Invalid input for Targeted List tab Delta RT column: abc", true, true},
        {"empty RT", [](TargetedPageTest& t) { t.addListRow(with(&ListRow::rt, std::nullopt)); },
         "Invalid input for Targeted List tab RT column: ", true, true},
        {"default delta RT",
         [](TargetedPageTest& t) { t.setText(targetCtl::txtTargetedDefDeltaRT, "x"); },
         "Invalid input for Acquisition tab Targeted subtab Default delta retention time.", true,
         false},
        {"default Z", [](TargetedPageTest& t) { t.setText(targetCtl::txtTargetDefZ, "two"); },
         "Invalid input for Acquisition Targeted List tab Default Z.", true, false},
        {"CE cell",
         [](TargetedPageTest& t) {
             Recordset& rs = *t.table(grid::TargetCE2).dataSource();
             rs.setValueAt(1, rs.fieldIndex("Z=2"), Variant::null());
         },
         "Invalid input for CE table", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fillPage();
        acq->WriteTargetMSMS(); // a list stored before
        const std::vector<double> storedMass = elementsAsReals(dde("TargetMass"));
        c.spoil(*this);
        clean();
        EXPECT_THROW(acq->WriteTargetMSMS(), VbError);
        EXPECT_EQ(prompts.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(written("CIDTableTarget"), c.ceWritten);
        EXPECT_EQ(written("TargetDefIsoWidth"), c.defaultsWritten);
        EXPECT_FALSE(written("TargetMass"));
        EXPECT_EQ(elementsAsReals(dde("TargetMass")), storedMass);
        table(grid::TargetMSMS).setDataSource(editor->GetRecordSet(TableKind_Targeted));
        table(grid::TargetCE2).setDataSource(editor->GetRecordSet(TableKind_TargetCE));
    }
}

TEST_F(TargetedPageTest, TheSaveReportsAStoppedPageAsFailed) {
    fillPage();
    editor->form.get<OptionButton>(ctl::optTargeted).setValue(true);
    addListRow(with(&ListRow::deltaRT, "abc"));
    clean();
    ComPtr<IBrolDataAccess> method = newMethod();
    editor->WriteUISPToSPIMO(method.get());
    const std::vector<std::string> texts = prompts.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().rfind("Saving the values failed ", 0), 0u) << texts.back();
}

TEST_F(TargetedPageTest, TransientsAndRateAreWrittenTogetherOrNotAtAll) {
    fillPage();
    putDDE("numTransTargetIon", Variant(1234.0));
    setText(msmsAcquireBox(kScanBoxTargetRate), "");
    clean();
    acq->WriteTargetMSMS();
    EXPECT_FALSE(written("numTransTargetIon"));
    EXPECT_FALSE(written("AcquisitionRateMSMS"));
    EXPECT_EQ(CDbl(dde("numTransTargetIon")).value(), 1234.0);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{kMsmsScanRateInvalid});
    EXPECT_TRUE(written("TargetDefZ")); // and the writer goes on

    // An empty transients box writes neither, without a message.
    setText(msmsAcquireBox(kScanBoxTargetTransients), "");
    clean();
    acq->WriteTargetMSMS();
    EXPECT_FALSE(written("AcquisitionRateMSMS"));
    EXPECT_TRUE(prompts.texts().empty());

    // The MS side: a rate that is no number raises before its transients.
    setText(surveyScanBox(kScanBoxTargetRate), "fast");
    clean();
    EXPECT_THROW(acq->WriteTargetMSMS(), VbError);
    EXPECT_FALSE(written("numTransTarget"));
    EXPECT_FALSE(written("AcquisitionRateMS"));
    EXPECT_FALSE(written("TargetDefZ")); // the parameters did not run
}

TEST_F(TargetedPageTest, EmptyDefaultsAndAnUnknownWidthAreWrittenByTheirRules) {
    fillPage();
    acq->WriteTargetMSMS();
    setText(targetCtl::txtTargetedDefDeltaRT, "");
    setText(targetCtl::txtTargetDefZ, "");
    widthList().setListIndex(-1);
    clean();
    acq->WriteTargetMSMS();
    EXPECT_TRUE(traced("Write eTargetDefDeltaRT = 0.75"));
    EXPECT_EQ(CDbl(dde("TargetDefDeltaRT")).value(), -1.0);
    EXPECT_FALSE(written("TargetDefZ"));
    EXPECT_EQ(editor->m_lTargetDefCharge, 3);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{
                                   "Invalid input for Acquisition Targeted List tab Default Iso. Width: "});
    EXPECT_EQ(CInt(dde("TargetDefIsoWidth")).value(), 1);
}

// ---- reader

namespace {

// What the page shows, as the operator reads it.
struct PageSnapshot {
    std::vector<std::string> boxes;
    std::string width;
    bool limitChecked = false;
    int mode = -1;
    std::vector<std::vector<std::string>> list, ce;
};

std::vector<std::vector<std::string>> rowsOf(const GridModel& grid) {
    std::vector<std::vector<std::string>> rows;
    for (int r = grid.firstRow(); r >= 0; r = grid.nextRow(r)) {
        rows.emplace_back();
        for (int c = 0; c < grid.columnCount(); ++c)
            rows.back().push_back(grid.cellText(r, c));
    }
    return rows;
}

} // namespace

class TargetedReaderTest : public TargetedPageTest {
  protected:
    PageSnapshot snapshot() {
        PageSnapshot s;
        for (int16_t i : {kScanBoxTargetMin, kScanBoxTargetMax, kScanBoxTargetRate})
            s.boxes.push_back(box(surveyScanBox(i)).text());
        s.boxes.push_back(box(targetCtl::txtMaxTimeMS1).text());
        for (int16_t i : {kScanBoxTargetMin, kScanBoxTargetMax, kScanBoxTargetRate})
            s.boxes.push_back(box(msmsAcquireBox(i)).text());
        s.boxes.push_back(box(targetCtl::txtTargetDefZ).text());
        s.boxes.push_back(box(targetCtl::txtTargetedDefDeltaRT).text());
        s.width = widthList().text();
        s.limitChecked = get<CheckBox>(targetCtl::EnableIRMScan).checked();
        OptionGroup& modes = editor->form.getOptionGroup(targetCtl::grpTargetOptCE2);
        for (int m = 0; m < 3; ++m)
            if (modes.option(m).value())
                s.mode = m;
        s.list = rowsOf(table(grid::TargetMSMS));
        s.ce = rowsOf(table(grid::TargetCE2));
        return s;
    }
    std::string cell(int row, const char* column) {
        return list().cellText(row, list().columnIndex(column));
    }
    template <class T>
    static Variant arrayOf(VARTYPE type, std::initializer_list<T> values, int32_t lower = 1) {
        SafeArray out = SafeArray::vector(type, static_cast<uint32_t>(values.size()), lower);
        int32_t i = lower;
        for (const T& v : values)
            out.putElement(std::vector<int32_t>{i++}, Variant(v));
        return Variant(std::move(out));
    }
    // A stored list of n rows with the given widths, charges and optional values.
    void storeList(std::initializer_list<int16_t> widths, std::initializer_list<int32_t> charges,
                   std::initializer_list<double> optional) {
        const size_t n = widths.size();
        std::vector<int16_t> on(n, -1);
        SafeArray onArray = SafeArray::vector(VT_I2, static_cast<uint32_t>(n), 1);
        for (size_t i = 0; i < n; ++i)
            onArray.putElement(std::vector<int32_t>{static_cast<int32_t>(i + 1)}, Variant(on[i]));
        std::vector<double> masses(n, 300.0);
        SafeArray massArray = SafeArray::vector(VT_R8, static_cast<uint32_t>(n), 1);
        for (size_t i = 0; i < n; ++i)
            massArray.putElement(std::vector<int32_t>{static_cast<int32_t>(i + 1)},
                                 Variant(masses[i]));
        putDDE("TargetOn", Variant(std::move(onArray)));
        putDDE("TargetMass", Variant(std::move(massArray)));
        putDDE("TargetCharge", arrayOf(VT_I4, charges));
        putDDE("TargetRetTime", arrayOf(VT_R8, optional));
        putDDE("TargetDeltaRetTime", arrayOf(VT_R8, optional));
        putDDE("TargetTableIsoWidth", arrayOf(VT_I2, widths));
        putDDE("TargetCollEng", arrayOf(VT_R8, optional));
        putDDE("TargetScanRate", arrayOf(VT_R8, optional));
    }
};

TEST_F(TargetedReaderTest, AWrittenPageReadsBackTheSameInAFreshEditor) {
    fillPage();
    // The charges of the list as stored keep their sign.
    addListRow({true, 612.3, -2, 7.25, "1.5", "Wide (~9 m/z)", "0", "125.5"});
    acq->WriteTargetMSMS();
    ASSERT_TRUE(prompts.texts().empty()) << ::testing::PrintToString(prompts.texts());
    // The page as the writer left it, with the list's width codes shown as labels.
    acq->UpdateUITargetMSMS();
    const PageSnapshot written = snapshot();

    ComPtr<UserControl1> fresh = makeEditor();
    bind(*fresh);
    fresh->m_bOfflineMethodEditor = false;
    std::swap(editor, fresh);
    acq->UpdateUITargetMSMS();
    const PageSnapshot read = snapshot();
    std::swap(editor, fresh); // the fixture's editor again
    EXPECT_EQ(read.boxes, written.boxes);
    EXPECT_EQ(read.width, "Narrow (~1.3 m/z)");
    EXPECT_TRUE(read.limitChecked);
    EXPECT_EQ(read.mode, CEMode_Table);
    EXPECT_EQ(read.list, written.list);
    EXPECT_EQ(read.ce, written.ce);
    ASSERT_EQ(read.list.size(), 3u);
    EXPECT_EQ(read.list[1][5], "Wide (~9 m/z)"); // stored from its list value "1"
    EXPECT_EQ(read.list[2][2], "-2");
    EXPECT_EQ(read.list[2][7], "125.5");
    EXPECT_EQ(read.list[1][4], "");
}

TEST_F(TargetedReaderTest, NoStoredDefaultsShowZeroNotANumberAndWide) {
    for (const char* name : {"TargetDefDeltaRT", "TargetDefZ", "TargetDefIsoWidth",
                             "DDECollEngEnableTarget", "CIDTableTarget"})
        recorder->stored[name] = Variant();
    addCERow({100, 1, 2, 3, 4}); // shown before: a method without a table empties it
    clean();
    acq->ceCalls.clear();
    acq->UpdateUITargetMSMS();
    EXPECT_EQ(box(targetCtl::txtTargetedDefDeltaRT).text(), "0");
    EXPECT_EQ(box(targetCtl::txtTargetDefZ).text(), "-2147483648");
    EXPECT_EQ(box(targetCtl::txtTargetDefZ).backColor(), kColorInvalid);
    EXPECT_EQ(editor->m_lTargetDefCharge, kTextToLongInvalid);
    EXPECT_EQ(widthList().text(), "Wide (~9 m/z)");
    EXPECT_TRUE(
        editor->form.getOptionGroup(targetCtl::grpTargetOptCE2).option(CEMode_Fixed).value());
    EXPECT_EQ(table(grid::TargetCE2).rowCount(), 0);
    EXPECT_TRUE(dirty());
    EXPECT_EQ(acq->ceCalls, (std::vector<std::string>{"UpdateFixedCEs(False)",
                                                      "UpdateSlopeOffsets(False)",
                                                      "UpdateTargetCEPlot", "UpdateTargetCEPlot"}));

    putDDE("TargetDefDeltaRT", Variant(-1.0));
    recorder->stored.erase("TargetDefDeltaRT");
    recorder->stored["TargetDefIsoWidth"] = Variant(int16_t{3});
    clean();
    acq->UpdateUITargetMSMS();
    EXPECT_EQ(box(targetCtl::txtTargetedDefDeltaRT).text(), "");
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{
                                   "Invalid data for Acquisition Targeted List tab Iso.width from DD: 3"});
    EXPECT_EQ(widthList().text(), "Medium (~4 m/z)");
}

TEST_F(TargetedReaderTest, StoredListCellsShowByTheirRules) {
    storeList({0, 1, 2, 5, -1}, {2, -2, 3, 1, 4}, {-1, 0, 2.5, -1, 7});
    acq->UpdateUITargetMSMS();
    ASSERT_EQ(list().rowCount(), 5);
    const char* widths[] = {"Wide (~9 m/z)", "Medium (~4 m/z)", "Narrow (~1.3 m/z)",
                            "Medium (~4 m/z)", "Medium (~4 m/z)"};
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(cell(r, "Iso. Width"), widths[r]) << r;
    EXPECT_EQ(cell(1, "Z"), "-2");
    for (const char* optional : {"Delta Ret. Time (min)", "Collision Energy",
                                 "Acquisition Time (ms/spec)", "Ret. Time (min)"}) {
        EXPECT_EQ(cell(0, optional), "") << optional;
        EXPECT_EQ(cell(1, optional), "0") << optional;
        EXPECT_EQ(cell(2, optional), "2.5") << optional;
    }
    // The list check judges the negative charge: the limits start at -1.
    EXPECT_FALSE(acq->ValidateTargetedList());
    EXPECT_EQ(colour(list(), 1, "Z"), kColorInvalid);
}

TEST_F(TargetedReaderTest, OfflineTheMsmsBlockShowsTheStoredTransientsAndTime) {
    editor->m_bOfflineMethodEditor = true;
    setSetpoint("SaveDelta", Variant(int16_t{1}));
    setSetpoint("AcquisitionRateMSMS", Variant(4.0));
    putDDE("numTransTargetIon", Variant(4321.0));
    acq->UpdateUITargetMSMS();
    EXPECT_EQ(box(msmsAcquireBox(kScanBoxTargetRate)).text(), "4");
    EXPECT_EQ(box(msmsAcquireBox(kScanBoxTargetTime)).text(), "250");
    EXPECT_EQ(box(msmsAcquireBox(kScanBoxTargetTransients)).text(), "4321");
}

TEST_F(TargetedReaderTest, TheShellsRefreshAndWriteReachThePage) {
    editor->m_bOfflineMethodEditor = false;
    editor->UpdateAllUI(); // every page from the method
    EXPECT_TRUE(prompts.texts().empty()) << ::testing::PrintToString(prompts.texts());
    EXPECT_EQ(list().rowCount(), 0);
    fillPage();
    editor->form.get<OptionButton>(ctl::optTargeted).setValue(true); // the General page's mode
    editor->WriteAllUItoDD();
    EXPECT_TRUE(written("TargetScanRate"));
    list().setDataSource(editor->GetRecordSet(TableKind_Targeted));
    editor->UpdateAllUI();
    EXPECT_EQ(list().rowCount(), 2);
    EXPECT_EQ(cell(0, "Prec. m/z"), "322.05");
    EXPECT_EQ(box(targetCtl::txtTargetDefZ).text(), "3");
}

// ---- checks

TEST_F(TargetedPageTest, TheListCheckJudgesEveryCellOfEveryRow) {
    editor->m_bOfflineMethodEditor = false;
    setText(msmsAcquireBox(kScanBoxTargetMin), "50");
    setText(msmsAcquireBox(kScanBoxTargetMax), "1500");
    double minRate = 0, maxRate = 0, minTime = 0, maxTime = 0;
    acq->GetMSMSScanRateAndTimeLimits(minRate, maxRate, minTime, maxTime, 50, 1500, false);
    ASSERT_LT(minTime, maxTime);
    EXPECT_TRUE(acq->ValidateTargetedList()); // no rows
    const struct {
        ListRow row;
        const char* column;
        bool valid;
    } cases[] = {
        {with(&ListRow::mass, 100.0), "Prec. m/z", true},
        {with(&ListRow::width, ""), "Iso. Width", false},
        {with(&ListRow::rt, std::nullopt), "Ret. Time (min)", false},
        {with(&ListRow::deltaRT, ""), "Delta Ret. Time (min)", true},
        {with(&ListRow::energy, ""), "Collision Energy", true},
        {with(&ListRow::energy, "100001"), "Collision Energy", false},
        // -1 is the method's "none"; else 0 to 150 V like every collision energy.
        {with(&ListRow::energy, "-1"), "Collision Energy", true},
        {with(&ListRow::energy, "0"), "Collision Energy", true},
        {with(&ListRow::energy, "150"), "Collision Energy", true},
        {with(&ListRow::energy, "500"), "Collision Energy", false},
        {with(&ListRow::energy, "-0.5"), "Collision Energy", false},
        {with(&ListRow::time, ""), "Acquisition Time (ms/spec)", true},
        {with(&ListRow::time, "0"), "Acquisition Time (ms/spec)", false},
        {with(&ListRow::time, "abc"), "Acquisition Time (ms/spec)", false},
        {with(&ListRow::time, CStr(minTime)), "Acquisition Time (ms/spec)", true},
        {with(&ListRow::time, CStr(maxTime)), "Acquisition Time (ms/spec)", true},
        {with(&ListRow::time, CStr(maxTime + 1)), "Acquisition Time (ms/spec)", false},
        {with(&ListRow::z, -2), "Z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.row.time + " " + c.row.energy);
        list().setDataSource(editor->GetRecordSet(TableKind_Targeted));
        addListRow(c.row);
        EXPECT_EQ(acq->ValidateTargetedList(), c.valid);
        EXPECT_EQ(colour(list(), 0, c.column), c.valid ? kColorWindow : kColorInvalid);
    }
    // An empty m/z or charge cell.
    for (const char* column : {"Prec. m/z", "Z"}) {
        list().setDataSource(editor->GetRecordSet(TableKind_Targeted));
        addListRow({});
        Recordset& rs = *list().dataSource();
        rs.setValueAt(0, rs.fieldIndex(column), Variant::null());
        EXPECT_FALSE(acq->ValidateTargetedList()) << column;
    }
    // Two bad rows are both painted.
    list().setDataSource(editor->GetRecordSet(TableKind_Targeted));
    addListRow(with(&ListRow::time, "0"));
    addListRow({});
    addListRow(with(&ListRow::energy, "x"));
    EXPECT_FALSE(acq->ValidateTargetedList());
    EXPECT_EQ(colour(list(), 0, "Acquisition Time (ms/spec)"), kColorInvalid);
    EXPECT_EQ(colour(list(), 1, "Acquisition Time (ms/spec)"), kColorWindow);
    EXPECT_EQ(colour(list(), 2, "Collision Energy"), kColorInvalid);
    EXPECT_TRUE(traced("Invalid - AcqTime 0 input, exit"));
}

TEST_F(TargetedPageTest, ThePageCheckBringsTheFailingTabToTheFront) {
    fillPage();
    acq->scanBlocksValid = true;
    const struct {
        const char* name;
        std::function<void(TargetedPageTest&)> spoil;
        int tab; // 0: valid
    } cases[] = {
        {"valid", [](TargetedPageTest&) {}, 0},
        {"scan block", [](TargetedPageTest& t) { t.acq->scanBlocksValid = false; },
         kTargetedSpectralTab},
        {"max time", [](TargetedPageTest& t) { t.setText(targetCtl::txtMaxTimeMS1, "-1"); },
         kTargetedSpectralTab},
        {"empty CE table in table mode",
         [](TargetedPageTest& t) {
             t.table(grid::TargetCE2).setDataSource(t.editor->GetRecordSet(TableKind_TargetCE));
         },
         kTargetedEnergyTab},
        {"default Z", [](TargetedPageTest& t) { t.setText(targetCtl::txtTargetDefZ, ""); },
         kTargetedListTab},
        {"default delta RT",
         [](TargetedPageTest& t) { t.setText(targetCtl::txtTargetedDefDeltaRT, "-2"); },
         kTargetedListTab},
        {"list", [](TargetedPageTest& t) { t.addListRow(with(&ListRow::time, "0")); }, kTargetedListTab},
    };
    for (const bool targetedSelected : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (targetedSelected ? " selected" : ""));
            fillPage();
            // Rows whose acquisition time is left to the scan.
            table(grid::TargetMSMS).setDataSource(editor->GetRecordSet(TableKind_Targeted));
            addListRow({});
            acq->scanBlocksValid = true;
            editor->form.get<OptionButton>(targetedSelected ? ctl::optTargeted : ctl::optMS)
                .setValue(true);
            TabStrip& tabs = get<TabStrip>(targetCtl::tabTargeted);
            tabs.selectTab(kTargetedListTab == c.tab ? kTargetedSpectralTab : kTargetedListTab);
            const int before = tabs.selectedTab();
            c.spoil(*this);
            clean();
            EXPECT_EQ(acq->AcqTargetedTab_IsValid(), c.tab == 0);
            EXPECT_EQ(tabs.selectedTab(), c.tab == 0 ? before : c.tab);
            const bool message = shown(prompts, kTargetedPageInvalid);
            EXPECT_EQ(message, c.tab != 0 && !targetedSelected);
            EXPECT_EQ(shown(prompts, InstrumentTypeString(editor->shared()) + kTargetCETableEmpty),
                      c.tab == kTargetedEnergyTab);
            table(grid::TargetMSMS).setDataSource(editor->GetRecordSet(TableKind_Targeted));
            table(grid::TargetCE2).setDataSource(editor->GetRecordSet(TableKind_TargetCE));
        }
    }
}

} // namespace targetedPageTest
