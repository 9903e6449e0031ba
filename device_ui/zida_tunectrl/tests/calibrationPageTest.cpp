// The calibration page over the simulated driver with scripted boxes and
// file dialogs: the calibrant mass list (its lines, the buttons, captions,
// a polarity switch, the save loop and the queries of the other pages), the
// coefficient boxes with their checks, the Enter conversions and the
// converter button, the view switch, the default, load and save of
// calibration files, and the empty calibration XML file.
#include <filesystem>
#include <fstream>

#include "calibration/clsCalibXMLAccessor.h"
#include "shell/tuneForm.h"
#include "simulatedDriver.h"
#include "tunePanelTestSupport.h"
#include "uiServices.h"
#include "xmlDocument.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStepOne = "/DefaultMassCalibration/DefaultCalibrations/"
                                 "DefaultCalibration[@DefaultCalibrationID='1']/Step[@Number='1']";
constexpr const char* kStepTwo = "/DefaultMassCalibration/DefaultCalibrations/"
                                 "DefaultCalibration[@DefaultCalibrationID='1']/Step[@Number='2']";

struct MassRow {
    bool on;
    double mass;
    friend bool operator==(const MassRow&, const MassRow&) = default;
};

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CalibrationPageTest : public TunePanelTest {
  protected:
    CalibrationPageTest() {
        EXPECT_EQ(driver.status(), S_OK);
        fs::copy(QTOF_SHIPPED_TUNE_FOLDER, folder(),
                 fs::copy_options::recursive | fs::copy_options::skip_existing);
        writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    }
    void makePanel() {
        panel = createPanel();
        ASSERT_TRUE(panel);
        prompts.clear();
    }
    GridModel& grid() { return panel->calMassListGrid(); }
    std::vector<MassRow> rows() {
        std::vector<MassRow> out;
        for (int row = grid().firstRow(); row >= 0; row = grid().nextRow(row)) {
            const Variant on = grid().cellValue(row, 0);
            out.push_back({on.vt() == VT_BOOL && on.boolVal() != 0,
                           CDbl(grid().cellValue(row, 1)).valueOr(-1.0)});
        }
        return out;
    }
    void setRows(const std::vector<MassRow>& wanted) {
        grid().setDataSource(panel->GetRecordSet());
        for (const MassRow& row : wanted)
            panel->UltraGridRowInsert({row.on ? "true" : "false", CStr(row.mass)});
    }
    std::string caption() { return panel->form.get<Frame>("frmCalMassList").caption(); }
    TextBox& box(int index) {
        return panel->form.get<TextBox>("txtCalCoef(" + std::to_string(index) + ")");
    }
    double maxMass() {
        double mass = 0.0;
        EXPECT_EQ(panel->m_TuneLibFunctions->GetMaxMassForCurrentMassRange(&mass), S_OK);
        return mass;
    }
    ComPtr<IQvlTskMTCalc> current() {
        ComPtr<IQvlTskMTCalc> calibration;
        EXPECT_EQ(panel->m_TuneLibFunctions->GetCurrentCalibrationObjFromDD(calibration.put()),
                  S_OK);
        return calibration;
    }
    MassTimeCoefficients coefficients() {
        MassTimeCoefficients record{};
        EXPECT_EQ(current()->GetCoefficients(&record), S_OK);
        return record;
    }
    void putCoefficients(const MassTimeCoefficients& record) {
        const ComPtr<IQvlTskMTCalc> calibration = current();
        ASSERT_EQ(calibration->PutCoefficients(record), S_OK);
        ASSERT_EQ(panel->m_TuneLibFunctions->WriteThisCalibrationObjToDD(calibration.get()), S_OK);
        panel->UpdateCalibrationCoefficients();
    }

    SimulatedDriver driver{{}, &time_.clock()};
    ComPtr<zida_tunecntrl> panel;
    ScriptedFileDialog files;
    FileDialogOverride filesOverride{files};
};

// ---- the mass list ----------------------------------------------------------

TEST_F(CalibrationPageTest, StartUpShowsTheDefaultListOfTheTuneSource) {
    makePanel();
    EXPECT_EQ(caption(), "Mass List: (default)");
    // The list of the tune source (the selector is not filled here) and
    // the panel's polarity, as the file holds it.
    EXPECT_EQ(panel->m_strCalMassListSource, "ESI");
    SafeArray file(VT_R8, {{0, 0}});
    ASSERT_EQ(panel->m_TuneLibFunctions->GetDefaultMassList(
                  Bstr("ESI"), Bstr(panel->m_strCalMassListPolarity), &file),
              S_OK);
    const auto masses = file.data<double>();
    const std::vector<MassRow> shown = rows();
    ASSERT_EQ(shown.size(), 20u);
    ASSERT_EQ(masses.size(), 20u);
    // Every mass ticked as the file marks it used: all but 90.98 m/z, below
    // the shipped tune mass range.
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], (MassRow{i != 0, masses[i]})) << i;
    EXPECT_EQ(grid().cellText(0, 1), Format(masses[0], "0.000000"));
    EXPECT_EQ(panel->GetLowestMass(), masses[0]);
    EXPECT_EQ(panel->GetMidMass(), masses[5]);
    EXPECT_EQ(panel->GetHighMass(), masses[19]);
}

TEST_F(CalibrationPageTest, LinesBecomeRowsByTheirFirstField) {
    makePanel();
    struct Case {
        std::vector<std::string> fields;
        MassRow row;
    };
    const Case cases[] = {
        {{"922.0098"}, {true, 922.0098}},         {{"1", "118.0863"}, {true, 118.0863}},
        {{"0", "118.0863"}, {false, 118.0863}},   {{"TRUE", "118.0863"}, {true, 118.0863}},
        {{"yes", "118.0863"}, {false, 118.0863}}, {{"true"}, {true, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.front());
        grid().setDataSource(panel->GetRecordSet());
        panel->UltraGridRowInsert(c.fields);
        EXPECT_EQ(rows(), std::vector<MassRow>{c.row});
    }
    // A mass that is no number keeps what the row had.
    grid().setDataSource(panel->GetRecordSet());
    panel->UltraGridRowInsert({"true", "abc"});
    ASSERT_EQ(grid().rowCount(), 1);
    EXPECT_EQ(rows().front().on, true);
}

TEST_F(CalibrationPageTest, TheQueriesOfTheOtherPages) {
    makePanel();
    int32_t count = -1;
    std::vector<double> masses{42.0};
    // An empty grid: nothing counted, nothing said, 922 for the row masses.
    grid().setDataSource(panel->GetRecordSet());
    EXPECT_FALSE(panel->IsMassListValidFor(1, count, masses));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(masses, std::vector<double>{42.0});
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(panel->GetLowestMass(), 922.0);
    EXPECT_EQ(panel->GetMidMass(), 922.0);
    EXPECT_EQ(panel->GetHighMass(), 922.0);

    // The range's maximum itself is not counted.
    const double top = maxMass();
    setRows({{true, 100}, {true, 200}, {false, 250}, {true, 300}, {true, 400}, {true, top}});
    EXPECT_FALSE(panel->IsMassListValidFor(1, count, masses));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Please load or create a Mass List with "
                                                        "at least 5 selected masses before "
                                                        "running Calibration"});
    prompts.clear();
    setRows({{true, 100}, {true, 200}, {false, 250}, {true, 300}, {true, 400}, {true, 500}});
    EXPECT_TRUE(panel->IsMassListValidFor(1, count, masses));
    EXPECT_EQ(masses, (std::vector<double>{100, 200, 300, 400, 500}));
    // Ramps: none selected, or more than five.
    for (const auto& list :
         {std::vector<MassRow>{{false, 100}, {false, 200}},
          std::vector<MassRow>{
              {true, 100}, {true, 110}, {true, 120}, {true, 130}, {true, 140}, {true, 150}}}) {
        setRows(list);
        prompts.clear();
        EXPECT_FALSE(panel->IsMassListValidFor(0, count, masses));
        ASSERT_EQ(prompts.count(), 1u);
        EXPECT_EQ(prompts.texts()[0], "No more than 5 masses can be selected for ramping!");
        Bstr type;
        ASSERT_EQ(panel->m_Globals->InstrumentTypeString(&type), S_OK);
        EXPECT_EQ(prompts.requests()[0].caption, type.str() + " Setpoint Editor - Tune");
    }
    // During an autotune no count rule applies: any number of masses, and
    // an empty selection is no selection.
    panel->m_bAutotuneInProgress = true;
    prompts.clear();
    setRows({{false, 100}, {true, top + 1}});
    EXPECT_FALSE(panel->IsMassListValidFor(1, count, masses));
    EXPECT_EQ(count, 0);
    std::vector<MassRow> many;
    for (int i = 0; i < 120; ++i)
        many.push_back({true, 30.0 + i});
    setRows(many);
    EXPECT_TRUE(panel->IsMassListValidFor(1, count, masses));
    EXPECT_EQ(count, 120);
    EXPECT_EQ(masses.size(), 120u);
    EXPECT_EQ(prompts.count(), 0u);

    setRows({{true, 1}, {true, 2}, {true, 3}, {true, 4}, {true, 5}, {true, 6}, {true, 7}});
    EXPECT_EQ(panel->GetMidMass(), 6.0);
    setRows({{true, 1}, {false, 2}, {true, 3}});
    EXPECT_EQ(panel->GetMidMass(), 3.0);
    EXPECT_EQ(panel->GetHighMass(), 3.0);
}

TEST_F(CalibrationPageTest, AddChecksTheEntryAndSortsByMass) {
    // An 8000 quadrupole first: its limit is in the tune parameters.
    std::string parameters = fileBytes(folder() + "TuneParams.xml");
    const size_t at = parameters.find("<QuadMaxMass>4000</QuadMaxMass>");
    ASSERT_NE(at, std::string::npos);
    parameters.replace(at, 31, "<QuadMaxMass>8000</QuadMaxMass>");
    write("TuneParams.xml", parameters);
    makePanel();
    struct Case {
        const char* text;
        const char* message; // "" when added
    };
    const Case cases[] = {
        {"", "Invalid input for Mass List, input = "},
        {"abc", "Invalid input for Mass List, input = abc"},
        {"29.9", "Invalid input for Mass List, please enter a value between 30 to 8000. Input = "
                 "29.9"},
        {"8000.1", "Invalid input for Mass List, please enter a value between 30 to 8000. Input "
                   "= 8000.1"},
        {"8000", ""},
        {"150.5", ""},
    };
    setRows({{true, 100}, {false, 200}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        prompts.clear();
        panel->form.get<TextBox>("txtCalMassList").setText(c.text);
        panel->cmdCalMassList_Click(0);
        EXPECT_EQ(prompts.texts(),
                  *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
    EXPECT_EQ(rows(),
              (std::vector<MassRow>{{true, 100}, {true, 150.5}, {false, 200}, {true, 8000}}));
    EXPECT_EQ(caption(), "Mass List: (default) *");
    // Enter in the entry box adds, or tells, and empties the box either way.
    prompts.clear();
    TextBox& entry = panel->form.get<TextBox>("txtCalMassList");
    entry.setText("12");
    panel->txtCalMassList_KeyUp(13);
    EXPECT_EQ(prompts.count(), 1u);
    EXPECT_EQ(entry.text(), "");
    entry.setText("300");
    panel->txtCalMassList_KeyUp(13);
    EXPECT_EQ(rows().back(), (MassRow{true, 8000}));
    EXPECT_EQ(rows()[3], (MassRow{true, 300}));
}

TEST_F(CalibrationPageTest, AFourThousandQuadrupoleTakesFourThousand) {
    makePanel();
    setRows({});
    panel->form.get<TextBox>("txtCalMassList").setText("4000.1");
    panel->cmdCalMassList_Click(0);
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"Invalid input for Mass List, please enter a value between "
                                       "30 to 4000. Input = 4000.1"});
    panel->form.get<TextBox>("txtCalMassList").setText("4000");
    panel->cmdCalMassList_Click(0);
    EXPECT_EQ(rows(), std::vector<MassRow>{(MassRow{true, 4000})});
}

TEST_F(CalibrationPageTest, ButtonsChangeTheListAndTheObjectAtOnce) {
    makePanel();
    setRows({{true, 100}, {false, 200}, {true, 300}});
    panel->cmdCalMassList_Click(6);
    EXPECT_EQ(rows(), (std::vector<MassRow>{{false, 100}, {false, 200}, {false, 300}}));
    panel->cmdCalMassList_Click(5);
    EXPECT_EQ(rows(), (std::vector<MassRow>{{true, 100}, {true, 200}, {true, 300}}));
    grid().setSelectedRows({1});
    panel->cmdCalMassList_Click(1);
    EXPECT_EQ(rows(), (std::vector<MassRow>{{true, 100}, {true, 300}}));
    Bstr text;
    ASSERT_EQ(panel->m_CalMassList->GetMassList(Bstr(panel->m_strCalMassListSource),
                                                Bstr(panel->m_strCalMassListPolarity), &text),
              S_OK);
    EXPECT_EQ(text.str(), "true\t100\ntrue\t300");
    panel->cmdCalMassList_Click(2);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(caption(), "Mass List: (default) *");
}

TEST_F(CalibrationPageTest, AnEditSurvivesAPolaritySwitchAndSaveWritesBothLists) {
    makePanel();
    const std::string source = panel->m_strCalMassListSource;
    const std::string shown = panel->m_strCalMassListPolarity;
    const std::string other = shown == "Positive" ? "Negative" : "Positive";
    panel->form.get<TextBox>("txtCalMassList").setText("111.5");
    panel->cmdCalMassList_Click(0);
    EXPECT_EQ(caption(), "Mass List: (default) *");
    panel->LoadMassList(source, other);
    EXPECT_EQ(caption(), "Mass List: (default) *"); // the caption is the file's
    EXPECT_FALSE(panel->m_bCalMassListDirty);
    panel->form.get<TextBox>("txtCalMassList").setText("222.5");
    panel->cmdCalMassList_Click(0);
    panel->LoadMassList(source, shown);
    const std::vector<MassRow> back = rows();
    EXPECT_NE(std::find(back.begin(), back.end(), MassRow{true, 111.5}), back.end());

    // Save: the default name is refused until another one is given.
    const std::string defaultFile = folder() + "MassLists/default_calibration_mass_list.xml";
    const std::string before = fileBytes(defaultFile);
    files.choose(defaultFile);
    files.choose(folder() + "MassLists/mine.xml");
    prompts.answer(PromptAnswer::Ok);
    panel->cmdCalMassList_Click(4);
    ASSERT_EQ(files.count(), 2u);
    EXPECT_EQ(files.requests()[0].fileName, "*.xml");
    EXPECT_EQ(files.requests()[0].filter, "Mass list files (*.xml)|*.xml|All files (*.*)|*.*");
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"The default calibration mass list file cannot be "
                                       "overwritten.\r\nPlease select a different file"});
    EXPECT_EQ(fileBytes(defaultFile), before);
    const std::string saved = fileBytes(folder() + "MassLists/mine.xml");
    EXPECT_NE(saved.find("111.5"), std::string::npos);
    EXPECT_NE(saved.find("222.5"), std::string::npos);
    EXPECT_EQ(caption(), "Mass List: mine");

    // An edit of a list from another file shows that file's name and a star;
    // Cancel in the refusal ends the save without writing.
    panel->cmdCalMassList_Click(6);
    EXPECT_EQ(caption(), "Mass List: mine *");
    prompts.clear();
    files.choose(defaultFile);
    prompts.answer(PromptAnswer::Cancel);
    EXPECT_FALSE(panel->SaveMassListFile());
    EXPECT_EQ(prompts.count(), 1u);
    files.cancel();
    EXPECT_FALSE(panel->SaveMassListFile());
    EXPECT_EQ(fileBytes(defaultFile), before);
}

TEST_F(CalibrationPageTest, LoadAsksToSaveAChangedListAndOpensTheChosenFile) {
    makePanel();
    panel->cmdCalMassList_Click(6);
    fs::copy_file(folder() + "MassLists/default_calibration_mass_list.xml",
                  folder() + "MassLists/other.xml");
    files.choose(folder() + "MassLists/other.xml");
    prompts.answer(PromptAnswer::No);
    panel->cmdCalMassList_Click(3);
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"The calibration mass list has changed. "
                                                        "Do you want to save it?"});
    EXPECT_EQ(caption(), "Mass List: other");
    EXPECT_EQ(rows().size(), 20u);
    // A cancelled dialog leaves everything as it is.
    files.cancel();
    panel->cmdCalMassList_Click(3);
    EXPECT_EQ(caption(), "Mass List: other");
}

TEST_F(CalibrationPageTest, CellChecksColourTheFirstBadMassOnly) {
    makePanel();
    setRows({{true, 100}, {true, 20}, {true, 5000}});
    EXPECT_FALSE(panel->ValidateMassListTable());
    EXPECT_EQ(grid().cellBackColor(0, 1), kColorWindow);
    EXPECT_EQ(grid().cellBackColor(1, 1), kColorInvalid);
    EXPECT_EQ(grid().cellBackColor(2, 1), kColorWindow);
    setRows({{true, 100}, {true, 4000}});
    EXPECT_TRUE(panel->ValidateMassListTable());
    // The warning box's preference follows the box once the panel is up.
    CheckBox& warn = panel->form.get<CheckBox>("chkWarnNonDefaultMassList");
    warn.setValue(CheckValue::Checked);
    panel->chkWarnNonDefaultMassList_Click();
    Bstr value;
    ASSERT_EQ(panel->m_TunePrefs->GetTunePreference(
                  Bstr("ManualCalibration_WarnIfCalibratingWithoutDefaultMassList"), true, &value),
              S_OK);
    EXPECT_EQ(value.str(), "Yes");
}

// ---- the coefficients --------------------------------------------------------

TEST_F(CalibrationPageTest, BoxRulesColourAndCancel) {
    makePanel();
    write("TuneParams.xml", fileBytes(folder() + "TuneParams.xml")); // max averages 100
    struct Case {
        int box;
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {0, "0.00069", true}, {0, "abc", false},   {1, "-3.5", true}, {1, "", false},
        {8, "0.05", false},   {8, "100.5", false}, {8, "0.1", true},  {8, "100", true},
        {8, "", false},       {9, "5.0", false},   {9, "0", false},   {9, "100", true},
        {9, "101", false},    {9, "7", true},      {10, "", true},    {10, "0.5", false},
        {10, "20000", true},  {11, "", true},      {11, "250", true}, {11, "250.1", false},
        {2, "1", false},      {7, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.box) + " '" + c.text + "'");
        box(c.box).setText(c.text);
        bool cancel = !c.accepted;
        panel->txtCalCoef_Validate(static_cast<int16_t>(c.box), cancel);
        EXPECT_EQ(cancel, !c.accepted);
        EXPECT_EQ(box(c.box).backColor(), c.accepted ? kColorWindow : kColorInvalid);
    }
    // Skipped checks accept everything and leave the colour.
    writePreferences(
        {{"RunTuneUIInTellurbeckApp", "No"}, {"SkipAllTuneUISetpointValidation", "Yes"}});
    box(8).setText("1000");
    bool cancel = true;
    panel->txtCalCoef_Validate(8, cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(box(8).backColor(), kColorInvalid);
    writePreferences({{"RunTuneUIInTellurbeckApp", "No"}});
    panel->m_bAutotuneInProgress = true;
    panel->txtCalCoef_Validate(8, cancel);
    EXPECT_FALSE(cancel);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(CalibrationPageTest, EnterConvertsBetweenMassAndTime) {
    makePanel();
    const ComPtr<IQvlTskMTCalc> calibration = current();
    double ns = 0.0;
    ASSERT_EQ(calibration->ConvertMassToTime(922.0098, &ns), S_OK);
    box(10).setText("922.0098");
    panel->txtCalCoef_KeyUp(10, 13);
    EXPECT_EQ(box(11).text(), CStr(Round(ns / 1000.0, 10).value()));
    // Time to mass.
    box(11).setText("40");
    panel->txtCalCoef_KeyUp(11, 13);
    double mass = 0.0;
    ASSERT_EQ(calibration->ConvertTimeToMass(40000.0, &mass), S_OK);
    EXPECT_EQ(box(10).text(), CStr(Round(mass, 10).value()));
    // An empty box, a refused one and another key change nothing.
    box(11).setText("7");
    box(10).setText("");
    panel->txtCalCoef_KeyUp(10, 13);
    box(10).setText("0.5");
    panel->txtCalCoef_KeyUp(10, 13);
    box(10).setText("500");
    panel->txtCalCoef_KeyUp(10, 65);
    EXPECT_EQ(box(11).text(), "7");
    EXPECT_EQ(prompts.count(), 0u);
    // Typing in a converter box remembers it for the converter button.
    int16_t key = '5';
    panel->txtCalCoef_KeyPress(11, key);
    EXPECT_EQ(panel->m_LastMTConverterField, 11);
}

TEST_F(CalibrationPageTest, TheConverterButtonConvertsTheBoxTypedInLast) {
    makePanel();
    const ComPtr<IQvlTskMTCalc> calibration = current();
    CommandButton& convert = panel->form.get<CommandButton>("cmdMTConvert");
    EXPECT_EQ(convert.caption(), "<-- Convert -->");
    // In the converter's frame, beside its two boxes and labels: none
    // overlaps another or leaves the frame.
    std::vector<TwipsRect> inFrame;
    TwipsRect frame{};
    for (const TuneControlSpec& spec : tuneFormControls()) {
        if (spec.name == "frmMassTimeConvert")
            frame = spec.rect;
        if (spec.container == "frmMassTimeConvert")
            inFrame.push_back(spec.rect);
    }
    ASSERT_EQ(inFrame.size(), 5u);
    for (size_t i = 0; i < inFrame.size(); ++i) {
        const TwipsRect& a = inFrame[i];
        EXPECT_LE(a.left + a.width, frame.width) << i;
        EXPECT_LE(a.top + a.height, frame.height) << i;
        for (size_t j = i + 1; j < inFrame.size(); ++j) {
            const TwipsRect& b = inFrame[j];
            EXPECT_TRUE(a.left + a.width <= b.left || b.left + b.width <= a.left ||
                        a.top + a.height <= b.top || b.top + b.height <= a.top)
                << i << " " << j;
        }
    }
    // The calculator's own round trip at m/z 1000.
    double ns = 0.0;
    double back = 0.0;
    ASSERT_EQ(calibration->ConvertMassToTime(1000.0, &ns), S_OK);
    ASSERT_EQ(calibration->ConvertTimeToMass(ns, &back), S_OK);
    EXPECT_NEAR(back, 1000.0, 1e-9);
    const std::string us = CStr(Round(ns / 1000.0, 10).value());

    // Before a key in either box the button does nothing.
    box(10).setText("1000");
    convert.click();
    EXPECT_EQ(box(11).text(), "");
    int16_t key = '0';
    panel->txtCalCoef_KeyPress(10, key);
    convert.click();
    EXPECT_EQ(box(11).text(), us);
    // The time shown gives m/z 1000 back (its ten decimals of µs).
    box(10).setText("7");
    panel->txtCalCoef_KeyPress(11, key);
    convert.click();
    EXPECT_NEAR(CDbl(box(10).text()).value(), 1000.0, 1e-8);
    // Only the box typed in last counts: a key in the mass box again
    // converts mass to time.
    box(10).setText("500");
    panel->txtCalCoef_KeyPress(10, key);
    convert.click();
    ASSERT_EQ(calibration->ConvertMassToTime(500.0, &ns), S_OK);
    EXPECT_EQ(box(11).text(), CStr(Round(ns / 1000.0, 10).value()));
    EXPECT_EQ(prompts.count(), 0u);

    // Refused entries turn red and convert nothing; an empty box neither.
    struct Case {
        int from;
        const char* text;
        bool red;
    };
    const Case cases[] = {{10, "0.5", true}, {10, "25000", true}, {11, "300", true},
                          {11, "0.5", true}, {10, "", false},     {11, "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " '" + c.text + "'");
        box(10).setText("111");
        box(11).setText("22");
        box(c.from).setText(c.text);
        panel->txtCalCoef_KeyPress(static_cast<int16_t>(c.from), key);
        convert.click();
        EXPECT_EQ(box(10).text(), c.from == 10 ? c.text : "111");
        EXPECT_EQ(box(11).text(), c.from == 11 ? c.text : "22");
        EXPECT_EQ(box(c.from).backColor(), c.red ? kColorInvalid : kColorWindow);
    }
    EXPECT_EQ(prompts.count(), 0u);

    // With the checks switched off a text that is no number fails in the
    // conversion: told in the error log's words, both boxes as they were.
    writePreferences(
        {{"RunTuneUIInTellurbeckApp", "No"}, {"SkipAllTuneUISetpointValidation", "Yes"}});
    box(10).setText("abc");
    box(11).setText("22");
    panel->txtCalCoef_KeyPress(10, key);
    convert.click();
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"error[13] in cmdMTConvert_Click(): Type mismatch"});
    EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Warning);
    EXPECT_EQ(prompts.requests()[0].caption, panel->GetTuneUIMsgBoxTitle());
    EXPECT_EQ(box(10).text(), "abc");
    EXPECT_EQ(box(11).text(), "22");
}

TEST_F(CalibrationPageTest, HandTypedAAndT0ReplaceTheCalibrationOnlyWhenChanged) {
    makePanel();
    MassTimeCoefficients full = coefficients();
    full.values[2] = 1e-9;
    full.values[5] = -2e-12;
    putCoefficients(full);
    // A key that leaves a and t0 as shown writes nothing: a2 to f2 stay.
    int16_t key = '0';
    panel->txtCalCoef_KeyPress(0, key);
    EXPECT_TRUE(panel->CalCoeffDirty);
    panel->WriteAAndToCoefficientsIfChanged();
    EXPECT_FALSE(panel->CalCoeffDirty);
    EXPECT_EQ(coefficients().values, full.values);
    // A real change writes the two-coefficient calibration.
    panel->txtCalCoef_KeyPress(1, key);
    box(1).setText("0.15");
    panel->WriteAAndToCoefficientsIfChanged();
    const MassTimeCoefficients written = coefficients();
    EXPECT_NEAR(written.values[1], 150.0, 1e-9);
    for (size_t i = 2; i < written.values.size(); ++i)
        EXPECT_EQ(written.values[i], 0.0) << i;
    // A box that does not convert keeps the flag for the next Apply.
    panel->txtCalCoef_KeyPress(0, key);
    box(0).setText("x");
    EXPECT_THROW(panel->WriteAAndToCoefficientsIfChanged(), VbError);
    EXPECT_TRUE(panel->CalCoeffDirty);
}

TEST_F(CalibrationPageTest, ButtonsDefaultCheckAbortAndTheViewSwitch) {
    makePanel();
    MassTimeCoefficients odd = coefficients();
    odd.values[1] += 7.0;
    putCoefficients(odd);
    panel->form.get<CommandButton>("cmdCalCoef(2)").click();
    MassTimeCoefficients defaults{};
    ASSERT_EQ(panel->m_TuneLibFunctions->getDefaultCalibrationCoeffs_nsec(&defaults), S_OK);
    EXPECT_EQ(coefficients().values, defaults.values);
    panel->form.get<CommandButton>("cmdCalCoef(1)").click();
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"The Check Tune is not yet implemented."});
    // "Abort..." acts only while a calibration runs.
    panel->form.get<CommandButton>("cmdCalCoef(5)").click();
    bool aborted = true;
    ASSERT_EQ(panel->m_AbortHelper->UserHasClickedAbort(&aborted), S_OK);
    EXPECT_FALSE(aborted);
    panel->m_bCalibrationInProgress = true;
    panel->form.get<CommandButton>("cmdCalCoef(5)").click();
    ASSERT_EQ(panel->m_AbortHelper->UserHasClickedAbort(&aborted), S_OK);
    EXPECT_TRUE(aborted);

    CommandButton& view = panel->form.get<CommandButton>("cmdCalStdExt");
    EXPECT_EQ(view.caption(), "Show Extended");
    EXPECT_FALSE(box(2).visible());
    EXPECT_FALSE(panel->form.get<Label>("lblValueUseFlags").visible());
    view.click();
    EXPECT_EQ(view.caption(), "Show Standard");
    EXPECT_TRUE(box(7).visible());
    EXPECT_TRUE(panel->form.get<Label>("lblCalCoefName(7)").visible());
    EXPECT_TRUE(panel->form.get<Label>("lblPolynomialWeightingName").visible());
    EXPECT_TRUE(panel->form.get<Frame>("frmMassTimeConvert").visible());
    view.click();
    EXPECT_EQ(view.caption(), "Show Extended");
    EXPECT_FALSE(box(7).visible());
}

TEST_F(CalibrationPageTest, CancelledDialogsReadAndWriteNothing) {
    makePanel();
    const MassTimeCoefficients before = coefficients();
    for (bool xml : {false, true}) {
        panel->form.get<CheckBox>("chkCalibSaveAsXML")
            .setValue(xml ? CheckValue::Checked : CheckValue::Unchecked);
        files.cancel();
        files.choose(folder() + (xml ? "*.xml" : "*.tun")); // the pattern given back
        files.cancel();
        files.choose("");
        panel->cmdCalCoef_Click(3);
        panel->cmdCalCoef_Click(3);
        panel->cmdCalCoef_Click(4);
        panel->cmdCalCoef_Click(4);
    }
    EXPECT_EQ(files.count(), 8u);
    EXPECT_EQ(files.requests()[0].filter, "Calibration files (*.tun)|*.tun|All files (*.*)|*.*");
    EXPECT_EQ(files.requests()[0].fileName, "*.tun");
    EXPECT_EQ(files.requests()[4].fileName, "*.xml");
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(coefficients().values, before.values);
    EXPECT_FALSE(fs::exists(folder() + "DefaultMassCal1.xml"));
}

// The driver's calibration interface with its file members recorded (and a
// load answered with an error when told); the rest is the driver's.
class RecordedCalibrationFiles : public ComObjectRoot, public IQvlMSCalibrations {
  public:
    using Interfaces = ComInterfaces<ComInterface<IQvlMSCalibrations>,
                                     ComInterface<IDispatch, IQvlMSCalibrations>>;
    explicit RecordedCalibrationFiles(ComPtr<IQvlMSCalibrations> driver)
        : driver_(std::move(driver)) {}
    std::vector<std::string> calls;
    HRESULT loadAnswer = S_OK;

    HRESULT LoadCalibrationFromFile(const Bstr& path) override {
        calls.push_back("load " + path.str());
        return FAILED(loadAnswer) ? loadAnswer : driver_->LoadCalibrationFromFile(path);
    }
    HRESULT SaveCalibrationToFile(const Bstr& path) override {
        calls.push_back("save " + path.str());
        return driver_->SaveCalibrationToFile(path);
    }
    HRESULT NumberOfCalibrationValues(int32_t* count) override {
        return driver_->NumberOfCalibrationValues(count);
    }
    HRESULT CalibrationDefaultValue(int32_t index, Variant* value) override {
        return driver_->CalibrationDefaultValue(index, value);
    }
    HRESULT CalibrationIndex(const Bstr& name, int32_t* index) override {
        return driver_->CalibrationIndex(name, index);
    }
    HRESULT CalibrationName(int32_t index, Bstr* name) override {
        return driver_->CalibrationName(index, name);
    }
    HRESULT CalibrationLabel(int32_t index, Bstr* label) override {
        return driver_->CalibrationLabel(index, label);
    }
    HRESULT CalibrationUnits(int32_t index, Bstr* units) override {
        return driver_->CalibrationUnits(index, units);
    }
    HRESULT GetCalibrationValue(int32_t index, int32_t polarity, Variant* value) override {
        return driver_->GetCalibrationValue(index, polarity, value);
    }
    HRESULT PutCalibrationValue(int32_t index, int32_t polarity, const Variant& value) override {
        return driver_->PutCalibrationValue(index, polarity, value);
    }
    HRESULT CalibrationType(int32_t index, int32_t* type) override {
        return driver_->CalibrationType(index, type);
    }
    HRESULT CalibrationFormat(int32_t index, Bstr* format) override {
        return driver_->CalibrationFormat(index, format);
    }
    HRESULT CalibrationPrintFormat(int32_t index, Bstr* format) override {
        return driver_->CalibrationPrintFormat(index, format);
    }
    HRESULT GetCalibrationCoefficients(int32_t polarity, IUnknown** calculator) override {
        return driver_->GetCalibrationCoefficients(polarity, calculator);
    }
    HRESULT PutCalibrationCoefficients(int32_t polarity, IUnknown* calculator) override {
        return driver_->PutCalibrationCoefficients(polarity, calculator);
    }
    HRESULT GetReferenceMasses(int32_t selector, Variant* masses) override {
        return driver_->GetReferenceMasses(selector, masses);
    }
    HRESULT PutReferenceMasses(int32_t selector, const Variant& masses) override {
        return driver_->PutReferenceMasses(selector, masses);
    }

  private:
    ComPtr<IQvlMSCalibrations> driver_;
};

TEST_F(CalibrationPageTest, TuneFormatFilesGoThroughTheDriver) {
    makePanel();
    ComPtr<IQvlMSCalibrations> real;
    ASSERT_EQ(panel->m_Globals->get_ICalibration(real.put()), S_OK);
    const ComPtr<RecordedCalibrationFiles> recorded = makeComObject<RecordedCalibrationFiles>(real);
    ASSERT_EQ(panel->m_Globals->put_ICalibration(recorded.get()), S_OK);
    files.choose(folder() + "mine.tun");
    panel->cmdCalCoef_Click(4);
    ASSERT_TRUE(fs::exists(folder() + "mine.tun"));
    files.choose(folder() + "mine.tun");
    panel->cmdCalCoef_Click(3);
    // A file that is not there is not handed over.
    files.choose(folder() + "absent.tun");
    panel->cmdCalCoef_Click(3);
    EXPECT_EQ(recorded->calls, (std::vector<std::string>{"save " + folder() + "mine.tun",
                                                         "load " + folder() + "mine.tun"}));
    EXPECT_EQ(prompts.count(), 0u);
    EXPECT_EQ(files.requests()[0].filter, "Calibration files (*.tun)|*.tun|All files (*.*)|*.*");
    EXPECT_EQ(files.requests()[0].mode, FileDialogMode::Save);
    EXPECT_EQ(files.requests()[1].mode, FileDialogMode::Open);
    // The driver's refusal of an autotune file has a message of its own;
    // any other error reaches the button's report.
    recorded->loadAnswer = vbErrorHresult(432);
    files.choose(folder() + "mine.tun");
    panel->cmdCalCoef_Click(3);
    recorded->loadAnswer = E_FAIL;
    files.choose(folder() + "mine.tun");
    panel->cmdCalCoef_Click(3);
    ASSERT_EQ(prompts.count(), 2u);
    EXPECT_EQ(prompts.texts()[0], "The selected file looks like an Autotune file rather than a "
                                  "Calibration file.\r\nPlease select a Calibration file.");
    EXPECT_EQ(prompts.requests()[0].icon, PromptIcon::Warning);
    EXPECT_EQ(prompts.texts()[1].rfind("error[", 0), 0u);
    EXPECT_NE(prompts.texts()[1].find("] in cmdCalCoef_Click(): "), std::string::npos);
    ASSERT_EQ(panel->m_Globals->put_ICalibration(real.get()), S_OK);
}

TEST_F(CalibrationPageTest, XmlSaveFillsTheSkeletonAndLoadReadsItBack) {
    makePanel();
    panel->form.get<CheckBox>("chkCalibSaveAsXML").setValue(CheckValue::Checked);
    MassTimeCoefficients record{};
    record.values = {0.00069, 121.5, 1e-7, -2e-9, 3e-11, 0.0, 5e-15, -6e-17};
    putCoefficients(record);
    const ComPtr<IQvlTskMTCalc> flagged = current();
    MassTimeParameters settings{};
    ASSERT_EQ(flagged->GetCalibrationParameters(&settings), S_OK);
    settings.PolyTermPowerUseFlag = 0x1F;
    ASSERT_EQ(flagged->PutCalibrationParameters(settings), S_OK);
    ASSERT_EQ(panel->m_TuneLibFunctions->WriteThisCalibrationObjToDD(flagged.get()), S_OK);

    const std::string path = folder() + "cal.xml";
    files.choose(path);
    panel->cmdCalCoef_Click(4);
    ASSERT_EQ(prompts.count(), 0u) << prompts.texts()[0];
    EXPECT_EQ(fileBytes(folder() + "DefaultMassCal1.xml"),
              clsCalibXMLAccessor::emptyCalibrationText());
    XmlDocument saved;
    ASSERT_TRUE(saved.loadFile(path));
    auto text = [&](const std::string& node) {
        pugi::xpath_node found = saved.root().select_node(node.c_str());
        return found ? std::string(found.node().child_value()) : std::string("<none>");
    };
    // The values as the standard conversion writes them, in the driver's
    // nanosecond base.
    EXPECT_EQ(text(std::string(kStepOne) + "/Values/Value[@Number='1']"), CStr(0.00069));
    EXPECT_EQ(text(std::string(kStepOne) + "/Values/Value[@Number='2']"), "121.5");
    EXPECT_EQ(text(std::string(kStepTwo) + "/Values/Value[@Number='3']"), CStr(1e-7));
    EXPECT_EQ(text(std::string(kStepTwo) + "/Values/Value[@Number='8']"), CStr(-6e-17));
    EXPECT_EQ(text(std::string(kStepTwo) + "/ValueUseFlags"), "31");
    EXPECT_EQ(text(std::string(kStepOne) + "/ValueUseFlags"), "0");
    EXPECT_EQ(text(std::string(kStepTwo) + "/Values/Value[@Number='1']"), "");

    // Saving again changes only the addressed values.
    record.values[1] = 122.25;
    putCoefficients(record);
    files.choose(path);
    panel->cmdCalCoef_Click(4);
    XmlDocument again;
    ASSERT_TRUE(again.loadFile(path));
    EXPECT_EQ(
        std::string(again.root()
                        .select_node((std::string(kStepOne) + "/Values/Value[@Number='2']").c_str())
                        .node()
                        .child_value()),
        "122.25");
    EXPECT_EQ(std::string(
                  again.root().select_node("/DefaultMassCalibration/Version").node().child_value()),
              "1");

    // Load puts the coefficients and the Step 2 flags back.
    panel->cmdCalCoef_Click(2);
    files.choose(path);
    panel->cmdCalCoef_Click(3);
    EXPECT_EQ(coefficients().values[1], 122.25);
    EXPECT_EQ(coefficients().values[7], -6e-17);
    MassTimeParameters loaded{};
    ASSERT_EQ(current()->GetCalibrationParameters(&loaded), S_OK);
    EXPECT_EQ(loaded.PolyTermPowerUseFlag, 0x1F);
    EXPECT_EQ(prompts.count(), 0u);
}

TEST_F(CalibrationPageTest, AnXmlFileMissingAValueLeavesTheCalibration) {
    makePanel();
    panel->form.get<CheckBox>("chkCalibSaveAsXML").setValue(CheckValue::Checked);
    const std::string path = folder() + "broken.xml";
    files.choose(path);
    panel->cmdCalCoef_Click(4);
    std::string text = fileBytes(path);
    const std::string value5 = "<Value Number=\"5\">";
    // Step 2's value 5 goes (the first value 5 of calibration 1).
    const size_t at = text.find(value5);
    ASSERT_NE(at, std::string::npos);
    text.erase(at, text.find("</Value>", at) + 8 - at);
    write("broken.xml", text);
    const MassTimeCoefficients before = coefficients();
    files.choose(path);
    panel->cmdCalCoef_Click(3);
    ASSERT_EQ(prompts.count(), 1u);
    EXPECT_EQ(prompts.texts()[0].rfind("error[-904] in cmdCalCoef_Click(): ", 0), 0u)
        << prompts.texts()[0];
    EXPECT_EQ(coefficients().values, before.values);
    // An empty flags element keeps the calibration's flags.
    MassTimeParameters kept{};
    ASSERT_EQ(current()->GetCalibrationParameters(&kept), S_OK);
    write("skeleton.xml", clsCalibXMLAccessor::emptyCalibrationText());
    prompts.clear();
    files.choose(folder() + "skeleton.xml");
    panel->cmdCalCoef_Click(3);
    ASSERT_EQ(prompts.count(), 1u); // the skeleton's values are empty: no number
    EXPECT_NE(prompts.texts()[0].find("error[13]"), std::string::npos) << prompts.texts()[0];
}

// ---- the empty calibration file ----------------------------------------------

TEST_F(CalibrationPageTest, TheSkeletonEqualsItsGoldenCopyAndReadsByPlainNames) {
    makePanel();
    EXPECT_EQ(clsCalibXMLAccessor::emptyCalibrationText(),
              fileBytes(std::string(QTOF_GOLDEN_DIR) + "/DefaultMassCal1.xml"));
    const std::string path = folder() + "new.xml";
    clsCalibXMLAccessor().WriteEmptyCalibrationXML(path);
    EXPECT_EQ(fileBytes(path), clsCalibXMLAccessor::emptyCalibrationText());
    Bstr value;
    auto read = [&](const std::string& node, const std::string& child) {
        value = Bstr();
        const HRESULT hr = panel->m_XMLReaderWriter->GetValueByXMLPath(Bstr(path), Bstr(node),
                                                                       Bstr(child), &value);
        return hr == S_OK ? value.str() : "<failed>";
    };
    EXPECT_EQ(read("/DefaultMassCalibration", "Version"), "1");
    EXPECT_EQ(read(kStepOne, "ValueUseFlags"), "0");
    EXPECT_EQ(read(kStepTwo, "ValueUseFlags"), "");
    EXPECT_EQ(read(std::string(kStepOne) + "/Values", "Value[@Number='2']"), "");
    EXPECT_EQ(read(std::string(kStepTwo) + "/Values", "Value[@Number='8']"), "");
    EXPECT_EQ(read(std::string(kStepOne) + "/Values", "Value[@Number='3']"), "<failed>");
    XmlDocument document;
    ASSERT_TRUE(document.loadFile(path));
    EXPECT_EQ(document.root().select_nodes("//DefaultCalibration").size(), 2u);
    EXPECT_EQ(
        document.root()
            .select_nodes(
                "//DefaultCalibration[@DefaultCalibrationID='1']/Step[@Number='2']/Values/Value")
            .size(),
        8u);

    // A tune-folder copy that holds coefficients is kept.
    write("DefaultMassCal1.xml", "<kept/>");
    clsCalibXMLAccessor().WriteEmptyCalibrationXML(folder() + "second.xml");
    EXPECT_EQ(fileBytes(folder() + "DefaultMassCal1.xml"), "<kept/>");
    EXPECT_EQ(fileBytes(folder() + "second.xml"), clsCalibXMLAccessor::emptyCalibrationText());
    // A folder that is not there fails with the file-access error.
    try {
        clsCalibXMLAccessor().WriteEmptyCalibrationXML(folder() + "none/x.xml");
        ADD_FAILURE() << "no error";
    } catch (const VbError& error) {
        EXPECT_EQ(error.number(), 75);
    }
}

} // namespace
