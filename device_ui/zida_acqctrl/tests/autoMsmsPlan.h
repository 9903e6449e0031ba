// The auto MS/MS page over a recording driver double: every put the editor
// makes while recording is kept as (parameter name, variant type, which
// interface) in call order, the write plan; the double stores values as
// they are given, so a test can also put values of any kind for the page
// to read. Online unless the test makes the double offline before binding.
#pragma once

#include "autoMsmsFixture.h"
#include "methodAccess/slotTable.h"
#include "safeArray.h"

class PlanRecordingDriver : public EditorDriverDouble {
  public:
    struct Put {
        std::string name;
        VARTYPE vt;
        bool dataDependent;
        friend bool operator==(const Put&, const Put&) = default;
    };
    std::vector<Put> plan;
    bool recording = false;

    HRESULT put_DDEValues(int32_t ts, int32_t index, const Variant& value) override {
        if (recording) {
            plan.push_back({ddeName(index), value.vt(), true});
        }
        return EditorDriverDouble::put_DDEValues(ts, index, value);
    }
    HRESULT put_SetpointValue(int32_t index, int32_t ts, int32_t ss,
                              const Variant& value) override {
        if (recording) {
            Bstr name;
            SetpointName(index, &name);
            plan.push_back({name.str(), value.vt(), false});
        }
        return EditorDriverDouble::put_SetpointValue(index, ts, ss, value);
    }
    // The data-dependent parameter's name, by the names of the slot table.
    std::string ddeName(int32_t index) {
        for (int32_t slot = 0; slot < kSetpointSlotCount; ++slot) {
            const char* name = setpointSlotName(slot).name;
            int32_t at = -1;
            if (name && SUCCEEDED(DDESetpointIndex(Bstr(name), &at)) && at == index)
                return name;
        }
        return "#" + std::to_string(index);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Put& p : plan)
            out.push_back(p.name);
        return out;
    }
};

class AutoMsmsPlanTest : public EditorTest {
  protected:
    AutoMsmsPlanTest() : EditorTest(makeComObject<PlanRecordingDriver>()) {}
    ~AutoMsmsPlanTest() override { editor.reset(); }
    // The editor with the page set of the auto page's tests, bound to the double.
    void start(bool offline = false) {
        driver->offline = offline ? 1 : 0;
        editor = makeComObject<UserControl1>(UserControl1::PagesFactory([this](UserControl1& c) {
            auto made = std::make_shared<AutoMsmsCountingPages>(c);
            acq = made.get();
            return made;
        }));
        bind(*editor);
        prompts.clear();
    }
    int32_t dde(const char* name) { return pages::setpointIndex(editor->shared(), name); }
    void putDDE(const char* name, const Variant& value) {
        ASSERT_EQ(driver->put_DDEValues(0, dde(name), value), S_OK) << name;
    }
    Variant storedDDE(const char* name) {
        Variant value;
        EXPECT_EQ(driver->get_DDEValues(0, dde(name), &value), S_OK) << name;
        return value;
    }
    // The MS/MS mass ranges by instrument state, which live per time segment
    // on the data-dependent side (the double holds no defaults there).
    void putMSMSRanges() {
        SafeArray minimum = SafeArray::vector(VT_R8, 3), maximum = SafeArray::vector(VT_R8, 3);
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t at[] = {i};
            minimum.putElement(at, Variant(50.0));
            maximum.putElement(at, Variant(3200.0));
        }
        putDDE("MinRangeAutoMS2", Variant(std::move(minimum)));
        putDDE("MaxRangeAutoMS2", Variant(std::move(maximum)));
    }
    TextBox& box(const std::string& name) { return editor->form.get<TextBox>(name); }
    PlanRecordingDriver& recorder() { return static_cast<PlanRecordingDriver&>(*driver); }

    ComPtr<UserControl1> editor;
    AutoMsmsCountingPages* acq = nullptr;
};

// The error a call raised, if any.
template <class Call>
std::optional<VbError> raisedBy(Call call) {
    try {
        call();
    } catch (const VbError& error) {
        return error;
    }
    return std::nullopt;
}

// A grid's rows in a new table of its kind (Empty cells stay unset).
inline void setRows(UserControl1& editor, const char* gridName, int32_t kind,
                    const std::vector<std::vector<Variant>>& rows) {
    std::shared_ptr<Recordset> table = editor.GetRecordSet(kind);
    for (const auto& row : rows) {
        EXPECT_EQ(table->addNew(), S_OK);
        for (size_t i = 0; i < row.size(); ++i)
            if (!row[i].isEmpty()) {
                EXPECT_EQ(table->setValue(static_cast<int>(i), row[i]), S_OK) << gridName;
            }
        EXPECT_EQ(table->update(), S_OK);
    }
    editor.form.get<GridModel>(gridName).setDataSource(table);
}

// The "Active" charge list as given, the rest inactive in their order.
inline void setActiveCharges(UserControl1& editor, const std::vector<std::string>& active) {
    ListBox& inactive = editor.form.get<ListBox>(autoCtl::PVListBox1);
    ListBox& chosen = editor.form.get<ListBox>(autoCtl::PVListBox2);
    inactive.clear();
    chosen.clear();
    for (const std::string& item : active)
        chosen.addItem(item);
    for (const char* item : kChargeStates)
        if (std::find(active.begin(), active.end(), item) == active.end())
            inactive.addItem(item);
}

// A page with a value of its own in every control the writer writes.
inline void fillVariedPage(UserControl1& editor) {
    Form& f = editor.form;
    const auto text = [&](const char* name, const char* value) {
        f.get<TextBox>(name).setText(value);
    };
    const auto tick = [&](const char* name, bool on) { f.get<CheckBox>(name).setChecked(on); };
    const char* scan[][2] = {{"txtAutoSurveyMin", "100"},    {"txtAutoSurveyMax", "1500"},
                             {"txtAutoSurveyRate", "2"},     {"txtAutoSurveyTransients", "5000"},
                             {"txtAutoMSMSMin", "50"},       {"txtAutoMSMSMax", "1600"},
                             {"txtAutoMSMSRate", "3"},       {"txtAutoMSMSTransients", "3000"}};
    for (const auto& s : scan)
        text(s[0], s[1]);
    setRows(editor, grid::CE2, TableKind_AutoCE,
            {{Variant(100.0), Variant(10.0), Variant(20.0), Variant(30.0), Variant(40.0)},
             {Variant(200.0), Variant(15.0), Variant(25.0), Variant(35.0), Variant(45.0)}});
    f.getOptionGroup(autoCtl::grpOptCE2).option(CEMode_Table).setValue(true);
    setRows(editor, grid::InExMassList, TableKind_StaticExclusion,
            {{Variant(300.0), Variant(310.0)}, {Variant(400.5), Variant(401.5)}});
    f.get<ComboBox>(autoCtl::Combo2).setText("Narrow (~1.3 m/z)");
    tick(autoCtl::chkAutoMSMSActiveExclusion, true);
    text(autoCtl::txtExcludedAfter, "2");
    text(autoCtl::txtReleasedAfter, "0.75");
    text(autoCtl::txtActiveDelay, "1");
    text(autoCtl::txtMaxPrecursors, "4");
    text(autoCtl::txtPrecursorAbsThreshold, "2000");
    text(autoCtl::txtPrecursorRelThreshold, "0.5");
    setActiveCharges(editor, {">3", "1"});
    f.getOptionGroup(autoCtl::grpSortChargeOrAbund).option(1).setValue(true);
    tick(autoCtl::chkVaryScanSpeed, true);
    tick(autoCtl::chkActiveExclusionOfIsolationRanges, true);
    text(autoCtl::txtAutoDefDeltaRT, "");
    text(autoCtl::txtAutoDefDeltaMass, "12");
    setRows(editor, grid::AutoMSMS, TableKind_AutoPreferred,
            {{Variant::fromBool(true), Variant(500.5), Variant(12.0), Variant(int32_t{2}),
              Variant("Preferred"), Variant(1.5), Variant(), Variant("Wide (~9 m/z)"),
              Variant("25")},
             {Variant::fromBool(false), Variant(600.0), Variant(8.0), Variant(int32_t{1}),
              Variant("Exclude"), Variant(2.0), Variant("0.4"), Variant("Medium (~4 m/z)"),
              Variant()}});
    tick(autoCtl::chkPreferredOnly, true);
    f.get<ComboBox>(autoCtl::ComboIsotopeModel).setListIndex(2);
    text(autoCtl::txtPurityStringency, "90");
    text(autoCtl::txtPurityCutoff, "10");
    text(autoCtl::txtTargetMS2TIC, "30000");
    tick(autoCtl::chkUseMS2AccLimit, true);
    tick(autoCtl::chkUseDynPrecursorRejection, false);
    Recordset& developer = *f.get<GridModel>(grid::DEParams).dataSource();
    EXPECT_EQ(developer.setValueAt(0, 0, Variant(int32_t{5})), S_OK);
    EXPECT_EQ(developer.setValueAt(0, 1, Variant(1.5)), S_OK);
    EXPECT_EQ(developer.setValueAt(1, 0, Variant(int32_t{7})), S_OK);
    EXPECT_EQ(developer.setValueAt(1, 1, Variant(2.25)), S_OK);
}

// What the page shows, control by control (the scan blocks only when asked).
inline std::vector<std::string> pageSnapshot(UserControl1& editor, bool withScanBlocks) {
    Form& f = editor.form;
    std::vector<std::string> shown;
    const auto add = [&](const std::string& name, const std::string& value) {
        shown.push_back(name + "=" + value);
    };
    if (withScanBlocks)
        for (const char* name : {"txtAutoSurveyMin", "txtAutoSurveyMax", "txtAutoSurveyRate",
                                 "txtAutoMSMSMin", "txtAutoMSMSMax", "txtAutoMSMSRate"})
            add(name, f.get<TextBox>(name).text());
    for (const char* name :
         {autoCtl::txtExcludedAfter, autoCtl::txtReleasedAfter, autoCtl::txtActiveDelay,
          autoCtl::txtMaxPrecursors, autoCtl::txtPrecursorAbsThreshold,
          autoCtl::txtPrecursorRelThreshold, autoCtl::txtAutoDefDeltaRT,
          autoCtl::txtAutoDefDeltaMass, autoCtl::txtPurityStringency, autoCtl::txtPurityCutoff,
          autoCtl::txtTargetMS2TIC})
        add(name, f.get<TextBox>(name).text());
    for (const char* name :
         {autoCtl::chkAutoMSMSActiveExclusion, autoCtl::chkVaryScanSpeed,
          autoCtl::chkActiveExclusionOfIsolationRanges, autoCtl::chkPreferredOnly,
          autoCtl::chkUseMS2AccLimit, autoCtl::chkUseDynPrecursorRejection})
        add(name, f.get<CheckBox>(name).checked() ? "1" : "0");
    add("Combo2", f.get<ComboBox>(autoCtl::Combo2).text());
    add("ComboIsotopeModel", std::to_string(f.get<ComboBox>(autoCtl::ComboIsotopeModel).listIndex()));
    for (const char* group : {autoCtl::grpOptCE2, autoCtl::grpSortChargeOrAbund})
        add(group, std::to_string(f.getOptionGroup(group).selectedIndex()));
    for (const char* list : {autoCtl::PVListBox1, autoCtl::PVListBox2}) {
        std::string items;
        for (const ListItem& item : f.get<ListBox>(list).items())
            items += item.text + ";";
        add(list, items);
    }
    for (const char* name : {grid::CE2, grid::InExMassList, grid::AutoMSMS, grid::DEParams}) {
        GridModel& g = f.get<GridModel>(name);
        for (int row = g.firstRow(); row >= 0; row = g.nextRow(row))
            for (int column = 0; column < g.columnCount(); ++column)
                add(std::string(name) + "[" + std::to_string(row) + "," +
                        std::to_string(column) + "]",
                    g.cellText(row, column));
    }
    return shown;
}
